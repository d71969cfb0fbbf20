// The run log as the command-line tool writes and reads it: a record per `send` run against
// the simulated loader, and `history` over good, damaged and symlinked logs.

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <QList>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "../common/ChildProcess.h"

namespace {

const std::string kData = CLI_SEND_DATA;

struct Result {
    int exit = -1;
    std::string out, err;
};

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Sha256(const QByteArray& bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()); }

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class RunLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        env = {"XDG_CONFIG_HOME=" + Path("config"), "XDG_DATA_HOME=" + Path("data"), "HOME=" + Path("")};
    }
    void TearDown() override { m_sim.Kill(); }
    std::string Path(const char* sub) const { return m_dir.filePath(QString::fromLatin1(sub)).toStdString(); }
    QString LogPath() const { return m_dir.filePath(QStringLiteral("data/zorvan-program/runs.jsonl")); }

    Result Cli(const std::vector<std::string>& args)
    {
        Result r;
        e2e::Child child;
        if (!child.Start(ZORVAN_CLI, args, env)) return r;
        child.CloseInput();
        r.exit = child.Wait(60000);
        child.Kill();
        r.out = child.out;
        r.err = child.err;
        return r;
    }
    // The simulated loader with `args`; its pty's path, or empty.
    std::string StartSim(std::vector<std::string> args)
    {
        std::string path;
        return m_sim.Start(ZORVAN_SIM, args) && m_sim.FirstLine(path, 10000) ? path : std::string();
    }
    Result Send(const std::string& port)
    {
        return Cli({"send", "--profile", kData + "/p16.m08", "--port", port, "--out", Path(""), kData + "/fw16.s19"});
    }
    QList<QJsonObject> Records()
    {
        QList<QJsonObject> records;
        for (const QByteArray& line : ReadAll(LogPath()).split('\n')) {
            if (!line.isEmpty()) records << QJsonDocument::fromJson(line).object();
        }
        return records;
    }

    QTemporaryDir m_dir;
    std::vector<std::string> env;
    e2e::Child m_sim;
};

