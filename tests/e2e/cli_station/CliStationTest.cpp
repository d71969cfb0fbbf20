// zorvan-cli station against simulated loaders: keys and serial numbers go in on standard input
// (a pipe, so the screen is the log's plain lines), and the test waits on the lines the station
// prints before it types on, never on a guessed time. A slot key is pressed as a person presses
// it, a pause after it; a serial number comes at once, as a scanner types it.

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <filesystem>
#include <gtest/gtest.h>
#include <deque>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../common/ChildProcess.h"
#include "../common/StationDriver.h"

namespace fs = std::filesystem;

namespace {

const std::string kCli = ZORVAN_CLI;
const std::string kSim = ZORVAN_SIM;
const fs::path kData = CLI_SEND_DATA;
constexpr int kWaitMs = e2e::kStationWaitMs;

// The slot's lines of the log in the state given ("PASS", "FAIL", "NO PORT", ...).
using e2e::StateLines;

// The passed and failed counts of the slot's last line.
std::pair<int, int> LastCounts(const std::string& out, int slot)
{
    const std::regex line("^" + std::to_string(slot) + " .* passed (\\d+) +failed (\\d+) ");
    std::pair<int, int> counts{-1, -1};
    std::istringstream in(out);
    std::smatch m;
    for (std::string text; std::getline(in, text);)
        if (std::regex_search(text, m, line)) counts = {std::stoi(m[1]), std::stoi(m[2])};
    return counts;
}

class CliStation : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zorvan-station-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::create_directories(dir / "out");
        env = {"XDG_CONFIG_HOME=" + (dir / "config").string(), "XDG_DATA_HOME=" + (dir / "data").string(),
               "HOME=" + dir.string()};
    }
    void TearDown() override
    {
        station.Kill();
        for (auto& sim : sims)
            sim.Kill();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // A simulated loader serving session after session; its pty's path.
    std::string StartSim(std::vector<std::string> args)
    {
        args.insert(args.begin(), "--loop");
        std::string path;
        sims.emplace_back();
        return sims.back().Start(kSim, args) && sims.back().FirstLine(path, 10000) ? path : std::string();
    }
    bool StartStation(std::vector<std::string> extra)
    {
        std::vector<std::string> args{"station", "--profile", (kData / "p16.m08").string(), "--out",
                                      (dir / "out").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back((kData / "fw16.s19").string());
        return station.Start(kCli, args, env);
    }
    // Pumps the station's output until `done` holds; false when it ended or hung first.
    bool WaitFor(const std::function<bool()>& done) { return e2e::WaitWhileRunning(station, done); }
    // The simulated loader has seen `count` sessions end: it is ready for the next unit. (It
    // tells a host's leaving by the line's settings, a little after the station has closed
    // the port.)
    bool WaitForSessions(e2e::Child& sim, int count)
    {
        const auto sessions = [&sim] {
            int n = 0;
            for (auto at = sim.err.find("session ended"); at != std::string::npos; at = sim.err.find("session ended", at + 1))
                ++n;
            return n;
        };
        return WaitFor([&] {
            sim.Pump(0);
            return sessions() >= count;
        });
    }
    bool WaitForState(int slot, const std::string& state, int count = 1)
    {
        return WaitFor([&] { return StateLines(station.out, slot, state) >= count; });
    }
    // Keys as a person presses them.
    void Press(const std::string& keys) { e2e::PressAtPersonsPace(station, keys); }
    // The slot's key, then its unit's label once the slot asks for it (its `count`-th time).
    bool TakeUnit(int slot, const std::string& label, int count = 1)
    {
        Press(std::to_string(slot));
        if (!WaitForState(slot, "unit id\\?", count)) return false;
        station.Write(label + "\n");
        return true;
    }
    QList<QJsonObject> Records() const
    {
        QFile file(QString::fromStdString((dir / "data/zorvan-program/runs.jsonl").string()));
        QList<QJsonObject> records;
        if (!file.open(QIODevice::ReadOnly)) return records;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) records << QJsonDocument::fromJson(line).object();
        return records;
    }
    e2e::Child Cli(const std::vector<std::string>& args)
    {
        e2e::Child child;
        child.Start(kCli, args, env);
        child.CloseInput();
        child.Wait(kWaitMs);
        return child;
    }

    fs::path dir;
    std::vector<std::string> env;
    std::deque<e2e::Child> sims;  // never moved: each owns its process
    e2e::Child station;
};

