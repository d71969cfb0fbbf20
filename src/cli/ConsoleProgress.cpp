/*
 * Turns one device's run events into console output. On a terminal it redraws its own row of the
 * shared Console with the waiting status or a progress bar. In a log it prints a line at the
 * handshake and at each new tenth of the transfer. Figures are read from the shared RunFigures, so
 * they already count the event being shown. OnEnd closes the status block, and PrintSummary prints
 * the totals afterwards.
 */
#include "ConsoleProgress.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "base/CountOf.h"
#include "base/OperatorTexts.h"

ConsoleProgress::ConsoleProgress(Console& console, const RunFigures& figures, int row, std::string prefix)
    : m_console(console), m_figures(figures), m_row(row), m_prefix(std::move(prefix))
{
}

void ConsoleProgress::OnPhase(RunPhase phase)
{
    if (phase == RunPhase::Handshake && !m_console.IsTerminal()) m_console.Line(m_prefix + kWaitingForReadyTitle);
}

void ConsoleProgress::OnStatus(const std::string& text)
{
    if (m_console.IsTerminal()) m_console.Redraw(m_row, m_prefix + kWaitingForReadyTitle + " " + text);
}

void ConsoleProgress::OnPercent(std::optional<int> percent)
{
    // An absent or unchanged percent prints nothing, so output follows only changes in the figure.
    if (!percent || percent == m_percent) return;
    m_percent = percent;
    const std::string text = std::to_string(*percent) + " %";
    const int64_t elapsed = m_figures.DurationMs();
    const int64_t remaining = m_figures.RemainingMs();
    // A negative estimate means there is none yet and shows as -:--.
    const std::string left = remaining < 0 ? "-:--" : RunFigures::Duration(remaining);
    const int position = m_figures.Position(), records = m_figures.RecordsTotal(), retries = m_figures.Retries();
    // snprintf cuts a line longer than 256 bytes instead of overrunning the buffer.
    char line[256];
    if (m_console.IsTerminal()) {
        const long rate = static_cast<long>(m_figures.RateAt(elapsed));
        const int width = 30;
        // With 140 records at position 70, 70*30/140 = 15 of the 30 cells are filled; the position
        // is clamped to the total so the bar never overruns.
        const int filled = records > 0 ? std::min(position, records) * width / records : 0;
        std::snprintf(line, sizeof line, "%s[%s%s] %5s  %d/%d records  %s  %s elapsed  %s left  %ld B/s",
                      m_prefix.c_str(), std::string(static_cast<std::size_t>(filled), '#').c_str(),
                      std::string(static_cast<std::size_t>(width - filled), '.').c_str(), text.c_str(), position,
                      records, CountOf(retries, "retry", "retries").c_str(), RunFigures::Duration(elapsed).c_str(),
                      left.c_str(), rate);
        m_console.Redraw(m_row, line);
    } else if (*percent == 0 || *percent == 100 || !m_lastLine || *percent / 10 != *m_lastLine / 10) {
        // A log gets a line per tenth, not per record.
        m_lastLine = percent;
        // Reached at 0 and 100, on the first line, or when the tens digit changes: 37 after 29
        // prints, 38 after 37 does not.
        std::snprintf(line, sizeof line, "%sProgramming %s (%d/%d records, %s, %s elapsed, %s left)",
                      m_prefix.c_str(), text.c_str(), position, records,
                      CountOf(retries, "retry", "retries").c_str(), RunFigures::Duration(elapsed).c_str(),
                      left.c_str());
        m_console.Line(line);
    }
}

void ConsoleProgress::OnEnd(RunPhase /*phase*/, bool /*ok*/) { m_console.EndLine(); }

void ConsoleProgress::PrintSummary()
{
    const RunFigures& f = m_figures;
    // A run that never started leaves no summary.
    if (!f.Started()) return;
    std::string skipped = std::to_string(f.Skipped());
    if (!f.SkippedBy().empty()) {
        std::string reasons;
        for (const auto& [reason, count] : f.SkippedBy())
            reasons += (reasons.empty() ? "" : ", ") + reason + " " + std::to_string(count);
        skipped += " (" + reasons + ")";
    }
    // The duration is in seconds with two decimals: 12340 ms shows as 12.34 s.
    m_console.Line(m_prefix + "Accepted " + CountOf(f.Accepted(), "record", "records") + ", skipped " + skipped +
                   "; " + CountOf(f.Frames(), "frame", "frames") + (f.EndFrameSent() ? " and the end frame" : "") +
                   ", " + CountOf(f.Refusals(), "refusal", "refusals") + ", " +
                   CountOf(f.Retries(), "retry", "retries") + "; " + std::to_string(f.BytesOut()) +
                   " bytes out, " + std::to_string(f.BytesIn()) + " bytes in, in " +
                   QString::number(static_cast<double>(f.DurationMs()) / 1000.0, 'f', 2).toStdString() +
                   " s: " + std::to_string(f.Rate()) + " bytes/s");
}