// Two refusals of one record, then success: the counts match what the loader saw.
TEST_F(RunLog, AProgrammedRunLeavesItsRecord)
{
    const std::string pty = StartSim({"--refuse", "2:2", "--expect-program-baud", "9600"});
    ASSERT_FALSE(pty.empty());
    const Result r = Send(pty);
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "Programming successfully !\n");
    EXPECT_EQ(m_sim.Wait(5000), 0);

    const QList<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 1);
    const QJsonObject& rec = records[0];
    EXPECT_EQ(rec.value("outcome").toString(), "succeeded");
    EXPECT_EQ(rec.value("exit").toInt(), 0);
    EXPECT_EQ(rec.value("source").toString(), "cli");
    EXPECT_EQ(rec.value("message").toString(), "Programming successfully !");
    EXPECT_EQ(rec.value("icon").toString(), "information");
    EXPECT_EQ(rec.value("firmware").toString(), "fw16.s19");
    EXPECT_EQ(rec.value("firmwareSha256").toString(), Sha256(ReadAll(QString::fromStdString(kData + "/fw16.s19"))));
    EXPECT_EQ(rec.value("imageSha256").toString(), Sha256(ReadAll(QString::fromStdString(Path("tmp.bin")))));
    EXPECT_EQ(rec.value("profile").toString(), "p16.m08");
    EXPECT_EQ(rec.value("profileFields").toObject().value("RAWDATASIZE").toInt(), 16);
    EXPECT_EQ(rec.value("device").toString().toStdString(), pty);
    EXPECT_EQ(rec.value("commandBaud").toInt(), 2400);
    EXPECT_EQ(rec.value("programBaud").toInt(), 9600);
    EXPECT_EQ(rec.value("protectZone").toInt(), 1);
    // Unit, station and slot belong to a station's runs only, the job's keys to a job's.
    for (const char* key : {"unitId", "station", "slot", "jobName", "jobRevision", "jobId", "jobSigner"})
        EXPECT_FALSE(rec.contains(QLatin1String(key))) << key;
    EXPECT_FALSE(QUuid::fromString(rec.value("runId").toString()).isNull()) << rec.value("runId").toString().toStdString();
    // fw16 in p16: ten records, four of them in the protected ranges; the second sent is
    // refused twice. 8 record frames of 21 bytes, the end frame, "ZVTEST\r".
    EXPECT_EQ(rec.value("recordsAccepted").toInt(), 6);
    EXPECT_EQ(rec.value("recordsSkipped").toInt(), 4);
    EXPECT_EQ(rec.value("frames").toInt(), 8);
    EXPECT_EQ(rec.value("retries").toInt(), 2);
    EXPECT_EQ(rec.value("refusals").toInt(), 2);
    EXPECT_TRUE(rec.value("endFrameSent").toBool());
    EXPECT_EQ(rec.value("bytesOut").toInt(), 8 * 21 + 8 + 7);
    EXPECT_EQ(rec.value("bytesIn").toInt(), 4 + 8 * 2);  // the ready answer, an answer per frame

    // The console's summary, the record and `history` give one run the same figures.
    const std::string seconds = QString::number(rec.value("durationMs").toDouble() / 1000.0, 'f', 2).toStdString();
    EXPECT_NE(r.out.find("Accepted 6 records, skipped 4 (int-range 2, protect-zone 2); 8 frames and the end frame, "
                         "2 refusals, 2 retries; 183 bytes out, 20 bytes in, in " + seconds + " s"),
              std::string::npos)
        << r.out;
    const Result history = Cli({"history"});
    EXPECT_EQ(history.exit, 0) << history.err;
    EXPECT_NE(history.out.find("ACCEPTED  SKIPPED  FRAMES  REFUSALS  RETRIES  BYTES OUT  BYTES IN  SECONDS  OUTCOME"),
              std::string::npos)
        << history.out;
    EXPECT_TRUE(std::regex_search(
        history.out,
        std::regex(" 6 +4 +8 +2 +2 +183 +20 +" + seconds + " +succeeded +0 +- +Programming successfully !")))
        << history.out;
    EXPECT_EQ(rec.value("version").toString(), QStringLiteral(ZORVAN_EXPECTED_VERSION));
    EXPECT_TRUE(QDateTime::fromString(rec.value("time").toString(), Qt::ISODateWithMs).isValid());
    EXPECT_TRUE(rec.value("time").toString().endsWith('Z'));

    struct stat st {};
    ASSERT_EQ(::stat(LogPath().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RunLog, FailedRunsAreRecordedWithTheirMessage)
{
    const std::string pty = StartSim({"--refuse", "2:3"});
    ASSERT_FALSE(pty.empty());
    const Result refused = Send(pty);
    EXPECT_EQ(refused.exit, 7);  // a record refused three times
    m_sim.Wait(5000);
    const Result missing = Send(Path("ttyNone"));
    EXPECT_EQ(missing.exit, 5);  // port unusable

    const QList<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].value("outcome").toString(), "refused");
    EXPECT_EQ(records[0].value("exit").toInt(), 7);
    EXPECT_EQ(records[0].value("message").toString(), "Receive Error !");
    EXPECT_EQ(records[0].value("recordsAccepted").toInt(), 1);
    EXPECT_EQ(records[0].value("frames").toInt(), 4);
    EXPECT_EQ(records[0].value("refusals").toInt(), 3);
    EXPECT_EQ(records[0].value("retries").toInt(), 2);
    EXPECT_FALSE(records[0].value("endFrameSent").toBool());
    EXPECT_EQ(records[1].value("outcome").toString(), "port-failed");
    EXPECT_EQ(records[1].value("message").toString().toStdString() + "\n", missing.err);
    EXPECT_EQ(records[1].value("exit").toInt(), 5);
    EXPECT_EQ(records[1].value("bytesOut").toInt(), 0);
    // Each run its own id, a refused one too.
    EXPECT_NE(records[0].value("runId").toString(), records[1].value("runId").toString());
    EXPECT_FALSE(QUuid::fromString(records[1].value("runId").toString()).isNull());
}

// A log that is a symbolic link is never written through; the run is told once and its
// outcome stays what it was.
TEST_F(RunLog, ASymlinkedLogIsRefusedWithOneWarning)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(LogPath()).path()));
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    QFile(elsewhere).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(elsewhere, LogPath()));

    const std::string pty = StartSim({});
    ASSERT_FALSE(pty.empty());
    const Result r = Send(pty);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err.rfind("Programming successfully !\n", 0), 0u) << r.err;
    EXPECT_EQ(Count(r.err, "could not be added to the run log"), 1) << r.err;
    EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(elsewhere), QByteArray());
    EXPECT_TRUE(QFileInfo(LogPath()).isSymLink());

    const Result history = Cli({"history"});
    EXPECT_EQ(history.exit, 1);
    EXPECT_NE(history.err.find("symbolic link"), std::string::npos) << history.err;
}

