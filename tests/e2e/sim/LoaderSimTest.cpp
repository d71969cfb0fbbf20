// zorvan-loader-sim as a host meets it: started as a process, spoken to over its
// pseudo-terminal with plain POSIX I/O, judged by its answers, its report and its exit status.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

// Two-byte answers to one record frame in the 16-bit and 24-bit forms; tests compare whole answers
// byte for byte, so any extra or missing byte fails.
const Bytes kAccepted{0x41, 0x0D};
const Bytes kRefused{0x4E, 0x0D};
// End frames for the two address forms, eight and nine bytes long; sending kEnd24 on a 16-bit line
// still ends the session but is recorded as an error.
const Bytes kEnd16{0x08, 0x03, 0x00, 0x00, 0x45, 0x4F, 0x46, 0x47};
const Bytes kEnd24{0x09, 0x00, 0x00, 0x00, 0x04, 0x45, 0x4F, 0x46, 0x47};
// kReady16 is the reply to a flash command. kReady128 is sent unprompted with 128-byte records,
// once the host's command rate has settled.
const Bytes kReady16{0x23, 0x46, 0x48, 0x0D};
const Bytes kReady128{0xAB, 0x09, 0x03, 0x81, 0x41, 0x43, 0x4B, 0xF9};

// Generous for a loaded two-core machine; a healthy run answers in microseconds.
constexpr int kAnswerMs = 3000;

// Uses the steady clock, so changes to the wall clock cannot shorten or stretch any of the
// timeouts built on it.
long MsSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Lowercase, two digits per byte, high nibble first, e.g. {0xE0, 0x0F} gives "e00f". This matches
// the report's command and flash lines, so "ABC" gives "414243" and an empty command gives "".
std::string Hex(const Bytes& b)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (auto x : b) {
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

// Byte i is seed + 7*i modulo 256, e.g. seed 1 gives 01 08 0f 16 and so on; different seeds give
// different records, so their report lines can be told apart.
Bytes Pattern(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

// Running XOR of every byte; 0 for an empty vector. Equal bytes in pairs cancel out.
std::uint8_t XorOf(const Bytes& b)
{
    std::uint8_t x = 0;
    for (auto v : b)
        x ^= v;
    return x;
}

// Layout: length (data + 5, the whole frame), count, address high, address low, data, then a check
// byte that is the XOR of all bytes before it. Example: 0xE000 with sixteen 0xFF gives 0x15 ^ 0x10
// ^ 0xE0 ^ 0x00 = 0xE5, because the 0xFF bytes cancel in pairs.
Bytes Frame16(std::uint16_t a, const Bytes& data)
{
    Bytes f{static_cast<std::uint8_t>(data.size() + 5), static_cast<std::uint8_t>(data.size()),
            static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)};
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(XorOf(f));
    return f;
}

// Unlike Frame16, the three address bytes come before the count, and the length is data + 6. For
// 32 bytes at 0x012000 the header is 26 01 20 00 20, and the frame is 38 (0x26) bytes long.
Bytes Frame24(std::uint32_t a, const Bytes& data)
{
    Bytes f{static_cast<std::uint8_t>(data.size() + 6), static_cast<std::uint8_t>(a >> 16),
            static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a),
            static_cast<std::uint8_t>(data.size())};
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(XorOf(f));
    return f;
}

