#pragma once
// Ctrl+C, Ctrl+\ (SIGQUIT), SIGTERM and SIGHUP (a closed terminal or SSH session) turned into
// a call in the event loop, so that a run stops the way Stop does (no end frame, the port
// closed, the record written) instead of the program dying with the port half-way through a
// frame. A closed pipe on standard output (… | head -1) fails the write quietly: SIGPIPE is
// ignored.

#include <QSocketNotifier>
#include <atomic>
#include <functional>
#include <memory>

class InterruptSignals {
public:
    // Installs the handlers for this process; `onInterrupt` runs in the event loop at each
    // signal. False when the handlers cannot be installed.
    bool Install(std::function<void()> onInterrupt);
    // A signal has come since Install.
    bool Interrupted() const { return m_interrupted; }

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::atomic<bool> m_interrupted{false};
};
