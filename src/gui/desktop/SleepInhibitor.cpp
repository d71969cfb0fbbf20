#include "desktop/SleepInhibitor.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QDebug>
#include <QThreadPool>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/OperatorTexts.h"

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kWho = QString::fromLatin1(kProgramName);
const QString kWhy = QStringLiteral("A firmware transfer must not be cut off by suspend");

// The bus library's own default when the variable is not set.
const QString kDefaultSystemBus = QStringLiteral("unix:path=/var/run/dbus/system_bus_socket");

// logind answers at once when it is there; this only bounds a hung daemon.
constexpr int kCallTimeoutMs = 10000;
// A live bus answers its first line within milliseconds; this only bounds a hung one.
constexpr int kProbeTimeoutMs = 5000;
constexpr int kMaxAddressLength = 4096;

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Waits for `events` on `fd` until the deadline; false on time-out or error.
bool WaitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(deadline.remainingTime()));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

// One unix-socket address of the bus: true when something there answers the first line of
// the bus's authentication exchange (any answer will do: it only shows that the bus is alive).
bool ProbeUnixSocket(const QByteArray& name, bool abstract, const QDeadlineTimer& deadline, QString& problem)
{
    const QString shown = QString::fromLocal8Bit(name);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (name.isEmpty() || std::size_t(name.size()) + offset >= sizeof addr.sun_path) {
        problem = QStringLiteral("unusable socket name %1").arg(shown);
        return false;
    }
    std::memcpy(addr.sun_path + offset, name.constData(), std::size_t(name.size()));
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + std::size_t(name.size()) +
                                  (abstract ? 0 : 1));

    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) {
        problem = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // A full connection queue answers EAGAIN at once; the bus may yet take the connection.
    while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
        const int error = errno;
        if (error == EINTR) continue;
        if ((error == EAGAIN || error == EINPROGRESS) && !deadline.hasExpired()) {
            ::poll(nullptr, 0, 50);
            continue;
        }
        problem = error == EAGAIN ? QStringLiteral("%1 does not take connections").arg(shown)
                                  : QStringLiteral("Failed to connect to socket %1: %2")
                                        .arg(shown, QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    static const char hello[] = "\0AUTH\r\n";  // a NUL byte, then a request every bus answers
    if (!WaitFor(fd.get(), POLLOUT, deadline) ||
        ::send(fd.get(), hello, sizeof hello - 1, MSG_NOSIGNAL) != ssize_t(sizeof hello - 1)) {
        problem = QStringLiteral("%1 does not take requests").arg(shown);
        return false;
    }
    char answer[256];
    std::size_t got = 0;
    while (got < sizeof answer) {
        if (!WaitFor(fd.get(), POLLIN, deadline)) break;
        const ssize_t n = ::recv(fd.get(), answer + got, sizeof answer - got, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            problem = QStringLiteral("%1 closed the connection unanswered").arg(shown);
            return false;
        }
        got += std::size_t(n);
        if (std::memchr(answer, '\n', got)) return true;
    }
    problem = QStringLiteral("%1 did not answer within %2 ms").arg(shown).arg(kProbeTimeoutMs);
    return false;
}

// Whether the bus at `address` (a list of addresses, as the bus library takes it) answers.
// Transports other than unix sockets are left to the bus library: true.
bool BusAnswers(const QString& address, QString& problem)
{
    if (address.size() > kMaxAddressLength) {
        problem = QStringLiteral("bus address too long");
        return false;
    }
    const QDeadlineTimer deadline(kProbeTimeoutMs);
    bool probed = false;
    for (const QString& entry : address.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!entry.startsWith(QLatin1String("unix:"))) return true;
        for (const QString& pair : entry.mid(5).split(QLatin1Char(','))) {
            const bool path = pair.startsWith(QLatin1String("path="));
            const bool abstract = pair.startsWith(QLatin1String("abstract="));
            if (!path && !abstract) continue;
            // Address values escape bytes as %xx.
            const QByteArray name = QByteArray::fromPercentEncoding(
                pair.mid(pair.indexOf(QLatin1Char('=')) + 1).toUtf8());
            probed = true;
            if (ProbeUnixSocket(name, abstract, deadline, problem)) return true;
        }
    }
    return !probed;  // no socket named (a runtime folder, say): the bus library resolves it
}

}  // namespace

