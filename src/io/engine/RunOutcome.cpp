/*
 * Gives each run outcome a fixed name for records, plain words for the operator and an exit class,
 * and reads a name back into an outcome by searching kAllOutcomes. OutcomeOfEnd turns a machine's
 * end cause into the run's outcome, and whether the transfer was running decides between stopped
 * and cancelled. A value outside the enum falls back to the port-failure case in each switch.
 */
#include "engine/RunOutcome.h"

// JournalPriority and OutcomeFromName both compare against these names, so renaming one changes
// what they match.
const char* OutcomeName(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Succeeded: return "succeeded";
    case RunOutcome::Stopped: return "stopped";
    case RunOutcome::Cancelled: return "cancelled";
    case RunOutcome::NotReady: return "not-ready";
    case RunOutcome::Silent: return "silent";
    case RunOutcome::Refused: return "refused";
    case RunOutcome::PortFailed: return "port-failed";
    case RunOutcome::ImageRefused: return "image-refused";
    case RunOutcome::FirmwareRefused: return "firmware-refused";
    case RunOutcome::LogFailed: return "log-failed";
    case RunOutcome::ProfileRefused: return "profile-refused";
    case RunOutcome::FolderBusy: return "folder-busy";
    case RunOutcome::QuantityReached: return "quantity-reached";
    }
    return "port-failed";
}

const char* OutcomeWords(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Succeeded: return "programmed";
    case RunOutcome::Stopped: return "stopped while writing";
    case RunOutcome::Cancelled: return "cancelled before writing";
    case RunOutcome::NotReady: return "loader not ready";
    case RunOutcome::Silent: return "no answer from the device";
    case RunOutcome::Refused: return "a record was refused";
    case RunOutcome::PortFailed: return "serial port failed";
    case RunOutcome::ImageRefused: return "firmware image not sendable";
    case RunOutcome::FirmwareRefused: return "firmware file not readable or refused";
    case RunOutcome::LogFailed: return "receive log not written";
    case RunOutcome::QuantityReached: return "job's quantity reached";
    case RunOutcome::ProfileRefused: return "profile not usable";
    case RunOutcome::FolderBusy: return "work folder in use";
    }
    return "serial port failed";
}

std::optional<RunOutcome> OutcomeFromName(std::string_view name)
{
    // A linear search, so a name that matches no outcome returns nullopt rather than a default.
    for (const RunOutcome outcome : kAllOutcomes)
        if (name == OutcomeName(outcome)) return outcome;
    return std::nullopt;
}

// Several outcomes share a class. ImageRefused maps to ExitClass::NotReady, while
// RunOutcome::NotReady maps to DeviceSilent, because the names of the two enums do not line up.
ExitClass OutcomeClass(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Succeeded: return ExitClass::Ok;
    case RunOutcome::Stopped:
    case RunOutcome::Cancelled: return ExitClass::Stopped;
    case RunOutcome::NotReady:
    case RunOutcome::Silent: return ExitClass::DeviceSilent;
    case RunOutcome::Refused: return ExitClass::RecordRefused;
    case RunOutcome::PortFailed: return ExitClass::Port;
    case RunOutcome::ImageRefused: return ExitClass::NotReady;
    case RunOutcome::FirmwareRefused:
    case RunOutcome::ProfileRefused:
    case RunOutcome::QuantityReached: return ExitClass::Refused;
    case RunOutcome::LogFailed:
    case RunOutcome::FolderBusy: return ExitClass::Failed;
    }
    return ExitClass::Failed;
}

int OutcomeExitClass(RunOutcome outcome) { return ExitStatus(OutcomeClass(outcome)); }

RunOutcome OutcomeOfEnd(RunEnd cause, bool transfer)
{
    switch (cause) {
    case RunEnd::Success: return RunOutcome::Succeeded;
    // The same cause is Stopped when it interrupts the transfer and Cancelled when it interrupts
    // the handshake.
    case RunEnd::Stopped: return transfer ? RunOutcome::Stopped : RunOutcome::Cancelled;
    case RunEnd::NotReady:
    // A bad ready answer counts the same as a loader that said it is not ready.
    case RunEnd::BadAnswer: return RunOutcome::NotReady;
    case RunEnd::TimeOut: return RunOutcome::Silent;
    case RunEnd::RecordRefused: return RunOutcome::Refused;
    case RunEnd::FileFailed: return RunOutcome::ImageRefused;
    case RunEnd::LogFailed: return RunOutcome::LogFailed;
    // None, a port failure and an end frame that was not sent all leave the switch and are
    // reported as PortFailed.
    case RunEnd::None:
    case RunEnd::PortFailed:
    case RunEnd::EndFrameNotSent: break;
    }
    return RunOutcome::PortFailed;
}
