#pragma once
// How the serial line to the loader is set. The loader speaks one framing only, 8 data bits,
// no parity and 1 stop bit, without flow control; what changes between the flash command and
// the records is the baud rate.

#include <cstdint>

enum class Framing {
    EightNoneOne,  // 8 data bits, no parity, 1 stop bit
};

struct LineSettings {
    int32_t baud = 9600;
    Framing framing = Framing::EightNoneOne;

    bool operator==(const LineSettings&) const = default;
};
