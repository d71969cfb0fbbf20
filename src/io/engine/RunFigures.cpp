#include "engine/RunFigures.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

#include "protocol/TransferPlan.h"

RunFigures::RunFigures(Clock clock) : m_clock(std::move(clock)) {}

int64_t RunFigures::Now() const
{
    if (m_clock) return m_clock();
    static const QElapsedTimer since = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return since.elapsed();
}

void RunFigures::Reset(std::vector<SkipReason> skipReasons)
{
    Clock clock = std::move(m_clock);
    *this = RunFigures(std::move(clock));
    m_skipReasons = std::move(skipReasons);
}

void RunFigures::CommandSent(int64_t bytes)
{
    if (m_startMs < 0) m_startMs = Now();
    m_bytesOut += bytes;
}

void RunFigures::PauseClock()
{
    if (m_pauseDepth++ == 0) m_pauseStart = Now();
}

void RunFigures::ResumeClock()
{
    if (m_pauseDepth == 0) return;
    if (--m_pauseDepth == 0) {
        m_pausedMs += Now() - m_pauseStart;
        m_pauseStart = -1;
    }
}

void RunFigures::Finish()
{
    if (m_endMs >= 0) return;
    const int64_t now = Now();
    // A box still open at the end (the final message) does not count either.
    if (m_pauseDepth > 0) m_pausedMs += now - m_pauseStart;
    m_pauseStart = m_pauseDepth > 0 ? now : -1;
    m_endMs = now;
}

int64_t RunFigures::DurationMs() const
{
    if (m_startMs < 0) return 0;
    int64_t end = m_endMs >= 0 ? m_endMs : Now();
    int64_t paused = m_pausedMs;
    if (m_endMs < 0 && m_pauseDepth > 0) paused += end - m_pauseStart;
    return std::max<int64_t>(end - m_startMs - paused, 0);
}

void RunFigures::OnPhase(RunPhase /*phase*/) {}

// The transfer first sets a placeholder range before it knows the image; the real one follows.
void RunFigures::OnProgressRange(int /*lower*/, int upper) { m_total = upper; }

void RunFigures::OnProgressPos(int pos) { m_position = pos; }

void RunFigures::OnFrameOut(const std::vector<uint8_t>& frame, FrameKind kind)
{
    m_bytesOut += static_cast<int64_t>(frame.size());
    if (kind == FrameKind::End)
        m_endFrameSent = true;
    else
        ++m_frames;
}

void RunFigures::OnAnswerIn(const std::vector<uint8_t>& answer) { m_bytesIn += static_cast<int64_t>(answer.size()); }

void RunFigures::OnAccept(int32_t /*record*/) { ++m_accepted; }

void RunFigures::OnSkip(int32_t record)
{
    ++m_skipped;
    SkipReason reason = SkipReason::None;
    if (record >= 0 && static_cast<std::size_t>(record) < m_skipReasons.size())
        reason = m_skipReasons[static_cast<std::size_t>(record)];
    const char* name = SkipReasonName(reason);
    ++m_skippedBy[*name ? name : "other"];
}

// Each sending again counts; the refusal that ends the run sends nothing again.
void RunFigures::OnRetry(int32_t /*record*/, int32_t /*retries*/)
{
    ++m_retries;
    ++m_refusals;
}

int64_t RunFigures::RemainingMs() const
{
    if (m_position <= 0 || m_total <= 0) return -1;
    const int32_t left = m_total > m_position ? m_total - m_position : 0;
    return DurationMs() * left / m_position;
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

std::string RunFigures::Text(int64_t durationMs) const
{
    // Counted as the plan counts: the records Send writes, the others said apart, so the
    // dialog, the verdict and History give the same number.
    std::vector<SkipReason> keptOff;
    for (std::size_t i = 0; i < m_skipReasons.size() && i < static_cast<std::size_t>(std::max(m_total, 0)); ++i)
        if (m_skipReasons[i] != SkipReason::None) keptOff.push_back(m_skipReasons[i]);
    const int32_t sent = m_total - static_cast<int32_t>(keptOff.size());
    const int32_t done = m_accepted;
    // The time left follows the pace so far; before the first record there is none to go by,
    // and after the end there is nothing left to wait for.
    std::string left = "--";
    if (m_endMs >= 0)
        left = done >= sent && sent > 0 ? Duration(0) : "--";
    else if (done > 0 && sent >= done)
        left = Duration(durationMs * (sent - done) / done);
    char text[160];
    std::snprintf(text, sizeof text, "%d of %d records   %lld bytes/s\nElapsed %s   Left %s   Retries %d", done,
                  sent, static_cast<long long>(RateAt(durationMs)), Duration(durationMs).c_str(), left.c_str(),
                  m_retries);
    std::string out = text;
    if (!keptOff.empty()) out += "\n" + KeptOffText(keptOff);
    return out;
}