// Slot 1's unit refuses a record three times and passes when run again with r; slot 2 programs
// three units meanwhile. The run log holds the five runs with their serial numbers, and the
// counts on the screen are the log's.
TEST_F(CliStation, AFailedUnitRunsAgainWhileTheOtherSlotGoesOn)
{
    const std::string pty1 = StartSim({"--refuse", "2:3", "--fault-sessions", "1"});
    const std::string pty2 = StartSim({});
    ASSERT_FALSE(pty1.empty());
    ASSERT_FALSE(pty2.empty());
    ASSERT_TRUE(StartStation({"--port", pty1, "--port", pty2, "--unit-id", "prompt"}));

    // The Enter that ends slot 1's serial number frees the keyboard for slot 2's key.
    ASSERT_TRUE(TakeUnit(1, "A-1")) << station.out << station.err;
    ASSERT_TRUE(TakeUnit(2, "B-1")) << station.out << station.err;
    ASSERT_TRUE(WaitForState(1, "FAIL")) << station.out << station.err;
    EXPECT_NE(station.out.find("Receive Error ! - check the unit's contacts and the cable; r 1 runs it again"),
              std::string::npos)
        << station.out;
    ASSERT_TRUE(WaitForSessions(sims[0], 1)) << sims[0].err;
    Press("r1");
    for (int unit = 2; unit <= 3; ++unit) {
        ASSERT_TRUE(WaitForState(2, "PASS", unit - 1)) << station.out << station.err;
        ASSERT_TRUE(WaitForSessions(sims[1], unit - 1)) << sims[1].err;
        ASSERT_TRUE(TakeUnit(2, "B-" + std::to_string(unit), unit)) << station.out << station.err;
    }
    ASSERT_TRUE(WaitForState(2, "PASS", 3)) << station.out << station.err;
    ASSERT_TRUE(WaitForState(1, "PASS")) << station.out << station.err;
    station.Write("q");
    ASSERT_EQ(station.Wait(kWaitMs), 0) << station.out << station.err;

    const QList<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 5);
    std::map<int, std::pair<int, int>> counted;  // slot: passed, failed
    std::multimap<std::string, std::string> outcomes;
    for (const QJsonObject& r : records) {
        const int slot = r.value("slot").toInt();
        const bool passed = r.value("outcome").toString() == "succeeded";
        (passed ? counted[slot].first : counted[slot].second)++;
        outcomes.emplace(r.value("unitId").toString().toStdString(), r.value("outcome").toString().toStdString());
        EXPECT_FALSE(r.value("station").toString().isEmpty());
        EXPECT_EQ(r.value("device").toString().toStdString(), slot == 1 ? pty1 : pty2);
    }
    EXPECT_EQ(outcomes, (std::multimap<std::string, std::string>{{"A-1", "refused"},
                                                                {"A-1", "succeeded"},
                                                                {"B-1", "succeeded"},
                                                                {"B-2", "succeeded"},
                                                                {"B-3", "succeeded"}}));
    EXPECT_EQ(counted[1], (std::pair<int, int>{1, 1}));
    EXPECT_EQ(counted[2], (std::pair<int, int>{3, 0}));
    EXPECT_EQ(LastCounts(station.out, 1), counted[1]) << station.out;
    EXPECT_EQ(LastCounts(station.out, 2), counted[2]) << station.out;
    EXPECT_NE(station.out.find("4 units in 5 runs, 4 passed, 0 failed.\nPassed: A-1 (2 runs), B-1, B-2, B-3\n"),
              std::string::npos)
        << station.out;
    // Each slot keeps its receive log in a folder of its own.
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / ("pts-" + pty1.substr(9)) / "Recv.bin"));
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / ("pts-" + pty2.substr(9)) / "Recv.bin"));

    // history --unit: the unit's two runs, and no other.
    e2e::Child history = Cli({"history", "--unit", "A-1"});
    EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 3) << history.out;
    EXPECT_NE(history.out.find("refused"), std::string::npos);
    EXPECT_EQ(history.out.find("B-1"), std::string::npos);
    e2e::Child last = Cli({"history", "--unit", "A-1", "--last", "1", "--json"});
    EXPECT_EQ(std::count(last.out.begin(), last.out.end(), '\n'), 1) << last.out;
    EXPECT_NE(last.out.find("\"outcome\":\"succeeded\""), std::string::npos) << last.out;
}

