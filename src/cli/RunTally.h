#pragma once
// What one device's run put on the wire and what came of it, counted from the run's own
// events: the progress line, the summary, the JSON events and the gang table all read these
// counts, so they cannot disagree with each other or with what the device received.

#include <QElapsedTimer>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/RunObserver.h"

class RunTally : public RunObserver {
public:
    // `endFrame`: the run's end frame, told apart from record frames by its bytes.
    explicit RunTally(std::vector<uint8_t> endFrame);

    void OnPhase(RunPhase phase) override;
    void OnProgressRange(int lower, int upper) override;
    void OnProgressPos(int pos) override;
    void OnFrameOut(const std::vector<uint8_t>& frame) override;
    void OnRetry(int32_t record, int32_t retries) override;
    void OnSkip(int32_t record) override;
    void OnEnd(RunPhase phase, bool ok) override;

    int Records() const { return m_records; }    // whole records of the image
    int Position() const { return m_position; }  // records handled so far, skipped ones included
    int Sent() const { return m_recordFrames - m_retries; }  // distinct records that went out
    int Skipped() const { return m_skipped; }
    int Retries() const { return m_retries; }  // frames sent again after a refusal
    long Frames() const { return m_recordFrames + m_endFrames; }
    long WireBytes() const { return m_wireBytes; }
    bool EndFrameSent() const { return m_endFrames > 0; }
    // Time since the transfer began; frozen at its end.
    int64_t ElapsedMs() const;
    // What the rest of the transfer should take at the pace so far; -1 before it can tell.
    int64_t RemainingMs() const;

private:
    std::vector<uint8_t> m_endFrame;
    QElapsedTimer m_clock;
    int64_t m_endedMs = -1;
    int m_records = 0;
    int m_position = 0;
    int m_recordFrames = 0;
    int m_endFrames = 0;
    int m_retries = 0;
    int m_skipped = 0;
    long m_wireBytes = 0;
};

// "0:07", "1:02:03": the progress dialog's form.
std::string ClockText(int64_t ms);
