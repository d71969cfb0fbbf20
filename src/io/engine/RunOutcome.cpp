#include "engine/RunOutcome.h"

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
    case RunEnd::Stopped: return transfer ? RunOutcome::Stopped : RunOutcome::Cancelled;
    case RunEnd::NotReady:
    case RunEnd::BadAnswer: return RunOutcome::NotReady;
    case RunEnd::TimeOut: return RunOutcome::Silent;
    case RunEnd::RecordRefused: return RunOutcome::Refused;
    case RunEnd::FileFailed: return RunOutcome::ImageRefused;
    case RunEnd::LogFailed: return RunOutcome::LogFailed;
    case RunEnd::None:
    case RunEnd::PortFailed:
    case RunEnd::EndFrameNotSent: break;
    }
    return RunOutcome::PortFailed;
}
