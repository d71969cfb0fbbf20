#pragma once
// The lines of an S-record file as the converter's reader takes them: where reading ends,
// which lines give bytes and where. The reader and the firmware check both walk a file with
// it, so that the check speaks of exactly the bytes the conversion takes.

#include <cstddef>
#include <cstdint>
#include <string>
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

// A character's value as a hexadecimal digit, either case, or kNotHexDigit for any other.
inline constexpr uint8_t kNotHexDigit = 0x10;
struct HexDigitTable {
    constexpr HexDigitTable()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = static_cast<uint8_t>((c >= '0' && c <= '9') ? c - '0'
                                                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                                         : kNotHexDigit);
    }
    uint8_t value[256] = {};
};
inline constexpr HexDigitTable kHexDigits;
constexpr unsigned HexDigitValue(char c) { return kHexDigits.value[static_cast<unsigned char>(c)]; }

struct S19Line {
    enum Kind : uint8_t {
        Data,     // a line read in the profile's layout; gives bytes when dataBytes > 0
        Header,   // S0: names the build, gives no bytes
        End,      // reading ends at this line (S8, S9, not an S-record, blank)
        Short,    // shorter than its count or its address: the file is refused
        PastTop,  // its bytes run past the highest address of the layout: refused
    };
    Kind kind = End;
    long long number = 0;   // 1 for the first line
    std::string_view text;  // without its line end
    int count = 0;          // the byte count field (0 when not hexadecimal)
    int32_t address = 0;
    int dataBytes = 0;        // count - address bytes - 1
    std::string_view digits;  // Data: the 2 x dataBytes characters of the data, when dataBytes > 0
    // Data: every digit of the count and the address is hexadecimal; then `address` is their
    // value, not a value that a digit read as 0 made.
    bool headHex = false;
    // Data with bytes: every digit of the data is hexadecimal. The file reader decodes the data
    // and says so; a line not yet decoded has false.
    bool dataHex = false;
    unsigned dataSum = 0;  // with dataHex: the sum of the data bytes' values
};

class S19LineReader {
public:
    // `wide`: 3-byte addresses (the profile's ROMTAIL above 0xFFFF), else 2.
    // `linesBefore`: lines of the same file read before `text`, so that numbers go on.
    S19LineReader(std::string_view text, bool wide, long long linesBefore = 0)
        : m_text(text), m_wide(wide), m_number(linesBefore)
    {
    }

    // The next line; false after the last. Lines after an End line can still be read.
    bool Next(S19Line& line);

    long long LinesRead() const { return m_number; }
    int AddressBytes() const { return m_wide ? 3 : 2; }
    int32_t TopAddress() const { return m_wide ? 0xFFFFFF : 0xFFFF; }

private:
    std::string_view m_text;
    bool m_wide;
    long long m_number;
    std::size_t m_pos = 0;
};

// Data lines whose type names another address width than the one the profile reads them
// with: S1 lines (2-byte addresses) in a 24-bit profile, S2 lines (3 bytes) in a 16-bit one,
// S3 lines (4 bytes) in either. Their addresses and data come out shifted by a byte.
struct OtherWidthLines {
    long long first = 0;  // the first such line; 0: none
    char type = 0;        // its type digit: '1', '2' or '3'
    long long count = 0;  // how many there are

    // Notes `line`, read with `addressBytes`-byte addresses.
    void Note(const S19Line& line, int addressBytes);
    // The refusal of a file that such lines made unreadable, and what to do.
    std::string Refusal(int addressBytes) const;
    std::string Detail(int32_t romTail) const;
};
