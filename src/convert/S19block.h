#pragma once
// One data byte of a firmware file. The byte stays as the two characters the file wrote
// (either case, possibly not hexadecimal) until the image is written, so the listing shows
// the file's own digits.

#include <cstdint>
#include <ostream>
#include <string_view>

// Two hexadecimal digits, either case, to their value. Any other text (another length, a
// character that is not a digit) gives 0, like "00".
constexpr uint8_t HexPairToByte(std::string_view text)
{
    if (text.size() != 2) return 0;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    const int hi = digit(text[0]), lo = digit(text[1]);
    if (hi < 0 || lo < 0) return 0;
    return static_cast<uint8_t>(hi * 16 + lo);
}

// Two characters held in place: the byte list has one element per firmware byte, and a
// heap string per byte would cost more than the byte list itself.
class CHexPair {
public:
    constexpr CHexPair() = default;
    constexpr CHexPair(char first, char second) : m_c{first, second} {}
    constexpr CHexPair(const char (&text)[3]) : m_c{text[0], text[1]} {}  // CHexPair p = "3A";

    constexpr std::string_view View() const { return {m_c, 2}; }
    constexpr uint8_t Value() const { return HexPairToByte(View()); }

    friend constexpr bool operator==(const CHexPair& a, const CHexPair& b)
    {
        return a.m_c[0] == b.m_c[0] && a.m_c[1] == b.m_c[1];
    }
    friend std::ostream& operator<<(std::ostream& os, const CHexPair& p) { return os << p.View(); }

private:
    char m_c[2] = {'0', '0'};
};

struct CS19block {
    int32_t m_nAddress = 0;   // 24-bit flash address
    CHexPair m_strData;       // the byte's two characters as the file wrote them

    bool operator==(const CS19block&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const CS19block& b)
{
    return os << "{0x" << std::hex << b.m_nAddress << std::dec << ", " << b.m_strData << "}";
}