// What the worker thread and the object share. `abandoned`: the object is gone, the worker
// tidies up after itself. `delivered`: the worker has handed over its connection.
struct SleepInhibitor::Attempt {
    std::mutex lock;
    bool abandoned = false;
    bool delivered = false;
};

SleepInhibitor::SleepInhibitor(QObject* parent) : QObject(parent), m_attempt(std::make_shared<Attempt>())
{
    // A connection of our own rather than the shared system bus, so that dropping it cannot
    // disturb anyone else's calls. The address variable is read here each time: the bus
    // library reads it only once per process.
    m_connectionName = QStringLiteral("zorvan-sleep-inhibitor-%1").arg(reinterpret_cast<quintptr>(this), 0, 16);
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    const QString name = m_connectionName;
    // The pool's threads are waited for when the application object ends; the check's
    // time-out bounds that wait.
    QThreadPool::globalInstance()->start([attempt = m_attempt, self = this, address, name] {
        QString problem;
        bool connected = false;
        if (BusAnswers(address.isEmpty() ? kDefaultSystemBus : address, problem)) {
            {
                std::lock_guard<std::mutex> guard(attempt->lock);
                if (attempt->abandoned) return;
            }
            QDBusConnection bus = address.isEmpty()
                ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name)
                : QDBusConnection::connectToBus(address, name);
            connected = bus.isConnected();
            if (!connected) problem = bus.lastError().message();
        }
        std::lock_guard<std::mutex> guard(attempt->lock);
        if (attempt->abandoned) {
            QDBusConnection::disconnectFromBus(name);
            return;
        }
        attempt->delivered = true;
        // Posted to the object: if it goes before the event is handled, the event goes with it.
        QMetaObject::invokeMethod(
            self, [self, connected, problem] { self->OnConnected(connected, problem); }, Qt::QueuedConnection);
    });
}

SleepInhibitor::~SleepInhibitor()
{
    bool delivered = false;
    {
        std::lock_guard<std::mutex> guard(m_attempt->lock);
        m_attempt->abandoned = true;
        delivered = m_attempt->delivered;
    }
    // An answer still on its way must not land in a half-destroyed object.
    delete m_watcher;
    m_watcher = nullptr;
    if (m_lockFd >= 0) ::close(m_lockFd);
    // A connection still being made is dropped by the worker; waiting for it here would hold
    // up the window's end.
    if (delivered) QDBusConnection::disconnectFromBus(m_connectionName);
}

void SleepInhibitor::OnConnected(bool connected, const QString& problem)
{
    if (!connected) {
        GiveUp(QStringLiteral("no system bus (%1)").arg(problem));
        return;
    }
    QDBusConnection bus(m_connectionName);
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << kWho << kWhy << QStringLiteral("block");
    m_watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(m_watcher, &QDBusPendingCallWatcher::finished, this, &SleepInhibitor::OnReply);
}

void SleepInhibitor::OnReply(QDBusPendingCallWatcher* watcher)
{
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
    m_watcher = nullptr;
    watcher->deleteLater();
    if (reply.isError()) {
        GiveUp(QStringLiteral("logind refused or is absent (%1: %2)")
                   .arg(reply.error().name(), reply.error().message()));
        return;
    }
    const QDBusUnixFileDescriptor lock = reply.value();
    // The reply's copy goes away with the message; ours must stay open as long as we live.
    const int fd = lock.isValid() ? ::fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) {
        GiveUp(QStringLiteral("logind answered without a lock descriptor"));
        return;
    }
    m_lockFd = fd;
    m_state = State::Held;
    emit settled(true);
}

void SleepInhibitor::GiveUp(const QString& reason)
{
    m_state = State::Unavailable;
    m_reason = reason;
    qInfo().noquote() << "Suspend is not refused:" << reason;
    QMetaObject::invokeMethod(
        this, [this] { emit settled(false); }, Qt::QueuedConnection);
}
