// zorvan-cli set-password run as a program: what it stores, checked with the same code the
// window uses to check a typed password, in the settings folder the program wrote; and what
// its prompt leaves the terminal in, on a pseudo-terminal, whichever way the prompt ends.

#include <QCoreApplication>
#include <QString>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "settings/PasswordStore.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kCli = ZORVAN_CLI;
const char* const kFactory = "PLUMBERHOUSEX";

// The whole program works in one private settings folder (set before the first QSettings).
fs::path& ConfigHome()
{
    static fs::path dir;
    return dir;
}

fs::path SettingsFile() { return ConfigHome() / "Local AppWizard-Generated Applications" / "Zorvan Program.conf"; }

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned ModeOf(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool Accepted(const std::string& typed) { return CheckProtectZonePassword(QString::fromStdString(typed)); }

struct Outcome {
    int exit = -1;
    std::string err;
};

// zorvan-cli set-password with `input` as its standard input (a file, so never a terminal).
Outcome SetPasswordFromPipe(const std::string& input)
{
    const fs::path in = ConfigHome().parent_path() / "input.txt";
    const fs::path err = ConfigHome().parent_path() / "stderr.txt";
    std::ofstream(in, std::ios::binary) << input;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(kCli.c_str()), const_cast<char*>("set-password"), nullptr};
    const mode_t mask = ::umask(022);  // the usual mask, so that the file mode shows the program's choice
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, kCli.c_str(), &files, nullptr, argv, environ);
    ::umask(mask);
    posix_spawn_file_actions_destroy(&files);
    Outcome r;
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid) return r;
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = ReadText(err);
    return r;
}

class CliSetPassword : public ::testing::Test {
protected:
    void SetUp() override { fs::remove(SettingsFile()); }
};

TEST_F(CliSetPassword, StoredHashAcceptsExactlyTheTypedText)
{
    struct Case {
        const char* input;  // current password, then the new one
        const char* typed;  // what the new password is
    } const cases[] = {
        {"PLUMBERHOUSEX\nopen sesame\n", "open sesame"},
        {"PLUMBERHOUSEX\r\nopen sesame\r\n", "open sesame"},
        {"PLUMBERHOUSEX\nopen sesame", "open sesame"},  // last line without its end
        {"PLUMBERHOUSEX\n  Blanks Count \n", "  Blanks Count "},
        {"PLUMBERHOUSEX\n\xc3\xa9t\xc3\xa9\n", "\xc3\xa9t\xc3\xa9"},  // UTF-8, as the window hashes it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        fs::remove(SettingsFile());
        const Outcome r = SetPasswordFromPipe(c.input);
        ASSERT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.err, "Protect-zone password changed.\n");
        const std::string stored = ReadText(SettingsFile());
        EXPECT_NE(stored.find("pbkdf2-sha256"), std::string::npos) << stored;
        EXPECT_EQ(stored.find(c.typed), std::string::npos) << "stored as text";

        EXPECT_TRUE(Accepted(c.typed));
        for (const char* end : {"\n", "\r", "\r\n"})
            EXPECT_FALSE(Accepted(c.typed + std::string(end)));
        EXPECT_FALSE(Accepted(kFactory));
    }
}

