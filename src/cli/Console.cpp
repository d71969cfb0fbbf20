/*
 * Keeps the last text of each status row and redraws the whole block on standard output at each
 * Redraw, under one mutex shared by every thread. Line, Message and EndLine first close an open
 * block with a newline so their output lands below it, and the next Redraw starts a fresh block
 * there.
 */
#include "Console.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

// A zero or negative row count still gives one row, so row 0 is always valid.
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
