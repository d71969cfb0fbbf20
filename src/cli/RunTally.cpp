/*
 * Counts one device's run from its own observer events. The transfer phase starts the clock,
 * progress events keep the record count and position, and each outgoing frame is sorted into the
 * end frame or a record frame by comparing its bytes. The transfer's end freezes the elapsed time
 * that ElapsedMs and RemainingMs read.
 */
#include "RunTally.h"

#include <cstdio>

#include "engine/RunFigures.h"

RunTally::RunTally(std::vector<uint8_t> endFrame) : m_endFrame(std::move(endFrame)) {}

void RunTally::OnPhase(RunPhase phase)
{
    if (phase != RunPhase::Transfer) return;
    // Restarting the clock and clearing the frozen time lets a later transfer be timed afresh.
    m_clock.start();
    m_endedMs = -1;
}

// The transfer first sets a placeholder range before it knows the image; the real one follows.
void RunTally::OnProgressRange(int /*lower*/, int upper) { m_records = upper; }

void RunTally::OnProgressPos(int pos) { m_position = pos; }

void RunTally::OnFrameOut(const std::vector<uint8_t>& frame)
{
    if (frame == m_endFrame)
        ++m_endFrames;
    else
        ++m_recordFrames;
    m_wireBytes += static_cast<long>(frame.size());
}

void RunTally::OnRetry(int32_t /*record*/, int32_t /*retries*/) { ++m_retries; }

void RunTally::OnSkip(int32_t /*record*/) { ++m_skipped; }

void RunTally::OnEnd(RunPhase phase, bool /*ok*/)
{
    // An end with no started transfer freezes nothing, so ElapsedMs stays 0.
    if (phase == RunPhase::Transfer && m_clock.isValid()) m_endedMs = m_clock.elapsed();
}

int64_t RunTally::ElapsedMs() const
{
    if (m_endedMs >= 0) return m_endedMs;
    return m_clock.isValid() ? m_clock.elapsed() : 0;
}

int64_t RunTally::RemainingMs() const
{
    if (m_position <= 0 || m_records <= 0) return -1;
    // A position past the record count leaves 0 to go, never a negative time.
    const int left = m_records > m_position ? m_records - m_position : 0;
    // Example: 30000 ms elapsed at position 100 of 400 leaves 300 records, so 30000 * 300 / 100 =
    // 90000 ms.
    return ElapsedMs() * left / m_position;
}

std::string ClockText(int64_t ms) { return RunFigures::Duration(ms); }
