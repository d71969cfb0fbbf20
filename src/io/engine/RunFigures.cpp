#include "engine/RunFigures.h"

#include <algorithm>
#include <cstdio>

void CRunFigures::OnPhase(RunPhase phase)
{
    if (phase != RunPhase::Transfer) return;
    *this = CRunFigures();
    m_bTransfer = true;
    m_clock.start();
}

void CRunFigures::OnProgressRange(int /*lower*/, int upper) { m_nTotal = upper; }

void CRunFigures::OnFrameOut(const std::vector<uint8_t>& frame) { m_nBytes += static_cast<int64_t>(frame.size()); }

void CRunFigures::OnAccept(int32_t /*record*/) { ++m_nAccepted; }

void CRunFigures::OnSkip(int32_t /*record*/) { ++m_nSkipped; }

// Each sending again counts; the refusal that ends the run sends nothing again.
void CRunFigures::OnRetry(int32_t /*record*/, int32_t /*retries*/) { ++m_nRetries; }

void CRunFigures::OnEnd(RunPhase phase, bool ok)
{
    if (phase != RunPhase::Transfer || !m_bTransfer || m_nEndMs >= 0) return;
    m_nEndMs = m_clock.isValid() ? m_clock.elapsed() : 0;
    m_bOk = ok;
}

int64_t CRunFigures::ElapsedMs() const
{
    if (m_nEndMs >= 0) return m_nEndMs;
    return m_clock.isValid() ? m_clock.elapsed() : 0;
}

std::string CRunFigures::Duration(int64_t ms)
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

std::string CRunFigures::Text(int64_t elapsedMs) const
{
    const int32_t done = RecordsDone();
    const int64_t rate = elapsedMs > 0 ? m_nBytes * 1000 / elapsedMs : 0;
    // The time left follows the pace so far; before the first record there is none to go by,
    // and after the end there is nothing left to wait for.
    std::string left = "--";
    if (m_nEndMs >= 0)
        left = m_bOk ? Duration(0) : "--";
    else if (done > 0 && m_nTotal >= done)
        left = Duration(elapsedMs * (m_nTotal - done) / done);
    char text[160];
    std::snprintf(text, sizeof text, "%d of %d records   %lld bytes/s\nElapsed %s   Left %s   Retries %d", done,
                  m_nTotal, static_cast<long long>(rate), Duration(elapsedMs).c_str(), left.c_str(), m_nRetries);
    return text;
}
