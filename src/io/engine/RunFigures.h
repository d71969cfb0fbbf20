#pragma once
// The figures a transfer is judged by while it runs: records done of all, the speed on the
// line, the time so far and the time still to go, and how many refusals it met. An observer of
// the run engine, so every view of a run counts the same way.

#include <QElapsedTimer>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/RunObserver.h"

class RunFigures : public RunObserver {
public:
    void OnPhase(RunPhase phase) override;
    void OnProgressRange(int lower, int upper) override;
    void OnFrameOut(const std::vector<uint8_t>& frame) override;
    void OnAccept(int32_t record) override;
    void OnSkip(int32_t record) override;
    void OnRetry(int32_t record, int32_t retries) override;
    void OnEnd(RunPhase phase, bool ok) override;

    // Accepted by the device or left out as protected.
    int32_t RecordsDone() const { return m_accepted + m_skipped; }
    int32_t RecordsTotal() const { return m_total; }
    int32_t Accepted() const { return m_accepted; }
    int32_t Retries() const { return m_retries; }
    int64_t BytesSent() const { return m_bytes; }
    // True from the start of a transfer on, also after its end.
    bool HasTransfer() const { return m_transfer; }
    // Time into the transfer; it stands still once the transfer has ended.
    int64_t ElapsedMs() const;

    // The figures as two lines of text, `elapsedMs` into the transfer.
    std::string Text(int64_t elapsedMs) const;
    std::string Text() const { return Text(ElapsedMs()); }

    // "m:ss", or "h:mm:ss" from an hour on.
    static std::string Duration(int64_t ms);

private:
    QElapsedTimer m_clock;
    int64_t m_endMs = -1;
    int32_t m_total = 0;
    int32_t m_accepted = 0;
    int32_t m_skipped = 0;
    int32_t m_retries = 0;
    int64_t m_bytes = 0;
    bool m_transfer = false;
    bool m_ok = false;
};
