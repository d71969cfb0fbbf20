#pragma once
// Text from outside (a profile's values, a USB adapter's description, a file name) printed on
// a terminal: control characters become "\xNN", so that no escape sequence in such text can
// act on the operator's terminal or break a line into two.

#include <string>
#include <string_view>

inline std::string PrintableText(std::string_view text)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}
