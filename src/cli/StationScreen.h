#pragma once
// The production station's face on a terminal or in a log. On a terminal the slots' lines and
// the key line stay at the bottom, redrawn in place and cut to the terminal's width, and every
// message scrolls above them; in a log (standard output not a terminal) each line is printed as
// it is given. The keys come through RawKeyboard.

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "LineMessenger.h"
#include "base/Messenger.h"

class StationScreen {
public:
    StationScreen();
    bool IsTerminal() const { return m_terminal; }
    // Terminal: the block of lines is drawn anew where it stands. Log: nothing.
    void Draw(const std::vector<std::string>& rows);
    // A line on standard output: in a log as it is; on a terminal above the block.
    void Line(const std::string& text);
    // A line on standard error, above the block on a terminal.
    void Message(const std::string& text);
    // The block stays as it is and the cursor goes below it.
    void Close();

private:
    void Print(std::FILE* stream, const std::string& text);
    void EraseBlock();
    void DrawBlock();
    std::string Fit(const std::string& text) const;

    std::mutex m_mutex;
    bool m_terminal;
    std::vector<std::string> m_rows;
    std::size_t m_drawn = 0;  // lines of the block on the screen
};

// The station's messages, on standard error below its screen; `prefix` names the slot.
using StationMessenger = LineMessenger<StationScreen>;
