// Handing a file to the running instance: two SingleInstance objects in one process, the
// second one on its own thread because HandToRunning blocks while the first one answers from
// this thread's event loop. Each test uses its own key and a private runtime folder.

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "desktop/SingleInstance.h"

namespace {

// Runs `work` on another thread while this one keeps serving events.
template <typename F>
auto OnOtherThread(F work, int timeoutMs = 15000)
{
    auto future = std::async(std::launch::async, work);
    const bool done = QTest::qWaitFor(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeoutMs);
    if (!done) qWarning("the other thread is still busy after %d ms", timeoutMs);
    return future.get();
}

// A socket file bound at `path` the way a listening program leaves it; `keepListening` false
// closes it again, which is what a killed instance leaves behind.
int BindRaw(const QString& path, bool keepListening)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    if (!keepListening) {
        ::close(fd);
        return 0;
    }
    return fd;
}

// Sends one raw line and returns the reply line (empty on none).
QByteArray Exchange(const QString& path, const QByteArray& line)
{
    QLocalSocket s;
    s.connectToServer(path);
    if (!s.waitForConnected(3000)) return "no connection";
    s.write(line);
    s.waitForBytesWritten(3000);
    while (!s.canReadLine() && s.waitForReadyRead(3000)) {
    }
    return s.readLine();
}

}  // namespace

class tst_SingleInstance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void handsFileToRunningInstance_data();
    void handsFileToRunningInstance();
    void nobodyRunning();
    void onlyOneListenerAtATime();
    void staleSocketDoesNotBlockListen();
    void hungInstanceTimesOut();
    void socketIsOwnerOnly();
    void strangeRequestsAreRefused_data();
    void strangeRequestsAreRefused();

private:
    QTemporaryDir m_runtime;
    QString m_key;
    int m_test = 0;
};

void tst_SingleInstance::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void tst_SingleInstance::init() { m_key = QStringLiteral("test%1").arg(++m_test); }

void tst_SingleInstance::handsFileToRunningInstance_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absolute") << "/srv/firmware/app.s19"
                              << "/srv/firmware/app.s19";
    QTest::newRow("relative") << "fw/app.s19" << QDir::current().absoluteFilePath(QStringLiteral("fw/app.s19"));
    QTest::newRow("blanks and non-ASCII")
        << QStringLiteral("/srv/Fïrm wäre/ä b.s19") << QStringLiteral("/srv/Fïrm wäre/ä b.s19");
    QTest::newRow("newline, percent, protocol words") << "/srv/a\nOK\n/100%25 OPEN.s19"
                                                      << "/srv/a\nOK\n/100%25 OPEN.s19";
    const QString deep = QStringLiteral("/srv/") + QString(3000, u'd') + QStringLiteral("/app.s19");
    QTest::newRow("very long") << deep << deep;
}

void tst_SingleInstance::handsFileToRunningInstance()
{
    QFETCH(QString, given);
    QFETCH(QString, expected);
    SingleInstance running(m_key);
    QVERIFY(running.Listen());
    QSignalSpy requested(&running, &SingleInstance::fileRequested);

    const QString key = m_key;
    QVERIFY(OnOtherThread([key, given] { return SingleInstance(key).HandToRunning(given, 10000); }));
    QTRY_COMPARE_WITH_TIMEOUT(requested.size(), 1, 5000);
    QCOMPARE(requested.constFirst().constFirst().toString(), expected);
}

void tst_SingleInstance::nobodyRunning()
{
    QVERIFY(!SingleInstance(m_key).HandToRunning(QStringLiteral("/srv/app.s19"), 1000));
    // Another key's listener is somebody else's.
    SingleInstance other(m_key + QStringLiteral("other"));
    QVERIFY(other.Listen());
    const QString key = m_key;
    QVERIFY(
        !OnOtherThread([key] { return SingleInstance(key).HandToRunning(QStringLiteral("/srv/app.s19"), 1000); }));
}

void tst_SingleInstance::onlyOneListenerAtATime()
{
    auto* first = new SingleInstance(m_key);
    QVERIFY(first->Listen());
    SingleInstance second(m_key);
    QVERIFY(!second.Listen());

    // The refused second one did not take the name away from the first.
    QSignalSpy requested(first, &SingleInstance::fileRequested);
    const QString key = m_key;
    QVERIFY(
        OnOtherThread([key] { return SingleInstance(key).HandToRunning(QStringLiteral("/srv/a.s19"), 10000); }));
    QTRY_COMPARE_WITH_TIMEOUT(requested.size(), 1, 5000);

    // When the first one ends, the next start can listen.
    delete first;
    QVERIFY(second.Listen());
}

void tst_SingleInstance::staleSocketDoesNotBlockListen()
{
    SingleInstance instance(m_key);
    QCOMPARE(BindRaw(instance.ServerPath(), /*keepListening=*/false), 0);
    QVERIFY(QFileInfo::exists(instance.ServerPath()));
    QVERIFY(!instance.HandToRunning(QStringLiteral("/srv/a.s19"), 1000));

    QVERIFY(instance.Listen());
    QSignalSpy requested(&instance, &SingleInstance::fileRequested);
    const QString key = m_key;
    QVERIFY(
        OnOtherThread([key] { return SingleInstance(key).HandToRunning(QStringLiteral("/srv/b.s19"), 10000); }));
    QTRY_COMPARE_WITH_TIMEOUT(requested.size(), 1, 5000);
}

void tst_SingleInstance::hungInstanceTimesOut()
{
    // A program that holds the socket but never answers: the second start gives up and
    // opens the file itself, and it does not take the socket away either.
    SingleInstance instance(m_key);
    const int fd = BindRaw(instance.ServerPath(), /*keepListening=*/true);
    QVERIFY(fd > 0);
    QVERIFY(!instance.HandToRunning(QStringLiteral("/srv/a.s19"), 300));
    QVERIFY(!instance.Listen());
    ::close(fd);
}

void tst_SingleInstance::socketIsOwnerOnly()
{
    SingleInstance instance(m_key);
    QVERIFY(instance.Listen());
    QVERIFY(instance.ServerPath().contains(QString::number(::getuid())));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(instance.ServerPath()).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    QCOMPARE(st.st_uid, ::getuid());
    QCOMPARE(st.st_mode & 077, 0u);
}

void tst_SingleInstance::strangeRequestsAreRefused_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("unknown word") << QByteArray("HELLO /srv/a.s19\n");
    QTest::newRow("relative path") << QByteArray("OPEN fw.s19\n");
    QTest::newRow("empty path") << QByteArray("OPEN \n");
    QTest::newRow("lower case") << QByteArray("open /srv/a.s19\n");
}

void tst_SingleInstance::strangeRequestsAreRefused()
{
    QFETCH(QByteArray, line);
    SingleInstance running(m_key);
    QVERIFY(running.Listen());
    QSignalSpy requested(&running, &SingleInstance::fileRequested);
    const QString path = running.ServerPath();
    QCOMPARE(OnOtherThread([path, line] { return Exchange(path, line); }), QByteArray("ERR\n"));
    QTest::qWait(100);
    QCOMPARE(requested.size(), 0);
}

QTEST_GUILESS_MAIN(tst_SingleInstance)
#include "tst_SingleInstance.moc"
