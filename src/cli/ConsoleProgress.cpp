#include "ConsoleProgress.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "base/CountOf.h"
#include "base/OperatorTexts.h"

Console::Console(int rows) : m_terminal(::isatty(STDOUT_FILENO)), m_rows(static_cast<std::size_t>(std::max(rows, 1)))
{
}

void Console::Redraw(int row, const std::string& text)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size()) return;
    m_rows[static_cast<std::size_t>(row)] = text;
    // The cursor rests at the end of the block's last line; go back to its first.
    if (m_blockOpen && m_rows.size() > 1) std::fprintf(stdout, "\033[%zuA", m_rows.size() - 1);
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        std::fprintf(stdout, "%s\r%s\033[K", i ? "\n" : "", m_rows[i].c_str());
    std::fflush(stdout);
    m_blockOpen = true;
}

void Console::Line(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    EndBlock();
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

void Console::Message(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    EndBlock();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

void Console::EndLine()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    EndBlock();
}

void Console::EndBlock()
{
    if (!m_blockOpen) return;
    std::fputc('\n', stdout);
    std::fflush(stdout);
    m_blockOpen = false;
}

ConsoleMessenger::ConsoleMessenger(Console& console, std::string prefix)
    : m_console(console), m_prefix(std::move(prefix))
{
}

MsgAnswer ConsoleMessenger::Present(const OperatorMessage& message)
{
    m_console.Message(m_prefix + message.text);
    if (!message.detail.empty()) m_console.Message(m_prefix + message.detail);
    return DecliningAnswer(message.buttons);
}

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
    if (!percent || percent == m_percent) return;
    m_percent = percent;
    const std::string text = std::to_string(*percent) + " %";
    const int64_t elapsed = m_figures.DurationMs();
    const int64_t remaining = m_figures.RemainingMs();
    const std::string left = remaining < 0 ? "-:--" : RunFigures::Duration(remaining);
    const int position = m_figures.Position(), records = m_figures.RecordsTotal(), retries = m_figures.Retries();
    char line[256];
    if (m_console.IsTerminal()) {
        const long rate = static_cast<long>(m_figures.RateAt(elapsed));
        const int width = 30;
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
    if (!f.Started()) return;
    std::string skipped = std::to_string(f.Skipped());
    if (!f.SkippedBy().empty()) {
        std::string reasons;
        for (const auto& [reason, count] : f.SkippedBy())
            reasons += (reasons.empty() ? "" : ", ") + reason + " " + std::to_string(count);
        skipped += " (" + reasons + ")";
    }
    m_console.Line(m_prefix + "Accepted " + CountOf(f.Accepted(), "record", "records") + ", skipped " + skipped +
                   "; " + CountOf(f.Frames(), "frame", "frames") + (f.EndFrameSent() ? " and the end frame" : "") +
                   ", " + CountOf(f.Refusals(), "refusal", "refusals") + ", " +
                   CountOf(f.Retries(), "retry", "retries") + "; " + std::to_string(f.BytesOut()) +
                   " bytes out, " + std::to_string(f.BytesIn()) + " bytes in, in " +
                   QString::number(static_cast<double>(f.DurationMs()) / 1000.0, 'f', 2).toStdString() +
                   " s: " + std::to_string(f.Rate()) + " bytes/s");
}
