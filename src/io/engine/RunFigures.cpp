#include "engine/RunFigures.h"

#include <algorithm>
#include <cstdio>

void RunFigures::OnPhase(RunPhase phase)
{
    if (phase != RunPhase::Transfer) return;
    *this = RunFigures();
    m_transfer = true;
    m_clock.start();
}

void RunFigures::OnProgressRange(int /*lower*/, int upper) { m_total = upper; }

void RunFigures::OnFrameOut(const std::vector<uint8_t>& frame) { m_bytes += static_cast<int64_t>(frame.size()); }

void RunFigures::OnAccept(int32_t /*record*/) { ++m_accepted; }

void RunFigures::OnSkip(int32_t /*record*/) { ++m_skipped; }

// Each sending again counts; the refusal that ends the run sends nothing again.
void RunFigures::OnRetry(int32_t /*record*/, int32_t /*retries*/) { ++m_retries; }

void RunFigures::OnEnd(RunPhase phase, bool ok)
{
    if (phase != RunPhase::Transfer || !m_transfer || m_endMs >= 0) return;
    m_endMs = m_clock.isValid() ? m_clock.elapsed() : 0;
    m_ok = ok;
}

int64_t RunFigures::ElapsedMs() const
{
    if (m_endMs >= 0) return m_endMs;
    return m_clock.isValid() ? m_clock.elapsed() : 0;
}

std::string RunFigures::Duration(int64_t ms)
{
    const int64_t seconds = std::max<int64_t>(ms, 0) / 1000;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

std::string RunFigures::Text(int64_t elapsedMs) const
{
    const int32_t done = RecordsDone();
    const int64_t rate = elapsedMs > 0 ? m_bytes * 1000 / elapsedMs : 0;
    // The time left follows the pace so far; before the first record there is none to go by,
    // and after the end there is nothing left to wait for.
    std::string left = "--";
    if (m_endMs >= 0)
        left = m_ok ? Duration(0) : "--";
    else if (done > 0 && m_total >= done)
        left = Duration(elapsedMs * (m_total - done) / done);
    char text[160];
    std::snprintf(text, sizeof text, "%d of %d records   %lld bytes/s\nElapsed %s   Left %s   Retries %d", done,
                  m_total, static_cast<long long>(rate), Duration(elapsedMs).c_str(), left.c_str(), m_retries);
    return text;
}
