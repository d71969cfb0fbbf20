#pragma once
// Why a handshake or a transfer ended, kept beside the operator's message so that callers
// (exit statuses, run records, JSON events) decide from the cause, never from the text.

enum class RunEnd {
    None,             // still running, or never started
    Success,          // the ready answer; kProgrammingSucceededMessage
    Stopped,          // Stop, Escape, cancel, a signal
    NotReady,         // the loader's not-ready answer
    BadAnswer,        // an answer to the handshake that is neither
    TimeOut,          // no (complete) answer in time
    PortFailed,       // the port failed or the device went away
    RecordRefused,    // the same record refused for the third time
    FileFailed,       // before the first record: the image could not be read, the receive log made
    LogFailed,        // once records went out: an answer could not be added to the receive log
    EndFrameNotSent,  // the end frame never left the port
};

// "success", "stopped", "not-ready", ...: a stable name for scripts.
inline const char* RunEndName(RunEnd cause)
{
    switch (cause) {
    case RunEnd::None: return "none";
    case RunEnd::Success: return "success";
    case RunEnd::Stopped: return "stopped";
    case RunEnd::NotReady: return "not-ready";
    case RunEnd::BadAnswer: return "bad-answer";
    case RunEnd::TimeOut: return "time-out";
    case RunEnd::PortFailed: return "port-failed";
    case RunEnd::RecordRefused: return "record-refused";
    case RunEnd::FileFailed: return "file-failed";
    case RunEnd::LogFailed: return "log-failed";
    case RunEnd::EndFrameNotSent: return "end-frame-not-sent";
    }
    return "none";
}
