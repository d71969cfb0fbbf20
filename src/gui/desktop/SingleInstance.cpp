#include "desktop/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr qsizetype kMaxLine = qsizetype{64} * 1024;  // a path, percent-encoded, with room to spare
constexpr int kIdleClientMs = 5000;                   // a client that says nothing is dropped
constexpr int kListenLockMs = 1000;
const QByteArray kOpen = "OPEN ";
const QByteArray kOk = "OK\n";
const QByteArray kErr = "ERR\n";

QString SocketFolder()
{
    // The runtime folder is private to the user and cleaned at logout; fall back to the
    // temporary folder, where the user id in the name and the owner-only mode keep users apart.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        const QFileInfo info(runtime);
        if (info.isDir() && info.ownerId() == ::getuid()) return runtime;
    }
    return QDir::tempPath();
}

// True when the process at the other end of `fd` runs as this user.
bool PeerIsSameUser(qintptr fd)
{
#ifdef SO_PEERCRED
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
#else
    Q_UNUSED(fd);
    return true;  // the owner-only socket mode is then the only guard
#endif
}

}  // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent)
{
    QString name = QStringLiteral("zorvan-program-%1").arg(::getuid());
    QString cleanKey = key;
    cleanKey.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")));
    if (!cleanKey.isEmpty()) name += QLatin1Char('-') + cleanKey;
    m_path = SocketFolder() + QLatin1Char('/') + name;
}

SingleInstance::~SingleInstance()
{
    if (m_server) m_server->close();  // removes the socket file
}

bool SingleInstance::HandToRunning(const QString& filePath, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) return false;
    // Never hand a file name to a socket another user could have put in our place.
    if (!PeerIsSameUser(socket.socketDescriptor())) return false;

    const QString absolute = QFileInfo(filePath).absoluteFilePath();
    socket.write(kOpen + QUrl::toPercentEncoding(absolute) + '\n');
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return false;
    }
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) return false;
    }
    return socket.readLine() == kOk;
}

bool SingleInstance::IsListening() const { return m_server && m_server->isListening(); }

bool SingleInstance::Listen()
{
    if (IsListening()) return true;
    // Two programs starting together must not both decide that the socket is stale and
    // remove each other's; the lock file (itself stale-safe) orders them.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lock.tryLock(kListenLockMs)) return false;

    // Either a live instance or a socket file left by one that was killed. The check comes
    // first: binding with owner-only access renames the new socket into place, which would
    // silently take the name from a live instance.
    {
        QLocalSocket probe;
        probe.connectToServer(m_path);
        if (probe.waitForConnected(500)) return false;
    }
    QLocalServer::removeServer(m_path);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_path)) {
        delete server;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
    return true;
}

void SingleInstance::OnNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        QTimer::singleShot(kIdleClientMs, socket, [socket] { socket->abort(); });
        if (socket->canReadLine()) OnReadyRead(socket);
    }
}

void SingleInstance::OnReadyRead(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxLine) socket->abort();
        return;
    }
    QByteArray line = socket->readLine(kMaxLine + 1);
    QString path;
    if (line.endsWith('\n') && line.startsWith(kOpen)) {
        line.chop(1);
        path = QUrl::fromPercentEncoding(line.mid(kOpen.size()));
    }
    // Only whole absolute paths are taken: anything else did not come from HandToRunning.
    const bool ok = !path.isEmpty() && QDir::isAbsolutePath(path);
    socket->write(ok ? kOk : kErr);
    socket->disconnectFromServer();  // sends what is buffered, then closes
    if (!ok) return;
    // Opening the file may show message boxes with their own event loops; let the socket
    // finish its business first.
    QMetaObject::invokeMethod(
        this, [this, path] { emit fileRequested(path); }, Qt::QueuedConnection);
}
