// zorvan-cli send against zorvan-loader-sim over a pseudo-terminal: the simulator's report of
// what it received is checked against the image the command wrote. What one device or its port
// can do wrong in a run (silence, refusals, wrong answers, a hang-up, a busy or missing port) is
// a row of the fault matrix (tests/e2e/fault_matrix), run against the window too.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iomanip>
#include <iterator>
#include <map>
#include <poll.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../common/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

const std::string kCli = ZORVAN_CLI;
const std::string kSim = ZORVAN_SIM;
const fs::path kData = CLI_SEND_DATA;

using e2e::Clock;
using e2e::Spawn;

struct Result {
    int exit = -1;
    std::string out, err;
    double seconds = 0;
};

// Runs a program to its end (killed after `timeoutMs`), feeding `input` on standard input.
Result RunProgram(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::string& input, int timeoutMs = 60000)
{
    Result r;
    const auto start = Clock::now();
    e2e::Child child;
    if (!child.Start(program, args, env)) return r;
    child.Write(input);
    child.CloseInput();
    r.exit = child.Wait(timeoutMs);
    child.Kill();
    r.out = child.out;
    r.err = child.err;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return r;
}

// The simulated loader: started with its options, its first line names the pty.
class Simulator {
public:
    bool Start(std::vector<std::string> args, const fs::path& report)
    {
        args.push_back("--report");
        args.push_back(report.string());
        return m_child.Start(kSim, args) && m_child.FirstLine(m_path, 10000);
    }
    const std::string& Path() const { return m_path; }
    // Its exit status once it ended by itself within `ms`; -1 when it had to be stopped.
    int Wait(int ms)
    {
        const int exit = m_child.Wait(ms);
        m_child.Kill();
        return exit;
    }
    void Stop() { m_child.Kill(); }

private:
    e2e::Child m_child;
    std::string m_path;
};

struct Report {
    std::vector<std::string> lines;
    std::map<int, std::string> flash;
    std::vector<std::pair<int, std::string>> frames;  // address, accepted|refused|bad
    bool ended = false;
    std::vector<std::string> errors;
};

Report ReadReport(const fs::path& path)
{
    Report r;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        r.lines.push_back(line);
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "flash") {
            std::string address, data;
            words >> address >> data;
            r.flash[std::stoi(address, nullptr, 16)] = data;
        } else if (key == "frame") {
            std::string seq, address, verdict;
            words >> seq >> address >> verdict;
            r.frames.emplace_back(std::stoi(address, nullptr, 16), verdict);
        } else if (key == "end") {
            std::string yes;
            words >> yes;
            r.ended = yes == "yes";
        } else if (key == "error") {
            r.errors.push_back(line);
        }
    }
    return r;
}

std::string Hex(const uint8_t* bytes, std::size_t count)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
        s.push_back(digits[bytes[i] >> 4]);
        s.push_back(digits[bytes[i] & 15]);
    }
    return s;
}

std::vector<uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// What the device's flash must hold: every record of the image that is not kept back, the
// later of two records at one address winning.
std::map<int, std::string> ExpectedFlash(const fs::path& image, int dataSize,
                                         const std::function<bool(int)>& keptBack)
{
    const std::vector<uint8_t> bytes = ReadFile(image);
    const bool echo = dataSize == 128;
    const std::size_t size = echo ? 132 : static_cast<std::size_t>(dataSize) + 5;
    std::map<int, std::string> flash;
    for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
        const uint8_t* r = bytes.data() + at;
        const int address = echo ? (r[1] << 8 | r[2]) : (r[1] << 16 | r[2] << 8 | r[3]);
        if (keptBack(address)) continue;
        flash[address] = Hex(r + (echo ? 4 : 5), static_cast<std::size_t>(dataSize));
    }
    return flash;
}

bool HasAddressIn(const std::map<int, std::string>& flash, int first, int last)
{
    return std::any_of(flash.begin(), flash.end(),
                       [&](const auto& e) { return e.first >= first && e.first <= last; });
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class CliSend : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zorvan-send-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::create_directories(dir / "config");
        // Port mapping and password come from this folder only, never the user's settings.
        env = {"XDG_CONFIG_HOME=" + (dir / "config").string(), "HOME=" + dir.string()};
    }
    void TearDown() override
    {
        sim.Stop();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    Result Send(const char* profile, const char* firmware, std::vector<std::string> extra = {},
                const std::string& input = {}, int timeoutMs = 60000)
    {
        std::vector<std::string> args{"send", "--profile", (kData / profile).string(), "--out", dir.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back((kData / firmware).string());
        return RunProgram(kCli, args, env, input, timeoutMs);
    }
    bool StartSim(std::vector<std::string> args) { return sim.Start(std::move(args), dir / "report.txt"); }
    Report SimReport() { return ReadReport(dir / "report.txt"); }

    fs::path dir;
    std::vector<std::string> env;
    Simulator sim;
};

// 16-bit profile: loader region 0xFC00..0xFDF0 (protect zone), vectors 0xFFC0..0xFFD0 (always).
bool Kept16(int a, bool zone) { return (zone && a >= 0xFC00 && a <= 0xFDF0) || (a >= 0xFFC0 && a <= 0xFFD0); }

TEST_F(CliSend, ProgramsTheImageThroughTheProfilesPortNumber)
{
    ASSERT_TRUE(
        StartSim({"--flash-command", "ZVTEST", "--expect-command-baud", "2400", "--expect-program-baud", "9600"}));
    env.push_back("ZORVAN_COM1=" + sim.Path());  // the profile names COM1
    const Result r = Send("p16.m08", "fw16.s19");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "Programming successfully !\n");
    EXPECT_NE(r.out.find("bytes/s"), std::string::npos) << r.out;
    ASSERT_EQ(sim.Wait(5000), 0);

    const Report report = SimReport();
    EXPECT_TRUE(report.ended);
    EXPECT_TRUE(report.errors.empty()) << report.errors.front();
    EXPECT_EQ(report.lines.front(), "command 5a5654455354");
    EXPECT_EQ(report.flash, ExpectedFlash(dir / "tmp.bin", 16, [](int a) { return Kept16(a, true); }));
    EXPECT_FALSE(HasAddressIn(report.flash, 0xFC00, 0xFDF0));
    EXPECT_FALSE(HasAddressIn(report.flash, 0xFFC0, 0xFFD0));
    EXPECT_TRUE(report.flash.count(0xE000) && report.flash.count(0xFFF0));
    EXPECT_EQ(ReadFile(dir / "Recv.bin"), std::vector<uint8_t>(report.frames.size(), 'A'));
}

