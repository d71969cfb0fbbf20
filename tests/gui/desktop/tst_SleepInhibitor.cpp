// Suspend refusal against a private message bus (its own dbus-daemon and configuration in a
// temporary folder) on which a stand-in for logind hands out one end of a pipe as the lock.
// The stand-in keeps the other end: once every copy of the handed-out end is closed, its end
// reports a hang-up, which is how the test sees that the lock was released.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "desktop/SleepInhibitor.h"

namespace {

// Serves the Inhibit method of the logind manager interface on the private bus, exported at
// /org/freedesktop/login1 by StartFake. Each successful call makes a pipe, hands out the write end
// and keeps the read end in readEnds, so the test can tell from the read end when the last copy of
// the handed-out end has been closed. QDBusContext gives the slot the incoming message, which
// error and delayed replies need.
class FakeLogind : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Closes only the kept read ends; the write ends belong to whoever received them.
    ~FakeLogind() override
    {
        for (int fd : readEnds)
            ::close(fd);
    }
    // When set, Inhibit answers with an AccessDenied error instead of a lock.
    bool refuse = false;
    bool holdAnswer = false;  // keep the answer back until AnswerNow()
    // One entry per Inhibit call, holding its arguments in the order what, who, why, mode; tests
    // count these and check the arguments.
    QList<QStringList> calls;
    // The reply built while holdAnswer is set; nothing sends it until AnswerNow.
    QDBusMessage heldAnswer;
    // Read ends in the order handed out; LastLockReleased looks only at the last one.
    QList<int> readEnds;

    // True when nobody holds the write end of the last lock handed out any more.
    bool LastLockReleased() const
    {
        // Needs at least one lock handed out, since constLast is taken on readEnds; a timeout of 0
        // makes the poll return at once.
        pollfd p{readEnds.constLast(), POLLIN, 0};
        // POLLHUP on the read end means every write end is closed; POLLIN alone, from written data
        // with a writer still open, counts as still held.
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode)
    {
        // Recorded before the refusal check, so refused calls are counted too.
        calls << QStringList{what, who, why, mode};
        if (refuse) {
            // The error reply takes the place of the normal one, so the empty descriptor returned
            // below is not sent.
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                           QStringLiteral("Permission denied"));
            return {};
        }
        int ends[2];
        // O_CLOEXEC keeps both ends out of any program started later with exec, which would
        // otherwise hold the lock open.
        if (::pipe2(ends, O_CLOEXEC) != 0) return {};
        // Stored before the answer goes out, so LastLockReleased watches this lock even while the
        // answer is held back.
        readEnds << ends[0];
        QDBusUnixFileDescriptor handed(ends[1]);  // takes a copy
        ::close(ends[1]);
        if (holdAnswer) {
            // With a delayed reply the slot's return value is not sent; the reply carrying the
            // descriptor is built now and kept.
            setDelayedReply(true);
            heldAnswer = message().createReply(QVariant::fromValue(handed));
            // The connection is available only during the call, so its name is kept for AnswerNow.
            heldConnection = connection().name();
            return {};
        }
        // Once sent, the receiver's copy is the only write end left that keeps the read end from a
        // hang-up.
        return handed;
    }

public:
    void AnswerNow()
    {
        // Sends on the same connection the held call arrived on.
        QDBusConnection(heldConnection).send(heldAnswer);
        // Drops this object's reference to the reply and the descriptor inside it, so only the
        // receiver's copy can keep the lock.
        heldAnswer = QDBusMessage();
    }

private:
    // Set only while holdAnswer is in effect.
    QString heldConnection;
};

}  // namespace