TEST_F(RunLog, HistoryShowsRecordsNewestLastAndSkipsDamage)
{
    const Result empty = Cli({"history"});
    EXPECT_EQ(empty.exit, 0);
    EXPECT_NE(empty.out.find("No runs recorded yet"), std::string::npos) << empty.out;

    ASSERT_TRUE(QDir().mkpath(QFileInfo(LogPath()).path()));
    QFile log(LogPath());
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write(R"({"time":"2026-01-01T10:00:00.000Z","firmware":"one.s19","outcome":"succeeded"})" "\n"
              R"({"time":"2026-01-02T10:00:00.000Z","firmware":"tw)" "\n"
              "\n"
              R"({"time":"2026-01-03T10:00:00.000Z","firmware":"three.s19","outcome":"not-ready"})" "\n"
              R"(["not","a","record"])" "\n"
              R"({"time":"2026-01-04T10:00:00.000Z","firmware":"four.s19","outcome":"port-failed"})" "\n");
    log.close();

    Result r = Cli({"history"});
    EXPECT_EQ(r.exit, 0) << r.err;
    const auto one = r.out.find("one.s19"), three = r.out.find("three.s19"), four = r.out.find("four.s19");
    ASSERT_NE(one, std::string::npos) << r.out;
    ASSERT_NE(three, std::string::npos) << r.out;
    ASSERT_NE(four, std::string::npos) << r.out;
    EXPECT_TRUE(one < three && three < four) << r.out;
    EXPECT_NE(r.out.find("not-ready"), std::string::npos);
    EXPECT_NE(r.err.find("line 2 of"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("line 5 of"), std::string::npos) << r.err;
    EXPECT_EQ(Count(r.err, "skipped"), 2) << r.err;

    r = Cli({"history", "--last", "2", "--json"});
    EXPECT_EQ(r.exit, 0) << r.err;
    QList<QJsonObject> events;
    for (const QByteArray& line : QByteArray::fromStdString(r.out).split('\n')) {
        if (!line.isEmpty()) events << QJsonDocument::fromJson(line).object();
    }
    ASSERT_EQ(events.size(), 2) << r.out;
    EXPECT_EQ(events[0].value("event").toString(), "run");
    EXPECT_EQ(events[0].value("firmware").toString(), "three.s19");
    EXPECT_EQ(events[1].value("firmware").toString(), "four.s19");
    EXPECT_EQ(Count(r.err, "skipped"), 1) << r.err;  // line 5 lies among the last two runs
}

// A refused run and a gang of two (one refusing): each device's `result` event, its run record
// and `history --json` give the same figures and outcome.
TEST_F(RunLog, JsonResultRecordAndHistoryAgree)
{
    const std::vector<std::vector<std::string>> runs{{"--refuse", "2:3"}, {}, {"--refuse", "1:3"}};
    std::vector<e2e::Child> sims(runs.size());
    std::vector<std::string> ports;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        std::string path;
        ASSERT_TRUE(sims[i].Start(ZORVAN_SIM, runs[i]) && sims[i].FirstLine(path, 10000));
        ports.push_back(path);
    }
    // One device alone, then the other two as a gang.
    std::vector<QJsonObject> results;
    for (const std::vector<std::string>& group : {std::vector<std::string>{ports[0]}, {ports[1], ports[2]}}) {
        std::vector<std::string> args{"send", "--json", "--profile", kData + "/p16.m08", "--out", Path("")};
        for (const std::string& port : group)
            args.insert(args.end(), {"--port", port});
        args.push_back(kData + "/fw16.s19");
        const Result r = Cli(args);
        EXPECT_EQ(r.exit, 7) << r.out << r.err;
        for (const QByteArray& line : QByteArray::fromStdString(r.out).split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (event.value("event").toString() == "result") results.push_back(event);
        }
    }
    const QList<QJsonObject> records = Records();
    ASSERT_EQ(results.size(), 3u);
    ASSERT_EQ(records.size(), 3);
    const Result history = Cli({"history", "--json"});
    std::vector<QJsonObject> shown;
    for (const QByteArray& line : QByteArray::fromStdString(history.out).split('\n'))
        if (!line.isEmpty()) shown.push_back(QJsonDocument::fromJson(line).object());
    ASSERT_EQ(shown.size(), 3u);

    const std::pair<const char*, const char*> same[] = {
        {"accepted", "recordsAccepted"}, {"skipped", "recordsSkipped"}, {"frames", "frames"},
        {"refusals", "refusals"},        {"retries", "retries"},        {"bytesOut", "bytesOut"},
        {"bytesIn", "bytesIn"},          {"durationMs", "durationMs"},  {"outcome", "outcome"},
        {"exit", "exit"},                {"message", "message"},        {"endFrameSent", "endFrameSent"},
    };
    int refused = 0;
    for (const QJsonObject& result : results) {
        // Each result has its record, by device: a gang's result names its device's folder
        // ("pts-3" for /dev/pts/3), the lone device's names none.
        QString device = QString::fromStdString(ports[0]);
        if (result.contains("device"))
            device = QStringLiteral("/dev/") + result.value("device").toString().replace('-', '/');
        const auto record = std::find_if(records.begin(), records.end(), [&](const QJsonObject& r) {
            return r.value("device").toString() == device;
        });
        ASSERT_NE(record, records.end()) << device.toStdString();
        const auto listed = std::find_if(shown.begin(), shown.end(), [&](const QJsonObject& r) {
            return r.value("device").toString() == device;
        });
        ASSERT_NE(listed, shown.end());
        for (const auto& [event, field] : same) {
            SCOPED_TRACE(device.toStdString() + " " + field);
            EXPECT_EQ(result.value(event), record->value(field));
            EXPECT_EQ(listed->value(field), record->value(field));
        }
        if (result.value("outcome").toString() == "refused") {
            ++refused;
            EXPECT_EQ(result.value("refusals").toInt(), 3);
            EXPECT_EQ(result.value("retries").toInt(), 2);
        }
    }
    EXPECT_EQ(refused, 2);
    for (e2e::Child& sim : sims)
        sim.Kill();
}

