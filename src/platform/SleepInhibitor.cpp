#include "platform/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDebug>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kWho = QStringLiteral("Zorvan Program");
const QString kWhy = QStringLiteral("A firmware transfer must not be cut off by suspend");

// logind answers at once when it is there; this only bounds a hung daemon.
constexpr int kCallTimeoutMs = 10000;

}  // namespace

SleepInhibitor::SleepInhibitor(QObject* parent) : QObject(parent)
{
    // A connection of our own rather than the shared system bus, so that dropping it cannot
    // disturb anyone else's calls. The address variable is read here each time: the bus
    // library reads it only once per process.
    m_connectionName = QStringLiteral("zorvan-sleep-inhibitor-%1").arg(reinterpret_cast<quintptr>(this), 0, 16);
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    QDBusConnection bus = address.isEmpty()
                              ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_connectionName)
                              : QDBusConnection::connectToBus(address, m_connectionName);
    if (!bus.isConnected()) {
        GiveUp(QStringLiteral("no system bus (%1)").arg(bus.lastError().message()));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << kWho << kWhy << QStringLiteral("block");
    m_pWatcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(m_pWatcher, &QDBusPendingCallWatcher::finished, this, &SleepInhibitor::OnReply);
}

SleepInhibitor::~SleepInhibitor()
{
    // An answer still on its way must not land in a half-destroyed object.
    delete m_pWatcher;
    m_pWatcher = nullptr;
    if (m_nLockFd >= 0) ::close(m_nLockFd);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

void SleepInhibitor::OnReply(QDBusPendingCallWatcher* watcher)
{
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
    m_pWatcher = nullptr;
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
    m_nLockFd = fd;
    m_state = State::Held;
    emit settled(true);
}

void SleepInhibitor::GiveUp(const QString& reason)
{
    m_state = State::Unavailable;
    m_reason = reason;
    qInfo().noquote() << "Suspend is not refused:" << reason;
    QMetaObject::invokeMethod(this, [this] { emit settled(false); }, Qt::QueuedConnection);
}