// A port that is missing (the simulated adapter's link gone) is waited for; once it is back the
// slot waits for its key. With --auto-start the port's return starts the next unit, once it was
// gone for a second and has stayed for half a second.
TEST_F(CliStation, ASlotWaitsForItsPortAndWithAutoStartGoesOnWhenItIsPluggedIn)
{
    const std::string pty = StartSim({});
    ASSERT_FALSE(pty.empty());
    const fs::path link = dir / "ttyUSB0";
    ASSERT_TRUE(StartStation({"--port", link.string()}));
    ASSERT_TRUE(WaitForState(1, "NO PORT")) << station.out << station.err;
    fs::create_symlink(pty, link);
    ASSERT_TRUE(WaitForState(1, "waiting")) << station.out << station.err;
    Press("\n");
    ASSERT_TRUE(WaitForState(1, "PASS", 1)) << station.out << station.err;
    ASSERT_TRUE(WaitForSessions(sims[0], 1)) << sims[0].err;
    station.CloseInput();
    ASSERT_EQ(station.Wait(kWaitMs), 0) << station.out << station.err;
    fs::remove(link);

    station = e2e::Child();
    ASSERT_TRUE(StartStation({"--port", link.string(), "--auto-start"}));
    ASSERT_TRUE(WaitForState(1, "NO PORT")) << station.out << station.err;
    ::usleep(1200000);  // the adapter stays unplugged a little over a second
    fs::create_symlink(pty, link);
    ASSERT_TRUE(WaitForState(1, "PASS", 1)) << station.out << station.err;
    ASSERT_TRUE(WaitForSessions(sims[0], 2)) << sims[0].err;
    Press("\n");
    ASSERT_TRUE(WaitForState(1, "PASS", 2)) << station.out << station.err;

    fs::remove(link);
    ASSERT_TRUE(WaitForState(1, "NO PORT", 2)) << station.out << station.err;
    ASSERT_TRUE(WaitForSessions(sims[0], 3)) << sims[0].err;
    EXPECT_EQ(StateLines(station.out, 1, "programming  "), 2);  // a run starts: no percent yet
    ::usleep(1200000);
    fs::create_symlink(pty, link);
    ASSERT_TRUE(WaitForState(1, "PASS", 3)) << station.out << station.err;
    station.CloseInput();  // the end of the keys ends the station as q does
    ASSERT_EQ(station.Wait(kWaitMs), 0) << station.out << station.err;

    const QList<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 4);
    for (const QJsonObject& r : records) {
        EXPECT_EQ(r.value("outcome").toString(), "succeeded");
        EXPECT_EQ(r.value("slot").toInt(), 1);
        EXPECT_FALSE(r.contains("unitId"));  // no serial numbers asked for
    }
    EXPECT_NE(station.out.find("Passed: slot 1 unit 1, slot 1 unit 2, slot 1 unit 3\n"), std::string::npos)
        << station.out;
    EXPECT_EQ(Cli({"station", "--auto-start", "--unit-id", "prompt", "--profile", "x.m08", "fw.s19"}).Wait(kWaitMs), 2);
}

