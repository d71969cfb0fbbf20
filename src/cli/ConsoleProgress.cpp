#include "ConsoleProgress.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

ConsoleProgress::ConsoleProgress(Console& console, const RunFigures& figures, int row, std::string prefix)
    : m_console(console), m_figures(figures), m_row(row), m_prefix(std::move(prefix))
{
}

void ConsoleProgress::OnPhase(RunPhase phase)
{
    if (phase == RunPhase::Handshake && !m_console.IsTerminal()) m_console.Line(m_prefix + "Waiting for ready...");
}

void ConsoleProgress::OnStatus(const std::string& text)
{
    if (m_console.IsTerminal()) m_console.Redraw(m_row, m_prefix + "Waiting for ready... " + text);
}

void ConsoleProgress::OnPercent(const std::string& text)
{
    if (text.empty() || text == m_percent) return;
    m_percent = text;
    const int64_t elapsed = m_figures.DurationMs();
    const int64_t remaining = m_figures.RemainingMs();
    const std::string left = remaining < 0 ? "-:--" : RunFigures::Duration(remaining);
    const int position = m_figures.Position(), records = m_figures.RecordsTotal(), retries = m_figures.Retries();
    char line[256];
    if (m_console.IsTerminal()) {
        const long rate = static_cast<long>(m_figures.RateAt(elapsed));
        const int width = 30;
        const int filled = records > 0 ? std::min(position, records) * width / records : 0;
        std::snprintf(line, sizeof line, "%s[%s%s] %5s  %d/%d records  %d retries  %s elapsed  %s left  %ld B/s",
                      m_prefix.c_str(), std::string(static_cast<std::size_t>(filled), '#').c_str(),
                      std::string(static_cast<std::size_t>(width - filled), '.').c_str(), text.c_str(), position,
                      records, retries, RunFigures::Duration(elapsed).c_str(), left.c_str(), rate);
        m_console.Redraw(m_row, line);
    } else if (text == "0 %" || text == "100 %" || Decile(text) != Decile(m_lastLine)) {
        // A log gets a line per tenth, not per record.
        m_lastLine = text;
        std::snprintf(line, sizeof line, "%sProgramming %s (%d/%d records, %d retries, %s elapsed, %s left)",
                      m_prefix.c_str(), text.c_str(), position, records, retries, RunFigures::Duration(elapsed).c_str(),
                      left.c_str());
        m_console.Line(line);
    }
}

void ConsoleProgress::OnEnd(RunPhase /*phase*/, bool /*ok*/) { m_console.EndLine(); }

void ConsoleProgress::PrintSummary()
{
    const RunFigures& f = m_figures;
    if (!f.Started()) return;
    std::string skipped = std::to_string(f.Skipped());
    if (!f.SkippedBy().empty()) {
        std::string reasons;
        for (const auto& [reason, count] : f.SkippedBy())
            reasons += (reasons.empty() ? "" : ", ") + reason + " " + std::to_string(count);
        skipped += " (" + reasons + ")";
    }
    // "1 record", "2 records": the count and its noun agree.
    auto count = [](int64_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
    m_console.Line(m_prefix + "Accepted " + count(f.Accepted(), "record", "records") + ", skipped " + skipped + "; " +
                   count(f.Frames(), "frame", "frames") + (f.EndFrameSent() ? " and the end frame" : "") + ", " +
                   count(f.Refusals(), "refusal", "refusals") + ", " + count(f.Retries(), "retry", "retries") + "; " +
                   std::to_string(f.BytesOut()) + " bytes out, " + std::to_string(f.BytesIn()) + " bytes in, in " +
                   QString::number(static_cast<double>(f.DurationMs()) / 1000.0, 'f', 2).toStdString() + " s: " +
                   std::to_string(f.Rate()) + " bytes/s");
}

int ConsoleProgress::Decile(const std::string& percent)
{
    return percent.empty() ? -1 : std::atoi(percent.c_str()) / 10;
}
