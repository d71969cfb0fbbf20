#include "StationScreen.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

StationScreen::StationScreen() : m_terminal(::isatty(STDOUT_FILENO)) {}

std::string StationScreen::Fit(const std::string& text) const
{
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < 2) return text;
    // Each line stays one column short of the terminal's width: a line that wraps would take
    // two rows and break the redraw in place.
    std::size_t width = static_cast<std::size_t>(size.ws_col) - 1;
    if (text.size() <= width) return text;
    // Never half a UTF-8 sequence.
    while (width > 0 && (static_cast<unsigned char>(text[width]) & 0xC0) == 0x80)
        --width;
    return text.substr(0, width);
}

void StationScreen::EraseBlock()
{
    if (m_drawn == 0) return;
    // The cursor rests at the end of the block's last line.
    if (m_drawn > 1) std::fprintf(stdout, "\033[%zuA", m_drawn - 1);
    std::fputs("\r\033[J", stdout);
    std::fflush(stdout);
    m_drawn = 0;
}

void StationScreen::DrawBlock()
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        std::fprintf(stdout, "%s\r%s\033[K", i ? "\n" : "", Fit(m_rows[i]).c_str());
    std::fflush(stdout);
    m_drawn = m_rows.size();
}

void StationScreen::Draw(const std::vector<std::string>& rows)
{
    if (!m_terminal) return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_rows = rows;
    if (m_drawn > 1) std::fprintf(stdout, "\033[%zuA", m_drawn - 1);
    if (m_drawn > m_rows.size()) std::fputs("\r\033[J", stdout);
    DrawBlock();
}

void StationScreen::Print(std::FILE* stream, const std::string& text)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_terminal) EraseBlock();
    std::fprintf(stream, "%s\n", text.c_str());
    std::fflush(stream);
    if (m_terminal && !m_rows.empty()) DrawBlock();
}

void StationScreen::Line(const std::string& text) { Print(stdout, text); }

void StationScreen::Message(const std::string& text) { Print(stderr, text); }

void StationScreen::Close()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_terminal && m_drawn > 0) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    m_drawn = 0;
    m_rows.clear();
}

