// The port inventory against folders of the test's own: by-id links, lock files and a
// process table, plus a real pseudo-terminal and a real QSerialPort holding it.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSerialPort>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

#include "port/PortInventory.h"
#include "settings/ProgramSettings.h"

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(bytes);
}

void Link(const QString& target, const QString& link)
{
    ASSERT_TRUE(QFile::link(target, link)) << qPrintable(link);
}

// A pseudo-terminal pair; the slave stands for a serial device.
class PseudoDevice {
public:
    PseudoDevice()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
            m_slave = QString::fromLocal8Bit(::ptsname(m_master));
    }
    ~PseudoDevice()
    {
        if (m_master >= 0) ::close(m_master);
    }
    PseudoDevice(const PseudoDevice&) = delete;
    PseudoDevice& operator=(const PseudoDevice&) = delete;
    const QString& Slave() const { return m_slave; }

private:
    int m_master = -1;
    QString m_slave;
};

// Roots in a temporary folder: an empty by-id folder, lock folder and process table unless a
// test fills them.
class PortInventoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* sub : {"by-id", "lock", "proc", "dev"})
            ASSERT_TRUE(QDir(m_dir.path()).mkpath(QString::fromLatin1(sub)));
        m_roots.byIdDir = Path("by-id");
        m_roots.lockDirs = {Path("lock")};
        m_roots.procDir = Path("proc");
        ASSERT_FALSE(m_pty.Slave().isEmpty());
    }
    QString Path(const QString& relative) const { return m_dir.filePath(relative); }

    QTemporaryDir m_dir;
    PortRoots m_roots;
    PseudoDevice m_pty;
};

TEST_F(PortInventoryTest, ByIdNameIsTheFirstLinkLeadingToTheDevice)
{
    const QString device = Path("dev/ttyUSB0");
    const QString other = Path("dev/ttyUSB1");
    WriteFile(device, "");
    WriteFile(other, "");
    Link(other, Path("by-id/usb-Acme_0001-if00-port0"));
    Link(device, Path("by-id/usb-Zeta_0002-if00-port0"));
    Link(device, Path("by-id/usb-Beta_0003-if00-port0"));
    Link(Path("dev/gone"), Path("by-id/usb-Dangling-if00-port0"));
    // A device named through a link of its own still finds its by-id name.
    Link(device, Path("dev/ttyMine"));

    struct Case {
        QString device;
        QString expected;
    };
    const Case cases[] = {
        {device, Path("by-id/usb-Beta_0003-if00-port0")},
        {Path("dev/ttyMine"), Path("by-id/usb-Beta_0003-if00-port0")},
        {Path("by-id/usb-Zeta_0002-if00-port0"), Path("by-id/usb-Beta_0003-if00-port0")},
        {other, Path("by-id/usb-Acme_0001-if00-port0")},
        {Path("dev/gone"), QString()},
        {m_pty.Slave(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.device));
        EXPECT_EQ(ByIdPathFor(c.device, m_roots.byIdDir), c.expected);
    }
    EXPECT_EQ(ByIdPathFor(device, Path("no-such-folder")), QString());
}

TEST_F(PortInventoryTest, TellsWhyADeviceCannotBeUsed)
{
    WriteFile(Path("dev/plain"), "x");
    struct Case {
        QString device;
        PortAccess state;
        QString reasonPart;
    };
    const Case cases[] = {
        {m_pty.Slave(), PortAccess::Usable, QString()},
        {Path("dev/ttyUSB9"), PortAccess::Missing, QStringLiteral("plugged in")},
        {QString(), PortAccess::Missing, QStringLiteral("does not exist")},
        {Path("dev/plain"), PortAccess::NotSerial, QStringLiteral("not a serial device")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.device));
        const PortAccessCheck check = CheckPortAccess(c.device, m_roots);
        EXPECT_EQ(check.state, c.state);
        if (c.reasonPart.isEmpty()) {
            EXPECT_TRUE(check.reason.isEmpty()) << qPrintable(check.reason);
        } else {
            EXPECT_TRUE(check.reason.contains(c.reasonPart)) << qPrintable(check.reason);
            EXPECT_TRUE(check.reason.contains(c.device)) << qPrintable(check.reason);
        }
    }
}