// The closing summary counts what the device received: records accepted, not records
// handled (skipped ones are not sent), and frames that include every resend and the end frame.
TEST_F(CliSend, SummaryAgreesWithWhatTheDeviceReceived)
{
    ASSERT_TRUE(StartSim({"--refuse", "2:2", "--refuse", "5:1"}));
    const Result r = Send("p16.m08", "fw16.s19", {"--port", sim.Path()});
    ASSERT_EQ(r.exit, 0) << r.err;
    ASSERT_EQ(sim.Wait(5000), 0);
    const Report report = SimReport();
    ASSERT_TRUE(report.ended);

    std::smatch m;
    const std::regex summary(R"(Accepted (\d+) records, skipped (\d+)[^;]*; (\d+) frames and the end frame, )"
                             R"((\d+) refusals, (\d+) retries; (\d+) bytes out, (\d+) bytes in, in [0-9.]+ s)");
    ASSERT_TRUE(std::regex_search(r.out, m, summary)) << r.out;
    const auto refused = std::count_if(report.frames.begin(), report.frames.end(),
                                       [](const auto& f) { return f.second == "refused"; });
    const auto accepted = std::count_if(report.frames.begin(), report.frames.end(),
                                        [](const auto& f) { return f.second == "accepted"; });
    const int records = static_cast<int>(ReadFile(dir / "tmp.bin").size() / 21);
    EXPECT_EQ(std::stoi(m[1]), accepted);
    EXPECT_EQ(std::stoi(m[2]), records - accepted);
    EXPECT_GT(std::stoi(m[2]), 0) << "the image has protected records";
    EXPECT_EQ(refused, 3);
    EXPECT_EQ(std::stoi(m[3]), static_cast<int>(report.frames.size()));
    EXPECT_EQ(std::stoi(m[4]), refused);
    EXPECT_EQ(std::stoi(m[5]), refused);
    // The same definitions as the plan's: flash command, frames and end frame out; ready
    // answer and every answer in. The run differs from the plan only by the three resends.
    fs::create_directories(dir / "plan");
    const Result planned = RunProgram(kCli,
                                      {"plan", "--json", "--profile", (kData / "p16.m08").string(), "--out",
                                       (dir / "plan").string(), (kData / "fw16.s19").string()},
                                      env, {});
    ASSERT_EQ(planned.exit, 0) << planned.err;
    const std::string lastLine = planned.out.substr(planned.out.rfind('\n', planned.out.size() - 2) + 1);
    const QJsonObject totals = QJsonDocument::fromJson(QByteArray::fromStdString(lastLine)).object();
    EXPECT_EQ(std::stoll(m[6]), static_cast<long long>(totals["bytesOut"].toInteger()) + 3 * 21);
    EXPECT_EQ(std::stoll(m[7]), static_cast<long long>(totals["bytesIn"].toInteger()) + 3 * 2);
    // On the wire: the command the device heard and its CR, every frame, the 8-byte end frame.
    const long long command = static_cast<long long>(report.lines.front().size() - std::string("command ").size()) / 2 + 1;
    EXPECT_EQ(command, 7) << report.lines.front();
    EXPECT_EQ(std::stoll(m[6]), command + static_cast<long long>(report.frames.size()) * 21 + 8);

    // The log's progress lines tell the retries so far, the time taken and the time left.
    const std::regex last(R"(Programming 100 % \((\d+)/(\d+) records, 3 retries, \d+:\d\d elapsed, \d+:\d\d left\))");
    ASSERT_TRUE(std::regex_search(r.out, m, last)) << r.out;
    EXPECT_EQ(std::stoi(m[1]), records);
    EXPECT_EQ(std::stoi(m[2]), records);
}

// Standard output of a --json run as its events; a line that is not one JSON object fails.
std::vector<QJsonObject> Events(const std::string& out)
{
    std::vector<QJsonObject> events;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_TRUE(doc.isObject()) << line << ": " << error.errorString().toStdString();
        events.push_back(doc.object());
    }
    return events;
}

std::vector<QJsonObject> OfKind(const std::vector<QJsonObject>& events, const char* kind)
{
    std::vector<QJsonObject> out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                 [kind](const QJsonObject& e) { return e["event"].toString() == kind; });
    return out;
}

std::string Kinds(const std::vector<QJsonObject>& events)
{
    std::string kinds, last;
    for (const QJsonObject& e : events) {
        const std::string kind = e["event"].toString().toStdString();
        // Runs of one kind as one: the order of the run's stages is what matters.
        if (kind != last) kinds += (kinds.empty() ? "" : " ") + kind;
        last = kind;
    }
    return kinds;
}