// A label scanned before its slot's key picks no slot and programs nothing.
TEST_F(CliStation, ALabelScannedWithNoSlotChosenProgramsNothing)
{
    const std::string pty1 = StartSim({});
    const std::string pty2 = StartSim({});
    ASSERT_FALSE(pty1.empty());
    ASSERT_FALSE(pty2.empty());
    ASSERT_TRUE(StartStation({"--port", pty1, "--port", pty2, "--unit-id", "prompt"}));
    ASSERT_TRUE(WaitForState(2, "waiting")) << station.out << station.err;
    station.Write("SN-42\n");
    ASSERT_TRUE(WaitFor([&] { return station.err.find("A label was scanned with no slot chosen") != std::string::npos; }))
        << station.out << station.err;
    ASSERT_TRUE(TakeUnit(1, "SN-42")) << station.out << station.err;
    ASSERT_TRUE(WaitForState(1, "PASS")) << station.out << station.err;
    Press("q");
    ASSERT_EQ(station.Wait(kWaitMs), 0) << station.out << station.err;
    const QList<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].value("unitId").toString(), "SN-42");
    EXPECT_EQ(records[0].value("slot").toInt(), 1);
}

// Every unit leaves a record: a run log that cannot be written keeps the station from starting,
// and one that stops taking records mid-shift ends it with the cause named.
TEST_F(CliStation, NoUnitGoesUnrecorded)
{
    const std::string pty = StartSim({});
    ASSERT_FALSE(pty.empty());
    const fs::path log = dir / "data/zorvan-program/runs.jsonl";
    fs::create_directories(log);  // a folder where the log should be
    e2e::Child refused = Cli({"station", "--profile", (kData / "p16.m08").string(), "--port", pty, "--out",
                              (dir / "out").string(), (kData / "fw16.s19").string()});
    EXPECT_EQ(refused.Wait(kWaitMs), 1);
    EXPECT_NE(refused.err.find("The station does not start: the run log cannot be written (" + log.string() +
                               ": Is a directory)"),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(refused.out.empty()) << refused.out;
    fs::remove(log);

    ASSERT_TRUE(StartStation({"--port", pty, "--unit-id", "prompt"}));
    ASSERT_TRUE(TakeUnit(1, "U-1")) << station.out << station.err;
    ASSERT_TRUE(WaitForState(1, "PASS")) << station.out << station.err;
    ASSERT_TRUE(WaitForSessions(sims[0], 1)) << sims[0].err;
    fs::remove(log);
    fs::create_directories(log);
    ASSERT_TRUE(TakeUnit(1, "U-2", 2)) << station.out << station.err;
    ASSERT_EQ(station.Wait(kWaitMs), 1) << station.out << station.err;
    EXPECT_NE(station.err.find("The station takes no more units: the record of slot 1 (pts-" + pty.substr(9) +
                               ")'s last run could not be written to the run log (" + log.string() +
                               ": Is a directory). It ends now."),
              std::string::npos)
        << station.err;
    EXPECT_NE(station.out.find("PASS"), std::string::npos);
    EXPECT_NE(station.out.find("NOT RECORDED: " + log.string() + ": Is a directory"), std::string::npos)
        << station.out;
}

// Ctrl+C or Ctrl+\ while a unit is programmed stops it as send stops: exit 8, the record
// written.
TEST_F(CliStation, CtrlCAndCtrlBackslashStopTheRunUnderWay)
{
    for (const int signal : {SIGINT, SIGQUIT}) {
        SCOPED_TRACE(signal);
        const std::string pty = StartSim({"--flash-delay-ms", "300"});
        ASSERT_FALSE(pty.empty());
        station = e2e::Child();
        ASSERT_TRUE(StartStation({"--port", pty, "--unit-id", "prompt"}));
        Press("\n");
        ASSERT_TRUE(WaitForState(1, "unit id\\?")) << station.out << station.err;
        station.Write("S-9\n");
        ASSERT_TRUE(WaitFor([&] { return station.out.find("programming 0 %") != std::string::npos; }))
            << station.out << station.err;
        station.Signal(signal);
        ASSERT_EQ(station.Wait(kWaitMs), 8) << station.out << station.err;
        EXPECT_NE(station.err.find("zorvan-cli: stopped"), std::string::npos) << station.err;
        EXPECT_NE(station.out.find("Failed: S-9\n"), std::string::npos) << station.out;
        QList<QJsonObject> records = Records();
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].value("outcome").toString(), "stopped");
        EXPECT_EQ(records[0].value("unitId").toString(), "S-9");
        fs::remove(dir / "data/zorvan-program/runs.jsonl");
    }
}

