#pragma once
// The production station's face on a terminal or in a log. On a terminal the slots' lines and
// the key line stay at the bottom, redrawn in place and cut to the terminal's width, and every
// message scrolls above them; in a log (standard output not a terminal) each line is printed as
// it is given. The keyboard is read raw (each key at once, no echo) only when standard input is
// a terminal, and put back as it was when the station ends.

#include <mutex>
#include <string>
#include <termios.h>
#include <vector>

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

// A run's or the station's messages, each on a line of its own through the screen; `prefix`
// names the slot.
class StationMessenger : public Messenger {
public:
    explicit StationMessenger(StationScreen& screen, std::string prefix = {});
    MsgAnswer Show(const std::string& text, MsgIcon icon, MsgButtons buttons) override;
    MsgAnswer ShowWithDetail(const std::string& text, const std::string& detail, MsgIcon icon,
                             MsgButtons buttons) override;

private:
    StationScreen& m_screen;
    std::string m_prefix;
};

// Standard input key by key without echo while it lives, when it is a terminal (Ctrl+C still
// raises SIGINT; Ctrl+Z and Ctrl+\ do nothing). The terminal's settings are put back however
// the program ends: by the destructor, at exit(), and before a signal that ends the process.
// One at a time.
class RawKeyboard {
public:
    RawKeyboard();
    ~RawKeyboard();
    RawKeyboard(const RawKeyboard&) = delete;
    RawKeyboard& operator=(const RawKeyboard&) = delete;

private:
    bool m_raw = false;
    termios m_saved{};
};
