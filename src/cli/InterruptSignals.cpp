/*
 * Turns termination signals into a call in the event loop with a self-pipe. The handler only
 * writes one byte to a non-blocking pipe. A QSocketNotifier on the read end drains the pipe, sets
 * the interrupted flag and runs the callback.
 */
#include "InterruptSignals.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_interruptPipe[2] = {-1, -1};

void OnInterrupt(int)
{
    const char byte = 1;
    // If the pipe is full the byte is dropped, but unread bytes are already there to wake the
    // notifier.
    [[maybe_unused]] const ssize_t n = ::write(g_interruptPipe[1], &byte, 1);
}

}  // namespace

bool InterruptSignals::Install(std::function<void()> onInterrupt)
{
    // The pipe is created once per process; a later Install reuses it.
    if (g_interruptPipe[0] < 0 && ::pipe2(g_interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    ::sigaction(SIGINT, &action, nullptr);
    // Ctrl+\ would leave a core and a unit half-written with no record of it.
    ::sigaction(SIGQUIT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    m_notifier = std::make_unique<QSocketNotifier>(g_interruptPipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this, onInterrupt = std::move(onInterrupt)] {
        char drain[16];
        [[maybe_unused]] const ssize_t n = ::read(g_interruptPipe[0], drain, sizeof drain);
        m_interrupted = true;
        onInterrupt();
    });
    return true;
}