// --json: every event of the run, in order, and what the device saw agrees with it.
TEST_F(CliSend, JsonEventsFollowTheRun)
{
    ASSERT_TRUE(StartSim({"--refuse", "2:2"}));
    const Result r = Send("p16.m08", "fw16.s19", {"--port", sim.Path(), "--json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "") << "messages go out as events only";
    ASSERT_EQ(sim.Wait(5000), 0);
    const Report report = SimReport();
    const std::vector<QJsonObject> events = Events(r.out);
    ASSERT_FALSE(events.empty());

    const std::string kinds = Kinds(events);
    EXPECT_EQ(kinds.rfind("profile phase status answer end phase progress", 0), 0u) << kinds;
    EXPECT_NE(kinds.find("record answer retry record"), std::string::npos) << kinds;
    EXPECT_NE(kinds.find("skip"), std::string::npos) << kinds;
    const std::string tail = "end-frame message end result exit";
    ASSERT_GE(kinds.size(), tail.size());
    EXPECT_EQ(kinds.substr(kinds.size() - tail.size()), tail) << kinds;
    for (const QJsonObject& e : events)
        EXPECT_FALSE(e.contains("device")) << "one device: no device member";

    const auto records = OfKind(events, "record");
    ASSERT_EQ(records.size(), report.frames.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]["address"].toInt(), report.frames[i].first) << i;
        EXPECT_EQ(records[i]["bytes"].toInt(), 21) << i;
    }
    const auto retries = OfKind(events, "retry");
    ASSERT_EQ(retries.size(), 2u);
    EXPECT_EQ(retries[0]["address"].toInt(), report.frames[1].first);
    EXPECT_EQ(retries[1]["retries"].toInt(), 2);
    EXPECT_EQ(retries[0]["index"].toInt(), records[1]["index"].toInt());
    for (const QJsonObject& skip : OfKind(events, "skip"))
        EXPECT_TRUE(Kept16(skip["address"].toInt(), true)) << skip["address"].toInt();
    const auto answers = OfKind(events, "answer");
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers[0]["phase"].toString(), "handshake");
    EXPECT_EQ(answers[0]["data"].toString(), "2346480d");

    const auto messages = OfKind(events, "message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["text"].toString(), "Programming successfully !");
    EXPECT_EQ(messages[0]["icon"].toString(), "information");
    const auto ends = OfKind(events, "end");
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1]["phase"].toString(), "transfer");
    EXPECT_EQ(ends[1]["cause"].toString(), "success");
    const QJsonObject result = OfKind(events, "result").at(0);
    EXPECT_EQ(result["outcome"].toString(), "succeeded");
    EXPECT_EQ(result["accepted"].toInt(), static_cast<int>(report.frames.size()) - 2);
    EXPECT_EQ(result["retries"].toInt(), 2);
    EXPECT_EQ(result["refusals"].toInt(), 2);
    EXPECT_EQ(result["frames"].toInt(), static_cast<int>(report.frames.size()));
    EXPECT_TRUE(result["endFrameSent"].toBool());
    EXPECT_EQ(events.back()["exit"].toInt(), 0);
    EXPECT_EQ(OfKind(events, "progress").back()["percent"].toInt(), 100);
}

TEST_F(CliSend, JsonEventsOfAFailedHandshake)
{
    ASSERT_TRUE(StartSim({"--not-ready"}));
    const Result r = Send("p16.m08", "fw16.s19", {"--port", sim.Path(), "--json"});
    EXPECT_EQ(r.exit, 6);
    EXPECT_EQ(r.err, "");
    const std::vector<QJsonObject> events = Events(r.out);
    EXPECT_EQ(Kinds(events), "profile phase status answer message end result exit");
    const auto messages = OfKind(events, "message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["text"].toString(), "System Not Ready. Please check the file type is correct or not !.");
    EXPECT_EQ(messages[0]["icon"].toString(), "error");
    const auto ends = OfKind(events, "end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]["cause"].toString(), "not-ready");
    EXPECT_FALSE(ends[0]["ok"].toBool());
    EXPECT_EQ(OfKind(events, "result").at(0)["outcome"].toString(), "not-ready");
    EXPECT_EQ(events.back()["exit"].toInt(), 6);
}

TEST_F(CliSend, UnprotectWithThePasswordSendsTheLoaderRegion)
{
    ASSERT_TRUE(StartSim({}));
    const Result r = Send("p16.m08", "fw16.s19", {"--port", sim.Path(), "--unprotect"}, "PLUMBERHOUSEX\n");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "Protection disabled !\nProgramming successfully !\n");
    ASSERT_EQ(sim.Wait(5000), 0);
    const Report report = SimReport();
    EXPECT_EQ(report.flash, ExpectedFlash(dir / "tmp.bin", 16, [](int a) { return Kept16(a, false); }));
    EXPECT_TRUE(report.flash.count(0xFC00) && report.flash.count(0xFC10));
    EXPECT_FALSE(HasAddressIn(report.flash, 0xFFC0, 0xFFD0));
}

TEST_F(CliSend, WrongPasswordStopsBeforeAnything)
{
    for (const char* typed : {"plumberhousex\n", "PLUMBERHOUSEX \n", "\n"}) {
        const Result r = Send("p16.m08", "fw16.s19", {"--port", "/dev/null", "--unprotect"}, typed);
        EXPECT_EQ(r.exit, 1) << typed;
        EXPECT_EQ(r.err, "Incorrect password !\n") << typed;
        EXPECT_FALSE(fs::exists(dir / "tmp.bin"));
    }
}

TEST_F(CliSend, TwentyFourBitAddressesThroughAMappedPortNumber)
{
    ASSERT_TRUE(StartSim({"--record-size", "32", "--address-width", "24", "--flash-command", "ZV24",
                          "--expect-command-baud", "1200", "--expect-program-baud", "4800"}));
    env.push_back("ZORVAN_COM2=" + sim.Path());
    const Result r = Send("p24.m08", "fw24.s19", {"--port", "COM2"});
    EXPECT_EQ(r.exit, 0) << r.err;
    ASSERT_EQ(sim.Wait(5000), 0);
    const Report report = SimReport();
    EXPECT_TRUE(report.errors.empty()) << report.errors.front();
    EXPECT_EQ(report.flash, ExpectedFlash(dir / "tmp.bin", 32, [](int a) {
                  return (a >= 0x3F000 && a <= 0x3FDE0) || (a >= 0x3FF80 && a <= 0x3FFC0);
              }));
    EXPECT_TRUE(report.flash.count(0x10000) && report.flash.count(0x3FFE0));
}

TEST_F(CliSend, EchoedRecordsKeepTheLoaderPagesUnderProtection)
{
    ASSERT_TRUE(
        StartSim({"--record-size", "128", "--expect-command-baud", "2400", "--expect-program-baud", "2400"}));
    const Result r = Send("p128.m08", "fw128.s19", {"--port", sim.Path()});
    EXPECT_EQ(r.exit, 0) << r.err;
    ASSERT_EQ(sim.Wait(5000), 0);
    const Report report = SimReport();
    EXPECT_TRUE(report.errors.empty()) << report.errors.front();
    EXPECT_EQ(report.flash, ExpectedFlash(dir / "tmp.bin", 128, [](int a) { return a >= 0xFB00 && a <= 0xFDFF; }));
    EXPECT_TRUE(report.flash.count(0xE000) && report.flash.count(0xFF80));
    EXPECT_EQ(ReadFile(dir / "Recv.bin").size(), 128 * report.frames.size());
}

// What a production line's script is told when there is nothing to program, or no device:
// each case's exit class and the first line it reads on standard error.
TEST_F(CliSend, RefusalsWithoutADevice)
{
    std::ofstream(dir / "empty.m08") << "[DEVICE]\n";
    const std::string p16 = (kData / "p16.m08").string(), fw16 = (kData / "fw16.s19").string();
    const std::string missing = "/dev/ttyZorvanMissing";
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string err;  // the start of standard error
    };
    const std::vector<Case> cases{
        {{"--profile", p16, "--port", missing, fw16},
         5,
         "Serial port /dev/ttyZorvanMissing was not found"},
        {{"--profile", p16, "--port", missing, (kData / "fw16-nomark.s19").string()},
         3,
         "File Error,Please check protect address!\nPlease select the flashed file and try again!\n"},
        {{"--profile", (dir / "none.m08").string(), "--port", missing, fw16}, 4, "zorvan-cli: cannot open profile"},
        {{"--profile", (dir / "empty.m08").string(), "--port", missing, fw16}, 4, ""},
        {{"--profile", p16, "--port", missing, (dir / "none.s19").string()},
         4,
         "zorvan-cli: cannot open firmware file"},
        {{fw16}, 2, "zorvan-cli send: no profile: give --profile FILE.m08\nUsage: zorvan-cli send"},
        {{"--profile", p16, "--port", "COM9", fw16},
         2,
         "zorvan-cli send: COM9 is not a port name: use COM1..COM4 or a device path\nUsage: zorvan-cli send"},
        {{"--profile", p16}, 2, "zorvan-cli send: no firmware file\n"},
        {{"--profile", p16, "--port", missing, "--port", missing, fw16},
         2,
         "zorvan-cli send: port /dev/ttyZorvanMissing is given twice\n"},
        {{"--profile", p16, "--speed", "9600", fw16}, 2, "zorvan-cli send: unknown option --speed\n"},
        {{"--profile", p16, "--port", fw16}, 2, "zorvan-cli send: no firmware file\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"send", "--out", dir.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = RunProgram(kCli, args, env, {});
        EXPECT_EQ(r.exit, c.exit) << c.args.back() << "\n" << r.err;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.args.back();
    }
}

// Every command that loads a profile tells the load in the same words, the reason under each
// message included: send and station as convert, plan, check and profile do.
TEST_F(CliSend, EveryCommandTellsAProfilesLoadInTheSameWords)
{
    std::ofstream(dir / "empty.m08") << "[DEVICE]\n";
    std::string noPort;
    {
        std::ifstream in(kData / "p16.m08");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("INTERFACE=", 0) != 0) noPort += line + "\n";
    }
    std::ofstream(dir / "noport.m08") << noPort;
    const std::string fw16 = (kData / "fw16.s19").string(), missing = "/dev/ttyZorvanMissing";
    for (const char* name : {"empty.m08", "noport.m08"}) {
        SCOPED_TRACE(name);
        const std::string profile = (dir / name).string();
        const Result told = RunProgram(kCli, {"profile", profile}, env, {});
        ASSERT_NE(told.err.find('\n'), told.err.rfind('\n')) << "a message and its reason: " << told.err;
        const std::vector<std::vector<std::string>> commands{
            {"convert", "--out", dir.string(), "--profile", profile, fw16},
            {"plan", "--out", dir.string(), "--profile", profile, fw16},
            {"check", "--profile", profile, fw16},
            {"send", "--out", dir.string(), "--profile", profile, "--port", missing, fw16},
            {"station", "--out", dir.string(), "--profile", profile, "--port", missing, fw16},
        };
        for (const auto& args : commands) {
            const Result r = RunProgram(kCli, args, env, {});
            EXPECT_EQ(r.err.substr(0, told.err.size()), told.err) << args.front();
            if (told.exit != 0) {
                EXPECT_EQ(r.exit, told.exit) << args.front();
            }
        }
    }
}

