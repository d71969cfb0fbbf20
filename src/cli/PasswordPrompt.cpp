#include "PasswordPrompt.h"

#include <cerrno>
#include <csignal>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace {

// The ways a terminal user, or the system, can leave a prompt short of Enter.
constexpr int kPromptSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP};
constexpr std::size_t kSignalCount = std::size(kPromptSignals);

// Shared with the signal handler, which may run at any point of the prompt: the terminal as
// the user had it, and the prompt to show again after a stop.
termios g_userTerminal;
const char* g_prompt = "";

// Only async-signal-safe calls from here to OnPromptSignal: they run inside the handler too.
void Put(const char* text)
{
    std::size_t left = 0;
    while (text[left])
        ++left;
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

void HideTyping()
{
    termios quiet = g_userTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
}

sigset_t PromptSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kPromptSignals)
        sigaddset(&set, sig);
    return set;
}

void OnPromptSignal(int sig)
{
    const int savedErrno = errno;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_userTerminal);
    Put("\n");

    // The signal's own action, now that the terminal is safe: the end of the program, or a stop.
    struct sigaction fallback {
    }, mine{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, &mine);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    ::raise(sig);
    ::sigprocmask(SIG_UNBLOCK, &just, nullptr);

    // Continued after a stop: the shell may have changed the terminal meanwhile, so take it as
    // it is now, hide the typing again and ask afresh (what was typed before went with the flush).
    ::sigprocmask(SIG_BLOCK, &just, nullptr);
    ::sigaction(sig, &mine, nullptr);
    ::tcgetattr(STDIN_FILENO, &g_userTerminal);
    HideTyping();
    Put(g_prompt);
    errno = savedErrno;
}

// Echo off for the life of the object, and the terminal given back on every way out.
class SilentTerminal {
public:
    explicit SilentTerminal(const char* prompt)
    {
        if (::tcgetattr(STDIN_FILENO, &g_userTerminal) != 0) return;
        m_active = true;
        g_prompt = prompt;
        const sigset_t signals = PromptSignals();
        ::sigprocmask(SIG_BLOCK, &signals, &m_mask);
        struct sigaction action {};
        action.sa_handler = OnPromptSignal;
        action.sa_mask = signals;
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < kSignalCount; ++i) {
            ::sigaction(kPromptSignals[i], nullptr, &m_previous[i]);
            // A signal the caller chose to ignore (nohup, a background job) stays ignored.
            if (m_previous[i].sa_handler != SIG_IGN) ::sigaction(kPromptSignals[i], &action, nullptr);
        }
        HideTyping();
        Put(prompt);
        ::sigprocmask(SIG_SETMASK, &m_mask, nullptr);
    }
    ~SilentTerminal()
    {
        if (!m_active) return;
        const sigset_t signals = PromptSignals();
        ::sigprocmask(SIG_BLOCK, &signals, nullptr);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_userTerminal);
        for (std::size_t i = 0; i < kSignalCount; ++i)
            ::sigaction(kPromptSignals[i], &m_previous[i], nullptr);
        Put("\n");
        // A signal that came in the meantime now does what it did before the prompt.
        ::sigprocmask(SIG_SETMASK, &m_mask, nullptr);
    }
    SilentTerminal(const SilentTerminal&) = delete;
    SilentTerminal& operator=(const SilentTerminal&) = delete;

private:
    bool m_active = false;
    sigset_t m_mask;
    struct sigaction m_previous[kSignalCount];
};

// One line read byte by byte, so that nothing after it is taken from the input.
PasswordEntry ReadLine(std::string& text)
{
    text.clear();
    bool anything = false, overflow = false;
    for (;;) {
        char c;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        anything = true;
        if (c == '\n') break;
        // One byte beyond the limit is kept for a carriage return that is dropped below.
        if (text.size() <= kMaxPasswordBytes)
            text.push_back(c);
        else
            overflow = true;
    }
    if (!anything) return PasswordEntry::NoInput;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (overflow || text.size() > kMaxPasswordBytes) {
        text.clear();
        return PasswordEntry::TooLong;
    }
    return PasswordEntry::Typed;
}

}  // namespace

PasswordEntry ReadPassword(const char* prompt, std::string& text)
{
    const SilentTerminal silent(prompt);  // nothing to hide when the input is not a terminal
    return ReadLine(text);
}

std::string ReadPassword(const char* prompt)
{
    std::string text;
    return ReadPassword(prompt, text) == PasswordEntry::Typed ? text : std::string();
}
