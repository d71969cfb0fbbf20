#pragma once
// A production job's units, counted from the run log by the job's id: how many passed, how many
// failed, and for a job with a quantity how many remain. A unit with a serial number counts
// once, by its last run; a run without one is a unit of its own. Runs refused because the
// quantity was reached programmed nothing and count for neither.
//
// The runs of one process that are under way for a job are held as units too, so that two
// slots of a station never take the last unit both: a run takes its place before its flash
// command and gives it back once its record is written.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

struct JobUnits {
    int64_t passed = 0;
    int64_t failed = 0;
    // quantity - passed, never below 0; none for a job without a quantity.
    std::optional<int64_t> remaining;
};

// The units of the job `jobId` in the run log at `logPath` (empty: DefaultRunLogPath()), the
// job's `quantity` giving `remaining`. A log that cannot be read counts none.
JobUnits CountJobUnits(const QString& logPath, const std::string& jobId, std::optional<int64_t> quantity);

// What the operator is told of a unit refused for its job's reached quantity.
std::string QuantityReachedMessage(int64_t passed, int64_t quantity);

// The place of one run among its job's units while it is under way; released on destruction.
class JobUnitPlace {
public:
    JobUnitPlace() = default;
    ~JobUnitPlace();
    JobUnitPlace(const JobUnitPlace&) = delete;
    JobUnitPlace& operator=(const JobUnitPlace&) = delete;

    // Takes a place for a run of `jobId` when its passed units (in the log at `logPath`) and
    // the runs of this process under way for it stay below `quantity`. False, with `passed`
    // set to the passed units, when the quantity is reached.
    bool Take(const QString& logPath, const std::string& jobId, int64_t quantity, int64_t& passed);
    // Gives the place back after `written` (the run's record) has been done, with no other run
    // counting in between: the unit then counts from the log, not as a run under way.
    template <class Write>
    void ReleaseAfter(Write written)
    {
        if (m_jobId.empty()) {
            written();
            return;
        }
        Lock();
        written();
        ReleaseLocked();
        Unlock();
    }

private:
    static void Lock();
    static void Unlock();
    void ReleaseLocked();
    std::string m_jobId;
};