// A firmware whose line 3 no longer adds up to its checksum is not sent: the findings that hold
// Send back are listed and the exit status is 3, before the port is opened; --force sends it.
TEST_F(CliSend, DamagedChecksumIsHeldBackUnlessForced)
{
    std::ifstream in(kData / "fw16.s19");
    std::ostringstream damaged;
    std::string line, line3;
    for (int n = 1; std::getline(in, line); ++n) {
        if (n == 3) {
            line[line.size() - 1] = line.back() == '0' ? '1' : '0';
            line3 = line;
        }
        damaged << line << "\n";
    }
    ASSERT_FALSE(line3.empty());
    const fs::path firmware = dir / "damaged.s19";
    std::ofstream(firmware) << damaged.str();

    ASSERT_TRUE(StartSim({}));
    const Result held = Send("p16.m08", firmware.c_str(), {"--port", sim.Path()});
    EXPECT_EQ(held.exit, 3) << held.err;
    const std::string listed = "Firmware Check: 1 finding holds Send back, nothing is sent !\nline 3: checksum " +
        line3.substr(line3.size() - 2) + ", its bytes give ";
    EXPECT_EQ(held.err.substr(0, listed.size()), listed) << held.err;
    EXPECT_EQ(Count(held.err, "\n"), 2) << held.err;
    EXPECT_TRUE(SimReport().flash.empty());
    EXPECT_TRUE(SimReport().frames.empty());

    const Result forced = Send("p16.m08", firmware.c_str(), {"--port", sim.Path(), "--force"});
    EXPECT_EQ(forced.exit, 0) << forced.err;
    EXPECT_NE(forced.err.find("Firmware Check: 1 finding would hold Send back, sent as forced !\nline 3: checksum "),
              std::string::npos)
        << forced.err;
    EXPECT_NE(forced.err.find("Programming successfully !"), std::string::npos) << forced.err;
    ASSERT_EQ(sim.Wait(5000), 0);
    const Report report = SimReport();
    EXPECT_TRUE(report.ended);
    EXPECT_EQ(report.flash, ExpectedFlash(dir / "tmp.bin", 16, [](int a) { return Kept16(a, true); }));

    // The forced run's record says what it let go, and history shows it; the held one let
    // nothing go.
    std::ifstream log(dir / ".local" / "share" / "zorvan-program" / "runs.jsonl");
    std::vector<QJsonObject> records;
    while (std::getline(log, line))
        records.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].contains("forced"));
    EXPECT_EQ(records[1]["outcome"].toString(), "succeeded");
    EXPECT_EQ(records[1]["forced"].toInt(), 1);
    EXPECT_EQ(records[1]["forcedKinds"].toObject(), (QJsonObject{{"checksum", 1}}));
    const Result history = RunProgram(kCli, {"history"}, env, {});
    ASSERT_EQ(history.exit, 0) << history.err;
    EXPECT_NE(history.out.find(" FORCED "), std::string::npos) << history.out;
    EXPECT_NE(history.out.find(" 1: checksum 1 "), std::string::npos) << history.out;
}

