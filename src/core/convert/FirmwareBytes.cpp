#include "convert/FirmwareBytes.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "convert/S19LineReader.h"

namespace {

// Each character's digit value in the low four bits, with flags for a letter digit of either
// case and for a character that is no digit at all.
constexpr uint8_t kLowerLetter = 0x10, kUpperLetter = 0x20, kNotHex = 0x40;

struct DigitClasses {
    constexpr DigitClasses()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = (c >= '0' && c <= '9') ? c - '0'
                : (c >= 'A' && c <= 'F')      ? (c - 'A' + 10) | kUpperLetter
                : (c >= 'a' && c <= 'f')      ? (c - 'a' + 10) | kLowerLetter
                                              : kNotHex;
    }
    uint8_t value[256] = {};
};
constexpr DigitClasses kClasses;

uint8_t ClassOf(char c) { return kClasses.value[static_cast<unsigned char>(c)]; }

// Each pair of characters, the first in the low byte of the index: its byte value (for two
// digits) in the low eight bits, the classes of both characters above them. One look-up a byte;
// the pairs of a file's digits fill only a few dozen cache lines of it.
struct PairClasses {
    constexpr PairClasses()
    {
        for (int i = 0; i < 65536; ++i) {
            const uint8_t hi = kClasses.value[i & 0xFF], lo = kClasses.value[i >> 8];
            value[i] = static_cast<uint16_t>((((hi & 15) << 4) | (lo & 15)) | ((hi | lo) & 0x70) << 8);
        }
    }
    uint16_t value[65536] = {};
};
constexpr PairClasses kPairs;
constexpr unsigned kPairShift = 8;  // where a pair's classes stand in its entry

// Decodes `count` pairs of digits at `digits` into `out`: returns the classes seen (kLowerLetter,
// kUpperLetter, kNotHex) and adds the values to `total`. Where a character is no digit the value
// is of no use; the caller decodes such a line again.
unsigned DecodePairs(const char* digits, std::size_t count, uint8_t* out, unsigned& total)
{
    unsigned entries = 0;
    std::size_t k = 0;
#if defined(__SSE2__)
    // Eight pairs at a time: a digit's value is its low four bits, plus 9 for a letter.
    unsigned seen = 0;
    __m128i sums = _mm_setzero_si128();
    const auto in = [](__m128i c, char lo, char hi) {
        return _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(c, _mm_set1_epi8(lo)), c),
                             _mm_cmpeq_epi8(_mm_min_epu8(c, _mm_set1_epi8(hi)), c));
    };
    for (; k + 8 <= count; k += 8) {
        __m128i c;
        std::memcpy(&c, digits + 2 * k, sizeof c);
        const __m128i upper = in(c, 'A', 'F'), lower = in(c, 'a', 'f');
        const __m128i letter = _mm_or_si128(upper, lower);
        const __m128i hex = _mm_or_si128(letter, in(c, '0', '9'));
        if (_mm_movemask_epi8(hex) != 0xFFFF) seen |= kNotHex;
        if (_mm_movemask_epi8(upper) != 0) seen |= kUpperLetter;
        if (_mm_movemask_epi8(lower) != 0) seen |= kLowerLetter;
        const __m128i nibbles =
            _mm_add_epi8(_mm_and_si128(c, _mm_set1_epi8(0x0F)), _mm_and_si128(letter, _mm_set1_epi8(9)));
        // Each 16-bit lane holds a pair, its first digit in the low byte.
        const __m128i values = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x00FF)), 4),
                                            _mm_srli_epi16(nibbles, 8));
        const __m128i bytes = _mm_packus_epi16(values, _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), bytes);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, _mm_setzero_si128()));
    }
    total += static_cast<unsigned>(_mm_cvtsi128_si32(sums));
    entries = seen << kPairShift;