// Each test sets DBUS_SYSTEM_BUS_ADDRESS before building a SleepInhibitor, pointing it at a
// missing socket, a socket nobody serves, or the private bus started in initTestCase.
class tst_SleepInhibitor : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void goesOnWithoutSystemBus();
    void hungBusDoesNotHoldUpTheWindow_data();
    void hungBusDoesNotHoldUpTheWindow();
    void goesOnWithoutLock_data();
    void goesOnWithoutLock();
    void holdsSleepLockUntilDestroyed();
    void destroyedBeforeAnswerLeaksNoLock();

private:
    // Connects a second connection named "fake-logind" to the private bus and serves a FakeLogind
    // there under the logind name; false when connecting, exporting or taking the name fails.
    bool StartFake(bool refuse);

    // Holds the bus configuration, the bus socket and the sockets the hang tests bind.
    QTemporaryDir m_dir;
    // The private dbus-daemon; left NotRunning when none is installed.
    QProcess m_daemon;
    // Address printed by the daemon; empty means no daemon, and the bus tests skip on that.
    QString m_address;
    // Made by StartFake and deleted by cleanup after every test.
    FakeLogind* m_fake = nullptr;
};

void tst_SleepInhibitor::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) return;  // the bus tests skip; the no-bus test still runs

    // The policy lets any user own any name and send and receive anything, so the test's own
    // connection may take the logind name.
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile conf(config);
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n"
                       "  <listen>unix:path=%1</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow user=\"*\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "    <allow send_destination=\"*\"/>\n"
                       "    <allow receive_sender=\"*\"/>\n"
                       "  </policy>\n"
                       "</busconfig>\n")
            .arg(m_dir.filePath(QStringLiteral("system_bus_socket")))
            .toUtf8());
    conf.close();

    // --nofork keeps the daemon as the very process QProcess watches and terminates;
    // --print-address=1 writes the bus address to standard output, read below.
    m_daemon.start(daemon,
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    QVERIFY2(m_daemon.waitForStarted(5000), qPrintable(m_daemon.errorString()));
    // Waits for a whole line, as the address may arrive in pieces.
    QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine(), 10000);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    // The configuration listens on a unix path, so any other address means the line read was not
    // the address.
    QVERIFY(m_address.startsWith(QLatin1String("unix:")));
}

void tst_SleepInhibitor::cleanupTestCase()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        // Asks politely first; kill follows only if the daemon is still there after five seconds.
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) m_daemon.kill();
    }
}