// --json: send's events with the slot and the serial number, a station event per state.
TEST_F(CliStation, JsonEventsCarryTheSlotAndTheUnit)
{
    const std::string pty = StartSim({});
    ASSERT_FALSE(pty.empty());
    ASSERT_TRUE(StartStation({"--port", pty, "--unit-id", "prompt", "--json"}));
    Press("\n");
    ASSERT_TRUE(WaitFor([&] { return station.out.find("\"state\":\"unit-id\"") != std::string::npos; }))
        << station.out << station.err;
    station.Write("J-1\n");
    ASSERT_TRUE(WaitFor([&] { return station.out.find("\"event\":\"result\"") != std::string::npos; }))
        << station.out << station.err;
    station.CloseInput();
    ASSERT_EQ(station.Wait(kWaitMs), 0) << station.out << station.err;

    std::vector<std::string> states;
    QJsonObject result, summary;
    std::istringstream in(station.out);
    for (std::string line; std::getline(in, line);) {
        const QJsonObject e = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        ASSERT_FALSE(e.isEmpty()) << line;
        const QString event = e.value("event").toString();
        if (event == "station") {
            states.push_back(e.value("state").toString().toStdString());
            EXPECT_EQ(e.value("slot").toInt(), 1);
        } else if (event == "result") {
            result = e;
        } else if (event == "summary") {
            summary = e;
        } else if (event == "phase" || event == "record" || event == "progress") {
            EXPECT_EQ(e.value("slot").toInt(), 1) << line;
            EXPECT_EQ(e.value("unitId").toString(), "J-1") << line;
        }
    }
    EXPECT_EQ(states, (std::vector<std::string>{"waiting", "unit-id", "programming", "pass"}));
    EXPECT_EQ(result.value("outcome").toString(), "succeeded");
    EXPECT_EQ(result.value("unitId").toString(), "J-1");
    EXPECT_EQ(summary.value("passed").toArray().size(), 1);
    EXPECT_EQ(summary.value("runs").toInt(), 1);
    EXPECT_TRUE(station.err.empty()) << station.err;
}

// Findings that hold Send back keep the station from starting unless --force is given.
TEST_F(CliStation, FindingsThatHoldSendBackRefuseTheStation)
{
    std::ifstream in(kData / "fw16.s19");
    std::ostringstream damaged;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (n == 3) line.back() = line.back() == '0' ? '1' : '0';
        damaged << line << "\n";
    }
    const fs::path firmware = dir / "damaged.s19";
    std::ofstream(firmware) << damaged.str();
    const std::string pty = StartSim({});
    ASSERT_FALSE(pty.empty());
    e2e::Child held = Cli({"station", "--profile", (kData / "p16.m08").string(), "--port", pty, "--out",
                           (dir / "out").string(), firmware.string()});
    EXPECT_NE(held.err.find("Firmware Check: 1 finding holds Send back, nothing is sent !"), std::string::npos)
        << held.err;
    EXPECT_TRUE(held.out.empty()) << held.out;

    station.Start(kCli,
                  {"station", "--profile", (kData / "p16.m08").string(), "--port", pty, "--out",
                   (dir / "out").string(), "--force", firmware.string()},
                  env);
    station.Write("\n");
    ASSERT_TRUE(WaitForState(1, "PASS")) << station.out << station.err;
    station.CloseInput();
    EXPECT_EQ(station.Wait(kWaitMs), 0) << station.err;
    EXPECT_NE(station.err.find("sent as forced !"), std::string::npos) << station.err;
    // Told once for the station, and kept in every unit's record.
    EXPECT_EQ(station.err.find("sent as forced !"), station.err.rfind("sent as forced !")) << station.err;
    const QList<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0]["outcome"].toString(), "succeeded");
    EXPECT_EQ(records[0]["forced"].toInt(), 1);
    EXPECT_EQ(records[0]["forcedKinds"].toObject(), (QJsonObject{{"checksum", 1}}));
}

}  // namespace
