// Production jobs from the engineer's desk to the line: zorvan-cli job makes, signs, shows and
// verifies them; send and station run them against simulated loaders. A job that does not hold
// is refused before the flash command: the simulated loader hears nothing at all.

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <vector>

#include "../common/ChildProcess.h"
#include "../common/StationDriver.h"

namespace fs = std::filesystem;

namespace {

const std::string kCli = ZORVAN_CLI;
const std::string kSim = ZORVAN_SIM;
const fs::path kData = CLI_SEND_DATA;
constexpr int kWaitMs = e2e::kStationWaitMs;
constexpr char kJournald[] = "/lib/systemd/systemd-journald";
constexpr char kMessageId[] = "ab04ef19f7374d29ad8c250e26182d3f";

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

QJsonObject ReadJson(const fs::path& path)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(ReadText(path))).object();
}

void WriteJson(const fs::path& path, const QJsonObject& o)
{
    WriteText(path, QJsonDocument(o).toJson().toStdString());
}

// The slot's lines of the station's log in the state given.
using e2e::StateLines;

class CliJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zorvan-job-XXXXXX";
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
        if (journald > 0) {
            ::kill(journald, SIGTERM);
            ::waitpid(journald, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    struct Ran {
        int status = -1;
        std::string out, err;
    };
    Ran Cli(const std::vector<std::string>& args, const std::string& input = {})
    {
        e2e::Child child;
        child.Start(kCli, args, env);
        child.Write(input);
        child.CloseInput();
        Ran ran;
        ran.status = child.Wait(kWaitMs);
        ran.out = child.out;
        ran.err = child.err;
        return ran;
    }
    // job create of p16.m08 and `firmware` into `job`.
    Ran Create(const fs::path& job, const fs::path& firmware, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args{"job",      "create", "--profile", (kData / "p16.m08").string(), "--firmware",
                                      firmware.string(), "--name", "UPS-3K", "--revision", "B", "--out", job.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return Cli(args);
    }
    // A simulated loader serving session after session; its pty's path. With `report`, it
    // writes what it heard there.
    std::string StartSim(std::vector<std::string> args, const fs::path& report = {})
    {
        args.insert(args.begin(), "--loop");
        if (!report.empty()) {
            args.push_back("--report");
            args.push_back(report.string());
        }
        std::string path;
        sims.emplace_back();
        return sims.back().Start(kSim, args) && sims.back().FirstLine(path, 10000) ? path : std::string();
    }
    bool WaitFor(const std::function<bool()>& done) { return e2e::WaitWhileRunning(station, done); }
    bool WaitForState(int slot, const std::string& state, int count = 1)
    {
        return WaitFor([&] { return StateLines(station.out, slot, state) >= count; });
    }
    void Press(const std::string& keys) { e2e::PressAtPersonsPace(station, keys); }
    QList<QJsonObject> Records() const
    {
        QList<QJsonObject> records;
        for (const QByteArray& line : QByteArray::fromStdString(ReadText(dir / "data/zorvan-program/runs.jsonl")).split('\n'))
            if (!line.isEmpty()) records << QJsonDocument::fromJson(line).object();
        return records;
    }
    // A signed job of fw16.s19: the job file and the public key's file.
    void SignedJob(const fs::path& job)
    {
        const Ran made = Create(job, kData / "fw16.s19");
        ASSERT_EQ(made.status, 0) << made.err;
        const Ran key = Cli({"job", "keygen", "--out", (dir / "release.key").string()});
        ASSERT_EQ(key.status, 0) << key.err;
        WriteText(dir / "release.pub", key.out);
        const Ran sign = Cli({"job", "sign", "--key", (dir / "release.key").string(), job.string()});
        ASSERT_EQ(sign.status, 0) << sign.err;
    }
    // The station on two simulated slots runs one unit on each of a job; the log's records.
    void StationOfTwoUnits(const fs::path& job, bool unitIds)
    {
        const std::string pty1 = StartSim({});
        const std::string pty2 = StartSim({});
        ASSERT_FALSE(pty1.empty());
        ASSERT_FALSE(pty2.empty());
        std::vector<std::string> args{"station", "--job", job.string(), "--out", (dir / "out").string(),
                                      "--port", pty1, "--port", pty2};
        if (unitIds) args.insert(args.end(), {"--unit-id", "prompt"});
        ASSERT_TRUE(station.Start(kCli, args, env));
        for (int slot = 1; slot <= 2; ++slot) {
            Press(std::to_string(slot));
            if (unitIds) {
                ASSERT_TRUE(WaitForState(slot, "unit id\\?")) << station.out << station.err;
                station.Write("SN-" + std::to_string(slot) + "\n");
            }
            ASSERT_TRUE(WaitForState(slot, "PASS")) << station.out << station.err;
        }
        Press("q");
        ASSERT_EQ(station.Wait(kWaitMs), 0) << station.out << station.err;
    }

    // A systemd-journald of the test's own: this process in a mount namespace of its own, a
    // fresh /run for the journal's socket and files, so that the machine's journal (if any)
    // never sees the test. Empty when it runs; else why it cannot be had.
    std::string StartPrivateJournal()
    {
        if (::geteuid() != 0) return "it needs root, for a mount namespace of its own";
        if (::access(kJournald, X_OK) != 0) return std::string(kJournald) + " is not installed";
        if (::unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
            return std::string("cannot mount a private /run: ") + std::strerror(errno);
        // A persistent journal of the machine's stays out of it too.
        if (fs::is_directory("/var/log/journal") && ::mount("tmpfs", "/var/log/journal", "tmpfs", 0, "mode=0755") != 0)
            return std::string("cannot mount over /var/log/journal: ") + std::strerror(errno);
        for (const char* folder : {"/run/systemd/journal", "/run/log/journal", "/run/lock"})
            fs::create_directories(folder);
        fs::permissions("/run/lock", fs::perms::all | fs::perms::sticky_bit);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        journald = e2e::Spawn(kJournald, {}, {}, null, null, null);
        ::close(null);
        for (int i = 0; i < 100 && !fs::exists("/run/systemd/journal/socket"); ++i)
            ::usleep(50000);
        return fs::exists("/run/systemd/journal/socket") ? std::string() : "systemd-journald made no socket";
    }
    // The journal's entries of the product's runs, as `journalctl -o json` gives them; it
    // waits until `count` are there.
    QList<QJsonObject> JournalEntries(int count)
    {
        QList<QJsonObject> entries;
        for (int attempt = 0; attempt < 100; ++attempt) {
            e2e::Child journal;
            journal.Start("/usr/bin/journalctl",
                          {"--no-pager", "-o", "json", std::string("MESSAGE_ID=") + kMessageId});
            journal.CloseInput();
            journal.Wait(kWaitMs);
            entries.clear();
            for (const QByteArray& line : QByteArray::fromStdString(journal.out).split('\n'))
                if (!line.isEmpty()) entries << QJsonDocument::fromJson(line).object();
            if (entries.size() >= count) break;
            ::usleep(100000);
        }
        return entries;
    }

    fs::path dir;
    std::vector<std::string> env;
    std::deque<e2e::Child> sims;
    e2e::Child station;
    pid_t journald = -1;
};

// create, keygen, sign, show and verify: the id stays when the job is signed, the secret key
// is its owner's alone and never replaced, and a key other than the signer's is not taken.
TEST_F(CliJob, MadeSignedShownAndVerified)
{
    const fs::path job = dir / "ups.zjob";
    const Ran made = Create(job, kData / "fw16.s19", {"--quantity", "500", "--notes", "first batch"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::smatch id;
    const std::string madeOut = made.out;
    ASSERT_TRUE(std::regex_search(madeOut, id, std::regex("^job ([0-9a-f]{8}): UPS-3K B, 10 records\n$"))) << made.out;
    const QJsonObject content = ReadJson(job);
    EXPECT_EQ(content.value("firmware").toObject().value("text").toString().toStdString(), ReadText(kData / "fw16.s19"));
    EXPECT_EQ(content.value("profile").toObject().value("file").toString(), "p16.m08");
    EXPECT_EQ(content.value("quantity").toInt(), 500);
    EXPECT_EQ(content.value("protectZone").toInt(), 1);
    EXPECT_TRUE(content.value("forced").toArray().isEmpty());
    EXPECT_FALSE(fs::exists(dir / "tmp.bin")) << "create converts in a folder of its own";

    Ran show = Cli({"job", "show", job.string()});
    ASSERT_EQ(show.status, 0) << show.err;
    for (const std::string& line : std::vector<std::string>{"name=UPS-3K\n", "revision=B\n", "id=" + id[1].str() + "\n", "firmware=fw16.s19\n",
                                   "records=10\n", "protectZone=on\n", "quantity=500\n", "signer=not signed\n",
                                   "verifies=yes\n"})
        EXPECT_NE(show.out.find(line), std::string::npos) << line << show.out;

    const Ran key = Cli({"job", "keygen", "--out", (dir / "release.key").string()});
    ASSERT_EQ(key.status, 0) << key.err;
    EXPECT_EQ(key.out.rfind("untrusted comment: minisign public key ", 0), 0u) << key.out;
    EXPECT_EQ(key.out.find(ReadText(dir / "release.key").substr(ReadText(dir / "release.key").find('\n') + 1)),
              std::string::npos)
        << "the secret key is never printed";
    struct stat st {};
    ASSERT_EQ(::stat((dir / "release.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string secret = ReadText(dir / "release.key");
    EXPECT_EQ(Cli({"job", "keygen", "--out", (dir / "release.key").string()}).status, 1);
    EXPECT_EQ(ReadText(dir / "release.key"), secret) << "a release key is never replaced";
    WriteText(dir / "release.pub", key.out);

    const Ran sign = Cli({"job", "sign", "--key", (dir / "release.key").string(), job.string()});
    ASSERT_EQ(sign.status, 0) << sign.err;
    EXPECT_EQ(sign.out.rfind("job " + id[1].str() + " signed by key ", 0), 0u) << sign.out;
    Ran shown = Cli({"job", "show", "--json", job.string()});
    const QJsonObject event = QJsonDocument::fromJson(QByteArray::fromStdString(shown.out)).object();
    EXPECT_EQ(event.value("id").toString().toStdString(), id[1].str());
    EXPECT_TRUE(event.value("signed").toBool());
    EXPECT_TRUE(event.value("verifies").toBool());
    EXPECT_EQ(event.value("signer").toString().size(), 16);

    EXPECT_EQ(Cli({"job", "verify", job.string()}).status, 0);
    EXPECT_EQ(Cli({"job", "verify", "--public-key", (dir / "release.pub").string(), job.string()}).status, 0);
    const Ran other = Cli({"job", "keygen", "--out", (dir / "other.key").string()});
    WriteText(dir / "other.pub", other.out);
    const Ran stranger = Cli({"job", "verify", "--public-key", (dir / "other.pub").string(), job.string()});
    EXPECT_EQ(stranger.status, 4);
    EXPECT_NE(stranger.err.find("which is not a trusted key"), std::string::npos) << stranger.err;
}

// Findings that hold Send back refuse a job unless --force, which the job records and its runs
// let through again.
TEST_F(CliJob, FindingsHoldTheJobBackUnlessForced)
{
    std::string firmware = ReadText(kData / "fw16.s19");
    const std::size_t line = firmware.find("\nS113E010") + 1;
    const std::size_t end = firmware.find('\n', line);
    firmware[end - 1] = firmware[end - 1] == '0' ? '1' : '0';  // a checksum that does not add up
    WriteText(dir / "damaged.s19", firmware);
    const Ran held = Create(dir / "held.zjob", dir / "damaged.s19");
    EXPECT_EQ(held.status, 3) << held.err;
    EXPECT_NE(held.err.find("checksum"), std::string::npos) << held.err;
    EXPECT_FALSE(fs::exists(dir / "held.zjob"));

    const Ran forced = Create(dir / "forced.zjob", dir / "damaged.s19", {"--force"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    const QJsonArray let = ReadJson(dir / "forced.zjob").value("forced").toArray();
    ASSERT_EQ(let.size(), 1);
    EXPECT_EQ(let[0].toObject().value("kind").toString(), "checksum");
    EXPECT_EQ(let[0].toObject().value("line").toInt(), 3);
    EXPECT_EQ(Cli({"job", "verify", (dir / "forced.zjob").string()}).status, 0);
}

// What cannot be made into a job is refused with the exit class of its fault, and no job is
// written; a job that does not hold is not signed.
TEST_F(CliJob, WhatCannotBeAJobIsRefused)
{
    WriteText(dir / "empty.s19", "");
    WriteText(dir / "latin1.s19", ReadText(kData / "fw16.s19") + "S0\xE9\n");
    const struct {
        const char* name;
        fs::path firmware;
        int exit;
    } cases[] = {
        {"missing", dir / "missing.s19", 4},
        {"nothing to convert", dir / "empty.s19", 4},
        {"not UTF-8", dir / "latin1.s19", 4},
        {"not ready", kData / "fw16-nomark.s19", 3},
    };
    for (const auto& c : cases) {
        const Ran made = Create(dir / "refused.zjob", c.firmware);
        EXPECT_EQ(made.status, c.exit) << c.name << "\n" << made.err;
        EXPECT_FALSE(made.err.empty()) << c.name;
        EXPECT_FALSE(fs::exists(dir / "refused.zjob")) << c.name;
    }
    const Ran made = Create(dir / "good.zjob", kData / "fw16.s19");
    ASSERT_EQ(made.status, 0) << made.err;
    QJsonObject spoiled = ReadJson(dir / "good.zjob");
    QJsonObject image = spoiled.value("image").toObject();
    image["records"] = image.value("records").toInt() + 1;
    spoiled["image"] = image;
    WriteJson(dir / "spoiled.zjob", spoiled);
    ASSERT_EQ(Cli({"job", "keygen", "--out", (dir / "release.key").string()}).status, 0);
    const Ran sign = Cli({"job", "sign", "--key", (dir / "release.key").string(), (dir / "spoiled.zjob").string()});
    EXPECT_EQ(sign.status, 4) << sign.err;
    EXPECT_NE(sign.err.find("does not convert to the image it was released with"), std::string::npos) << sign.err;
    EXPECT_FALSE(ReadJson(dir / "spoiled.zjob").contains("signature"));
}

// A job whose firmware text has one byte changed, whose profile text was edited, whose image
// hash or signature does not hold: each refused with exit 4 before the flash command.
TEST_F(CliJob, AJobThatDoesNotHoldIsRefusedBeforeTheFlashCommand)
{
    const fs::path good = dir / "good.zjob";
    SignedJob(good);
    const QJsonObject content = ReadJson(good);
    auto part = [](QJsonObject& o, const char* name, const char* key, const QString& value) {
        QJsonObject p = o.value(QLatin1String(name)).toObject();
        p[QLatin1String(key)] = value;
        o[QLatin1String(name)] = p;
    };
    const QString firmware = content.value("firmware").toObject().value("text").toString();
    const QString profile = content.value("profile").toObject().value("text").toString();
    const struct {
        const char* name;
        std::function<void(QJsonObject&)> spoil;
        std::string err;
    } cases[] = {
        {"one byte of the firmware",
         [&](QJsonObject& o) {
             QString text = firmware;
             text[12] = text[12] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
             part(o, "firmware", "text", text);
             o.remove("signature");
         },
         "Job Error: the job's firmware is not the firmware it was made of, the job was edited !\n"},
        {"the profile edited",
         [&](QJsonObject& o) {
             part(o, "profile", "text", QString(profile).replace("PROGRAMBDRATE=9600", "PROGRAMBDRATE=19200"));
             o.remove("signature");
         },
         "Job Error: the job's profile is not the profile it was made of, the job was edited !\n"},
        {"another image hash",
         [&](QJsonObject& o) {
             part(o, "image", "sha256", QString(64, QLatin1Char('0')));
             o.remove("signature");
         },
         "Job Error: the job's firmware does not convert to the image it was released with !\n"},
        {"a signature that does not hold", [&](QJsonObject& o) { o["notes"] = "changed after signing"; },
         "Job Error: the job's signature does not hold !\n"},
    };
    for (const auto& c : cases) {
        QJsonObject spoiled = content;
        c.spoil(spoiled);
        const fs::path job = dir / "spoiled.zjob";
        WriteJson(job, spoiled);
        const fs::path report = dir / "report.txt";
        const std::string pty = StartSim({}, report);
        ASSERT_FALSE(pty.empty());
        for (const char* command : {"send", "station"}) {
            const Ran run =
                Cli({command, "--job", job.string(), "--out", (dir / "out").string(), "--port", pty});
            EXPECT_EQ(run.status, 4) << c.name << " " << command << "\n" << run.err;
            EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << c.name << " " << command << "\n" << run.err;
        }
        EXPECT_EQ(Cli({"job", "verify", job.string()}).status, 4) << c.name;
        sims.back().Kill();
        EXPECT_FALSE(fs::exists(report)) << c.name << ": the device heard something";
        fs::remove(report);
    }
    EXPECT_TRUE(Records().isEmpty()) << "no run was begun";

    // The job alone says the pair, the zone and what --force let through.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"send", "--job", good.string(), "--profile", (kData / "p16.m08").string()},
          {"send", "--job", good.string(), (kData / "fw16.s19").string()},
          {"station", "--job", good.string(), "--unprotect"},
          {"plan", "--job", good.string(), "--force"}})
        EXPECT_EQ(Cli(args).status, 2) << args.back();
}

// Operator mode, named by a system settings folder (XDG_CONFIG_DIRS, as /etc/xdg would be): send
// and station take only a job signed by a key those settings trust. A loose pair, an unsigned
// job, a job of another key and one that switches the protect zone off are each refused with
// exit 4 before the flash command; the user's own settings change none of it.
TEST_F(CliJob, OperatorModeTakesOnlyJobsSignedByATrustedKey)
{
    const fs::path trusted = dir / "trusted.zjob";
    SignedJob(trusted);
    const std::string publicKey = ReadText(dir / "release.pub").substr(ReadText(dir / "release.pub").find('\n') + 1);
    const fs::path unsigned_ = dir / "unsigned.zjob";
    ASSERT_EQ(Create(unsigned_, kData / "fw16.s19").status, 0);
    const fs::path stranger = dir / "stranger.zjob";
    ASSERT_EQ(Create(stranger, kData / "fw16.s19", {"--notes", "an engineer's build"}).status, 0);
    ASSERT_EQ(Cli({"job", "keygen", "--out", (dir / "other.key").string()}).status, 0);
    ASSERT_EQ(Cli({"job", "sign", "--key", (dir / "other.key").string(), stranger.string()}).status, 0);
    const fs::path unprotected = dir / "unprotected.zjob";
    QJsonObject open = ReadJson(unsigned_);
    open["protectZone"] = 0;
    WriteJson(unprotected, open);
    ASSERT_EQ(Cli({"job", "sign", "--key", (dir / "release.key").string(), unprotected.string()}).status, 0);

    const fs::path system = dir / "xdg" / "Local AppWizard-Generated Applications";
    fs::create_directories(system);
    auto systemSettings = [&](const std::string& keys) {
        WriteText(system / "Zorvan Program.conf", "[Production]\nOperatorMode=true\n" + keys);
    };
    systemSettings("TrustedKeys=" + publicKey);
    env.push_back("XDG_CONFIG_DIRS=" + (dir / "xdg").string());
    // The user's own settings would switch it off and trust the other key: they are not asked.
    fs::create_directories(dir / "config" / "Local AppWizard-Generated Applications");
    WriteText(dir / "config" / "Local AppWizard-Generated Applications" / "Zorvan Program.conf",
              "[Production]\nOperatorMode=false\nTrustedKeys=" + ReadText(dir / "other.key") + "\n");

    const std::string loose = "Operator mode: only a released production job can be programmed, open the job file (.zjob) !\n";
    const std::string signature = "Job Error: the job's signature does not hold !\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"a loose pair", {"--profile", (kData / "p16.m08").string(), (kData / "fw16.s19").string()}, loose},
        {"a loose pair, protect zone off", {"--profile", (kData / "p16.m08").string(), "--unprotect",
                                            (kData / "fw16.s19").string()}, loose},
        {"an unsigned job", {"--job", unsigned_.string()}, signature},
        {"a job of another key", {"--job", stranger.string()}, signature},
        {"a job with the protect zone off", {"--job", unprotected.string()},
         "Operator mode: the job switches the protect zone off, which operator mode does not allow !\n"},
    };
    const fs::path report = dir / "report.txt";
    const std::string pty = StartSim({}, report);
    ASSERT_FALSE(pty.empty());
    for (const auto& c : cases)
        for (const char* command : {"send", "station"}) {
            std::vector<std::string> args{command, "--out", (dir / "out").string(), "--port", pty};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const Ran run = Cli(args);
            EXPECT_EQ(run.status, 4) << c.name << " " << command << "\n" << run.err;
            EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << c.name << " " << command << "\n" << run.err;
        }
    sims.back().Kill();
    EXPECT_FALSE(fs::exists(report)) << "the device heard something";
    EXPECT_TRUE(Records().isEmpty()) << "no run was begun";

    // Operator mode trusting no key takes no job at all.
    systemSettings("");
    const Ran none = Cli({"send", "--job", trusted.string(), "--out", (dir / "out").string(), "--port", pty});
    EXPECT_EQ(none.status, 4) << none.err;
    EXPECT_NE(none.err.find("Operator mode: the system settings trust no release key, so no job can be accepted !"),
              std::string::npos)
        << none.err;

    // The released job is programmed.
    systemSettings("TrustedKeys=" + publicKey);
    const std::string served = StartSim({});
    ASSERT_FALSE(served.empty());
    const Ran sent = Cli({"send", "--job", trusted.string(), "--out", (dir / "out").string(), "--port", served});
    EXPECT_EQ(sent.status, 0) << sent.err;
    ASSERT_EQ(Records().size(), 1);
    EXPECT_EQ(Records()[0].value("outcome").toString(), "succeeded");
}

// A job's quantity counts its passed units from the run log: once it is reached, the next unit
// is refused before the flash command (the loader hears nothing), and the station shows the
// job's passed, failed and remaining units.
TEST_F(CliJob, TheQuantityReachedRefusesTheNextUnit)
{
    const fs::path job = dir / "two.zjob";
    ASSERT_EQ(Create(job, kData / "fw16.s19", {"--quantity", "2"}).status, 0);
    const std::string served = StartSim({});
    ASSERT_FALSE(served.empty());
    const std::vector<std::string> send{"send", "--job", job.string(), "--out", (dir / "out").string(), "--port", served};
    // A run that fails is no passed unit: the quantity still has room for two.
    const std::string silent = StartSim({"--not-ready"});
    ASSERT_FALSE(silent.empty());
    EXPECT_NE(Cli({"send", "--job", job.string(), "--out", (dir / "out").string(), "--port", silent}).status, 0);
    EXPECT_EQ(Cli(send).status, 0);
    EXPECT_EQ(Cli(send).status, 0);

    const fs::path report = dir / "report.txt";
    const std::string pty = StartSim({}, report);
    ASSERT_FALSE(pty.empty());
    const Ran refused = Cli({"send", "--job", job.string(), "--out", (dir / "out").string(), "--port", pty});
    EXPECT_EQ(refused.status, 4) << refused.err;
    EXPECT_NE(refused.err.find("Job Error: the job's quantity is reached: 2 of 2 units passed, no more units are "
                               "programmed from it and the UPS was not changed !"),
              std::string::npos)
        << refused.err;

    // The station starts, shows the job's units and refuses its unit the same way.
    ASSERT_TRUE(station.Start(kCli, {"station", "--job", job.string(), "--out", (dir / "out").string(), "--port", pty},
                              env));
    Press("\n");
    ASSERT_TRUE(WaitForState(1, "FAIL")) << station.out << station.err;
    Press("q");
    EXPECT_EQ(station.Wait(kWaitMs), 0) << station.out << station.err;
    const QJsonObject shown =
        QJsonDocument::fromJson(QByteArray::fromStdString(Cli({"job", "show", "--json", job.string()}).out)).object();
    EXPECT_NE(station.out.find("job UPS-3K B (" + shown.value("id").toString().toStdString() +
                               "): 2 passed, 1 failed, 0 of 2 remaining"),
              std::string::npos)
        << station.out;
    EXPECT_NE(station.err.find("Job Error: the job's quantity is reached"), std::string::npos) << station.err;
    sims.back().Kill();
    EXPECT_FALSE(fs::exists(report)) << "the device heard something";

    // With --json the job's units are an event of their own.
    const Ran json = Cli({"station", "--job", job.string(), "--out", (dir / "out").string(), "--port", pty, "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    bool told = false;
    for (const QByteArray& line : QByteArray::fromStdString(json.out).split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (event.value("event") != "units") continue;
        told = true;
        EXPECT_EQ(event.value("jobId"), shown.value("id"));
        EXPECT_EQ(event.value("passed").toInt(), 2);
        EXPECT_EQ(event.value("failed").toInt(), 1);
        EXPECT_EQ(event.value("remaining").toInt(), 0);
    }
    EXPECT_TRUE(told) << json.out;

    const QList<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 5);
    for (const int refusedRun : {3, 4}) {
        EXPECT_EQ(records[refusedRun].value("outcome").toString(), "quantity-reached");
        EXPECT_EQ(records[refusedRun].value("exit").toInt(), 4);
        EXPECT_EQ(records[refusedRun].value("frames").toInt(), 0);
    }
}

// The job's way to the line: made, signed, run by the station on two simulated slots; every
// record names the job and has a run id of its own.
TEST_F(CliJob, AStationRunsASignedJobAndEveryRecordNamesIt)
{
    const fs::path job = dir / "ups.zjob";
    SignedJob(job);
    StationOfTwoUnits(job, false);
    EXPECT_NE(station.err.find("Job UPS-3K B, id "), std::string::npos) << station.err;
    // Without a journal the station says so once; with one it says nothing of it.
    EXPECT_EQ(station.err.find("No systemd journal on this machine: the run records go to the run log only.") !=
                  std::string::npos,
              !fs::exists("/run/systemd/journal/socket"))
        << station.err;
    const QList<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 2);
    const QJsonObject shown =
        QJsonDocument::fromJson(QByteArray::fromStdString(Cli({"job", "show", "--json", job.string()}).out)).object();
    for (const QJsonObject& r : records) {
        EXPECT_EQ(r.value("outcome").toString(), "succeeded");
        EXPECT_EQ(r.value("jobName").toString(), "UPS-3K");
        EXPECT_EQ(r.value("jobRevision").toString(), "B");
        EXPECT_EQ(r.value("jobId").toString(), shown.value("id").toString());
        EXPECT_EQ(r.value("jobSigner").toString(), shown.value("signer").toString());
        EXPECT_EQ(r.value("firmware").toString(), "fw16.s19");
        EXPECT_EQ(r.value("profile").toString(), "p16.m08");
        EXPECT_EQ(r.value("firmwareSha256").toString(), shown.value("firmwareSha256").toString());
        EXPECT_EQ(r.value("imageSha256").toString(), shown.value("imageSha256").toString());
    }
    EXPECT_NE(records[0].value("runId").toString(), records[1].value("runId").toString());
    EXPECT_FALSE(fs::exists(dir / "out" / "p16.m08")) << "the job's copies are gone";
    // history names the job of each run beside its firmware.
    const Ran history = Cli({"history"});
    EXPECT_TRUE(std::regex_search(history.out, std::regex("TIME \\(UTC\\) +FROM +JOB +FIRMWARE ")))
        << history.out;
    EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 3) << history.out;
    EXPECT_NE(history.out.find(" UPS-3K B (" + shown.value("id").toString().toStdString() + ")  fw16.s19 "),
              std::string::npos)
        << history.out;
}

// A journald of the test's own takes every run record of a station running a job: read back with
// journalctl, each has the product's MESSAGE_ID, a priority and every field of its log record.
TEST_F(CliJob, TheJournalHasEveryRecordWithEveryField)
{
    if (const std::string why = StartPrivateJournal(); !why.empty())
        GTEST_SKIP() << "no systemd-journald of the test's own: " << why;
    const fs::path job = dir / "ups.zjob";
    SignedJob(job);
    StationOfTwoUnits(job, true);
    EXPECT_EQ(station.err.find("No systemd journal"), std::string::npos) << station.err;
    const QList<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 2);
    const QList<QJsonObject> entries = JournalEntries(2);
    ASSERT_EQ(entries.size(), 2);
    std::map<QString, QJsonObject> byRun;
    for (const QJsonObject& e : entries)
        byRun[e.value("ZORVAN_RUN_ID").toString()] = e;
    for (const QJsonObject& r : records) {
        SCOPED_TRACE(r.value("unitId").toString().toStdString());
        ASSERT_EQ(byRun.count(r.value("runId").toString()), 1u);
        const QJsonObject& e = byRun[r.value("runId").toString()];
        EXPECT_EQ(e.value("PRIORITY").toString(), "6");
        EXPECT_EQ(e.value("MESSAGE").toString(),
                  "Run succeeded: fw16.s19 on " + r.value("device").toString() + ", unit " +
                      r.value("unitId").toString() + ", job UPS-3K B (" + r.value("jobId").toString() + "), exit 0");
        for (const char* field : {"ZORVAN_RUN_ID", "ZORVAN_OUTCOME", "ZORVAN_EXIT", "ZORVAN_UNIT_ID", "ZORVAN_JOB_ID",
                                  "ZORVAN_JOB_NAME", "ZORVAN_JOB_REVISION", "ZORVAN_FIRMWARE_SHA256",
                                  "ZORVAN_IMAGE_SHA256", "ZORVAN_DEVICE", "ZORVAN_ADAPTER_SERIAL", "ZORVAN_STATION",
                                  "ZORVAN_SLOT", "ZORVAN_RECORDS_ACCEPTED", "ZORVAN_DURATION_MS"})
            EXPECT_TRUE(e.contains(QLatin1String(field))) << field;
        // Every key of the record, none left out and none made up.
        int fields = 0;
        for (auto it = e.begin(); it != e.end(); ++it)
            fields += it.key().startsWith(QLatin1String("ZORVAN_")) ? 1 : 0;
        EXPECT_EQ(fields, r.size());
        EXPECT_EQ(e.value("ZORVAN_UNIT_ID").toString(), r.value("unitId").toString());
        EXPECT_EQ(e.value("ZORVAN_SLOT").toString(), QString::number(r.value("slot").toInt()));
        EXPECT_EQ(e.value("ZORVAN_JOB_ID").toString(), r.value("jobId").toString());
        EXPECT_EQ(e.value("ZORVAN_FIRMWARE_SHA256").toString(), r.value("firmwareSha256").toString());
        EXPECT_EQ(e.value("ZORVAN_RECORDS_ACCEPTED").toString(), QString::number(r.value("recordsAccepted").toInt()));
    }
}

}  // namespace