// A digit left out of INTSTART puts the application in the INT range: the profile warns, and
// send refuses before the port is touched rather than report success for a unit that got only
// the record at the loader mark; --force sends it, and the record says so.
TEST_F(CliSend, ATypoThatKeepsTheFirmwareOffTheWireHoldsSendBack)
{
    std::ifstream in(kData / "p16.m08");
    std::ostringstream typo;
    for (std::string line; std::getline(in, line);)
        typo << (line.rfind("INTSTART=", 0) == 0 ? "INTSTART=6547" : line) << "\n";
    std::ofstream(dir / "typo.m08") << typo.str();

    const Result profile = RunProgram(kCli, {"profile", (dir / "typo.m08").string()}, env, {});
    EXPECT_EQ(profile.exit, 0) << profile.err;
    EXPECT_NE(profile.out.find("warning=INTSTART 0x001990 to INTEND 0x00FFD0 covers 99 % of ROMHEAD"),
              std::string::npos)
        << profile.out;

    ASSERT_TRUE(StartSim({}));
    const auto send = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{"send",   "--profile", (dir / "typo.m08").string(), "--out", dir.string(),
                                      "--port", sim.Path()};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back((kData / "fw16.s19").string());
        return RunProgram(kCli, args, env, {});
    };
    const Result held = send({});
    EXPECT_EQ(held.exit, 3) << held.err;
    EXPECT_NE(held.err.find("Firmware Check: 1 finding holds Send back, nothing is sent !\nthe skip rules keep "),
              std::string::npos)
        << held.err;
    EXPECT_TRUE(SimReport().frames.empty());

    const Result forced = send({"--force"});
    EXPECT_EQ(forced.exit, 0) << forced.err;
    ASSERT_EQ(sim.Wait(5000), 0);
    EXPECT_EQ(SimReport().frames.size(), 1u) << "the record at the loader mark alone";
    std::ifstream log(dir / ".local" / "share" / "zorvan-program" / "runs.jsonl");
    std::string line, last;
    while (std::getline(log, line))
        last = line;
    const QJsonObject record = QJsonDocument::fromJson(QByteArray::fromStdString(last)).object();
    EXPECT_EQ(record["forcedKinds"].toObject(), (QJsonObject{{"mostly-skipped", 1}})) << last;
}

