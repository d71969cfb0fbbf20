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
#include <map>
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
    const char* name = "";
    unsigned frontEnds = kBoth;
    std::vector<std::string> faults{};  // the simulator's options, for its first session only
    std::string message{};              // the operator's message, "{port}" for the device; "": none
    std::optional<std::string> log{};   // "Recv.bin" afterwards; none: never created
    const char* outcome = "";           // the run's outcome, in the run's one vocabulary
    int exit = -1;                      // the exit class: zorvan-cli's status, the run record's "exit"
    bool programmed = false;            // every record handled: end frame and success
    // The operator is told how much of the firmware the device took before the transfer ended.
    bool unfinished = false;
    // The detail under the message starts with its remedy (its cause, in plain words), and
    // ends with what the UPS holds: the unfinished note, or that it was not changed.
    std::string remedy{};
    // The device's frames in order, one letter per record ("aab": the first record twice);
    // "": not looked at.
    std::string frames{};
    int atLeastMs = 0;  // the run lasts at least this long; 0: no bound
    int withinMs = 0;   // the run ends within this; 0: no bound
    Port port = Port::Device;
    Act act = Act::None;
    Phase phase = Phase::None;  // mid-transfer: once the log holds `log`, the device silent
    bool deviceGone = false;    // the device hung up: the next Send goes to a new one
};
inline void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const char* const kUnchanged = "The UPS was not changed: no record was sent to it.";
const char* const kSuccess = "Programming successfully !";
const char* const kTimeOut = "Time out !";
const char* const kResponseError = "Response Error. Please Check Total System!";
const char* const kNotReady = "System Not Ready. Please check the file type is correct or not !.";

