// The station's keyboard on a real terminal (a pseudo-terminal as standard input): keys come
// one by one without echo, Ctrl+C still interrupts, Ctrl+Z cannot suspend the station and
// Ctrl+\ cannot dump it, and the terminal is as it was once the keyboard is gone, however the
// program ended.

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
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
        EXPECT_EQ(raw.c_cc[VQUIT], _POSIX_VDISABLE);
        EXPECT_EQ(raw.c_cc[VMIN], 1);
    }
    const termios after = Now();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VSUSP], before.c_cc[VSUSP]);
    EXPECT_EQ(after.c_cc[VQUIT], before.c_cc[VQUIT]);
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

// A program that ends without the keyboard's destructor (exit() from deep inside, an abort, a
// fatal signal) leaves the terminal as it found it all the same.
TEST(RawKeyboard, EveryEndPutsTheTerminalBack)
{
    struct Case {
        const char* what;
        void (*end)();
    };
    const Case cases[] = {
        {"exit()", [] { std::exit(3); }},
        {"abort()", [] { std::abort(); }},
        {"SIGSEGV", [] { ::raise(SIGSEGV); }},
        {"SIGUSR1", [] { ::raise(SIGUSR1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalAsStdin terminal;
        ASSERT_TRUE(terminal.ok);
        const termios before = Now();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit noCore{0, 0};  // an abort leaves no core file behind
            ::setrlimit(RLIMIT_CORE, &noCore);
            static RawKeyboard* keyboard = new RawKeyboard;  // never destroyed
            (void)keyboard;
            c.end();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const termios after = Now();
        EXPECT_TRUE(after.c_lflag & ICANON);
        EXPECT_TRUE(after.c_lflag & ECHO);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_cc[VSUSP], before.c_cc[VSUSP]);
        EXPECT_EQ(after.c_cc[VQUIT], before.c_cc[VQUIT]);
    }
}
