#pragma once
// One data byte of a firmware file. The byte stays as the two characters the file wrote
// (either case, possibly not hexadecimal) until the image is written, so the listing shows
// the file's own digits.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/IndexIterator.h"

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
class HexPair {
public:
    constexpr HexPair() = default;
    constexpr HexPair(char first, char second) : m_c{first, second} {}
    constexpr HexPair(const char (&text)[3]) : m_c{text[0], text[1]} {}  // HexPair p = "3A";

    constexpr std::string_view View() const { return {m_c, 2}; }
    constexpr uint8_t Value() const { return HexPairToByte(View()); }

    friend constexpr bool operator==(const HexPair& a, const HexPair& b)
    {
        return a.m_c[0] == b.m_c[0] && a.m_c[1] == b.m_c[1];
    }
    friend std::ostream& operator<<(std::ostream& os, const HexPair& p) { return os << p.View(); }

private:
    char m_c[2] = {'0', '0'};
};

struct S19Block {
    int32_t m_address = 0;  // 24-bit flash address
    HexPair m_strData;      // the byte's two characters as the file wrote them

    bool operator==(const S19Block&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const S19Block& b)
{
    return os << "{0x" << std::hex << b.m_address << std::dec << ", " << b.m_strData << "}";
}

// Growing it leaves the new elements as they are until they are written.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    using std::allocator<T>::allocator;
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// "%02X" and "%02x" of every byte value.
struct HexPairTable {
    constexpr explicit HexPairTable(const char* digits)
    {
        for (int v = 0; v < 256; ++v) {
            text[2 * static_cast<std::size_t>(v)] = digits[v >> 4];
            text[2 * static_cast<std::size_t>(v) + 1] = digits[v & 15];
        }
    }
    char text[512] = {};
};
inline constexpr HexPairTable kUpperHexPairs("0123456789ABCDEF");
inline constexpr HexPairTable kLowerHexPairs("0123456789abcdef");

// The firmware's data bytes in file order, one byte each: a firmware file holds millions.
// Consecutive addresses form runs. A pair of digits that is not hexadecimal, or not in the
// case the rest of the file writes its digits in, is kept beside as written, so that the
// listing still shows every byte as the file wrote it.
class FirmwareBytes {
public:
    struct Run {
        int32_t address;  // of the byte at `start`
        uint32_t start;   // the run holds the bytes from here to the next run's start
    };
    enum class Case : uint8_t {
        Undecided,
        Upper,
        Lower
    };

    using const_iterator = IndexIterator<FirmwareBytes, S19Block>;
    using iterator = const_iterator;
    using value_type = S19Block;
    using size_type = std::size_t;

    FirmwareBytes() = default;
    FirmwareBytes& operator=(const std::vector<S19Block>& bytes);
    operator std::vector<S19Block>() const;

    void clear();
    void release();  // clear() and give the memory back
    void reserve(std::size_t bytes);
    bool empty() const { return m_values.empty(); }
    std::size_t size() const { return m_values.size(); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    S19Block front() const { return At(0); }
    S19Block At(std::size_t index) const;

    void push_back(const S19Block& b) { Append(b.m_address, b.m_strData.View().data(), 1); }
    // `count` bytes from `address` on, written as 2 × `count` characters.
    void Append(int32_t address, const char* digits, std::size_t count);

    const std::vector<Run>& Runs() const { return m_runs; }
    const uint8_t* Values() const { return m_values.data(); }
    // Bytes whose text is not the standard form of their value: none in most files.
    bool HasOddText() const { return !m_odd.empty(); }
    HexPair Text(std::size_t index) const;
    // The two characters this list writes a byte of `value` as when the file wrote it plainly.
    const char* PlainText(uint8_t value) const
    {
        return (m_case == Case::Lower ? kLowerHexPairs.text : kUpperHexPairs.text) + 2 * std::size_t{value};
    }

private:
    struct Odd {
        uint32_t index;
        HexPair text;
    };
    void AppendOdd(const char* digits, std::size_t count);

    std::vector<uint8_t, UninitializedAllocator<uint8_t>> m_values;  // HexPairToByte of each byte's text
    std::vector<Run> m_runs;
    std::vector<Odd> m_odd;         // by index
    Case m_case = Case::Undecided;  // chosen by the first letter digit
};

bool operator==(const FirmwareBytes& list, const std::vector<S19Block>& bytes);
