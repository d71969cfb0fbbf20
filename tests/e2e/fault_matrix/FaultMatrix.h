#pragma once
// The fault matrix of "Send": one table of what a device or its port can do wrong, run end to
// end against zorvan-loader-sim by the command-line tool and by the window's programming
// dialogs. Every row is judged the same way for both: its message, the port closed, "Recv.bin"
// closed and holding every answer taken, the end frame only after every record, and a clean
// Send right after it on the same port that succeeds.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <linux/capability.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../common/ChildProcess.h"

namespace matrix {

namespace fs = std::filesystem;
using e2e::Child;
using e2e::Clock;
using e2e::MsSince;

enum FrontEnd : unsigned {
    kCli = 1,
    kWindow = 2,
    kBoth = 3
};
enum class Port {
    Device,
    Missing,
    NotPermitted,
    Held
};
// What the operator does, and in which phase: Escape and Stop in the window, the signals to
// the command-line tool.
enum class Act {
    None,
    Escape,
    Stop,
    Interrupt,
    Terminate
};
enum class Phase {
    None,
    WaitReady,
    Transfer
};

// Records of the matrix image (fw16-tiny.s19 converted with p16.m08) that reach the device.
constexpr int kRecords = 3;
const std::string kCleanLog(kRecords, 'A');

struct Row {
    const char* name;
    unsigned frontEnds;
    std::vector<std::string> faults;  // the simulator's options, for its first session only
    std::string message;              // the operator's message, "{port}" for the device; "": none
    std::optional<std::string> log;   // "Recv.bin" afterwards; none: never created
    bool programmed = false;          // every record handled: end frame and success
    Port port = Port::Device;
    Act act = Act::None;
    Phase phase = Phase::None;  // mid-transfer: once the log holds `log`, the device silent
    bool deviceGone = false;    // the device hung up: the next Send goes to a new one
};
inline void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const char* const kSuccess = "Programming successfully !";
const char* const kTimeOut = "Time out !";
const char* const kResponseError = "Response Error. Please Check Total System!";

inline const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows{
        {"NeverReady", kBoth, {"--silent"}, kTimeOut, std::nullopt},
        {"NotReady",
         kBoth,
         {"--not-ready"},
         "System Not Ready. Please check the file type is correct or not !.",
         std::nullopt},
        {"GarbageForReady", kBoth, {"--ready-answer", "3F3F3F0D"}, kResponseError, std::nullopt},
        {"ReadyPlusOneByte", kBoth, {"--ready-answer", "2346480D41"}, kResponseError, std::nullopt},
        {"RefusedTwiceThenAccepted", kBoth, {"--refuse", "1:2"}, kSuccess, "NN" + kCleanLog, true},
        {"RefusedThreeTimes", kBoth, {"--refuse", "1:3"}, "Receive Error !", "NNN"},
        {"SilentAfterOneFrame", kBoth, {"--silent-after", "1"}, kTimeOut, "A"},
        {"GarbageAfterAFrame", kBoth, {"--garbage", "2", "--garbage-recover-ms", "200"}, kSuccess, "A?AA", true},
        {"AnswersByteByByte", kBoth, {"--byte-gap-ms", "150"}, kSuccess, kCleanLog, true},
        {"SlowFlash", kBoth, {"--flash-delay-ms", "1500"}, kSuccess, kCleanLog, true},
        {"HangsUpMidTransfer",
         kBoth,
         {"--hangup-after", "2"},
         "The connection to serial port {port} was lost: the device stopped responding or was unplugged. Check "
         "the cable and the adapter, then try again.",
         "A",
         false,
         Port::Device,
         Act::None,
         Phase::None,
         true},
        {"PortMissing",
         kBoth,
         {},
         "Serial port {port} was not found. Check that the device is plugged in and the path is right.",
         std::nullopt,
         false,
         Port::Missing},
        {"PortNotPermitted",
         kBoth,
         {},
         "You have no permission to use serial port {port} (Permission denied). Add your user to the dialout "
         "group (sudo usermod -aG dialout $USER), log in again, then try again.",
         std::nullopt,
         false,
         Port::NotPermitted},
        {"PortHeldByAnotherProgram",
         kBoth,
         {},
         "{port} is in use by \"port-holder\" (pid {pid}, seen in {lock}). Close that program, or end it with kill "
         "{pid}, then try again.",
         std::nullopt,
         false,
         Port::Held},
        {"EscapeWhileWaitingForReady",
         kWindow,
         {"--silent"},
         "",
         std::nullopt,
         false,
         Port::Device,
         Act::Escape,
         Phase::WaitReady},
        {"EscapeMidTransfer",
         kWindow,
         {"--silent-after", "1"},
         "",
         "A",
         false,
         Port::Device,
         Act::Escape,
         Phase::Transfer},
        {"StopMidTransfer",
         kWindow,
         {"--silent-after", "1"},
         "",
         "A",
         false,
         Port::Device,
         Act::Stop,
         Phase::Transfer},
        // An answer that is neither is logged and the run waits on for a proper one.
        {"GarbageThenSilenceUntilStop",
         kWindow,
         {"--garbage", "2"},
         "",
         "A?",
         false,
         Port::Device,
         Act::Stop,
         Phase::Transfer},
        {"GarbageThenSilenceUntilSigint",
         kCli,
         {"--garbage", "2"},
         "",
         "A?",
         false,
         Port::Device,
         Act::Interrupt,
         Phase::Transfer},
        {"SigintWhileWaitingForReady",
         kCli,
         {"--silent"},
         "",
         std::nullopt,
         false,
         Port::Device,
         Act::Interrupt,
         Phase::WaitReady},
        {"SigintMidTransfer",
         kCli,
         {"--silent-after", "1"},
         "",
         "A",
         false,
         Port::Device,
         Act::Interrupt,
         Phase::Transfer},
        {"SigtermWhileWaitingForReady",
         kCli,
         {"--silent"},
         "",
         std::nullopt,
         false,
         Port::Device,
         Act::Terminate,
         Phase::WaitReady},
        {"SigtermMidTransfer",
         kCli,
         {"--silent-after", "1"},
         "",
         "A",
         false,
         Port::Device,
         Act::Terminate,
         Phase::Transfer},
    };
    return rows;
}