TEST_F(PortInventoryTest, NoPermissionSaysWhichGroupAndWhatToDo)
{
    // Root passes every permission check, so only another user can see this refusal.
    if (::geteuid() == 0) GTEST_SKIP() << "running as root, which may open any device";
    const QString device = Path("dev/locked");
    WriteFile(device, "");
    ASSERT_TRUE(QFile::setPermissions(device, QFileDevice::ReadOwner));
    const PortAccessCheck check = CheckPortAccess(device, m_roots);
    EXPECT_EQ(check.state, PortAccess::NoPermission);
    EXPECT_FALSE(check.group.isEmpty());
    EXPECT_TRUE(check.reason.contains(device)) << qPrintable(check.reason);
    EXPECT_TRUE(check.reason.contains(check.group)) << qPrintable(check.reason);
}

TEST_F(PortInventoryTest, ALockFileOfALiveProcessMeansBusy)
{
    // The holder opened the device through a link: its lock names the link's path.
    const QString link = Path("dev/ttyA");
    Link(m_pty.Slave(), link);
    const QString lock = Path("lock/") + LockFileNameFor(m_pty.Slave());
    const QString pid = QString::number(::getpid());
    WriteFile(lock, pid.toLatin1() + "\nholder-app\nhost\n");
    const QString self = Path("proc/") + pid;
    ASSERT_TRUE(QDir().mkpath(self));
    WriteFile(self + "/comm", "minicom\n");

    PortAccessCheck check = CheckPortAccess(link, m_roots);
    EXPECT_EQ(check.state, PortAccess::Busy);
    ASSERT_EQ(check.holders.size(), 1);
    EXPECT_EQ(check.holders[0].pid, ::getpid());
    EXPECT_EQ(check.holders[0].program, QStringLiteral("minicom"));
    EXPECT_EQ(check.holders[0].foundIn, lock);
    for (const QString& part : {link, pid, QStringLiteral("\"minicom\""), lock, QStringLiteral("kill ")})
        EXPECT_TRUE(check.reason.contains(part)) << qPrintable(part) << " in " << qPrintable(check.reason);

    // Without a name of its own, the lock file's names it.
    QFile::remove(self + "/comm");
    check = CheckPortAccess(link, m_roots);
    ASSERT_EQ(check.holders.size(), 1);
    EXPECT_EQ(check.holders[0].program, QStringLiteral("holder-app"));

    // Once the process is gone the lock is stale, as it is for Qt, and the port is free.
    QDir(self).removeRecursively();
    check = CheckPortAccess(link, m_roots);
    EXPECT_EQ(check.state, PortAccess::Usable) << qPrintable(check.reason);
    EXPECT_TRUE(check.holders.isEmpty());
}

TEST_F(PortInventoryTest, AnOpenDescriptorInTheProcessTableMeansBusy)
{
    const QString fds = Path("proc/4242/fd");
    ASSERT_TRUE(QDir().mkpath(fds));
    WriteFile(Path("proc/4242/comm"), "cat\n");
    Link(QStringLiteral("/dev/null"), fds + "/0");
    Link(m_pty.Slave(), fds + "/3");
    ASSERT_TRUE(QDir().mkpath(Path("proc/self-not-a-pid/fd")));
    Link(m_pty.Slave(), Path("proc/self-not-a-pid/fd/3"));

    const PortAccessCheck check = CheckPortAccess(m_pty.Slave(), m_roots);
    EXPECT_EQ(check.state, PortAccess::Busy);
    ASSERT_EQ(check.holders.size(), 1);
    EXPECT_EQ(check.holders[0].pid, 4242);
    EXPECT_EQ(check.holders[0].program, QStringLiteral("cat"));
    EXPECT_EQ(check.holders[0].foundIn, fds + "/3");
}

