#include "cli/ConsoleProgress.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

Console::Console() : m_terminal(::isatty(STDOUT_FILENO)) {}

void Console::Redraw(const std::string& text)
{
    std::fprintf(stdout, "\r%s\033[K", text.c_str());
    std::fflush(stdout);
    m_lineOpen = true;
}

void Console::Line(const std::string& text)
{
    EndLine();
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

void Console::EndLine()
{
    if (!m_lineOpen) return;
    std::fputc('\n', stdout);
    std::fflush(stdout);
    m_lineOpen = false;
}

ConsoleMessenger::ConsoleMessenger(Console& console) : m_console(console), m_stream(stderr) {}

MsgAnswer ConsoleMessenger::Show(const std::string& text, MsgIcon icon, MsgButtons buttons)
{
    m_console.EndLine();
    return m_stream.Show(text, icon, buttons);
}

CConsoleProgress::CConsoleProgress(Console& console, int recordSize) : m_console(console), m_recordSize(recordSize)
{
}

void CConsoleProgress::OnPhase(RunPhase phase)
{
    if (phase == RunPhase::Transfer)
        m_clock.start();
    else if (!m_console.IsTerminal())
        m_console.Line("Waiting for ready...");
}

void CConsoleProgress::OnStatus(const std::string& text)
{
    if (m_console.IsTerminal()) m_console.Redraw("Waiting for ready... " + text);
}

void CConsoleProgress::OnProgressRange(int /*lower*/, int upper) { m_records = upper; }

void CConsoleProgress::OnProgressPos(int pos) { m_position = pos; }

void CConsoleProgress::OnPercent(const std::string& text)
{
    if (text.empty() || text == m_percent) return;
    m_percent = text;
    const double seconds = static_cast<double>(std::max<qint64>(m_clock.elapsed(), 1)) / 1000.0;
    const long rate = static_cast<long>(static_cast<double>(m_position) * m_recordSize / seconds);
    char line[160];
    if (m_console.IsTerminal()) {
        const int width = 30;
        const int filled = m_records > 0 ? m_position * width / m_records : 0;
        std::snprintf(line, sizeof line, "[%s%s] %5s  %d/%d records  %ld B/s",
                      std::string(static_cast<std::size_t>(filled), '#').c_str(),
                      std::string(static_cast<std::size_t>(width - filled), '.').c_str(), text.c_str(), m_position,
                      m_records, rate);
        m_console.Redraw(line);
    } else if (text == "0 %" || text == "100 %" || Decile(text) != Decile(m_lastLine)) {
        // A log gets a line per tenth, not per record.
        m_lastLine = text;
        std::snprintf(line, sizeof line, "Programming %s (%d/%d records)", text.c_str(), m_position, m_records);
        m_console.Line(line);
    }
}

void CConsoleProgress::OnFrameOut(const std::vector<uint8_t>& frame)
{
    ++m_frames;
    m_wireBytes += frame.size();
}

void CConsoleProgress::OnEnd(RunPhase phase, bool /*ok*/)
{
    if (phase == RunPhase::Transfer) m_elapsedMs = m_clock.elapsed();
    m_console.EndLine();
}

void CConsoleProgress::PrintSummary()
{
    if (m_frames <= 0) return;
    const double seconds = static_cast<double>(std::max<qint64>(m_elapsedMs, 1)) / 1000.0;
    const long imageBytes = static_cast<long>(m_position) * m_recordSize;
    m_console.Line("Sent " + std::to_string(m_frames) + " frames (" + std::to_string(m_wireBytes) + " bytes) in " +
                   QString::number(seconds, 'f', 2).toStdString() +
                   " s: " + std::to_string(static_cast<long>(static_cast<double>(imageBytes) / seconds)) +
                   " image bytes/s, " +
                   std::to_string(static_cast<long>(static_cast<double>(m_wireBytes) / seconds)) +
                   " bytes/s on the wire");
}

int CConsoleProgress::Decile(const std::string& percent)
{
    return percent.empty() ? -1 : std::atoi(percent.c_str()) / 10;
}