inline std::vector<Row> RowsFor(FrontEnd frontEnd)
{
    std::vector<Row> out;
    for (const Row& row : Rows())
        if (row.frontEnds & frontEnd) out.push_back(row);
    return out;
}

inline std::string NameOf(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }

inline std::string WithPort(std::string text, const std::string& port)
{
    const std::string mark = "{port}";
    if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), port);
    return text;
}

inline bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    const auto start = Clock::now();
    while (!done()) {
        if (MsSince(start) > timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A fresh folder of the row's own in the system's temporary folder; empty when none can be made.
inline fs::path MakeWorkFolder()
{
    std::string pattern = (fs::temp_directory_path() / "zorvan-matrix-XXXXXX").string();
    return ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

inline std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::uintmax_t SizeOf(const fs::path& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// What the simulated loader saw in its last session.
struct Report {
    bool written = false;
    bool ended = false;
    int flashRecords = 0;
    std::vector<std::string> errors;
    std::string text;
};

inline Report ParseReport(const fs::path& path)
{
    Report r;
    r.text = ReadText(path);
    r.written = fs::exists(path);
    std::istringstream in(r.text);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "end yes") r.ended = true;
        if (line.rfind("flash ", 0) == 0) ++r.flashRecords;
        if (line.rfind("error ", 0) == 0) r.errors.push_back(line);
    }
    return r;
}

// The simulated loader, serving session after session; `faults` shape only the first.
class Simulator {
public:
    bool Start(const std::vector<std::string>& faults, const fs::path& report)
    {
        m_report = report;
        std::vector<std::string> args{"--loop",       "--flash-command",       "ZVTEST", "--expect-command-baud",
                                      "2400",         "--expect-program-baud", "9600",   "--report",
                                      report.string()};
        if (!faults.empty()) {
            args.insert(args.end(), {"--fault-sessions", "1"});
            args.insert(args.end(), faults.begin(), faults.end());
        }
        return m_child.Start(ZORVAN_SIM, args) && m_child.FirstLine(m_path, 10000) &&
            m_path.rfind("/dev/", 0) == 0;
    }
    const std::string& Path() const { return m_path; }
    const fs::path& ReportPath() const { return m_report; }
    // Before a Send: the report that follows is that Send's session.
    void ForgetReport() { fs::remove(m_report); }
    // The session's report once the simulator has seen the host go (or the end frame).
    Report AwaitReport(int timeoutMs = 5000)
    {
        WaitFor([this] { return fs::exists(m_report); }, timeoutMs);
        return ParseReport(m_report);
    }
    ~Simulator()
    {
        m_child.Signal(SIGTERM);
        if (m_child.Wait(3000) < 0) m_child.Kill();
    }

private:
    Child m_child;
    std::string m_path;
    fs::path m_report;
};

// Another program holding the port the way serial programs do: lock file and exclusive use.
class PortHolder {
public:
    bool Hold(const std::string& device)
    {
        std::string line;
        return m_child.Start(PORT_HOLDER, {device}) && m_child.FirstLine(line, 10000) && line == "held";
    }
    // Its port closed and the program gone.
    bool Release()
    {
        m_child.CloseInput();
        return m_child.Wait(5000) == 0;
    }

private:
    Child m_child;
};

// The capabilities that let root open any file whatever its mode.
constexpr unsigned kDacCapabilities[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};

// Root opens a device of mode 000 regardless; without these capabilities, in the calling
// thread's effective set, it is refused like any user. False when they cannot be changed.
inline bool SetDacOverride(bool on)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (unsigned cap : kDacCapabilities) {
        if (on)
            data[cap / 32].effective |= 1u << (cap % 32);
        else
            data[cap / 32].effective &= ~(1u << (cap % 32));
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

// For a child that runs as root: the program it starts never gets these capabilities.
inline void DropDacOverrideBeforeExec()
{
    for (unsigned cap : kDacCapabilities)
        ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
}

// The device node made unusable (mode 000) while the object lives.
class NoPermission {
public:
    explicit NoPermission(const std::string& path) : m_path(path)
    {
        struct stat st {};
        m_ok = ::stat(path.c_str(), &st) == 0 && ::chmod(path.c_str(), 0) == 0;
        m_mode = st.st_mode & 07777;
    }
    ~NoPermission()
    {
        if (m_ok) ::chmod(m_path.c_str(), m_mode);
    }
    bool Ok() const { return m_ok; }

private:
    std::string m_path;
    mode_t m_mode = 0;
    bool m_ok = false;
};

// The device a row's faulty Send is given, and the trouble set up on it; Clear() takes the
// trouble away again for the clean Send after it.
class RowPort {
public:
    // False, with the reason, when the trouble cannot be set up.
    bool Prepare(const Row& row, const std::string& device, const fs::path& dir, std::string& why)
    {
        path = device;
        switch (row.port) {
        case Port::Device: return true;
        case Port::Missing: path = (dir / "no-such-tty").string(); return true;
        case Port::Held:
            m_held = true;
            why = "the port could not be taken by another program";
            return m_holder.Hold(device);
        case Port::NotPermitted:
            m_barred.emplace(device);
            why = "cannot change the mode of " + device;
            return m_barred->Ok();
        }
        return false;
    }
    bool Clear()
    {
        m_barred.reset();
        return !m_held || m_holder.Release();
    }

    std::string path;

private:
    PortHolder m_holder;
    bool m_held = false;
    std::optional<NoPermission> m_barred;
};

// The device of the clean Send after a row: the same one, or a new one when it hung up.
inline bool ReadyForCleanSend(const Row& row, std::unique_ptr<Simulator>& sim, const fs::path& report)
{
    if (row.deviceGone) {
        sim = std::make_unique<Simulator>();
        if (!sim->Start({}, report)) return false;
    }
    sim->ForgetReport();
    return true;
}

// True when a run holds the file's lock no more: the product takes "Recv.bin" exclusively.
inline bool Unlocked(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// What every row leaves behind, whichever front end ran it: the answers taken in "Recv.bin",
// closed; the device's view of the session.
inline void ExpectRunLeftBehind(const Row& row, const fs::path& log, Simulator& sim)
{
    if (row.log) {
        EXPECT_EQ(ReadText(log), *row.log);
        EXPECT_TRUE(Unlocked(log)) << "\"Recv.bin\" is still held";
    } else {
        EXPECT_FALSE(fs::exists(log)) << "no transfer, yet \"Recv.bin\" was made";
    }
    if (row.port == Port::Held) {
        // The holder's own open is no session of the loader's; the run sent it nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const Report report = ParseReport(sim.ReportPath());
        EXPECT_EQ(report.text.find("command "), std::string::npos) << report.text;
    }
    if (row.port != Port::Device) return;
    // The device sees the host go (or the end frame) and writes its report.
    const Report report = sim.AwaitReport();
    ASSERT_TRUE(report.written) << "the device did not see the port close";
    EXPECT_EQ(report.ended, row.programmed) << report.text;
    EXPECT_TRUE(report.errors.empty()) << report.text;
    const std::string answers = row.log.value_or("");
    EXPECT_EQ(report.flashRecords, std::count(answers.begin(), answers.end(), 'A')) << report.text;
}

// The clean Send after a row: everything programmed.
inline void ExpectCleanRun(const fs::path& log, Simulator& sim)
{
    EXPECT_EQ(ReadText(log), kCleanLog);
    EXPECT_TRUE(Unlocked(log));
    const Report report = sim.AwaitReport();
    EXPECT_TRUE(report.ended) << report.text;
    EXPECT_TRUE(report.errors.empty()) << report.text;
    EXPECT_EQ(report.flashRecords, kRecords) << report.text;
}

}  // namespace matrix
