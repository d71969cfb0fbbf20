#pragma once
// One session of the simulated loader, from the flash command (or, for 128-byte records, the
// host's baud change) through the ready answer and the record frames to the end frame. Reads
// like the loader's own firmware: one blocking step after the other on the line.

#include <cstdint>
#include <map>

#include "PtyLine.h"
#include "SessionReport.h"
#include "SimOptions.h"

enum class SessionEnd {
    EndFrame,  // the host sent the end frame
    HostGone,  // the host closed the port before the end frame
    Stopped,   // SIGTERM or SIGINT
    HangUp,    // --hangup-after reached: the caller closes the line
};

class LoaderSession {
public:
    LoaderSession(PtyLine& line, const SimOptions& options) : m_line(line), m_options(options) {}

    // Expects a line fresh from PtyLine::ResetForSession.

    SessionEnd Run();
    const SessionReport& Report() const { return m_report; }

private:
    int AwaitFlashCommand();
    int AwaitBaudChange();
    int AnswerCommand();
    int DrainUntilHostGone();
    SessionEnd ReceiveFrames();
    // 1 when the caller must hang up, else 0 or a negative PtyLine result.
    int HandleRecordFrame(const sim::Bytes& frame, int baud);
    int AnswerRecord(const sim::RecordFrame& record, SessionReport::Frame& entry);
    void Error(const std::string& text);
    bool Send(const sim::Bytes& bytes);

    static SessionEnd EndFor(int result);

    PtyLine& m_line;
    const SimOptions& m_options;
    SessionReport m_report;
    int m_frameSeq = 0;
    std::map<std::uint32_t, int> m_recordNumber;  // address -> distinct record number
    std::map<int, int> m_refusals;                // distinct record number -> refusals so far
    bool m_programBaudFlagged = false;
};
