#include "RawKeyboard.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <unistd.h>

namespace {

// The terminal as it was before the keyboard went raw, for the ends that pass no destructor:
// exit() from anywhere, and the signals that end the process by default.
termios g_savedTerminal{};
std::atomic<bool> g_terminalRaw{false};
constexpr int kEndingSignals[] = {SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,    SIGTRAP, SIGSYS,
                                  SIGXCPU, SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};
struct sigaction g_before[std::size(kEndingSignals)];

void PutTerminalBack()
{
    // tcsetattr is async-signal-safe, and so is a lock-free exchange.
    if (g_terminalRaw.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
}

// The terminal is put back, then the signal does what it did before (dump, end, or a
// sanitizer's report).
void OnEndingSignal(int signal)
{
    PutTerminalBack();
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        if (kEndingSignals[i] == signal) ::sigaction(signal, &g_before[i], nullptr);
    ::raise(signal);
}

}  // namespace

RawKeyboard::RawKeyboard()
{
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &m_saved) != 0) return;
    termios raw = m_saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // No Ctrl+Z: a station stopped by its terminal would leave its units half-written and
    // the terminal without echo. No Ctrl+\ either: its core dump would do the same, with no
    // record of the unit under way.
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_savedTerminal = m_saved;
    static const bool atExit = std::atexit(PutTerminalBack) == 0;
    (void)atExit;
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        ::sigaction(kEndingSignals[i], &action, &g_before[i]);
    g_terminalRaw = true;
    m_raw = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    if (!m_raw) g_terminalRaw = false;
}

RawKeyboard::~RawKeyboard()
{
    if (!m_raw) return;
    PutTerminalBack();
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        ::sigaction(kEndingSignals[i], &g_before[i], nullptr);
}
