// A job's units counted from the run log: a unit with a serial number once, by its last run; a
// run without one as a unit of its own; other jobs, refusals for the reached quantity and
// damaged lines left out. The places of runs under way keep two runs from taking the last unit.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "engine/JobTally.h"

namespace {

struct LoggedRun {
    const char* job;
    const char* outcome;
    const char* unit;  // "": none
};

QString WriteLog(const QTemporaryDir& dir, const std::vector<LoggedRun>& runs, const QByteArray& extra = {})
{
    const QString path = dir.filePath(QStringLiteral("runs.jsonl"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    for (const LoggedRun& r : runs) {
        QJsonObject record{{"time", "2026-12-18T08:00:00.000Z"}, {"jobId", r.job}, {"outcome", r.outcome}};
        if (*r.unit) record.insert("unitId", r.unit);
        file.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
    }
    file.write(extra);
    return path;
}

TEST(JobTally, CountsUnitsByTheirLastRun)
{
    const struct {
        const char* name;
        std::vector<LoggedRun> runs;
        int64_t passed, failed;
    } cases[] = {
        {"runs without serial numbers each count",
         {{"aa", "succeeded", ""}, {"aa", "succeeded", ""}, {"aa", "silent", ""}},
         2,
         1},
        {"a unit that failed, then passed, is one passed unit",
         {{"aa", "refused", "SN-1"}, {"aa", "succeeded", "SN-1"}},
         1,
         0},
        {"a unit that passed, then failed, is one failed unit",
         {{"aa", "succeeded", "SN-1"}, {"aa", "port-failed", "SN-1"}},
         0,
         1},
        {"other jobs and pairs chosen by hand are not the job's",
         {{"bb", "succeeded", ""}, {"", "succeeded", ""}, {"aa", "succeeded", "SN-2"}},
         1,
         0},
        {"a refusal for the reached quantity programmed nothing",
         {{"aa", "succeeded", ""}, {"aa", "quantity-reached", ""}, {"aa", "quantity-reached", "SN-3"}},
         1,
         0},
    };
    for (const auto& c : cases) {
        const QTemporaryDir dir;
        const QString log = WriteLog(dir, c.runs, "{\"jobId\":\"aa\",\"outcome\":\"succeeded\"\n");
        const JobUnits units = CountJobUnits(log, "aa", 3);
        EXPECT_EQ(units.passed, c.passed) << c.name;
        EXPECT_EQ(units.failed, c.failed) << c.name;
        ASSERT_TRUE(units.remaining) << c.name;
        EXPECT_EQ(*units.remaining, 3 - c.passed) << c.name;
        EXPECT_FALSE(CountJobUnits(log, "aa", std::nullopt).remaining) << c.name;
    }
}

TEST(JobTally, RemainingNeverBelowZeroAndAMissingLogCountsNone)
{
    const QTemporaryDir dir;
    const QString log = WriteLog(dir, {{"aa", "succeeded", ""}, {"aa", "succeeded", ""}, {"aa", "succeeded", ""}});
    EXPECT_EQ(CountJobUnits(log, "aa", 2).remaining, 0);
    const JobUnits none = CountJobUnits(dir.filePath(QStringLiteral("none.jsonl")), "aa", 2);
    EXPECT_EQ(none.passed, 0);
    EXPECT_EQ(none.remaining, 2);
}

// Two runs under way for the last unit: the second is refused; once the first has given its
// place back with its record written, the log holds the unit and the quantity is reached.
TEST(JobTally, RunsUnderWayHoldTheirUnits)
{
    const QTemporaryDir dir;
    const QString log = WriteLog(dir, {{"aa", "succeeded", ""}});
    int64_t passed = -1;
    JobUnitPlace first, second;
    ASSERT_TRUE(first.Take(log, "aa", 2, passed));
    EXPECT_EQ(passed, 1);
    EXPECT_FALSE(second.Take(log, "aa", 2, passed));
    EXPECT_EQ(passed, 1);
    {
        JobUnitPlace otherJob;
        EXPECT_TRUE(otherJob.Take(log, "bb", 1, passed)) << "another job's units are its own";
    }
    first.ReleaseAfter([&] { WriteLog(dir, {{"aa", "succeeded", ""}, {"aa", "succeeded", ""}}); });
    EXPECT_FALSE(second.Take(log, "aa", 2, passed));
    EXPECT_EQ(passed, 2);

    // A run that ended without a passed unit gives its place back for the next.
    const QString fresh = WriteLog(dir, {});
    {
        JobUnitPlace failed;
        ASSERT_TRUE(failed.Take(fresh, "aa", 1, passed));
        EXPECT_FALSE(second.Take(fresh, "aa", 1, passed));
    }
    EXPECT_TRUE(second.Take(fresh, "aa", 1, passed));
}

}  // namespace
