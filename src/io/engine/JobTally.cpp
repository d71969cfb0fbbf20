/*
 * Counts a production job's units from the run log and keeps a per-process tally of runs under
 * way, so the log count plus places taken decides whether one more run may start. One recursive
 * mutex guards the under-way map; Take holds it across counting and reserving, and ReleaseAfter
 * holds it while the run's record is written and the place is returned.
 */
#include "engine/JobTally.h"

#include <QJsonObject>
#include <map>
#include <mutex>
#include <algorithm>

#include "base/OperatorTexts.h"
#include "engine/RunOutcome.h"
#include "engine/RunRecord.h"

namespace {

std::recursive_mutex& TallyMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// Runs under way in this process, by job id; guarded by TallyMutex().
std::map<std::string, int64_t>& UnderWay()
{
    static std::map<std::string, int64_t> runs;
    return runs;
}

}  // namespace

JobUnits CountJobUnits(const QString& logPath, const std::string& jobId, std::optional<int64_t> quantity)
{
    JobUnits units;
    // Without a path or a job id nothing is read and every count stays zero.
    const QString path = logPath.isEmpty() ? DefaultRunLogPath() : logPath;
    const QString id = QString::fromStdString(jobId);
    const QString quantityReached = QString::fromLatin1(OutcomeName(RunOutcome::QuantityReached));
    const QString succeeded = QString::fromLatin1(OutcomeName(RunOutcome::Succeeded));
    // Later log lines overwrite earlier ones, so each serial number keeps only its last run's
    // result.
    std::map<QString, bool> lastRunPassed;  // by serial number
    if (!path.isEmpty() && !jobId.empty()) {
        QString error;
        ForEachRunLogLine(
            path,
            [&](RunLogLine&& line) {
                const QJsonObject& r = line.record;
                if (r.value(QLatin1String(RunRecordKey::kJobId)).toString() != id) return;
                const QString outcome = r.value(QLatin1String(RunRecordKey::kOutcome)).toString();
                if (outcome == quantityReached) return;
                const bool passed = outcome == succeeded;
                const QString unit = r.value(QLatin1String(RunRecordKey::kUnitId)).toString();
                if (!unit.isEmpty()) {
                    lastRunPassed[unit] = passed;
                    return;
                }
                // A run without a serial number counts as a unit of its own at once.
                ++(passed ? units.passed : units.failed);
            },
            &error);
    }
    for (const auto& [unit, passed] : lastRunPassed)
        ++(passed ? units.passed : units.failed);
    // Clamped at zero: quantity 10 with 12 passed leaves 0.
    if (quantity) units.remaining = std::max<int64_t>(0, *quantity - units.passed);
    return units;
}

std::string QuantityReachedMessage(int64_t passed, int64_t quantity)
{
    return std::string(kJobQuantityReachedPrefix) + ": " + std::to_string(passed) + " of " + std::to_string(quantity) +
        " units passed, no more units are programmed from it and the UPS was not changed !";
}

JobUnitPlace::~JobUnitPlace()
{
    // ReleaseLocked expects the mutex held, so the destructor takes it itself.
    Lock();
    ReleaseLocked();
    Unlock();
}

bool JobUnitPlace::Take(const QString& logPath, const std::string& jobId, int64_t quantity, int64_t& passed)
{
    // Held from the count to the increment, so two slots cannot both see the last unit free.
    const std::lock_guard lock(TallyMutex());
    // A place this object already holds is given back first, so one object never counts twice.
    ReleaseLocked();
    passed = CountJobUnits(logPath, jobId, quantity).passed;
    int64_t& underWay = UnderWay()[jobId];
    // Quantity 5, 3 passed and 2 under way: 5 >= 5, refused, with passed still set to 3.
    if (passed + underWay >= quantity) return false;
    ++underWay;
    m_jobId = jobId;
    return true;
}

void JobUnitPlace::Lock() { TallyMutex().lock(); }
void JobUnitPlace::Unlock() { TallyMutex().unlock(); }

void JobUnitPlace::ReleaseLocked()
{
    if (m_jobId.empty()) return;
    auto it = UnderWay().find(m_jobId);
    // Entries are erased at zero so finished jobs leave no count behind.
    if (it != UnderWay().end() && --it->second <= 0) UnderWay().erase(it);
    // Clearing the id makes any later release a no-op.
    m_jobId.clear();
}