// The folder a device of several gets under the work folder: /dev/pts/3 -> "pts-3".
std::string FolderOf(const std::string& device)
{
    std::string name = device.substr(std::string("/dev/").size());
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

// Several ports: every device is programmed from one conversion, each with its own receive
// log; one refusing device does not stop the others, and its class is the exit status.
TEST_F(CliSend, SeveralDevicesAtOnceOneFailing)
{
    std::vector<std::unique_ptr<Simulator>> sims;
    std::vector<std::string> args;
    for (int i = 0; i < 3; ++i) {
        sims.push_back(std::make_unique<Simulator>());
        std::vector<std::string> faults;
        if (i == 1) faults = {"--refuse", "1:3"};
        ASSERT_TRUE(sims.back()->Start(faults, dir / ("report" + std::to_string(i) + ".txt")));
        args.insert(args.end(), {"--port", sims.back()->Path()});
    }
    const Result r = Send("p16.m08", "fw16.s19", args);
    EXPECT_EQ(r.exit, 7) << r.out << r.err;
    EXPECT_FALSE(fs::exists(dir / "Recv.bin")) << "each device keeps its own log";

    for (int i = 0; i < 3; ++i) {
        const std::string name = FolderOf(sims[i]->Path());
        ASSERT_EQ(sims[i]->Wait(5000), i == 1 ? 3 : 0) << name << ": 3 is a session without its end frame";
        const Report report = ReadReport(dir / ("report" + std::to_string(i) + ".txt"));
        const std::vector<uint8_t> log = ReadFile(dir / name / "Recv.bin");
        if (i == 1) {
            EXPECT_FALSE(report.ended);
            EXPECT_EQ(log, (std::vector<uint8_t>{'N', 'N', 'N'}));
            EXPECT_EQ(Count(r.err, name + ": Receive Error !\n"), 1) << r.err;
            // Accepted 0, skipped 1, frames 3 (the record and its two resends), refusals 3,
            // retries 2; out: the command (7) and three frames; in: the ready answer and 3 x "N\r".
            EXPECT_TRUE(std::regex_search(r.out, std::regex(name + " +refused +7 +0 +1 +3 +3 +2 +70 +10 "))) << r.out;
        } else {
            EXPECT_TRUE(report.ended) << name;
            EXPECT_EQ(report.flash, ExpectedFlash(dir / "tmp.bin", 16, [](int a) { return Kept16(a, true); }));
            EXPECT_EQ(log, std::vector<uint8_t>(report.frames.size(), 'A')) << name;
            EXPECT_EQ(Count(r.err, name + ": Programming successfully !\n"), 1) << r.err;
            EXPECT_TRUE(std::regex_search(r.out, std::regex(name + " +succeeded +0 +" + std::to_string(report.frames.size()) +
                                                            " +[0-9]+ +" + std::to_string(report.frames.size()) + " +0 +0 +" +
                                                            std::to_string(7 + report.frames.size() * 21 + 8) + " ")))
                << r.out;
        }
        // A log gets prefixed lines, one device's after another's.
        EXPECT_NE(r.out.find(name + ": Waiting for ready..."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(name + ": Programming 0 %"), std::string::npos) << r.out;
    }
    // Two devices' successes, the third's refusal and what its device holds.
    EXPECT_EQ(Count(r.err, "\n"), 4) << r.err;
}

// Devices failing in different ways: exit 1; with --json every event of a device names it.
TEST_F(CliSend, SeveralDevicesFailingDifferentlyWithJson)
{
    Simulator notReady, refusing;
    ASSERT_TRUE(notReady.Start({"--not-ready"}, dir / "report0.txt"));
    ASSERT_TRUE(refusing.Start({"--refuse", "1:3"}, dir / "report1.txt"));
    const Result r = Send("p16.m08", "fw16.s19", {"--json", "--port", notReady.Path(), "--port", refusing.Path()});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "");
    const std::vector<QJsonObject> events = Events(r.out);
    std::map<std::string, std::vector<QJsonObject>> byDevice;
    for (const QJsonObject& e : events)
        byDevice[e["device"].toString().toStdString()].push_back(e);
    ASSERT_EQ(byDevice.size(), 3u) << "two devices and the run as a whole";
    EXPECT_EQ(Kinds(byDevice[""]), "profile exit");
    EXPECT_EQ(byDevice[""].back()["exit"].toInt(), 1);
    const auto& first = byDevice[FolderOf(notReady.Path())];
    const auto& second = byDevice[FolderOf(refusing.Path())];
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(first.back()["outcome"].toString(), "not-ready");
    EXPECT_EQ(first.back()["exit"].toInt(), 6);
    EXPECT_EQ(second.back()["outcome"].toString(), "refused");
    EXPECT_EQ(second.back()["exit"].toInt(), 7);
    EXPECT_EQ(OfKind(second, "retry").size(), 2u);
    EXPECT_EQ(OfKind(second, "message").at(0)["text"].toString(), "Receive Error !");
}

// Ctrl+C stops every device: none is left waiting, no end frame goes out.
TEST_F(CliSend, InterruptStopsEveryDevice)
{
    Simulator a, b;
    ASSERT_TRUE(a.Start({"--silent"}, dir / "report0.txt"));
    // Each record answered a second after its frame: the stop comes while the second one's
    // answer is awaited, and the run takes that answer before it ends.
    ASSERT_TRUE(b.Start({"--flash-delay-ms", "1000"}, dir / "report1.txt"));
    e2e::Child cli;
    ASSERT_TRUE(cli.Start(kCli,
                          {"send", "--profile", (kData / "p16.m08").string(), "--out", dir.string(), "--port",
                           a.Path(), "--port", b.Path(), (kData / "fw16.s19").string()},
                          env));
    const auto start = Clock::now();
    // Both devices busy: one waiting for ready, the other waiting for its second answer.
    const fs::path log = dir / FolderOf(b.Path()) / "Recv.bin";
    while (e2e::MsSince(start) < 10000 && ReadFile(log).empty())
        cli.Pump(20);
    ::usleep(300000);
    cli.Signal(SIGINT);
    const int exit = cli.Wait(5000);
    EXPECT_EQ(exit, 8) << cli.out << cli.err;
    EXPECT_LT(e2e::MsSince(start), 9000) << "stopped, not timed out";
    // The device in the transfer holds part of the image, and says so; the one still waiting
    // for ready was cancelled before a record went out.
    EXPECT_EQ(cli.err,
              FolderOf(b.Path()) +
                  ": The device accepted 2 records of this firmware before the transfer ended. Its firmware is "
                  "incomplete: program it again before use.\nzorvan-cli: stopped\n");
    EXPECT_TRUE(std::regex_search(cli.out, std::regex(FolderOf(a.Path()) + " +cancelled +8 +0 +0 +0 "))) << cli.out;
    EXPECT_TRUE(std::regex_search(cli.out, std::regex(FolderOf(b.Path()) + " +stopped +8 "))) << cli.out;
    EXPECT_EQ(ReadFile(log), (std::vector<uint8_t>{'A', 'A'}));
    EXPECT_FALSE(ReadReport(dir / "report1.txt").ended);
}

// A reader of --json that stalls (a full pipe) never holds up the wire: the device gets the
// whole image and its end frame while nothing is read, and every kept event arrives after.
TEST_F(CliSend, AStalledJsonReaderDoesNotHoldUpTheTransfer)
{
    // 64 records of application and the one at the loader mark: many times the pipe's events.
    std::ofstream firmware(dir / "long.s19");
    for (int address = 0xE000; address < 0xE400; address += 16) {
        char line[64];
        int sum = 0x13 + (address >> 8) + (address & 0xFF);
        int n = std::snprintf(line, sizeof line, "S113%04X", address);
        for (int i = 0; i < 16; ++i) {
            n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02X", i);
            sum += i;
        }
        firmware << line << std::uppercase << std::hex << std::setw(2) << std::setfill('0') << ((~sum) & 0xFF)
                 << "\n";
    }
    std::ifstream withMark(kData / "fw16.s19");
    for (std::string line; std::getline(withMark, line);)
        if (line.rfind("S113FFF0", 0) == 0 || line.rfind("S9", 0) == 0) firmware << line << "\n";
    firmware.close();

    ASSERT_TRUE(StartSim({}));
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const int capacity = ::fcntl(out[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t send = Spawn(kCli,
                             {"send", "--json", "--profile", (kData / "p16.m08").string(), "--out", dir.string(),
                              "--port", sim.Path(), (dir / "long.s19").string()},
                             env, null, out[1], null);
    ::close(null);
    ::close(out[1]);
    // Nothing is read until the device has had the end frame.
    const int simExit = sim.Wait(30000);
    if (simExit != 0) {
        ::kill(send, SIGKILL);
        ::waitpid(send, nullptr, 0);
    }
    ASSERT_EQ(simExit, 0);
    EXPECT_TRUE(SimReport().ended);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(send, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GT(text.size(), static_cast<std::size_t>(capacity)) << "the events did not fit the pipe";
    const auto events = Events(text);
    const auto results = OfKind(events, "result");
    ASSERT_EQ(results.size(), 1u) << text;
    EXPECT_EQ(results[0]["outcome"].toString(), "succeeded");
    EXPECT_EQ(OfKind(events, "message").size(), 1u);
    EXPECT_EQ(events.back()["event"].toString(), "exit");
}

// `send ... | head -1`: standard output is closed after the first line. The run goes on to its
// end as it would, and its exit status is the run's, not a signal's.
TEST_F(CliSend, ClosedOutputEndsNothing)
{
    ASSERT_TRUE(StartSim({"--flash-delay-ms", "50"}));
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int err = ::open((dir / "send.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t send = Spawn(kCli,
                             {"send", "--profile", (kData / "p16.m08").string(), "--out", dir.string(), "--port",
                              sim.Path(), (kData / "fw16.s19").string()},
                             env, null, out[1], err);
    ::close(null);
    ::close(err);
    ::close(out[1]);
    std::string first;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        first += c;
    ::close(out[0]);
    EXPECT_EQ(first, "Waiting for ready...");

    int status = 0;
    const auto start = Clock::now();
    while (::waitpid(send, &status, WNOHANG) == 0 && e2e::MsSince(start) < 30000)
        ::usleep(20000);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(dir / "send.err").size();
    ASSERT_EQ(sim.Wait(5000), 0);
    const Report report = SimReport();
    EXPECT_TRUE(report.ended);
    EXPECT_EQ(report.flash, ExpectedFlash(dir / "tmp.bin", 16, [](int a) { return Kept16(a, true); }));
}

// A closed terminal or SSH session (SIGHUP), and Ctrl+\ (SIGQUIT), stop the run like SIGTERM:
// once the frame on the wire is answered, exit class 8, the run recorded as stopped, and a line
// that the unit is incomplete that counts the record answered after the signal.
TEST_F(CliSend, HangupAndQuitStopTheRunAndRecordIt)
{
    for (const int signal : {SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        const fs::path run = dir / std::to_string(signal);
        fs::create_directories(run);
        Simulator device;
        ASSERT_TRUE(device.Start({"--flash-delay-ms", "1000"}, run / "report.txt"));
        std::vector<std::string> runEnv = env;
        runEnv.push_back("XDG_DATA_HOME=" + (run / "data").string());
        e2e::Child cli;
        ASSERT_TRUE(cli.Start(kCli,
                              {"send", "--profile", (kData / "p16.m08").string(), "--out", run.string(), "--port",
                               device.Path(), (kData / "fw16.s19").string()},
                              runEnv));
        const auto start = Clock::now();
        while (e2e::MsSince(start) < 10000 && ReadFile(run / "Recv.bin").empty())
            cli.Pump(20);
        ::usleep(300000);
        cli.Signal(signal);
        EXPECT_EQ(cli.Wait(5000), 8) << cli.out << cli.err;
        EXPECT_EQ(cli.err,
                  "The device accepted 2 records of this firmware before the transfer ended. Its firmware is "
                  "incomplete: program it again before use.\nzorvan-cli: stopped\n");
        EXPECT_EQ(ReadFile(run / "Recv.bin"), (std::vector<uint8_t>{'A', 'A'}));
        // The summary's counts and nouns agree.
        EXPECT_NE(cli.out.find("Accepted 2 records, skipped "), std::string::npos) << cli.out;
        device.Wait(3000);
        EXPECT_FALSE(ReadReport(run / "report.txt").ended);

        std::ifstream log(run / "data" / "zorvan-program" / "runs.jsonl");
        std::string line, last;
        while (std::getline(log, line))
            last = line;
        const QJsonObject record = QJsonDocument::fromJson(QByteArray::fromStdString(last)).object();
        EXPECT_EQ(record["outcome"].toString(), "stopped") << last;
        EXPECT_EQ(record["exit"].toInt(), 8);
        EXPECT_EQ(record["recordsAccepted"].toInt(), 2);
        EXPECT_FALSE(record["endFrameSent"].toBool());
        // The record keeps the operator's message whole; the console line above is the note alone.
        EXPECT_EQ(
            record["message"].toString().toStdString(),
            "Stopped. The device accepted 2 records of this firmware before the transfer ended. Its firmware "
            "is incomplete: program it again before use.");
    }
}

// A firmware that cannot be read or converted is refused before the port, and the run's record
// still names the file the run was given. The process, its JSON result, the record and history
// give the run one outcome and one exit class.
TEST_F(CliSend, ARefusedFirmwareIsRecordedUnderItsName)
{
    env.push_back("XDG_DATA_HOME=" + (dir / "data").string());
    std::ofstream(dir / "empty.s19").close();
    const struct {
        fs::path firmware;
        const char* outcome;
        int exit;
        bool hashed;  // the conversion read it
    } cases[] = {
        {dir / "none.s19", "firmware-refused", 4, false},
        {dir / "empty.s19", "firmware-refused", 4, false},
        {kData / "fw16-nomark.s19", "image-refused", 3, true},
    };
    const auto lastRecord = [this] {
        std::ifstream log(dir / "data" / "zorvan-program" / "runs.jsonl");
        std::string line, last;
        while (std::getline(log, line))
            last = line;
        return QJsonDocument::fromJson(QByteArray::fromStdString(last)).object();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firmware.filename().string());
        for (const bool json : {false, true}) {
            std::vector<std::string> args{
                "send",       "--profile", (kData / "p16.m08").string(), "--out",
                dir.string(), "--port",    "/dev/ttyZorvanMissing",      c.firmware.string()};
            if (json) args.insert(args.begin() + 1, "--json");
            const Result r = RunProgram(kCli, args, env, {});
            EXPECT_EQ(r.exit, c.exit) << r.err;
            const QJsonObject record = lastRecord();
            EXPECT_EQ(record["outcome"].toString(), c.outcome) << r.err;
            EXPECT_EQ(record["exit"].toInt(), c.exit);
            EXPECT_EQ(record["firmware"].toString().toStdString(), c.firmware.filename().string());
            EXPECT_EQ(record["firmwareSha256"].toString().isEmpty(), !c.hashed);
            if (json) {
                const auto results = OfKind(Events(r.out), "result");
                ASSERT_EQ(results.size(), 1u) << r.out;
                EXPECT_EQ(results[0]["outcome"].toString(), c.outcome);
                EXPECT_EQ(results[0]["exit"].toInt(), c.exit);
            }
        }
        const Result history = RunProgram(kCli, {"history", "--json", "--last", "1"}, env, {});
        ASSERT_EQ(history.exit, 0) << history.err;
        const auto runs = OfKind(Events(history.out), "run");
        ASSERT_EQ(runs.size(), 1u) << history.out;
        EXPECT_EQ(runs[0]["outcome"].toString(), c.outcome);
        EXPECT_EQ(runs[0]["exit"].toInt(), c.exit);
    }
}

std::string InUse(const fs::path& dir)
{
    return "The work folder " + fs::canonical(dir).string() +
        " is in use by another programming run. Wait for it to end, or work in another folder.\n";
}

// A send holds its folder from its conversion to the end of its transfer: a conversion into
// the same folder meanwhile would replace the image the device is being given.
TEST_F(CliSend, ConversionIntoTheFolderOfARunningSendIsRefused)
{
    ASSERT_TRUE(StartSim({"--flash-delay-ms", "300"}));
    const int null = ::open("/dev/null", O_RDWR);
    const int out = ::open((dir / "send.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open((dir / "send.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t send = Spawn(kCli,
                             {"send", "--profile", (kData / "p16.m08").string(), "--out", dir.string(), "--port",
                              sim.Path(), (kData / "fw16.s19").string()},
                             env, null, out, err);
    ::close(null);
    ::close(out);
    ::close(err);
    // "Recv.bin" appears when the transfer starts; the first answer is 300 ms away.
    for (int i = 0; i < 1000 && !fs::exists(dir / "Recv.bin"); ++i)
        ::usleep(10000);
    ASSERT_TRUE(fs::exists(dir / "Recv.bin"));

    const Result convert = RunProgram(kCli,
                                      {"convert", "--profile", (kData / "p16.m08").string(), "--out", dir.string(),
                                       (kData / "fw16-nomark.s19").string()},
                                      env, {});
    int status = 0;
    ::waitpid(send, &status, 0);
    EXPECT_EQ(convert.exit, 1);
    EXPECT_EQ(convert.err, InUse(dir));

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream sendErr(dir / "send.err");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(sendErr), {}), "Programming successfully !\n");
    ASSERT_EQ(sim.Wait(5000), 0);
    const Report report = SimReport();
    EXPECT_TRUE(report.ended);
    EXPECT_EQ(report.flash, ExpectedFlash(dir / "tmp.bin", 16, [](int a) { return Kept16(a, true); }));
    const Result again = RunProgram(kCli,
                                    {"convert", "--profile", (kData / "p16.m08").string(), "--out", dir.string(),
                                     (kData / "fw16.s19").string()},
                                    env, {});
    EXPECT_EQ(again.exit, 0) << "the folder is free once the send has ended";
}

// While another run holds the folder, neither command writes into it.
TEST_F(CliSend, FolderHeldByAnotherRunIsLeftAlone)
{
    const int held = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const std::string profile = (kData / "p16.m08").string(), firmware = (kData / "fw16.s19").string();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"send", "--profile", profile, "--out", dir.string(), "--port", "/dev/ttyZorvanMissing", firmware},
             {"convert", "--profile", profile, "--out", dir.string(), firmware}}) {
        const Result r = RunProgram(kCli, args, env, {});
        EXPECT_EQ(r.exit, 1) << args[0];
        EXPECT_EQ(r.err, InUse(dir)) << args[0];
        EXPECT_FALSE(fs::exists(dir / "tmp.bin")) << args[0];
    }
    ::close(held);
}

}  // namespace

namespace {

// The same device under two names (a link, as udev makes under /dev/serial/by-id, and the path
// it leads to) in one gang: one run gets it, the other is refused before its flash command,
// and the device sees one whole session.
TEST_F(CliSend, OneDeviceUnderTwoNamesIsProgrammedOnce)
{
    ASSERT_TRUE(StartSim({}));
    fs::create_directories(dir / "by-id");
    const fs::path link = dir / "by-id" / "by-id-link";
    fs::create_symlink(sim.Path(), link);
    const Result r = Send("p16.m08", "fw16.s19", {"--json", "--port", sim.Path(), "--port", link.string()});
    EXPECT_EQ(r.exit, 5) << r.out << r.err;
    int succeeded = 0, refused = 0;
    for (const QJsonObject& e : OfKind(Events(r.out), "result")) {
        if (e["outcome"].toString() == "succeeded") ++succeeded;
        if (e["outcome"].toString() == "port-failed" && e["bytesOut"].toInt() == 0) ++refused;
    }
    EXPECT_EQ(succeeded, 1) << r.out;
    EXPECT_EQ(refused, 1) << r.out;
    EXPECT_NE(r.out.find("is being programmed by another run"), std::string::npos) << r.out;
    ASSERT_EQ(sim.Wait(5000), 0);
    const Report report = SimReport();
    EXPECT_TRUE(report.ended);
    EXPECT_TRUE(report.errors.empty());
    EXPECT_EQ(report.flash, ExpectedFlash(dir / "tmp.bin", 16, [](int a) { return Kept16(a, true); }));
}

// Faults of the files around a run, each refused before the device hears a thing: the
// simulated loader sees no session at all.
TEST_F(CliSend, FileFaultsAreRefusedBeforeTheFlashCommand)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;  // the work folder, after its conversion
        std::string err;
    };
    const std::vector<Case> cases{
        {"receive log is a folder", [](const fs::path& d) { fs::create_directory(d / "Recv.bin"); },
         "Create Recv File Error !\n"},
        {"receive log is a link", [](const fs::path& d) { fs::create_symlink(d / "elsewhere", d / "Recv.bin"); },
         "Create Recv File Error !\n"},
    };
    for (const Case& c : cases) {
        const fs::path work = dir / "work";
        fs::remove_all(work);
        fs::create_directories(work);
        c.spoil(work);
        ASSERT_TRUE(StartSim({}));
        const Result r = RunProgram(kCli,
                                    {"send", "--profile", (kData / "p16.m08").string(), "--out", work.string(),
                                     "--port", sim.Path(), (kData / "fw16.s19").string()},
                                    env, {});
        EXPECT_NE(r.exit, 0) << c.name;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.name << "\n" << r.err;
        sim.Stop();
        EXPECT_FALSE(fs::exists(dir / "report.txt")) << c.name << ": the device heard something\n"
                                                     << ReadReport(dir / "report.txt").lines.size();
        fs::remove(dir / "report.txt");
    }
}

}  // namespace
