// The work folder of a start from the desktop menu, under a temporary data home.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/DesktopWorkFolder.h"
#include "shell/CommandLine.h"

// These tests cover TakeDesktopSwitch and DesktopWorkFolder, with XDG_DATA_HOME pointed at a fresh
// temporary folder for each test. Enter changes the process's working directory, so init records
// the current folder and cleanup returns to it. Mode reads the permission bits with lstat, so a
// link reports its own mode and not its target's.
class WorkFolderTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    QString started;

    static int Mode(const QString& path)
    {
        struct stat st {};
        // Keeps the low twelve mode bits, that is, permissions plus setuid, setgid and sticky, or
        // gives -1 when lstat fails. So 0700 compares exactly.
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }

private slots:
    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(home->path()));
        started = QDir::currentPath();
    }
    void cleanup()
    {
        QDir::setCurrent(started);
        qunsetenv("XDG_DATA_HOME");
    }

    void desktopSwitchIsTakenOutOfTheArguments()
    {
        std::vector<std::string> args{"--desktop", "/home/u/fw.s19"};
        // The switch is removed. A second call finds nothing left, and a list without it stays
        // unchanged.
        QVERIFY(TakeDesktopSwitch(args));
        QCOMPARE(args, std::vector<std::string>{"/home/u/fw.s19"});
        QVERIFY(!TakeDesktopSwitch(args));
        std::vector<std::string> none{"fw.s19"};
        QVERIFY(!TakeDesktopSwitch(none));
        QCOMPARE(none.size(), std::size_t(1));
    }

    void createdPrivateAndEntered()
    {
        const QString path = home->filePath(QStringLiteral("zorvan-program/work"));
        QCOMPARE(DesktopWorkFolder::Path(), path);
        ::umask(022);
        DesktopWorkFolder folder;
        QVERIFY2(folder.Enter(), qPrintable(folder.Error()));
        QCOMPARE(QDir::currentPath(), QDir(path).canonicalPath());
        QCOMPARE(Mode(path), 0700);
        // Files written by bare name land there.
        QFile image(QStringLiteral("tmp.bin"));
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.close();
        QVERIFY(QFile::exists(path + QStringLiteral("/tmp.bin")));

        // A folder left open to others is narrowed again at the next start.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
        QDir::setCurrent(started);
        QVERIFY2(folder.Enter(), qPrintable(folder.Error()));
        QCOMPARE(Mode(path), 0700);
        // The bare name still resolves inside the work folder after entering it again.
        QVERIFY(QFile::exists(QStringLiteral("tmp.bin")));
    }

    void aLinkOrAFileInItsPlaceIsRefused()
    {
        const QString path = home->filePath(QStringLiteral("zorvan-program/work"));
        QVERIFY(QDir().mkpath(home->filePath(QStringLiteral("zorvan-program"))));
        QVERIFY(QDir().mkpath(home->filePath(QStringLiteral("elsewhere"))));
        // A link to an existing folder sits where the work folder should be.
        QVERIFY(QFile::link(home->filePath(QStringLiteral("elsewhere")), path));
        DesktopWorkFolder folder;
        QVERIFY(!folder.Enter());
        QVERIFY(folder.Error().contains(path));
        // A refused Enter leaves the working directory where it was.
        QCOMPARE(QDir::currentPath(), started);

        QVERIFY(QFile::remove(path));
        QFile plain(path);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // The same object refuses a plain file at that path too.
        QVERIFY(!folder.Enter());
        QCOMPARE(QDir::currentPath(), started);
    }
};

QTEST_GUILESS_MAIN(WorkFolderTest)
#include "tst_DesktopWorkFolder.moc"
