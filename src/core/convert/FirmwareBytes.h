#pragma once
// The data bytes of a firmware file in file order, as the reader takes them: a value per byte
// (a firmware file holds millions), runs of consecutive addresses, and the two characters the
// file wrote for each byte, so that the listing shows the file's own digits. A pair of digits
// that is not hexadecimal (its value is 0x00), or not in the case the rest of the file writes
// its digits in, is kept beside as written; in most files there is none.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// "%02X" and "%02x" of every byte value.
struct HexDigitPairs {
    constexpr explicit HexDigitPairs(const char* digits)
    {
        for (int v = 0; v < 256; ++v) {
            text[2 * static_cast<std::size_t>(v)] = digits[v >> 4];
            text[2 * static_cast<std::size_t>(v) + 1] = digits[v & 15];
        }
    }
    char text[512] = {};
};
inline constexpr HexDigitPairs kUpperHexPairs("0123456789ABCDEF");
inline constexpr HexDigitPairs kLowerHexPairs("0123456789abcdef");

class FirmwareBytes {
public:
    struct Run {
        int32_t address;  // of the byte at `start`
        uint32_t start;   // the run holds the bytes from here to the next run's start
    };

    void Clear();
    void Release();  // Clear() and give the memory back
    void Reserve(std::size_t bytes);
    bool Empty() const { return m_values.empty(); }
    std::size_t Size() const { return m_values.size(); }

    // `count` bytes from `address` on, written as the 2 × `count` characters at `digits`.
    // True when every one of those characters is a hexadecimal digit; then `sum`, if given,
    // receives the sum of the bytes' values.
    bool Append(int32_t address, const char* digits, std::size_t count, unsigned* sum = nullptr);

    const std::vector<Run>& Runs() const { return m_runs; }
    // Index of the byte after the last one of run `r`.
    std::size_t RunEnd(std::size_t r) const { return r + 1 < m_runs.size() ? m_runs[r + 1].start : Size(); }
    // The run that holds the byte at `index`.
    std::size_t RunOf(std::size_t index) const;

    int32_t Address(std::size_t index) const;
    uint8_t Value(std::size_t index) const { return m_values[index]; }
    const uint8_t* Values() const { return m_values.data(); }
    // The byte's two characters as the file wrote them; valid until the list changes.
    std::string_view Text(std::size_t index) const;
    // Whether some byte's text is not PlainText of its value.
    bool HasOddText() const { return !m_odd.empty(); }
    // The two characters of a byte of `value` that the file wrote plainly.
    const char* PlainText(uint8_t value) const
    {
        return (m_case == Case::Lower ? kLowerHexPairs.text : kUpperHexPairs.text) + 2 * std::size_t{value};
    }

private:
    enum class Case : uint8_t {
        Undecided,
        Upper,
        Lower
    };
    struct Odd {
        uint32_t index;
        char text[2];
    };
    void AppendOdd(const char* digits, std::size_t count);

    std::vector<uint8_t> m_values;  // HexPairToByte of each byte's text
    std::vector<Run> m_runs;
    std::vector<Odd> m_odd;         // by index
    Case m_case = Case::Undecided;  // chosen by the first letter digit
};