void tst_SleepInhibitor::cleanup()
{
    // Does nothing for tests that never called StartFake.
    if (m_fake) {
        QDBusConnection fakeBus(QStringLiteral("fake-logind"));
        // Unregisters the object and name and drops the named connection before deleting the
        // object, so no call can reach freed memory; the name "fake-logind" is then free for the
        // next StartFake.
        fakeBus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        fakeBus.unregisterService(QStringLiteral("org.freedesktop.login1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
        delete m_fake;
        m_fake = nullptr;
    }
}

bool tst_SleepInhibitor::StartFake(bool refuse)
{
    // Reusing the same connection name in every test works only because cleanup disconnected the
    // previous one.
    QDBusConnection fakeBus = QDBusConnection::connectToBus(m_address, QStringLiteral("fake-logind"));
    if (!fakeBus.isConnected()) return false;
    m_fake = new FakeLogind;
    m_fake->refuse = refuse;
    // ExportAllSlots makes the Inhibit slot callable; the service name is taken last, so a caller
    // that finds the name also finds the object.
    return fakeBus.registerObject(QStringLiteral("/org/freedesktop/login1"), m_fake,
                                  QDBusConnection::ExportAllSlots) &&
        fakeBus.registerService(QStringLiteral("org.freedesktop.login1"));
}

void tst_SleepInhibitor::goesOnWithoutSystemBus()
{
    // A path in the temporary folder that was never created, so connecting fails straight away.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS",
            "unix:path=" + QFile::encodeName(m_dir.filePath(QStringLiteral("no-such-bus"))));
    // The test fails if this info message never comes, and it is not printed when it does.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^Suspend is not refused: no system bus")));
    SleepInhibitor inhibitor;
    QSignalSpy settled(&inhibitor, &SleepInhibitor::settled);
    // settled must come even without a bus, carrying false.
    QVERIFY(settled.wait(5000));
    QCOMPARE(settled.constFirst().constFirst().toBool(), false);
    QCOMPARE(inhibitor.GetState(), SleepInhibitor::State::Unavailable);
    // The reason names the address that was tried.
    QVERIFY(inhibitor.Reason().contains(QLatin1String("no-such-bus")));
}

void tst_SleepInhibitor::hungBusDoesNotHoldUpTheWindow_data()
{
    QTest::addColumn<bool>("queueFull");
    QTest::addColumn<QString>("told");
    // Backlog 8: the kernel accepts the connection but nothing ever answers it.
    QTest::newRow("takes the connection, never answers") << false << "did not answer";
    // Backlog 0 with the queue filled: further connections are not taken at all.
    QTest::newRow("never takes the connection") << true << "does not take connections";
}

void tst_SleepInhibitor::hungBusDoesNotHoldUpTheWindow()
{
    // A socket nobody serves: the kernel queues connections (up to the backlog) and nothing
    // ever answers them. The bus library would wait for it for half a minute, or for ever.
    QFETCH(bool, queueFull);
    QFETCH(QString, told);
    // A separate socket per row, as both rows share the temporary folder.
    const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("hung-%1").arg(queueFull)));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must keep room for the terminating zero byte, which addr{} already set.
    QVERIFY(size_t(path.size()) < sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(server >= 0);
    // Closes the listening socket on every way out, a failing check included.
    const auto closeServer = qScopeGuard([server] { ::close(server); });
    QCOMPARE(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    QCOMPARE(::listen(server, queueFull ? 0 : 8), 0);
    std::vector<int> fillers;
    const auto closeFillers = qScopeGuard([&fillers] {
        for (int fd : fillers)
            ::close(fd);
    });
    // Non-blocking connects fill the queue; the first one that fails shows it is full, and 64
    // bounds the loop if it never does.
    while (queueFull && fillers.size() < 64) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        fillers.push_back(fd);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) break;  // queue full
    }
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + path);

    // A hang check, not a speed measurement: the window must not wait for the bus at all.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^Suspend is not refused: no system bus")));
    QElapsedTimer clock;
    clock.start();
    auto* inhibitor = new SleepInhibitor;
    // The constructor must come back at once; 2000 ms is only a loose bound against a hang, not a
    // speed limit.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    // Right after construction, before any answer, the state is Pending.
    QCOMPARE(inhibitor->GetState(), SleepInhibitor::State::Pending);
    QSignalSpy settled(inhibitor, &SleepInhibitor::settled);
    // Up to 20 seconds, since here the inhibitor itself has to give up on the socket.
    QVERIFY(settled.wait(20000));
    QCOMPARE(settled.constFirst().constFirst().toBool(), false);
    QCOMPARE(inhibitor->GetState(), SleepInhibitor::State::Unavailable);
    // The reason must say which way the bus hung, as given by the row's told column.
    QVERIFY2(inhibitor->Reason().contains(told), qPrintable(inhibitor->Reason()));
    delete inhibitor;

    // Nor does the window's end wait for a bus that has not answered yet.
    clock.restart();
    // Deleting an inhibitor whose bus has not answered yet must finish just as quickly.
    delete new SleepInhibitor;
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
}

void tst_SleepInhibitor::goesOnWithoutLock_data()
{
    QTest::addColumn<bool>("logindThere");
    QTest::addColumn<QString>("errorName");
    // With no logind owning the name, the bus daemon itself answers ServiceUnknown.
    QTest::newRow("no logind on the bus") << false << "org.freedesktop.DBus.Error.ServiceUnknown";
    // FakeLogind with refuse set answers AccessDenied.
    QTest::newRow("logind refuses") << true << "org.freedesktop.DBus.Error.AccessDenied";
}

