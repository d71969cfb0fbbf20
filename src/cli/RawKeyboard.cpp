#include "RawKeyboard.h"

#include <unistd.h>

RawKeyboard::RawKeyboard()
{
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &m_saved) != 0) return;
    termios raw = m_saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // No Ctrl+Z: a station stopped by its terminal would leave its units half-written and
    // the terminal without echo.
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    m_raw = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

RawKeyboard::~RawKeyboard()
{
    if (m_raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
}