// Fixed leading byte, two address bytes and a fixed fourth byte, then the raw data. There is no
// length taken from the data and no check byte, so the caller must pass a full 128-byte record.
Bytes Frame128(std::uint16_t a, const Bytes& data)
{
    Bytes f{0x84, static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a), 0x80};
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// Copies the characters only, without a terminating zero.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The simulator as a child process whose standard output is a pipe.
class SimProcess {
public:
    // Kills and reaps only a child that WaitExit has not already reaped (WaitExit sets m_pid to
    // -1). A test that fails midway therefore leaves neither a running simulator nor a zombie.
    ~SimProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) ::close(m_out);
    }

    // The child sends its standard output into the pipe and closes both original ends before exec.
    // _exit(127) runs only if exec fails, so a forked test never runs on; the parent then sees
    // status 127, and Start still returns true.
    bool Start(const std::vector<std::string>& args)
    {
        int p[2];
        if (::pipe(p) != 0) return false;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(p[1], STDOUT_FILENO);
            ::close(p[0]);
            ::close(p[1]);
            // The argument vector starts with the program path as argv[0]. const_cast only fits
            // execv's signature; the strings are not written through.
            std::vector<char*> argv{const_cast<char*>(ZORVAN_LOADER_SIM)};
            for (auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            // execv needs the null entry to know where the arguments end.
            argv.push_back(nullptr);
            ::execv(ZORVAN_LOADER_SIM, argv.data());
            ::_exit(127);
        }
        ::close(p[1]);
        // The parent closed its write end, so a read here sees end-of-file once the child's output
        // closes.
        m_out = p[0];
        return m_pid > 0;
    }

    // The first line of standard output, without its newline; empty if none came in time.
    std::string FirstLine(int timeoutMs = 5000)
    {
        // Reads one byte at a time so nothing past the newline is consumed; what follows is left
        // for RestOfStdout. End-of-file, a read error, or a line with no newline before the
        // timeout all give an empty string.
        std::string line;
        const auto start = Clock::now();
        while (MsSince(start) < timeoutMs) {
            pollfd pfd{m_out, POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0) continue;
            char c;
            if (::read(m_out, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return {};
    }

    // Blocks until end-of-file, that is, until the child's standard output closes. Tests call it
    // only after WaitExit has reaped the process.
    std::string RestOfStdout()
    {
        std::string s;
        char buf[256];
        ssize_t n;
        while ((n = ::read(m_out, buf, sizeof buf)) > 0)
            s.append(buf, static_cast<std::size_t>(n));
        return s;
    }

    // Exit status, or -1 when the process is still running after timeoutMs, -2 if killed.
    int WaitExit(int timeoutMs = 5000)
    {
        // WNOHANG polling every 10 ms. Because of the do-while, the status is checked at least
        // once even with a zero timeout. The loop test uses WaitExit(100) == -1 to show the
        // simulator is still serving.
        const auto start = Clock::now();
        do {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // Forgetting the pid keeps the destructor from signalling a process id that may
                // since have been reused.
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (MsSince(start) < timeoutMs);
        return -1;
    }

    void Signal(int sig) { ::kill(m_pid, sig); }

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

// The host's end: the slave side of the pseudo-terminal, opened like a serial port.
class HostPort {
public:
    ~HostPort()
    {
        if (m_fd >= 0) ::close(m_fd);
    }

    bool Open(const std::string& path)
    {
        // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal, and
        // O_CLOEXEC keeps it out of any later child.
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0) return false;
        termios t{};
        ::tcgetattr(m_fd, &t);
        ::cfmakeraw(&t);
        return ::tcsetattr(m_fd, TCSANOW, &t) == 0;
    }

    // The tests use rate changes as signals the simulator sees: the command rate, the programming
    // rate, and B38400 as the host closing the port. Return values are ignored here.
    void SetBaud(speed_t s)
    {
        termios t{};
        ::tcgetattr(m_fd, &t);
        ::cfsetispeed(&t, s);
        ::cfsetospeed(&t, s);
        ::tcsetattr(m_fd, TCSANOW, &t);
    }

    // A fatal assertion here returns only from Write. The calling test goes on unless the call is
    // wrapped in ASSERT_NO_FATAL_FAILURE.
    void Write(const Bytes& b) { ASSERT_EQ(::write(m_fd, b.data(), b.size()), static_cast<ssize_t>(b.size())); }

    // Up to n bytes, as many as arrive before timeoutMs has passed.
    Bytes Read(std::size_t n, int timeoutMs = kAnswerMs)
    {
        // Gathers bytes until n arrive or the time runs out. Each poll waits only for the time
        // still left, and each read asks for no more than is still wanted, so later answers stay
        // queued for the next call. An empty result means the line stayed silent for the whole
        // window.
        Bytes out;
        const auto start = Clock::now();
        while (out.size() < n) {
            long left = timeoutMs - MsSince(start);
            if (left <= 0) break;
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
            std::uint8_t buf[512];
            ssize_t got = ::read(m_fd, buf, std::min(sizeof buf, n - out.size()));
            if (got <= 0) break;
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }

    // True once the other end has hung up: POLLHUP, or a read that finds the line gone.
    bool WaitHangup(int timeoutMs)
    {
        // poll reports POLLHUP and POLLERR even though only POLLIN is asked for. A read of zero or
        // EIO is how the terminal's slave side sees its master closed. Any real data byte read
        // here is thrown away and the wait goes on.
        const auto start = Clock::now();
        while (MsSince(start) < timeoutMs) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0) continue;
            if (pfd.revents & (POLLHUP | POLLERR)) return true;
            std::uint8_t b;
            ssize_t n = ::read(m_fd, &b, 1);
            if (n == 0 || (n < 0 && errno == EIO)) return true;
        }
        return false;
    }

private:
    int m_fd = -1;
};

class LoaderSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The name holds the pid and the test name so separate runs don't share a report. For
        // parameterised tests the name contains a slash, so create_directories builds a nested
        // folder.
        m_dir = fs::temp_directory_path() /
            ("zorvan-sim-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left behind by an earlier run that had the same pid and test name.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_report = m_dir / "report.txt";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // args is taken by value so the added --report does not change the caller's vector. The first
    // stdout line must be the terminal path (it has to start with "/dev/") before the host can
    // open its end.
    void Start(std::vector<std::string> args)
    {
        args.push_back("--report");
        args.push_back(m_report.string());
        ASSERT_TRUE(sim.Start(args));
        const std::string path = sim.FirstLine();
        ASSERT_EQ(path.rfind("/dev/", 0), 0u) << "first line: \"" << path << "\"";
        ASSERT_TRUE(host.Open(path)) << path;
    }

    // Flash command at 2400 baud, the ready answer, then the programming rate of 9600.
    void Handshake16(const std::string& command)
    {
        // The rate is set before the command, because the report records the rate the command
        // arrived at and compares it with --expect-command-baud. The switch to 9600 comes only
        // after the ready answer, so the frames count at the programming rate.
        host.SetBaud(B2400);
        host.Write(Text(command + "\r"));
        ASSERT_EQ(host.Read(4), kReady16);
        host.SetBaud(B9600);
    }

    // Sends a frame and returns the answer of the expected length.
    Bytes Exchange(const Bytes& frame, std::size_t answerLength = 2)
    {
        host.Write(frame);
        return host.Read(answerLength);
    }

    std::string Report() const
    {
        // A missing report file reads as an empty string.
        std::ifstream in(m_report);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Checks only that the file exists. The tests with several sessions delete the report after
    // each one, so the next file to appear belongs to the next session.
    bool WaitForReport(int timeoutMs = 5000) const
    {
        const auto start = Clock::now();
        while (MsSince(start) < timeoutMs) {
            if (fs::exists(m_report)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    SimProcess sim;
    HostPort host;
    fs::path m_dir;
    fs::path m_report;
};

TEST_F(LoaderSim, CleanSixteenBitSessionWritesTheRecordsToFlash)
{
    // Anchors the test's own frame builder to the worked example of the wire protocol.
    ASSERT_EQ(Frame16(0xE000, Bytes(16, 0xFF)).back(), 0xE5);

    // The expected rates match what Handshake16 uses, so no error lines are written and the exit
    // status is 0.
    ASSERT_NO_FATAL_FAILURE(
        Start({"--flash-command", "ABC", "--expect-command-baud", "2400", "--expect-program-baud", "9600"}));
    ASSERT_NO_FATAL_FAILURE(Handshake16("ABC"));
    // The higher address is sent first. The report lists frames in arrival order but flash lines
    // in ascending address order, as the expected text shows.
    const Bytes high = Pattern(16, 1);
    EXPECT_EQ(Exchange(Frame16(0xE010, high)), kAccepted);
    EXPECT_EQ(Exchange(Frame16(0xE000, Bytes(16, 0xFF))), kAccepted);
    host.Write(kEnd16);

    EXPECT_EQ(sim.WaitExit(), 0);
    EXPECT_EQ(Report(),
              "command 414243\n"
              "command-baud 2400\n"
              "frame 1 0x00E010 accepted\n"
              "frame 2 0x00E000 accepted\n"
              "program-baud 9600\n"
              "end yes\n"
              "flash 0x00E000 " +
                  std::string(32, 'f') +
                  "\n"
                  "flash 0x00E010 " +
                  Hex(high) + "\n");
    // After the terminal path, the simulator writes nothing more to standard output.
    EXPECT_EQ(sim.RestOfStdout(), "");
}

TEST_F(LoaderSim, TwentyFourBitFormWithThirtyTwoByteRecords)
{
    ASSERT_NO_FATAL_FAILURE(Start({"--record-size", "32", "--address-width", "24"}));
    // The 24-bit form uses the same command handshake and ready answer. "5a" in the report is Hex
    // of the command "Z".
    ASSERT_NO_FATAL_FAILURE(Handshake16("Z"));
    const Bytes data = Pattern(32, 9);
    const Bytes frame = Frame24(0x012000, data);
    // Length 0x26 is 32 + 6, then the address 01 20 00, then count 0x20 for 32 bytes.
    ASSERT_EQ(Bytes(frame.begin(), frame.begin() + 5), (Bytes{0x26, 0x01, 0x20, 0x00, 0x20}));
    EXPECT_EQ(Exchange(frame), kAccepted);
    host.Write(kEnd24);

    EXPECT_EQ(sim.WaitExit(), 0);
    EXPECT_EQ(Report(),
              "command 5a\n"
              "command-baud 2400\n"
              "frame 1 0x012000 accepted\n"
              "program-baud 9600\n"
              "end yes\n"
              "flash 0x012000 " +
                  Hex(data) + "\n");
}

TEST_F(LoaderSim, HundredTwentyEightByteRecordsAnnounceReadyAndEchoTheData)
{
    // With "--refuse 1:1" the first record is refused once. In the 128-byte form the refusal is a
    // 128-byte answer that differs from the data, not kRefused. The report's command line is empty
    // because no command is sent.
    ASSERT_NO_FATAL_FAILURE(Start({"--record-size", "128", "--refuse", "1:1", "--expect-command-baud", "2400"}));
    // The host has opened the port but not set a rate yet: the loader keeps quiet.
    EXPECT_TRUE(host.Read(1, 300).empty());
    // An open passes through the port's default rate before the command rate is set; the
    // announcement waits for the rate to settle.
    host.SetBaud(B9600);
    // Only after the rate has settled at 2400 does kReady128 arrive. Passing through 9600 first
    // must not trigger it.
    host.SetBaud(B2400);
    ASSERT_EQ(host.Read(8), kReady128);
    host.SetBaud(B9600);

    const Bytes data = Pattern(128, 3);
    const Bytes refusal = Exchange(Frame128(0xFB00, data), 128);
    EXPECT_EQ(refusal.size(), 128u);
    EXPECT_NE(refusal, data);
    // Acceptance echoes the record's data back unchanged.
    EXPECT_EQ(Exchange(Frame128(0xFB00, data), 128), data);
    host.Write(kEnd16);

    EXPECT_EQ(sim.WaitExit(), 0);
    EXPECT_EQ(Report(),
              "command \n"
              "command-baud 2400\n"
              "frame 1 0x00FB00 refused\n"
              "frame 2 0x00FB00 accepted\n"
              "program-baud 9600\n"
              "end yes\n"
              "flash 0x00FB00 " +
                  Hex(data) + "\n");
}

TEST_F(LoaderSim, RefusesTheChosenRecordsTheGivenNumberOfTimes)
{
    // "--refuse N:K" refuses record N, counted by distinct records rather than frames, K times.
    // Record 2 is refused twice (frames 2 and 3), and record 3, which arrives as frame 5, is
    // refused once.
    ASSERT_NO_FATAL_FAILURE(Start({"--refuse", "2:2", "--refuse", "3:1"}));
    ASSERT_NO_FATAL_FAILURE(Handshake16("ABC"));
    const Bytes r1 = Frame16(0x1000, Pattern(16, 1));
    const Bytes r2 = Frame16(0x1010, Pattern(16, 2));
    const Bytes r3 = Frame16(0x1020, Pattern(16, 3));
    EXPECT_EQ(Exchange(r1), kAccepted);
    EXPECT_EQ(Exchange(r2), kRefused);
    EXPECT_EQ(Exchange(r2), kRefused);
    EXPECT_EQ(Exchange(r2), kAccepted);
    EXPECT_EQ(Exchange(r3), kRefused);
    EXPECT_EQ(Exchange(r3), kAccepted);
    host.Write(kEnd16);

    EXPECT_EQ(sim.WaitExit(), 0);
    const std::string report = Report();
    // The report numbers frames in arrival order, resends included, so six frames carry three
    // records. A substring search checks just this block.
    EXPECT_NE(report.find("frame 1 0x001000 accepted\n"
                          "frame 2 0x001010 refused\n"
                          "frame 3 0x001010 refused\n"
                          "frame 4 0x001010 accepted\n"
                          "frame 5 0x001020 refused\n"
                          "frame 6 0x001020 accepted\n"),
              std::string::npos)
        << report;
    // The flash holds the data of a record that was accepted after being refused.
    EXPECT_NE(report.find("flash 0x001010 " + Hex(Pattern(16, 2)) + "\n"), std::string::npos) << report;
}

// One handshake scenario. reportHead is the report text expected before the closing "program-baud
// 0" and "end no" lines.
struct HandshakeCase {
    const char* name;
    std::vector<std::string> args;
    std::string command;  // sent with a CR; none for 128-byte records
    Bytes answer;         // what the host must receive, nothing for silence
    std::string reportHead;
};
// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.name; }

class LoaderSimHandshake : public LoaderSim, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(LoaderSimHandshake, AnswersAsToldAndEndsWhenTheHostCloses)
{
    const HandshakeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(c.args));
    host.SetBaud(B2400);
    // With an empty command nothing is written; in the 128-byte case the loader announces on its
    // own.
    if (!c.command.empty()) host.Write(Text(c.command + "\r"));
    if (c.answer.empty())
        EXPECT_TRUE(host.Read(1, 500).empty());
    else
        EXPECT_EQ(host.Read(c.answer.size()), c.answer);
    // After the expected answer, 200 ms of silence shows that nothing extra followed.
    EXPECT_TRUE(host.Read(1, 200).empty()) << "more than the answer";

    // A closing QSerialPort puts back the settings it found: the simulator's own rate.
    host.SetBaud(B38400);
    // Status 3 marks a session the host left before it ended. The report then shows programming
    // rate 0, as no programming rate was ever set, and "end no".
    EXPECT_EQ(sim.WaitExit(), 3);
    EXPECT_EQ(Report(), c.reportHead + "program-baud 0\nend no\n");
}

// The name lambda turns each case's name into the test suffix, so names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, LoaderSimHandshake,
    ::testing::Values(
        HandshakeCase{
            "NotReady", {"--not-ready"}, "ABC", {0x4E, 0x46, 0x4C, 0x48}, "command 414243\ncommand-baud 2400\n"},
        HandshakeCase{"NotReady128",
                      {"--record-size", "128", "--not-ready"},
                      "",
                      {0xAB, 0x09, 0x03, 0x81, 0x4E, 0x41, 0x4B, 0xF9},
                      "command \ncommand-baud 2400\n"},
        HandshakeCase{"OwnBytes",
                      {"--ready-answer", "23464800"},
                      "ABC",
                      {0x23, 0x46, 0x48, 0x00},
                      "command 414243\ncommand-baud 2400\n"},
        HandshakeCase{"Silent", {"--silent"}, "AB", {}, "command 4142\ncommand-baud 2400\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// One malformed first frame. error is a substring of the report's error line.
struct BadFrameCase {
    const char* name;
    Bytes frame;
    std::string error;      // part of the report's error line
    std::string frameLine;  // the report's line for it, empty when it is no record frame
};
void PrintTo(const BadFrameCase& c, std::ostream* os) { *os << c.name; }

// Toggles the lowest bit of the check byte; for the 0xE000 all-0xFF frame this turns 0xE5 into
// 0xE4, the value named in the CheckByte case.
Bytes WithLastByteFlipped(Bytes f)
{
    f.back() ^= 0x01;
    return f;
}

// Replaces the count byte (index 1 in the 16-bit form) and recomputes the check over every byte
// but the last. Only the count then disagrees with the data, e.g. 0x20 against 16 data bytes.
Bytes WithCount(Bytes f, std::uint8_t count)
{
    f[1] = count;
    f.back() = 0;
    f.back() = XorOf(Bytes(f.begin(), f.end() - 1));
    return f;
}

class LoaderSimBadFrame : public LoaderSim, public ::testing::WithParamInterface<BadFrameCase> {};

TEST_P(LoaderSimBadFrame, IsRefusedRecordedAndTheLineRecovers)
{
    const BadFrameCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start({}));
    ASSERT_NO_FATAL_FAILURE(Handshake16("ABC"));
    // After the bad frame a correct one is accepted, showing the simulator kept the frame
    // boundaries in step.
    EXPECT_EQ(Exchange(c.frame), kRefused);
    const Bytes data = Pattern(16, 5);
    EXPECT_EQ(Exchange(Frame16(0xE000, data)), kAccepted);
    host.Write(kEnd16);

    // Status 1 marks a session that reached its end but has errors in the report; the good record
    // still reaches flash.
    EXPECT_EQ(sim.WaitExit(), 1);
    const std::string report = Report();
    EXPECT_NE(report.find("\nerror "), std::string::npos) << report;
    EXPECT_NE(report.find(c.error), std::string::npos) << report;
    // A rejected byte that is not a record frame gets no frame number, so the good frame is number
    // 1; otherwise it is number 2.
    const int goodSeq = c.frameLine.empty() ? 1 : 2;
    EXPECT_NE(report.find("frame " + std::to_string(goodSeq) + " 0x00E000 accepted\n"), std::string::npos)
        << report;
    if (!c.frameLine.empty()) {
        EXPECT_NE(report.find("\n" + c.frameLine + "\n"), std::string::npos) << report;
    }
    EXPECT_NE(report.find("end yes\n"), std::string::npos) << report;
    EXPECT_NE(report.find("flash 0x00E000 " + Hex(data) + "\n"), std::string::npos) << report;
}

// OtherAddressForm sends a 24-bit frame whose length byte, 16 + 6 = 0x16, does not fit the 16-bit
// form, where 16 data bytes give 0x15.
INSTANTIATE_TEST_SUITE_P(
    Frames, LoaderSimBadFrame,
    ::testing::Values(BadFrameCase{"CheckByte", WithLastByteFlipped(Frame16(0xE000, Bytes(16, 0xFF))),
                                   "check byte 0xE4", "frame 1 0x00E000 bad"},
                      BadFrameCase{"CountByte", WithCount(Frame16(0xE000, Pattern(16, 1)), 0x20),
                                   "count byte 0x20", "frame 1 0x00E000 bad"},
                      BadFrameCase{"OtherAddressForm", Frame24(0x00E000, Pattern(16, 1)), "length byte 0x16",
                                   "frame 1 0x00E000 bad"},
                      BadFrameCase{"UnknownFirstByte", Bytes{0x55, 0x15, 0x10, 0x08, 0x09, 0x84},
                                   "unknown first byte 0x55", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoaderSim, HangsUpAfterTheChosenFrameWithoutAnsweringIt)
{
    // The simulator closes the line after receiving the chosen frame without answering it. The
    // report marks that frame refused, gives "end no" and status 0, and the flash keeps only frame
    // 1.
    ASSERT_NO_FATAL_FAILURE(Start({"--hangup-after", "2"}));
    ASSERT_NO_FATAL_FAILURE(Handshake16("ABC"));
    const Bytes data = Pattern(16, 7);
    EXPECT_EQ(Exchange(Frame16(0x2000, data)), kAccepted);
    host.Write(Frame16(0x2010, Pattern(16, 8)));
    EXPECT_TRUE(host.WaitHangup(kAnswerMs));

    EXPECT_EQ(sim.WaitExit(), 0);
    EXPECT_EQ(Report(),
              "command 414243\n"
              "command-baud 2400\n"
              "frame 1 0x002000 accepted\n"
              "frame 2 0x002010 refused\n"
              "program-baud 9600\n"
              "end no\n"
              "flash 0x002000 " +
                  Hex(data) + "\n");
}

TEST_F(LoaderSim, HostMistakesAreRecordedAsErrors)
{
    // The expected rates, 1200 and 4800, differ on purpose from those the host uses, so each
    // mismatch becomes an error line.
    ASSERT_NO_FATAL_FAILURE(
        Start({"--flash-command", "ABC", "--expect-command-baud", "1200", "--expect-program-baud", "4800"}));
    host.SetBaud(B2400);
    host.Write(Text("XYZ\r"));
    EXPECT_TRUE(host.Read(1, 300).empty()) << "a loader does not answer a command it does not know";
    ASSERT_NO_FATAL_FAILURE(Handshake16("ABC"));
    EXPECT_EQ(Exchange(Frame16(0x3000, Pattern(16, 1))), kAccepted);
    // The session still ends ("end yes"), and the error lines follow the end line and come before
    // the flash lines.
    host.Write(kEnd24);  // the other address form

    EXPECT_EQ(sim.WaitExit(), 1);
    const std::string report = Report();
    EXPECT_NE(report.find("command 414243\ncommand-baud 2400\n"), std::string::npos) << report;
    EXPECT_NE(report.find("end yes\n"
                          "error flash command \"XYZ\" is not the expected \"ABC\"\n"
                          "error command at 2400 baud, expected 1200\n"
                          "error record frame 1 at 9600 baud, expected 4800\n"
                          "error end frame of the 24-bit form on a 16-bit line\n"
                          "flash 0x003000 "),
              std::string::npos)
        << report;
}

TEST_F(LoaderSim, LoopServesSessionAfterSessionUntilStopped)
{
    // With --loop each session rewrites the report, and the process keeps running until a signal
    // stops it.
    ASSERT_NO_FATAL_FAILURE(Start({"--loop"}));
    ASSERT_NO_FATAL_FAILURE(Handshake16("ABC"));
    EXPECT_EQ(Exchange(Frame16(0x4000, Pattern(16, 1))), kAccepted);
    host.Write(kEnd16);
    ASSERT_TRUE(WaitForReport());
    EXPECT_EQ(sim.WaitExit(100), -1) << "the simulator ended after one session";

    // The next session starts afresh: new command, new flash.
    ASSERT_NO_FATAL_FAILURE(Handshake16("DE"));
    const Bytes data = Pattern(16, 2);
    EXPECT_EQ(Exchange(Frame16(0x5000, data)), kAccepted);
    host.Write(kEnd16);
    const auto start = Clock::now();
    // The report file already exists from the first session, so the test waits for the second
    // session's command to appear in it.
    while (Report().find("command 4445\n") == std::string::npos && MsSince(start) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    sim.Signal(SIGTERM);
    // SIGTERM ends the loop with status 0. The report holds only the last session.
    EXPECT_EQ(sim.WaitExit(), 0);
    EXPECT_EQ(Report(),
              "command 4445\n"
              "command-baud 2400\n"
              "frame 1 0x005000 accepted\n"
              "program-baud 9600\n"
              "end yes\n"
              "flash 0x005000 " +
                  Hex(data) + "\n");
}

TEST_F(LoaderSim, GarbageAnswerSentInTwoPartsThenTheResendIsAccepted)
{
    // "--garbage 1" makes the first answer to the command and to frame 1 come in two parts, 400 ms
    // apart. The ready answer arrives as its first byte and then its other three.
    ASSERT_NO_FATAL_FAILURE(Start({"--garbage", "1", "--split-ms", "400"}));
    host.SetBaud(B2400);
    host.Write(Text("ABC\r"));
    EXPECT_EQ(host.Read(1), Bytes{0x23});
    EXPECT_TRUE(host.Read(1, 150).empty()) << "the rest came before the split time";
    EXPECT_EQ(host.Read(3), (Bytes{0x46, 0x48, 0x0D}));
    host.SetBaud(B9600);

    const Bytes frame = Frame16(0x6000, Pattern(16, 1));
    host.Write(frame);
    // The answer to the frame is the garbage one; the resent frame gets the plain acceptance, and
    // the report logs the first as refused.
    EXPECT_EQ(host.Read(1), Bytes{0x3F});
    EXPECT_TRUE(host.Read(1, 150).empty());
    EXPECT_EQ(host.Read(1), Bytes{0x0D});
    EXPECT_EQ(Exchange(frame), kAccepted);
    host.Write(kEnd16);

    EXPECT_EQ(sim.WaitExit(), 0);
    const std::string report = Report();
    EXPECT_NE(report.find("frame 1 0x006000 refused\nframe 2 0x006000 accepted\n"), std::string::npos) << report;
}

// The host never leaves 2400 here, so the record exchange is paced at the command rate.
TEST_F(LoaderSim, WireTimePacesTheLineAtItsBaudRate)
{
    ASSERT_NO_FATAL_FAILURE(Start({"--record-size", "128", "--wire-time"}));
    host.SetBaud(B2400);
    ASSERT_EQ(host.Read(8), kReady128);
    // 132 bytes in and 128 back at 2400 baud, ten bits a byte: 1083 ms on a real line.
    const Bytes data = Pattern(128, 4);
    const auto start = Clock::now();
    EXPECT_EQ(Exchange(Frame128(0x0100, data), 128), data);
    // The 950 ms floor leaves about 130 ms slack below the line time. A simulator that does not
    // pace would answer almost at once.
    EXPECT_GE(MsSince(start), 950);
}

TEST_F(LoaderSim, HostLeavingRightAfterItsCommandIsSeenGoing)
{
    // --split-ms delays the second part of the not-ready answer, so the host can leave between the
    // first byte and the rest.
    ASSERT_NO_FATAL_FAILURE(Start({"--not-ready", "--split-ms", "300"}));
    // The rate and the command in one go, as a serial port does: the loader first meets the
    // host through the bytes, not through a look at the line between them.
    host.SetBaud(B2400);
    host.Write(Text("ABC\r"));
    EXPECT_EQ(host.Read(1), Bytes{0x4E});
    host.SetBaud(B38400);  // gone before the answer is complete
    EXPECT_EQ(sim.WaitExit(), 3);
    EXPECT_EQ(Report(), "command 414243\ncommand-baud 2400\nprogram-baud 0\nend no\n");
}

TEST_F(LoaderSim, FallsSilentAfterTheChosenFrameAndKeepsTheLine)
{
    // After frame 1, frames are still taken in but left unanswered, and the report marks them
    // "unanswered". The line stays open until the host closes it.
    ASSERT_NO_FATAL_FAILURE(Start({"--silent-after", "1"}));
    ASSERT_NO_FATAL_FAILURE(Handshake16("ABC"));
    const Bytes data = Pattern(16, 4);
    EXPECT_EQ(Exchange(Frame16(0x7000, data)), kAccepted);
    host.Write(Frame16(0x7010, Pattern(16, 5)));
    EXPECT_TRUE(host.Read(1, 500).empty()) << "answered a frame after going silent";
    host.Write(Frame16(0x7010, Pattern(16, 5)));
    EXPECT_TRUE(host.Read(1, 300).empty());
    EXPECT_FALSE(host.WaitHangup(100)) << "silence is not a hang-up";

    host.SetBaud(B38400);  // the host gives up and closes the port
    EXPECT_EQ(sim.WaitExit(), 3);
    EXPECT_EQ(Report(),
              "command 414243\n"
              "command-baud 2400\n"
              "frame 1 0x007000 accepted\n"
              "frame 2 0x007010 unanswered\n"
              "frame 3 0x007010 unanswered\n"
              "program-baud 9600\n"
              "end no\n"
              "flash 0x007000 " +
                  Hex(data) + "\n");
}

TEST_F(LoaderSim, ByteGapSendsEveryAnswerByteAlone)
{
    // Each answer byte is followed by a 250 ms pause. The 120 ms empty read after each one shows
    // the bytes come one at a time.
    ASSERT_NO_FATAL_FAILURE(Start({"--byte-gap-ms", "250"}));
    host.SetBaud(B2400);
    host.Write(Text("ABC\r"));
    for (std::uint8_t expected : kReady16) {
        EXPECT_EQ(host.Read(1), Bytes{expected});
        EXPECT_TRUE(host.Read(1, 120).empty()) << "two bytes within the gap";
    }
    host.SetBaud(B9600);
    host.Write(Frame16(0x8000, Pattern(16, 6)));
    EXPECT_EQ(host.Read(1), Bytes{0x41});
    EXPECT_TRUE(host.Read(1, 120).empty());
    EXPECT_EQ(host.Read(1), Bytes{0x0D});
    host.Write(kEnd16);
    EXPECT_EQ(sim.WaitExit(), 0);
}

TEST_F(LoaderSim, FaultSessionsLeaveTheLaterSessionsClean)
{
    // Only the first session runs with the listed faults. The later ones accept record 1 at once,
    // despite "--refuse 1:1".
    ASSERT_NO_FATAL_FAILURE(Start({"--loop", "--fault-sessions", "1", "--not-ready", "--refuse", "1:1"}));
    host.SetBaud(B2400);
    host.Write(Text("ABC\r"));
    EXPECT_EQ(host.Read(4), (Bytes{0x4E, 0x46, 0x4C, 0x48}));
    host.SetBaud(B38400);
    ASSERT_TRUE(WaitForReport());
    EXPECT_NE(Report().find("end no\n"), std::string::npos) << Report();
    // Removing the report lets WaitForReport detect the next session's file.
    fs::remove(m_report);

    for (int session = 2; session <= 3; ++session) {
        ASSERT_NO_FATAL_FAILURE(Handshake16("ABC"));
        EXPECT_EQ(Exchange(Frame16(0x9000, Pattern(16, 7))), kAccepted) << "session " << session;
        host.Write(kEnd16);
        ASSERT_TRUE(WaitForReport());
        EXPECT_NE(Report().find("frame 1 0x009000 accepted\nprogram-baud 9600\nend yes\n"), std::string::npos)
            << Report();
        fs::remove(m_report);
    }
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.WaitExit(), 0);
}

// Each bad command line ends with status 2 before any terminal path is printed, so standard output
// stays empty. Each case runs in its own SimProcess and is labelled by its first argument. Among
// the cases, --fault-sessions without --loop is rejected.
TEST(LoaderSimUsage, BadCommandLinesEndWithStatusTwoAndNoTerminal)
{
    const std::vector<std::vector<std::string>> cases{
        {"--record-size", "64"},
        {"--address-width", "20"},
        {"--refuse", "0:1"},
        {"--refuse", "3"},
        {"--not-ready", "--silent"},
        {"--ready-answer", "123"},
        {"--split-ms"},
        {"--hangup-after", "x"},
        {"--frobnicate"},
        {"--garbage-recover-ms", "5"},
        {"--silent-after", "0"},
        {"--byte-gap-ms", "-1"},
        {"--fault-sessions", "1"},
    };
    for (const auto& args : cases) {
        SimProcess sim;
        ASSERT_TRUE(sim.Start(args));
        EXPECT_EQ(sim.WaitExit(), 2) << args[0];
        EXPECT_EQ(sim.RestOfStdout(), "") << args[0];
    }
}

}  // namespace
