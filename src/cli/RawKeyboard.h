#pragma once
// The production station's keyboard: read raw (each key at once, no echo) only when standard
// input is a terminal, and put back as it was when the station ends.

#include <termios.h>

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
