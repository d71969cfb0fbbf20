#pragma once
// How a programming run ended, in one vocabulary for every face of it: the window's panel,
// the console, --json, the run record and `history`. Each outcome is named from the cause the
// machines (or the pre-flight) report, never from a message text, and has one exit class.

#include <optional>
#include <string_view>

#include "engine/ExitClass.h"
#include "protocol/RunEnd.h"

enum class RunOutcome {
    Succeeded,       // kProgrammingSucceededMessage
    Stopped,         // the operator's Stop, or a signal, once the transfer had begun
    Cancelled,       // the operator or a signal, before the transfer
    NotReady,        // the loader answered not ready, or with something else
    Silent,          // no answer in time
    Refused,         // the same record refused three times
    PortFailed,      // the port is missing, unusable, held, or was lost
    ImageRefused,    // no converted image, or one that changed or does not fit the profile
    FirmwareRefused,  // the firmware file could not be read or the conversion refused it
    LogFailed,        // the receive log could not be written once records had gone out
    ProfileRefused,  // no valid profile, or a record size the loader does not know
    FolderBusy,      // another run holds the work folder
    QuantityReached,  // the production job's quantity of passed units is reached
};

// "succeeded", "stopped", "cancelled", "not-ready", "silent", "refused", "port-failed",
// "image-refused", "firmware-refused", "log-failed", "profile-refused", "folder-busy",
// "quantity-reached".
const char* OutcomeName(RunOutcome outcome);

// Words for people, as the window shows an outcome: "programmed", "stopped while writing",
// "no answer from the device", ... The machine name stays in the records and the JSON.
const char* OutcomeWords(RunOutcome outcome);
// The outcome a machine name stands for; none for a name no version wrote.
std::optional<RunOutcome> OutcomeFromName(std::string_view name);

// The exit class a script is given for the outcome: Ok for succeeded; Stopped for stopped and
// cancelled; DeviceSilent for not-ready and silent; RecordRefused for refused; Port for
// port-failed; NotReady for image-refused (as an open that converted but is not ready);
// Refused for firmware-refused, profile-refused and quantity-reached; Failed for log-failed and folder-busy.
ExitClass OutcomeClass(RunOutcome outcome);
// Its number, the process's exit status.
int OutcomeExitClass(RunOutcome outcome);

// The outcome of a phase that ended with `cause`; `transfer` tells the phase.
RunOutcome OutcomeOfEnd(RunEnd cause, bool transfer);

// Every outcome, in the order above.
inline constexpr RunOutcome kAllOutcomes[] = {
    RunOutcome::Succeeded,       RunOutcome::Stopped,   RunOutcome::Cancelled,      RunOutcome::NotReady,
    RunOutcome::Silent,          RunOutcome::Refused,   RunOutcome::PortFailed,     RunOutcome::ImageRefused,
    RunOutcome::FirmwareRefused, RunOutcome::LogFailed, RunOutcome::ProfileRefused, RunOutcome::FolderBusy,
    RunOutcome::QuantityReached,
};
