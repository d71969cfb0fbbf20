#pragma once
// Refuses suspend for as long as the object lives: a "sleep" lock in block mode taken from
// systemd-logind over the system bus. A device whose loader is cut off halfway through a
// flash write is left without working firmware, so the main window owns one of these from
// creation to destruction, whether or not a transfer is running.
//
// Nothing here waits on the GUI thread: the bus is reached on a worker thread, after a check
// with a short time-out that the bus answers at all (the bus library's own connection blocks
// for up to half a minute on a hung bus), and the request to logind is asynchronous.
// Where there is no system bus, no logind, or logind says no, the program goes on without
// the lock and one information line on the debug output says why.

#include <QObject>
#include <QString>
#include <memory>

class QDBusPendingCallWatcher;

class SleepInhibitor : public QObject {
    Q_OBJECT
public:
    enum class State {
        Pending,
        Held,
        Unavailable
    };

    // Starts asking for the lock and returns at once; the answer arrives through the event loop.
    explicit SleepInhibitor(QObject* parent = nullptr);
    // Closes the lock's descriptor, which is what releases it.
    ~SleepInhibitor() override;

    State GetState() const { return m_state; }
    bool IsHeld() const { return m_state == State::Held; }
    // Why the lock is not held (empty while pending or held).
    QString Reason() const { return m_reason; }

signals:
    // Emitted once, from the event loop, when the state leaves Pending.
    void settled(bool held);

private:
    struct Attempt;
    void OnConnected(bool connected, const QString& problem);
    void OnReply(QDBusPendingCallWatcher* watcher);
    void GiveUp(const QString& reason);

    QString m_connectionName;
    std::shared_ptr<Attempt> m_attempt;
    QDBusPendingCallWatcher* m_watcher = nullptr;
    State m_state = State::Pending;
    QString m_reason;
    int m_lockFd = -1;
};