TEST_F(CliSetPassword, WrongOrMissingCurrentPasswordChangesNothing)
{
    ASSERT_EQ(SetPasswordFromPipe("PLUMBERHOUSEX\nfirst secret\n").exit, 0);
    const std::string before = ReadText(SettingsFile());
    struct Case {
        std::string input;
        const char* message;
    } const cases[] = {
        {"PLUMBERHOUSEX\nsecond secret\n", "Incorrect password !\n"},  // the factory one does not count once a password is set
        {"first secret \nsecond secret\n", "Incorrect password !\n"},
        {"FIRST SECRET\nsecond secret\n", "Incorrect password !\n"},
        {"\nsecond secret\n", "Incorrect password !\n"},
        {"", "No password was entered; the password is unchanged.\n"},
        {"first secret\n", "No password was entered; the password is unchanged.\n"},
        {"first secret\n\n", "An empty password is not accepted; the password is unchanged.\n"},
        {"first secret\n" + std::string(32768, 'x') + "\n",
         "The password is longer than 32767 bytes; the password is unchanged.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 40));
        const Outcome r = SetPasswordFromPipe(c.input);
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(ReadText(SettingsFile()), before);
    }
    EXPECT_TRUE(Accepted("first secret"));
    EXPECT_FALSE(Accepted("second secret"));
}

TEST_F(CliSetPassword, SettingsFileIsReadableByItsOwnerOnly)
{
    fs::remove_all(SettingsFile().parent_path());
    ASSERT_EQ(SetPasswordFromPipe("PLUMBERHOUSEX\nfirst secret\n").exit, 0);
    EXPECT_EQ(ModeOf(SettingsFile()), 0600u);
    EXPECT_EQ(ModeOf(SettingsFile().parent_path()), 0700u);

    // A file left readable by an earlier version is closed up at the next change, and the
    // settings it holds besides the password survive.
    {
        std::ofstream(SettingsFile(), std::ios::app) << "\n[Ports]\nCOM1=/dev/ttyUSB7\n";
    }
    fs::permissions(SettingsFile(), fs::perms(0644));
    ASSERT_EQ(SetPasswordFromPipe("first secret\nsecond secret\n").exit, 0);
    EXPECT_EQ(ModeOf(SettingsFile()), 0600u);
    EXPECT_NE(ReadText(SettingsFile()).find("COM1=/dev/ttyUSB7"), std::string::npos);
    EXPECT_TRUE(Accepted("second secret"));
}

// ---- The prompt on a pseudo-terminal ----------------------------------------------------

using Clock = std::chrono::steady_clock;
constexpr int kWaitMs = 10000;

// zorvan-cli started on a fresh pseudo-terminal under a small job-control parent, as a shell
// would: the program's process group is the terminal's foreground group and is not orphaned,
// so ^C, ^\ and ^Z reach it and a stop really stops it. The parent reports the program's pid,
// then every stop ('S') and the end ('E' and the wait status) through a pipe.
class PtyRun {
public:
    explicit PtyRun(const std::vector<std::string>& args)
    {
        termios tio{};
        tio.c_iflag = ICRNL;
        tio.c_oflag = OPOST | ONLCR;
        tio.c_cflag = CS8 | CREAD;
        ::cfsetspeed(&tio, B38400);
        tio.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK;
        tio.c_cc[VINTR] = 0x03;
        tio.c_cc[VQUIT] = 0x1c;
        tio.c_cc[VSUSP] = 0x1a;
        tio.c_cc[VEOF] = 0x04;
        tio.c_cc[VERASE] = 0x7f;
        tio.c_cc[VKILL] = 0x15;
        tio.c_cc[VMIN] = 1;
        if (::openpty(&m_master, &m_slave, nullptr, &tio, nullptr) != 0) return;
        std::vector<char*> argv{const_cast<char*>(kCli.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int report[2];
        if (::pipe(report) != 0) return;
        m_launcher = ::fork();
        if (m_launcher == 0) {
            ::close(m_master);
            ::close(report[0]);
            Launch(argv, report[1]);
        }
        ::close(report[1]);
        m_report = report[0];
        ReadReport(&m_pid, sizeof m_pid);
    }
    ~PtyRun()
    {
        if (m_launcher > 0) {
            if (m_pid > 0 && m_status < 0) ::kill(m_pid, SIGKILL);
            ::waitpid(m_launcher, nullptr, 0);
        }
        for (int fd : {m_master, m_slave, m_report})
            if (fd >= 0) ::close(fd);
    }

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    const std::string& Screen() const { return m_screen; }

    void Type(const std::string& keys)
    {
        ASSERT_EQ(::write(m_master, keys.data(), keys.size()), ssize_t(keys.size()));
    }

    // Reads what the program shows until `text` has appeared since the last call.
    bool WaitFor(const std::string& text)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(kWaitMs);
        while (m_screen.find(text, m_seen) == std::string::npos) {
            if (Clock::now() >= end || !ReadScreen(50)) return false;
        }
        m_seen = m_screen.find(text, m_seen) + text.size();
        return true;
    }

    bool Echo() const
    {
        termios now{};
        return ::tcgetattr(m_slave, &now) == 0 && (now.c_lflag & ECHO);
    }
    // The prompt turns echo off only after the program has started; wait for that.
    bool WaitForEchoOff()
    {
        const auto end = Clock::now() + std::chrono::milliseconds(kWaitMs);
        while (Echo() && Clock::now() < end)
            ReadScreen(20);
        return !Echo();
    }

    // 'S' once the program is stopped, 'E' once it has ended (its status in Status()).
    char NextEvent()
    {
        pollfd fd{m_report, POLLIN, 0};
        const auto end = Clock::now() + std::chrono::milliseconds(kWaitMs);
        while (Clock::now() < end) {
            ReadScreen(0);
            if (::poll(&fd, 1, 50) > 0) {
                char event = 0;
                if (!ReadReport(&event, 1)) return 0;
                if (event == 'E' && !ReadReport(&m_status, sizeof m_status)) return 0;
                // What it printed last is still waiting in the terminal.
                for (std::size_t shown = 0; shown != m_screen.size();) {
                    shown = m_screen.size();
                    ReadScreen(20);
                }
                return event;
            }
        }
        return 0;
    }
    int Status() const { return m_status; }

private:
    // Runs in the forked parent: makes the terminal its own, starts the program in a
    // foreground group of its own and reports on it until it ends.
    [[noreturn]] void Launch(std::vector<char*>& argv, int report)
    {
        ::setsid();
        ::ioctl(m_slave, TIOCSCTTY, 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(report);
            ::setpgid(0, 0);
            ::signal(SIGTTOU, SIG_IGN);
            ::tcsetpgrp(m_slave, ::getpid());
            ::signal(SIGTTOU, SIG_DFL);
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);  // the quit key must leave no core file
            for (int fd = 0; fd <= 2; ++fd)
                ::dup2(m_slave, fd);
            ::close(m_slave);
            ::umask(022);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        Report(report, &pid, sizeof pid);
        for (;;) {
            int status = 0;
            if (::waitpid(pid, &status, WUNTRACED) != pid) ::_exit(1);
            if (WIFSTOPPED(status)) {
                Report(report, "S", 1);
                continue;
            }
            Report(report, "E", 1);
            Report(report, &status, sizeof status);
            ::_exit(0);
        }
    }
    static void Report(int fd, const void* what, std::size_t n)
    {
        if (::write(fd, what, n) != ssize_t(n)) ::_exit(1);
    }

    bool ReadReport(void* into, std::size_t n)
    {
        auto* at = static_cast<char*>(into);
        while (n > 0) {
            const ssize_t got = ::read(m_report, at, n);
            if (got <= 0) return false;
            at += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

    bool ReadScreen(int waitMs)
    {
        pollfd fd{m_master, POLLIN, 0};
        if (::poll(&fd, 1, waitMs) <= 0) return true;
        char buf[512];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0) return false;
        m_screen.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int m_master = -1, m_slave = -1, m_report = -1;
    pid_t m_launcher = -1, m_pid = -1;
    int m_status = -1;
    std::string m_screen;
    std::size_t m_seen = 0;
};

// Where a prompt is up: the command, what is typed before, and the prompt itself.
struct PromptPlace {
    const char* name;
    std::vector<std::string> args;
    const char* typedBefore;
    const char* prompt;
};

const PromptPlace kPlaces[] = {
    {"set-password, current", {"set-password"}, "", "Current password: "},
    {"set-password, new", {"set-password"}, "PLUMBERHOUSEX\n", "New password: "},
    {"send --unprotect", {"send", "--profile", "none.m08", "--unprotect", "none.s19"}, "", "Password: "},
};

// Opens the prompt of `place` on a fresh terminal; false (with a failure) when it never shows.
bool OpenPrompt(PtyRun& run, const PromptPlace& place)
{
    EXPECT_TRUE(run.Started());
    if (!run.Started()) return false;
    if (*place.typedBefore) {
        if (!run.WaitFor("Current password: ") || !run.WaitForEchoOff()) {
            ADD_FAILURE() << "no silent first prompt: " << run.Screen();
            return false;
        }
        run.Type(place.typedBefore);
    }
    if (!run.WaitFor(place.prompt)) {
        ADD_FAILURE() << "no prompt \"" << place.prompt << "\": " << run.Screen();
        return false;
    }
    if (!run.WaitForEchoOff()) {
        ADD_FAILURE() << "the prompt echoes";
        return false;
    }
    return true;
}

TEST_F(CliSetPassword, EveryWayOutOfThePromptGivesTheTerminalItsEchoBack)
{
    struct Ending {
        const char* name;
        void (*act)(PtyRun&);
        int signal;  // the signal the program ends by; 0: it exits with status 1
    } const endings[] = {
        {"Ctrl+C", [](PtyRun& r) { r.Type("\x03"); }, SIGINT},
        {"Ctrl+\\", [](PtyRun& r) { r.Type("\x1c"); }, SIGQUIT},
        {"SIGTERM", [](PtyRun& r) { ::kill(r.Pid(), SIGTERM); }, SIGTERM},
        {"SIGHUP", [](PtyRun& r) { ::kill(r.Pid(), SIGHUP); }, SIGHUP},
        {"Ctrl+D", [](PtyRun& r) { r.Type("\x04"); }, 0},
    };
    for (const auto& place : kPlaces) {
        for (const auto& ending : endings) {
            SCOPED_TRACE(std::string(place.name) + " / " + ending.name);
            PtyRun run(place.args);
            if (!OpenPrompt(run, place)) continue;
            ending.act(run);
            ASSERT_EQ(run.NextEvent(), 'E') << run.Screen();
            EXPECT_TRUE(run.Echo()) << "echo left off";
            if (ending.signal) {
                EXPECT_TRUE(WIFSIGNALED(run.Status()) && WTERMSIG(run.Status()) == ending.signal) << run.Status();
            } else {
                EXPECT_TRUE(WIFEXITED(run.Status()) && WEXITSTATUS(run.Status()) == 1) << run.Status();
            }
            EXPECT_TRUE(Accepted(kFactory)) << "a cancelled prompt changed the password";
        }
    }
}

TEST_F(CliSetPassword, StoppedPromptShowsEchoAndHidesItAgainWhenContinued)
{
    PtyRun run({"set-password"});
    if (!OpenPrompt(run, kPlaces[0])) return;
    run.Type("\x1a");
    ASSERT_EQ(run.NextEvent(), 'S') << run.Screen();
    EXPECT_TRUE(run.Echo()) << "echo left off while stopped";

    ::kill(run.Pid(), SIGCONT);
    ASSERT_TRUE(run.WaitFor("Current password: ")) << "the prompt is not shown again: " << run.Screen();
    ASSERT_TRUE(run.WaitForEchoOff()) << "the continued prompt echoes";
    run.Type("PLUMBERHOUSEX\n");
    ASSERT_TRUE(run.WaitFor("New password: ")) << run.Screen();
    run.Type("after a stop\n");
    ASSERT_TRUE(run.WaitFor("Repeat the new password: ")) << run.Screen();
    run.Type("after a stop\n");
    ASSERT_EQ(run.NextEvent(), 'E') << run.Screen();
    EXPECT_TRUE(WIFEXITED(run.Status()) && WEXITSTATUS(run.Status()) == 0) << run.Screen();
    EXPECT_TRUE(run.Echo());
    EXPECT_EQ(run.Screen().find("PLUMBERHOUSEX"), std::string::npos) << run.Screen();
    EXPECT_EQ(run.Screen().find("after a stop"), std::string::npos) << run.Screen();
    EXPECT_TRUE(Accepted("after a stop"));
}

TEST_F(CliSetPassword, DifferentRepeatOnATerminalChangesNothing)
{
    PtyRun run({"set-password"});
    if (!OpenPrompt(run, kPlaces[1])) return;
    run.Type("one\n");
    ASSERT_TRUE(run.WaitFor("Repeat the new password: ")) << run.Screen();
    run.Type("two\n");
    ASSERT_EQ(run.NextEvent(), 'E') << run.Screen();
    EXPECT_TRUE(WIFEXITED(run.Status()) && WEXITSTATUS(run.Status()) == 1);
    EXPECT_NE(run.Screen().find("The two entries differ; the password is unchanged."), std::string::npos);
    EXPECT_TRUE(run.Echo());
    EXPECT_TRUE(Accepted(kFactory));
}

}  // namespace

int main(int argc, char** argv)
{
    std::string pattern = (fs::temp_directory_path() / "zorvan-password-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    ConfigHome() = fs::path(pattern) / "config";
    ::setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    return result;
}
