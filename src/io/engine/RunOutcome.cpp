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
    case RunOutcome::ProfileRefused: return "profile-refused";
    case RunOutcome::FolderBusy: return "folder-busy";
    }
    return "port-failed";
}

int OutcomeExitClass(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Succeeded: return 0;
    case RunOutcome::Stopped:
    case RunOutcome::Cancelled: return 8;
    case RunOutcome::NotReady:
    case RunOutcome::Silent: return 6;
    case RunOutcome::Refused: return 7;
    case RunOutcome::PortFailed: return 5;
    case RunOutcome::ImageRefused: return 3;
    case RunOutcome::ProfileRefused: return 4;
    case RunOutcome::FolderBusy: return 1;
    }
    return 1;
}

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
    case RunEnd::None:
    case RunEnd::PortFailed:
    case RunEnd::EndFrameNotSent: break;
    }
    return RunOutcome::PortFailed;
}