inline const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows{
        // The handshake gives up at its twentieth poll, half a second apart.
        {.name = "NeverReady", .frontEnds = kBoth, .faults = {"--silent"}, .message = kTimeOut,
         .outcome = "silent", .exit = 6,
         .remedy = "The UPS did not answer within 10 s of the flash command on {port}: its loader did not start",
         .atLeastMs = 9000},
        {.name = "NotReady", .frontEnds = kBoth, .faults = {"--not-ready"}, .message = kNotReady,
         .outcome = "not-ready", .exit = 6,
         .remedy = "The UPS's loader answered that it is not ready to be programmed"},
        {.name = "GarbageForReady", .frontEnds = kBoth, .faults = {"--ready-answer", "3F3F3F0D"},
         .message = kResponseError, .outcome = "not-ready", .exit = 6,
         .remedy = "An answer came on {port}, but not one a loader gives"},
        {.name = "ReadyPlusOneByte", .frontEnds = kBoth, .faults = {"--ready-answer", "2346480D41"},
         .message = kResponseError, .outcome = "not-ready", .exit = 6,
         .remedy = "An answer came on {port}, but not one a loader gives"},
        // A refused record goes out again, the same record, until it is taken.
        {.name = "RefusedTwiceThenAccepted", .frontEnds = kBoth, .faults = {"--refuse", "1:2"}, .message = kSuccess,
         .log = "NN" + kCleanLog, .outcome = "succeeded", .exit = 0, .programmed = true, .frames = "aaabc"},
        {.name = "RefusedThreeTimes", .frontEnds = kBoth, .faults = {"--refuse", "1:3"}, .message = "Receive Error !",
         .log = "NNN", .outcome = "refused", .exit = 7, .unfinished = true,
         .remedy = "The UPS refused the record at 0x", .frames = "aaa"},
        {.name = "SilentAfterOneFrame", .frontEnds = kBoth, .faults = {"--silent-after", "1"}, .message = kTimeOut,
         .log = "A", .outcome = "silent", .exit = 6, .unfinished = true,
         .remedy = "The UPS stopped answering: no answer came within 10 s of the record at 0x"},
        {.name = "GarbageAfterAFrame", .frontEnds = kBoth, .faults = {"--garbage", "2", "--garbage-recover-ms", "200"},
         .message = kSuccess, .log = "A?AA", .outcome = "succeeded", .exit = 0, .programmed = true},
        {.name = "AnswersByteByByte", .frontEnds = kBoth, .faults = {"--byte-gap-ms", "150"}, .message = kSuccess,
         .log = kCleanLog, .outcome = "succeeded", .exit = 0, .programmed = true, .frames = "abc"},
        {.name = "SlowFlash", .frontEnds = kBoth, .faults = {"--flash-delay-ms", "1500"}, .message = kSuccess,
         .log = kCleanLog, .outcome = "succeeded", .exit = 0, .programmed = true},
        // Ended by the port's failure, not by the answer time-out of ten seconds.
        {.name = "HangsUpMidTransfer", .frontEnds = kBoth, .faults = {"--hangup-after", "2"},
         .message = "The connection to serial port {port} was lost: the device stopped responding or was "
                    "unplugged. Check the cable and the adapter, then try again.",
         .log = "A", .outcome = "port-failed", .exit = 5, .unfinished = true, .withinMs = 8000,
         .deviceGone = true},
        {.name = "PortMissing", .frontEnds = kBoth,
         .message = "Serial port {port} was not found. Check that the device is plugged in and the path is right.",
         .outcome = "port-failed", .exit = 5, .port = Port::Missing},
        {.name = "PortNotPermitted", .frontEnds = kBoth,
         .message = "You have no permission to use serial port {port} (Permission denied). Add your user to the "
                    "dialout group (sudo usermod -aG dialout $USER), log in again, then try again.",
         .outcome = "port-failed", .exit = 5, .port = Port::NotPermitted},
        {.name = "PortHeldByAnotherProgram", .frontEnds = kBoth,
         .message = "{port} is in use by \"port-holder\" (pid {pid}, seen in {lock}). Close that program, or end it "
                    "with kill {pid}, then try again.",
         .outcome = "port-failed", .exit = 5, .port = Port::Held},
        {.name = "EscapeWhileWaitingForReady", .frontEnds = kWindow, .faults = {"--silent"}, .outcome = "cancelled",
         .exit = 8, .act = Act::Escape, .phase = Phase::WaitReady},
        {.name = "EscapeMidTransfer", .frontEnds = kWindow, .faults = {"--silent-after", "1"}, .log = "A",
         .outcome = "stopped", .exit = 8, .unfinished = true, .act = Act::Escape, .phase = Phase::Transfer},
        {.name = "StopMidTransfer", .frontEnds = kWindow, .faults = {"--silent-after", "1"}, .log = "A",
         .outcome = "stopped", .exit = 8, .unfinished = true, .act = Act::Stop, .phase = Phase::Transfer},
        // An answer that is neither is logged and the run waits on for a proper one.
        {.name = "GarbageThenSilenceUntilStop", .frontEnds = kWindow, .faults = {"--garbage", "2"}, .log = "A?",
         .outcome = "stopped", .exit = 8, .unfinished = true, .act = Act::Stop, .phase = Phase::Transfer},
        {.name = "GarbageThenSilenceUntilSigint", .frontEnds = kCli, .faults = {"--garbage", "2"}, .log = "A?",
         .outcome = "stopped", .exit = 8, .unfinished = true, .act = Act::Interrupt, .phase = Phase::Transfer},
        {.name = "SigintWhileWaitingForReady", .frontEnds = kCli, .faults = {"--silent"}, .outcome = "cancelled",
         .exit = 8, .act = Act::Interrupt, .phase = Phase::WaitReady},
        {.name = "SigintMidTransfer", .frontEnds = kCli, .faults = {"--silent-after", "1"}, .log = "A",
         .outcome = "stopped", .exit = 8, .unfinished = true, .act = Act::Interrupt, .phase = Phase::Transfer},
        {.name = "SigtermWhileWaitingForReady", .frontEnds = kCli, .faults = {"--silent"}, .outcome = "cancelled",
         .exit = 8, .act = Act::Terminate, .phase = Phase::WaitReady},
        {.name = "SigtermMidTransfer", .frontEnds = kCli, .faults = {"--silent-after", "1"}, .log = "A",
         .outcome = "stopped", .exit = 8, .unfinished = true, .act = Act::Terminate, .phase = Phase::Transfer},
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
    std::vector<int> frameAddresses;         // every record frame, in arrival order
    std::map<int, std::string> flash;        // address: data, lower-case hex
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
        std::istringstream words(line);
        std::string key, address, rest;
        words >> key >> address;
        if (line == "end yes") r.ended = true;
        if (key == "flash") {
            ++r.flashRecords;
            words >> rest;
            r.flash[std::stoi(address, nullptr, 16)] = rest;
        }
        if (key == "frame") {
            words >> address;  // after the sequence number
            r.frameAddresses.push_back(std::stoi(address, nullptr, 16));
        }
        if (key == "error") r.errors.push_back(line);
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

// The start of the words that tell the operator how much of the firmware the device took.
const char* const kUnfinishedNote = "The device accepted ";

// The device's frames as letters, one for each record in the order of its first frame.
inline std::string FramePattern(const std::vector<int>& addresses)
{
    std::map<int, char> letters;
    std::string pattern;
    for (int address : addresses) {
        const auto it = letters.emplace(address, static_cast<char>('a' + letters.size())).first;
        pattern.push_back(it->second);
    }
    return pattern;
}

// The data of the image's records by address (16-byte records of the p16 profile, lower-case hex).
inline std::map<int, std::string> ImageRecords(const fs::path& image)
{
    const std::string bytes = ReadText(image);
    constexpr std::size_t kSize = 21;
    static const char* const digits = "0123456789abcdef";
    std::map<int, std::string> records;
    for (std::size_t at = 0; at + kSize <= bytes.size(); at += kSize) {
        const auto* r = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        std::string hex;
        for (std::size_t i = 5; i < kSize; ++i) {
            hex.push_back(digits[r[i] >> 4]);
            hex.push_back(digits[r[i] & 15]);
        }
        records[r[1] << 16 | r[2] << 8 | r[3]] = hex;
    }
    return records;
}

// What every row leaves behind, whichever front end ran it: the answers taken in "Recv.bin",
// closed; the device's view of the session: its frames and, once programmed, the image's own
// bytes in its flash.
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
    if (!row.frames.empty()) {
        EXPECT_EQ(FramePattern(report.frameAddresses), row.frames) << report.text;
    }
    if (row.programmed) {
        const std::map<int, std::string> image = ImageRecords(log.parent_path() / "tmp.bin");
        for (const auto& [address, data] : report.flash) {
            const auto it = image.find(address);
            EXPECT_TRUE(it != image.end() && it->second == data) << "not the image's record at " << address;
        }
    }
}

// The run's time against the row's bounds.
inline void ExpectDuration(const Row& row, int ms)
{
    if (row.atLeastMs > 0) {
        EXPECT_GE(ms, row.atLeastMs);
    }
    if (row.withinMs > 0) {
        EXPECT_LT(ms, row.withinMs);
    }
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