// The last line of the log has no line end (a run cut off while writing, an editor): the next
// record still starts on a line of its own, and the damaged line stays as it was.
TEST_F(RunLog, ARecordAfterACutOffLineStartsOnALineOfItsOwn)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(LogPath()).path()));
    const QByteArray before = R"({"time":"2026-01-01T10:00:00.000Z","firmware":"one.s19","outcome":"succeeded"})" "\n"
                              R"({"time":"2026-01-02T10:00:00.000Z","firmware":"cut)";
    QFile log(LogPath());
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write(before);
    log.close();

    const std::string pty = StartSim({});
    ASSERT_FALSE(pty.empty());
    const Result r = Send(pty);
    ASSERT_EQ(r.exit, 0) << r.err;
    const QByteArray after = ReadAll(LogPath());
    EXPECT_TRUE(after.startsWith(before + "\n")) << after.left(300).constData();
    const QList<QByteArray> lines = after.split('\n');
    ASSERT_EQ(lines.size(), 4);  // the last line end leaves an empty tail
    EXPECT_EQ(QJsonDocument::fromJson(lines[2]).object().value("firmware").toString(), "fw16.s19");

    const Result history = Cli({"history"});
    EXPECT_EQ(history.exit, 0) << history.err;
    EXPECT_EQ(Count(history.err, "skipped"), 1) << history.err;
    EXPECT_NE(history.err.find("line 2 of"), std::string::npos) << history.err;
    EXPECT_NE(history.out.find("one.s19"), std::string::npos) << history.out;
    EXPECT_NE(history.out.find("fw16.s19"), std::string::npos) << history.out;
}

void WithoutDataHome()
{
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
}

// With neither HOME nor XDG_DATA_HOME the run log has no place: the run goes on, and one
// warning says why there is no record.
TEST_F(RunLog, NoRecordWithoutAHomeAndOneWarningWhy)
{
    const std::string pty = StartSim({});
    ASSERT_FALSE(pty.empty());
    e2e::Child child;
    ASSERT_TRUE(child.Start(ZORVAN_CLI,
                            {"send", "--profile", kData + "/p16.m08", "--port", pty, "--out", Path(""),
                             kData + "/fw16.s19"},
                            {"XDG_CONFIG_HOME=" + Path("config")}, WithoutDataHome));
    child.CloseInput();
    EXPECT_EQ(child.Wait(60000), 0) << child.err;
    EXPECT_EQ(child.err.rfind("Programming successfully !\n", 0), 0u) << child.err;
    EXPECT_EQ(Count(child.err, "No run record is written: neither XDG_DATA_HOME nor HOME is set"), 1) << child.err;
    EXPECT_EQ(Count(child.err, "\n"), 2) << child.err;
    EXPECT_FALSE(QFileInfo::exists(LogPath()));
}

