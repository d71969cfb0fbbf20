#pragma once
// Where "zorvan-cli send" writes: a status block redrawn in place on a terminal, plain lines
// in a log.

#include <mutex>
#include <string>
#include <vector>

// Standard output and error of the whole command, shared by every device's thread. On a
// terminal the status block (one line per device) is redrawn in place; anything else printed
// ends it first, and the next redraw starts a fresh block below.
class Console {
public:
    explicit Console(int rows = 1);
    bool IsTerminal() const { return m_terminal; }
    void Redraw(int row, const std::string& text);
    void Line(const std::string& text);     // a line of its own on standard output
    void Message(const std::string& text);  // a line on standard error
    void EndLine();

private:
    void EndBlock();

    std::mutex m_mutex;
    bool m_terminal;
    std::vector<std::string> m_rows;
    bool m_blockOpen = false;
};