void tst_SleepInhibitor::goesOnWithoutLock()
{
    QFETCH(bool, logindThere);
    QFETCH(QString, errorName);
    // QSKIP leaves the test, so nothing below runs without a daemon.
    if (m_address.isEmpty()) QSKIP("dbus-daemon is not installed");
    if (logindThere) QVERIFY(StartFake(/*refuse=*/true));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());

    // The error name holds dots, so it is escaped before going into the pattern.
    QTest::ignoreMessage(
        QtInfoMsg,
        QRegularExpression(QStringLiteral("^Suspend is not refused: .*") + QRegularExpression::escape(errorName)));
    SleepInhibitor inhibitor;
    QSignalSpy settled(&inhibitor, &SleepInhibitor::settled);
    QVERIFY(settled.wait(10000));
    QCOMPARE(settled.constFirst().constFirst().toBool(), false);
    QCOMPARE(inhibitor.GetState(), SleepInhibitor::State::Unavailable);
    QVERIFY(inhibitor.Reason().contains(errorName));
    // Exactly one Inhibit attempt: a refusal is not retried.
    if (logindThere) QCOMPARE(m_fake->calls.size(), 1);
}

void tst_SleepInhibitor::holdsSleepLockUntilDestroyed()
{
    if (m_address.isEmpty()) QSKIP("dbus-daemon is not installed");
    QVERIFY(StartFake(/*refuse=*/false));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());

    auto* inhibitor = new SleepInhibitor;
    QSignalSpy settled(inhibitor, &SleepInhibitor::settled);
    QVERIFY(settled.wait(10000));
    // true in settled means the lock was obtained.
    QCOMPARE(settled.constFirst().constFirst().toBool(), true);
    QVERIFY(inhibitor->IsHeld());

    QCOMPARE(m_fake->calls.size(), 1);
    const QStringList args = m_fake->calls.constFirst();
    // The arguments asked for: what is sleep, who is the program's name, why is any non-blank
    // text, and mode is block.
    QCOMPARE(args.at(0), QStringLiteral("sleep"));
    QCOMPARE(args.at(1), QStringLiteral("Zorvan Program"));
    QVERIFY(!args.at(2).trimmed().isEmpty());
    QCOMPARE(args.at(3), QStringLiteral("block"));

    // Held while the object lives, even after the reply and its copies are gone.
    QTest::qWait(200);
    QVERIFY(!m_fake->LastLockReleased());

    delete inhibitor;
    // Deleting the inhibitor must close its descriptor, so the read end sees the hang-up.
    QTRY_VERIFY_WITH_TIMEOUT(m_fake->LastLockReleased(), 5000);
}

void tst_SleepInhibitor::destroyedBeforeAnswerLeaksNoLock()
{
    // The window can go before logind has answered: the lock that arrives late must not stay
    // open anywhere in the process.
    if (m_address.isEmpty()) QSKIP("dbus-daemon is not installed");
    QVERIFY(StartFake(/*refuse=*/false));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());

    // Inhibit builds and keeps its reply instead of answering.
    m_fake->holdAnswer = true;
    auto* inhibitor = new SleepInhibitor;
    // Waits until the call has arrived, so the inhibitor is destroyed with its call still
    // outstanding.
    QTRY_VERIFY_WITH_TIMEOUT(m_fake->calls.size() == 1, 10000);
    delete inhibitor;
    // The answer, with its descriptor, arrives after the inhibitor is gone.
    m_fake->AnswerNow();
    // Whatever in the process received the late descriptor must have closed it.
    QTRY_VERIFY_WITH_TIMEOUT(m_fake->LastLockReleased(), 5000);
}

// A core application suffices, since no widgets are made.
QTEST_GUILESS_MAIN(tst_SleepInhibitor)
#include "tst_SleepInhibitor.moc"
