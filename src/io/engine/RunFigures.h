#pragma once
// The figures a programming run is judged by, defined here once. Every face of a run (the
// progress dialog, the console line and summary, the JSON result, the gang table, the run
// record and `history`) reads them from the run session's one instance, so they cannot
// disagree:
//
//   accepted   records the device took ("A\r", or the echo of a 128-byte record)
//   skipped    records kept off the wire by the skip rules, counted per reason
//   frames     record frames written, resends included (the end frame is not one of them)
//   refusals   refused answers, the one that ends a run included
//   retries    record frames sent again after a refusal
//   bytes out  the flash command, every record frame and the end frame
//   bytes in   every answer read whole: the ready answer and each record's answer
//   duration   from the flash command to the end of the run, less the time a message box
//              stays open
//   rate       bytes out per second of duration
//
// `plan` counts its bytes by the same rules (TransferPlan::BytesOut/BytesIn).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/RunObserver.h"
#include "protocol/Protocol.h"

class RunFigures : public RunObserver {
public:
    // Milliseconds on a monotonic clock; tests give their own.
    using Clock = std::function<int64_t()>;
    explicit RunFigures(Clock clock = {});

    // A run begins: everything from nothing. `skipReasons` names, per record of the image,
    // why it would stay off the wire.
    void Reset(std::vector<SkipReason> skipReasons = {});
    // The flash command of `bytes` goes out now: the clock starts.
    void CommandSent(int64_t bytes);
    // A message box opens and closes: its time is not the run's.
    void PauseClock();
    void ResumeClock();
    // The third refusal of a record ended the run.
    void FinalRefusal() { ++m_refusals; }
    // The run is over: the clock stands still from now on.
    void Finish();

    void OnProgressRange(int lower, int upper) override;
    void OnProgressPos(int pos) override;
    void OnFrameOut(const std::vector<uint8_t>& frame, FrameKind kind) override;
    void OnAnswerIn(const std::vector<uint8_t>& answer) override;
    void OnAccept(int32_t record) override;
    void OnSkip(int32_t record) override;
    void OnRetry(int32_t record, int32_t retries) override;
    void OnPhase(RunPhase phase) override;

    int32_t Accepted() const { return m_accepted; }
    int32_t Skipped() const { return m_skipped; }
    // Skipped records by SkipReasonName ("protect-zone", "int-range", ...).
    const std::map<std::string, int32_t>& SkippedBy() const { return m_skippedBy; }
    int32_t Frames() const { return m_frames; }
    bool EndFrameSent() const { return m_endFrameSent; }
    int32_t Refusals() const { return m_refusals; }
    int32_t Retries() const { return m_retries; }
    int64_t BytesOut() const { return m_bytesOut; }
    int64_t BytesIn() const { return m_bytesIn; }
    int64_t DurationMs() const;
    int64_t Rate() const { return RateAt(DurationMs()); }
    int64_t RateAt(int64_t durationMs) const { return durationMs > 0 ? m_bytesOut * 1000 / durationMs : 0; }

    // For progress: whole records of the image, records handled so far (skipped included).
    int32_t RecordsTotal() const { return m_total; }
    int32_t Position() const { return m_position; }
    int32_t RecordsDone() const { return m_accepted + m_skipped; }
    // The clock has started (the flash command went out).
    bool Started() const { return m_startMs >= 0; }
    bool Finished() const { return m_endMs >= 0; }
    // What the rest of the transfer should take at the pace so far; -1 before it can tell.
    int64_t RemainingMs() const;

    // The figures as the progress dialog shows them, `durationMs` into the run.
    std::string Text(int64_t durationMs) const;
    std::string Text() const { return Text(DurationMs()); }

    // "m:ss", or "h:mm:ss" from an hour on.
    static std::string Duration(int64_t ms);

private:
    int64_t Now() const;

    Clock m_clock;
    std::vector<SkipReason> m_skipReasons;
    int64_t m_startMs = -1;
    int64_t m_endMs = -1;
    int64_t m_pausedMs = 0;
    int64_t m_pauseStart = -1;
    int m_pauseDepth = 0;
    int32_t m_total = 0;
    int32_t m_position = 0;
    int32_t m_accepted = 0;
    int32_t m_skipped = 0;
    std::map<std::string, int32_t> m_skippedBy;
    int32_t m_frames = 0;
    bool m_endFrameSent = false;
    int32_t m_refusals = 0;
    int32_t m_retries = 0;
    int64_t m_bytesOut = 0;
    int64_t m_bytesIn = 0;
};
