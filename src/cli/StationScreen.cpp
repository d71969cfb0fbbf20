#include "StationScreen.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sys/ioctl.h>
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

StationScreen::StationScreen() : m_terminal(::isatty(STDOUT_FILENO)) {}

std::string StationScreen::Fit(const std::string& text) const
{
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < 2) return text;
    // Each line stays one column short of the terminal's width: a line that wraps would take
    // two rows and break the redraw in place.
    std::size_t width = static_cast<std::size_t>(size.ws_col) - 1;
    if (text.size() <= width) return text;
    // Never half a UTF-8 sequence.
    while (width > 0 && (static_cast<unsigned char>(text[width]) & 0xC0) == 0x80)
        --width;
    return text.substr(0, width);
}

void StationScreen::EraseBlock()
{
    if (m_drawn == 0) return;
    // The cursor rests at the end of the block's last line.
    if (m_drawn > 1) std::fprintf(stdout, "\033[%zuA", m_drawn - 1);
    std::fputs("\r\033[J", stdout);
    std::fflush(stdout);
    m_drawn = 0;
}

void StationScreen::DrawBlock()
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        std::fprintf(stdout, "%s\r%s\033[K", i ? "\n" : "", Fit(m_rows[i]).c_str());
    std::fflush(stdout);
    m_drawn = m_rows.size();
}

void StationScreen::Draw(const std::vector<std::string>& rows)
{
    if (!m_terminal) return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_rows = rows;
    if (m_drawn > 1) std::fprintf(stdout, "\033[%zuA", m_drawn - 1);
    if (m_drawn > m_rows.size()) std::fputs("\r\033[J", stdout);
    DrawBlock();
}

void StationScreen::Print(std::FILE* stream, const std::string& text)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_terminal) EraseBlock();
    std::fprintf(stream, "%s\n", text.c_str());
    std::fflush(stream);
    if (m_terminal && !m_rows.empty()) DrawBlock();
}

void StationScreen::Line(const std::string& text) { Print(stdout, text); }

void StationScreen::Message(const std::string& text) { Print(stderr, text); }

void StationScreen::Close()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_terminal && m_drawn > 0) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    m_drawn = 0;
    m_rows.clear();
}

StationMessenger::StationMessenger(StationScreen& screen, std::string prefix)
    : m_screen(screen), m_prefix(std::move(prefix))
{
}

MsgAnswer StationMessenger::Show(const std::string& text, MsgIcon icon, MsgButtons buttons)
{
    return ShowWithDetail(text, std::string(), icon, buttons);
}

MsgAnswer StationMessenger::ShowWithDetail(const std::string& text, const std::string& detail, MsgIcon /*icon*/,
                                           MsgButtons buttons)
{
    m_screen.Message(m_prefix + text);
    if (!detail.empty()) m_screen.Message(m_prefix + detail);
    return DecliningAnswer(buttons);
}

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