#endif
    for (; k < count; ++k) {
        const unsigned entry = kPairs.value[static_cast<unsigned char>(digits[2 * k]) |
                                            static_cast<unsigned>(static_cast<unsigned char>(digits[2 * k + 1])) << 8];
        entries |= entry;
        out[k] = static_cast<uint8_t>(entry);
        total += entry & 0xFFu;
    }
    return entries >> kPairShift;
}

}  // namespace

void FirmwareBytes::Clear()
{
    m_values.clear();
    m_runs.clear();
    m_odd.clear();
    m_case = Case::Undecided;
}

void FirmwareBytes::Release()
{
    Clear();
    std::vector<uint8_t>().swap(m_values);
    std::vector<Run>().swap(m_runs);
    std::vector<Odd>().swap(m_odd);
}

void FirmwareBytes::Reserve(std::size_t bytes) { m_values.reserve(bytes); }

std::size_t FirmwareBytes::RunOf(std::size_t index) const
{
    return static_cast<std::size_t>(std::upper_bound(m_runs.begin(), m_runs.end(), index,
                                                     [](std::size_t i, const Run& r) { return i < r.start; }) -
                                    m_runs.begin()) -
        1;
}

int32_t FirmwareBytes::Address(std::size_t index) const
{
    const Run& run = m_runs[RunOf(index)];
    return run.address + static_cast<int32_t>(index - run.start);
}

std::string_view FirmwareBytes::Text(std::size_t index) const
{
    if (!m_odd.empty()) {
        const auto odd = std::lower_bound(m_odd.begin(), m_odd.end(), index,
                                          [](const Odd& o, std::size_t i) { return o.index < i; });
        if (odd != m_odd.end() && odd->index == index) return {odd->text, 2};
    }
    return {PlainText(m_values[index]), 2};
}

bool FirmwareBytes::Append(int32_t address, const char* digits, std::size_t count, unsigned* sum)
{
    if (sum != nullptr) *sum = 0;
    if (count == 0) return true;
    const std::size_t base = m_values.size();
    if (m_runs.empty() ||
        static_cast<int64_t>(address) != m_runs.back().address + static_cast<int64_t>(base - m_runs.back().start))
        m_runs.push_back({address, static_cast<uint32_t>(base)});
    m_values.resize(base + count);
    uint8_t* out = m_values.data() + base;
    unsigned total = 0;
    const unsigned seen = DecodePairs(digits, count, out, total);
    if (sum != nullptr) *sum = total;
    // Letter digits of one case only, the case the file writes in: every byte plain.
    const unsigned letters = seen & (kLowerLetter | kUpperLetter);
    const bool hex = (seen & kNotHex) == 0;
    if (hex && letters != (kLowerLetter | kUpperLetter)) {
        if (letters == 0) return true;
        const Case lineCase = letters == kUpperLetter ? Case::Upper : Case::Lower;
        if (m_case == Case::Undecided) m_case = lineCase;
        if (m_case == lineCase) return true;
    }
    m_values.resize(base);
    AppendOdd(digits, count);
    return hex;
}

void FirmwareBytes::AppendOdd(const char* digits, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k) {
        const std::string_view text(digits + 2 * k, 2);
        const uint8_t value = HexPairToByte(text);
        const uint8_t classes = ClassOf(digits[2 * k]) | ClassOf(digits[2 * k + 1]);
        if (m_case == Case::Undecided && (classes & kNotHex) == 0 && (classes & (kLowerLetter | kUpperLetter))) {
            const char first = (ClassOf(digits[2 * k]) & (kLowerLetter | kUpperLetter)) ? digits[2 * k]
                                                                                        : digits[2 * k + 1];
            m_case = (ClassOf(first) & kUpperLetter) ? Case::Upper : Case::Lower;
        }
        const char* plain = PlainText(value);
        if (text != std::string_view(plain, 2))
            m_odd.push_back({static_cast<uint32_t>(m_values.size()), {text[0], text[1]}});
        m_values.push_back(value);
    }
}