// A log larger than 64 MiB: `history` reads only its end, from the first line that starts
// there, numbers the lines as they are in the file (lines far longer than 64 KiB included),
// gives one note per damaged line and says that the older lines were not read. `--unit`
// searches the whole log.
TEST_F(RunLog, HistoryReadsOnlyTheLogsLastSixtyFourMebibytesAndSaysSo)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(LogPath()).path()));
    // Line 1 a record, lines 2 to 67 a MiB each (each damaged: far longer than a record may
    // be), line 68 damaged, line 69 a record.
    std::vector<QByteArray> lines{
        R"({"time":"2026-01-01T10:00:00.000Z","firmware":"first.s19","outcome":"succeeded","unitId":"U-OLD"})" "\n"};
    const QByteArray pad(1024 * 1024, 'x');
    for (int i = 0; i < 66; ++i)
        lines.push_back(R"({"time":"2026-01-02T10:00:00.000Z","firmware":"pad.s19","pad":")" + pad + "\"}\n");
    lines.push_back("{damaged\n");
    lines.push_back(R"({"time":"2026-01-03T10:00:00.000Z","firmware":"last.s19","outcome":"succeeded"})" "\n");
    qint64 size = 0;
    for (const QByteArray& line : lines)
        size += line.size();
    // The lines that start within the last 64 MiB.
    std::vector<int> inTail;
    qint64 at = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (at >= size - qint64{64} * 1024 * 1024) inTail.push_back(static_cast<int>(i) + 1);
        at += lines[i].size();
    }
    ASSERT_GT(inTail.front(), 2);
    QFile log(LogPath());
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    for (const QByteArray& line : lines)
        log.write(line);
    log.close();

    const Result r = Cli({"history"});
    EXPECT_EQ(r.exit, 0) << r.err.substr(0, 500);
    EXPECT_EQ(r.out.find("first.s19"), std::string::npos) << "read from the log's start";
    EXPECT_NE(r.out.find("last.s19"), std::string::npos);
    // One note for each damaged line of the tail, under its own number: the long ones and 68.
    std::string expected;
    for (int n : inTail) {
        if (n == 69) continue;
        expected += "zorvan-cli history: line " + std::to_string(n) + " of " + LogPath().toStdString() + " skipped: " +
            (n == 68 ? "" : "longer than 65536 bytes") + "\n";
    }
    // What was left out: the lines before the tail's first, whole.
    qint64 before = 0;
    for (int i = 0; i < inTail.front() - 1; ++i)
        before += lines[static_cast<std::size_t>(i)].size();
    const std::string note = "zorvan-cli history: only the newest 64 MiB of the run log " + LogPath().toStdString() +
        " were read: its first " + std::to_string(inTail.front() - 1) + " lines (" + std::to_string(before >> 20) +
        " MiB) are not shown.\n";
    // The parser's own words for line 68.
    const auto words = [](const std::string& err) {
        return std::regex_replace(err, std::regex("(line 68 of [^ ]+ skipped: )[^\n]*"), "$1");
    };
    EXPECT_EQ(words(r.err), expected + note);
    // The newest run alone is complete without the older lines; five runs are not.
    const Result newest = Cli({"history", "--last", "1"});
    EXPECT_EQ(words(newest.err), expected);
    const Result five = Cli({"history", "--last", "5", "--json"});
    EXPECT_EQ(words(five.err), expected + note);
    EXPECT_EQ(Count(five.out, "\n"), 1);

    // One unit's runs from the whole log: its run on line 1, each damaged line of the file named.
    const Result unit = Cli({"history", "--unit", "U-OLD"});
    EXPECT_EQ(unit.exit, 0);
    EXPECT_NE(unit.out.find("first.s19"), std::string::npos) << unit.out;
    EXPECT_NE(unit.out.find("U-OLD"), std::string::npos) << unit.out;
    std::string everyDamaged;
    for (int n = 2; n <= 68; ++n)
        everyDamaged += "zorvan-cli history: line " + std::to_string(n) + " of " + LogPath().toStdString() +
            " skipped: " + (n == 68 ? "" : "longer than 65536 bytes") + "\n";
    EXPECT_EQ(words(unit.err), everyDamaged);
}

TEST_F(RunLog, HistoryHelpAndUsageErrors)
{
    const Result help = Cli({"history", "--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_EQ(help.out.rfind("Usage: zorvan-cli history", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    struct Case {
        std::vector<std::string> args;
        const char* why;
    };
    const Case cases[] = {
        {{"history", "--last"}, "--last needs a number of runs"},
        {{"history", "--last", "0"}, "--last needs a number of runs from 1 on, not \"0\""},
        {{"history", "--last", "-3"}, "--last needs a number of runs from 1 on, not \"-3\""},
        {{"history", "--last", "99999999999"}, "--last needs a number of runs from 1 on"},
        {{"history", "--verbose"}, "unknown argument \"--verbose\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Result r = Cli(c.args);
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(std::string("zorvan-cli history: ") + c.why, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Usage: zorvan-cli history"), std::string::npos) << r.err;
    }
}

}  // namespace