// A pseudo-terminal's far end holds its master and may keep the slave open too (the simulated
// loader watches the line's settings through it): that is the device, not a program in the
// way. A process with the slave and some other pseudo-terminal's master still holds it.
TEST_F(PortInventoryTest, TheFarEndOfAPseudoTerminalIsNoHolder)
{
    const int index = m_pty.Slave().mid(QStringLiteral("/dev/pts/").size()).toInt();
    auto process = [this](const char* pid, int masterOf) {
        const QString dir = Path(QStringLiteral("proc/%1").arg(QLatin1String(pid)));
        ASSERT_TRUE(QDir().mkpath(dir + "/fd"));
        ASSERT_TRUE(QDir().mkpath(dir + "/fdinfo"));
        Link(m_pty.Slave(), dir + "/fd/3");
        Link(QStringLiteral("/dev/ptmx"), dir + "/fd/4");
        WriteFile(dir + "/fdinfo/4", QStringLiteral("pos:\t0\nflags:\t02\ntty-index:\t%1\n").arg(masterOf).toLatin1());
    };
    process("4242", index);
    EXPECT_EQ(CheckPortAccess(m_pty.Slave(), m_roots).state, PortAccess::Usable);
    process("4343", index + 1);
    const PortAccessCheck check = CheckPortAccess(m_pty.Slave(), m_roots);
    EXPECT_EQ(check.state, PortAccess::Busy);
    ASSERT_EQ(check.holders.size(), 1);
    EXPECT_EQ(check.holders[0].pid, 4343);

    // The system's own table: this process holds the master and opens the slave as well.
    PortRoots system = m_roots;
    system.procDir = QStringLiteral("/proc");
    const int slave = ::open(QFile::encodeName(m_pty.Slave()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    EXPECT_EQ(CheckPortAccess(m_pty.Slave(), system).state, PortAccess::Usable);
    ::close(slave);
}

// The system's own lock folders: a QSerialPort of this very process holds the device, which
// its lock file gives away (its descriptor does not here: this process is also the far end).
TEST_F(PortInventoryTest, SeesAQtSerialPortHoldingTheDevice)
{
    QSerialPort port(m_pty.Slave());
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << qPrintable(port.errorString());

    PortRoots byLock;
    byLock.procDir = QStringLiteral("/proc");
    byLock.byIdDir = m_roots.byIdDir;
    {
        const PortAccessCheck check = CheckPortAccess(m_pty.Slave(), byLock);
        EXPECT_EQ(check.state, PortAccess::Busy);
        ASSERT_FALSE(check.holders.isEmpty());
        EXPECT_EQ(check.holders[0].pid, ::getpid());
    }
    const PortAccessCheck check = CheckPortAccess(m_pty.Slave(), byLock);
    EXPECT_TRUE(check.holders[0].foundIn.endsWith(QStringLiteral("/") + LockFileNameFor(m_pty.Slave())))
        << qPrintable(check.holders[0].foundIn);
    port.close();
    EXPECT_EQ(CheckPortAccess(m_pty.Slave(), byLock).state, PortAccess::Usable);
}

TEST(LockFileName, FollowsQtsNaming)
{
    EXPECT_EQ(LockFileNameFor(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("LCK..ttyUSB0"));
    EXPECT_EQ(LockFileNameFor(QStringLiteral("/dev/pts/3")), QStringLiteral("LCK..pts_3"));
    EXPECT_EQ(LockFileNameFor(QStringLiteral("/tmp/plat/ttyA")), QStringLiteral("LCK.._tmp_plat_ttyA"));
}

TEST_F(PortInventoryTest, PortNumbersFromEnvironmentSettingsAndDefault)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Path("config")));
    for (int n = 1; n <= 4; ++n)
        qunsetenv(qPrintable(QStringLiteral("ZORVAN_COM%1").arg(n)));
    const QString device = Path("dev/ttyUSB0");
    WriteFile(device, "");
    Link(device, Path("by-id/usb-Acme-if00"));
    {
        const std::unique_ptr<QSettings> settings(NewProgramSettings());
        settings->setValue(QStringLiteral("Ports/COM3"), Path("by-id/usb-Acme-if00"));
        settings->setValue(QStringLiteral("Ports/COM4"), Path("dev/ttyUSB7"));
    }
    qputenv("ZORVAN_COM2", QFile::encodeName(device));
    // The environment wins over the setting.
    qputenv("ZORVAN_COM4", QFile::encodeName(Path("dev/elsewhere")));

    EXPECT_EQ(ComPortsFor(device), (QList<int>{2, 3}));
    EXPECT_EQ(ComPortsFor(Path("by-id/usb-Acme-if00")), (QList<int>{2, 3}));
    EXPECT_EQ(ComPortsFor(Path("dev/ttyUSB7")), QList<int>{});
    EXPECT_EQ(ComPortsFor(Path("dev/elsewhere")), QList<int>{4});
    EXPECT_EQ(ComPortsFor(QStringLiteral("/dev/ttyS0")), QList<int>{1});

    const SerialPortEntry entry = DescribeDevice(Path("by-id/usb-Acme-if00"), m_roots);
    EXPECT_EQ(entry.device, Path("by-id/usb-Acme-if00"));
    EXPECT_EQ(entry.byIdPath, Path("by-id/usb-Acme-if00"));
    EXPECT_EQ(entry.comPorts, (QList<int>{2, 3}));
    EXPECT_EQ(entry.access.state, PortAccess::NotSerial);
    for (int n = 1; n <= 4; ++n)
        qunsetenv(qPrintable(QStringLiteral("ZORVAN_COM%1").arg(n)));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
