#pragma once
// A small 16-byte-record, 16-bit profile and the S1 lines of firmware written for it: what the
// bench and the device-run tests load.

#include <cstdio>
#include <string>

namespace firmware16 {

inline constexpr const char* kProfile =
    "[DEVICE]\nINTERFACE=COM1\nFLASHCMD=ABC#9\nRAWDATASIZE=16\nROMHEAD=56320\nROMTAIL=64256\n"
    "IAPMARK=64128\nIAPSTART=64512\nIAPEND=65008\nINTSTART=65504\nINTEND=65520\nPAGESIZE=128\n";

// One S1 line of 16 bytes of `fill` at `address`, with its checksum.
inline std::string S1(int address, int fill)
{
    char line[64];
    const int sum = 0x13 + (address >> 8) + (address & 0xFF) + 16 * fill;
    int n = std::snprintf(line, sizeof line, "S113%04X", address);
    for (int i = 0; i < 16; ++i)
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02X", fill);
    std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02X\n", (~sum) & 0xFF);
    return line;
}

}  // namespace firmware16
