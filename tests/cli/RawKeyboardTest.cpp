// The station's keyboard on a real terminal (a pseudo-terminal as standard input): keys come
// one by one without echo, Ctrl+C still interrupts, Ctrl+Z cannot suspend the station, and the
// terminal is as it was once the keyboard is gone.

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "RawKeyboard.h"

namespace {

// Standard input is the device end of a fresh pseudo-terminal while it lives.
class TerminalAsStdin {
public:
    TerminalAsStdin()
    {
        m_savedStdin = ::dup(STDIN_FILENO);
        if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) return;
        ok = m_savedStdin >= 0 && ::dup2(m_slave, STDIN_FILENO) == STDIN_FILENO;
    }
    ~TerminalAsStdin()
    {
        if (m_savedStdin >= 0) {
            ::dup2(m_savedStdin, STDIN_FILENO);
            ::close(m_savedStdin);
        }
        if (m_slave >= 0) ::close(m_slave);
        if (m_master >= 0) ::close(m_master);
    }
    TerminalAsStdin(const TerminalAsStdin&) = delete;
    TerminalAsStdin& operator=(const TerminalAsStdin&) = delete;
    bool ok = false;

private:
    int m_master = -1, m_slave = -1, m_savedStdin = -1;
};

termios Now()
{
    termios t{};
    ::tcgetattr(STDIN_FILENO, &t);
    return t;
}

}  // namespace

TEST(RawKeyboard, KeysWithoutEchoNoSuspendAndTheTerminalPutBack)
{
    TerminalAsStdin terminal;
    ASSERT_TRUE(terminal.ok);
    const termios before = Now();
    ASSERT_TRUE(before.c_lflag & ICANON);
    ASSERT_NE(before.c_cc[VSUSP], _POSIX_VDISABLE);
    {
        const RawKeyboard keyboard;
        const termios raw = Now();
        EXPECT_FALSE(raw.c_lflag & ICANON);
        EXPECT_FALSE(raw.c_lflag & ECHO);
        EXPECT_TRUE(raw.c_lflag & ISIG) << "Ctrl+C must still stop the runs";
        EXPECT_EQ(raw.c_cc[VSUSP], _POSIX_VDISABLE);
        EXPECT_EQ(raw.c_cc[VMIN], 1);
    }
    const termios after = Now();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VSUSP], before.c_cc[VSUSP]);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST(RawKeyboard, LeavesStandardInputAloneWhenItIsNoTerminal)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_EQ(::dup2(pipeEnds[0], STDIN_FILENO), STDIN_FILENO);
    {
        const RawKeyboard keyboard;
        termios t{};
        EXPECT_NE(::tcgetattr(STDIN_FILENO, &t), 0);
    }
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}
