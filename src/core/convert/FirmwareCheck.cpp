#include "convert/FirmwareCheck.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <map>

#include "base/CountOf.h"
#include "base/OperatorTexts.h"
#include "base/RegularFileReader.h"
#include "convert/FirmwareBytes.h"
#include "convert/FirmwareConverter.h"
#include "convert/LoaderOrder.h"
#include "convert/RecordPacker.h"
#include "convert/S19FileReader.h"
#include "convert/S19LineReader.h"
#include "convert/TransferRecord.h"

namespace {

std::string Hex(int64_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%06llX", static_cast<long long>(address));
    return text;
}

std::string Span(int64_t first, int64_t last) { return Hex(first) + ".." + Hex(last); }

std::string LineName(long long line) { return "line " + std::to_string(line); }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool IsHexPair(std::string_view pair) { return pair.size() == 2 && IsHexDigit(pair[0]) && IsHexDigit(pair[1]); }

// An inclusive address range; profile bounds name the first address of their last 16-byte
// line, so a range given by them ends 15 bytes after its upper bound.
struct Range {
    int64_t first, last;
    bool Holds(int64_t a) const { return a >= first && a <= last; }
    bool Meets(int64_t lo, int64_t hi) const { return lo <= last && hi >= first; }
};

Range ProfileRange(int32_t start, int32_t end) { return {start, static_cast<int64_t>(end) + 15}; }

}  // namespace

// A data line's bytes as the reader took them: `count` bytes of the byte list from `start` on.
struct FirmwareChecker::LineBytes {
    long long line;
    int64_t address;
    int64_t count;
    uint64_t start;
    int64_t End() const { return address + count; }
    uint8_t Value(const FirmwareBytes& list, int64_t a) const
    {
        return list.Value(static_cast<std::size_t>(start + static_cast<uint64_t>(a - address)));
    }
};

namespace {

// The line that gave each byte of the byte list. Data lines give consecutive bytes in file
// order, so lines of one length with consecutive numbers are one stretch: a file of equal
// lines is a single entry.
class LinesOfBytes {
public:
    struct Line {
        long long number;
        uint64_t start;  // its first byte in the byte list
        uint64_t count;
    };

    void Add(uint64_t start, long long number, uint64_t count)
    {
        if (!m_stretches.empty()) {
            Stretch& s = m_stretches.back();
            if (s.perLine == count && s.first + static_cast<long long>(s.lines) == number &&
                s.start + s.lines * s.perLine == start) {
                ++s.lines;
                return;
            }
        }
        m_stretches.push_back({start, number, count, 1});
    }

    // The line that holds byte `index`; number 0 before the first line.
    Line Of(uint64_t index) const
    {
        auto it = std::upper_bound(m_stretches.begin(), m_stretches.end(), index,
                                   [](uint64_t i, const Stretch& s) { return i < s.start; });
        if (it == m_stretches.begin()) return {0, 0, 0};
        --it;
        const uint64_t k = std::min((index - it->start) / it->perLine, it->lines - 1);
        return {it->first + static_cast<long long>(k), it->start + k * it->perLine, it->perLine};
    }

private:
    struct Stretch {
        uint64_t start;
        long long first;  // the number of its first line
        uint64_t perLine;
        uint64_t lines;
    };
    std::vector<Stretch> m_stretches;
};

// Where the lines that go forward put their bytes: each of them starts at or above the end of
// every line before it, so none of them meets an earlier line, and together they are sorted by
// address. Lines that follow on in address and in the byte list are one span.
struct ForwardSpan {
    int64_t address;
    uint64_t start;
    int64_t count;
    int64_t End() const { return address + count; }
};

// The line key by which findings are ordered: findings of no line come last.
long long LineKey(long long line) { return line != 0 ? line : std::numeric_limits<long long>::max(); }

}  // namespace

struct FirmwareChecker::State {
    explicit State(const ModelProfile& p)
        : rom(ProfileRange(p.ROMHEAD, p.ROMTAIL)), loader(ProfileRange(p.IAPSTART, p.IAPEND)),
          ints(ProfileRange(p.INTSTART, p.INTEND)), intsMatter(p.RAWDATASIZE != 128)
    {
    }
    // Whether data at [lo, hi] is of no concern to Ranges: inside ROM, away from the loader
    // region and the INT range. Most lines are.
    bool Quiet(int64_t lo, int64_t hi) const
    {
        return lo >= rom.first && hi <= rom.last && !loader.Meets(lo, hi) && !(intsMatter && ints.Meets(lo, hi));
    }
    const Range rom, loader, ints;
    const bool intsMatter;  // 128-byte records are kept back by page only
    LinesOfBytes lines;
    // The highest end of a data line so far: a line that starts there or above meets none before.
    int64_t runningEnd = std::numeric_limits<int64_t>::min();
    std::vector<ForwardSpan> forward;
    // What the lines that went back below the running end gave, by the line that gave it last:
    // [address, address + count). Where it holds nothing, the forward lines' bytes stand.
    std::map<int64_t, LineBytes> back;
    OtherWidthLines otherWidth;
    int addressBytes = 2;
    const FirmwareBytes* list = nullptr;
    // The line that ended reading, and how many lines after it are not blank.
    bool ended = false;
    long long endLine = 0;
    std::string endText;
    long long ignored = 0;
};

template <class Text>
void FirmwareChecker::Add(FirmwareFinding::Kind kind, long long line, int64_t address, Text&& text, bool neverSent)
{
    if (m_trimmed && LineKey(line) >= m_keepBelow) {
        ++m_unlisted;
        if (HoldsSendBack(kind) && !neverSent) ++m_unlistedHolding;
        return;
    }
    m_findings.push_back({kind, line, static_cast<int32_t>(address), text(), neverSent});
    if (m_findings.size() >= 2 * kKeptFindings) Trim(kKeptFindings);
}

// Keeps the first `keep` findings in their final order and counts the others. Findings of one
// line keep the order they were found in.
void FirmwareChecker::Trim(std::size_t keep)
{
    std::stable_sort(m_findings.begin(), m_findings.end(), [](const FirmwareFinding& a, const FirmwareFinding& b) {
        return LineKey(a.line) < LineKey(b.line);
    });
    if (m_findings.size() <= keep) return;
    for (std::size_t i = keep; i < m_findings.size(); ++i) {
        ++m_unlisted;
        if (HoldsSendBack(m_findings[i])) ++m_unlistedHolding;
    }
    m_findings.resize(keep);
    m_trimmed = true;
    m_keepBelow = LineKey(m_findings.back().line);
}

// The count, address, data and checksum digits of a line read again, pair by pair: for lines
// with a digit that is not hexadecimal, and for the lines whose data the reader did not decode.
void FirmwareChecker::Digits(const S19Line& line, int addressBytes)
{
    // A line's bytes: the count, then as many as it counts, the last of them the checksum.
    const std::string_view text = line.text;
    if (!IsHexPair(text.substr(2, 2))) {
        Add(FirmwareFinding::NotHex, line.number, -1,
            [&] { return LineName(line.number) + ": its count is not hexadecimal and is read as 0"; });
        return;
    }
    const int count = line.kind == S19Line::Header ? HexPairToByte(text.substr(2, 2)) : line.count;
    const std::size_t pairs = 1 + static_cast<std::size_t>(count);
    if (text.size() < 2 + 2 * pairs) return;
    const std::size_t dataFirst = 1 + static_cast<std::size_t>(addressBytes);
    const std::size_t dataEnd = line.kind == S19Line::Data && line.dataBytes > 0
        ? dataFirst + static_cast<std::size_t>(line.dataBytes)
        : dataFirst;
    std::size_t badHead = 0, badData = 0, firstBad = 0;
    unsigned sum = 0;
    for (std::size_t k = 0; k + 1 < pairs; ++k) {
        const std::string_view pair = text.substr(2 + 2 * k, 2);
        sum += HexPairToByte(pair);
        if (IsHexPair(pair)) continue;
        if (k < dataFirst && line.kind != S19Line::Header) {
            ++badHead;
        } else if (k >= dataFirst && k < dataEnd) {
            if (badData++ == 0) firstBad = k;
        }
    }
    const std::string_view checksum = text.substr(2 + 2 * (pairs - 1), 2);
    if (badHead)
        Add(FirmwareFinding::NotHex, line.number, -1,
            [&] { return LineName(line.number) + ": its address is not hexadecimal and is read as 0"; });
    if (badData) {
        const int64_t at = line.address + static_cast<int64_t>(firstBad - dataFirst);
        Add(FirmwareFinding::NotHex, line.number, at, [&] {
            return LineName(line.number) + ": " + CountOf(badData, "byte", "bytes") +
                " not hexadecimal, the first \"" + std::string(text.substr(2 + 2 * firstBad, 2)) + "\" at " + Hex(at) +
                ": the image carries 0x00";
        });
    }
    if (!IsHexPair(checksum)) {
        Add(FirmwareFinding::NotHex, line.number, -1,
            [&] { return LineName(line.number) + ": the checksum \"" + std::string(checksum) + "\" is not hexadecimal"; });
        return;
    }
    if (badHead || badData) return;  // the line's sum means nothing then
    const unsigned want = ~sum & 0xFFu;
    if (HexPairToByte(checksum) != want)
        Add(FirmwareFinding::Checksum, line.number, -1, [&] {
            char text2[64];
            std::snprintf(text2, sizeof text2, ": checksum %s, its bytes give %02X", std::string(checksum).c_str(),
                          want);
            return LineName(line.number) + text2;
        });
}

// The checksum of a data line whose every digit the reader found hexadecimal, from the values
// it decoded: the count, the address bytes and the sum of the data bytes.
void FirmwareChecker::DecodedDigits(const S19Line& line)
{
    const std::string_view checksum = line.text.substr(2 + 2 * static_cast<std::size_t>(line.count), 2);
    const unsigned hi = HexDigitValue(checksum[0]), lo = HexDigitValue(checksum[1]);
    if (((hi | lo) & kNotHexDigit) != 0) {
        Digits(line, m_state->addressBytes);
        return;
    }
    const auto address = static_cast<uint32_t>(line.address);
    const unsigned sum =
        static_cast<unsigned>(line.count) + (address >> 16) + ((address >> 8) & 0xFFu) + (address & 0xFFu) + line.dataSum;
    const unsigned want = ~sum & 0xFFu;
    if (hi * 16 + lo != want)
        Add(FirmwareFinding::Checksum, line.number, -1, [&] {
            char text[64];
            std::snprintf(text, sizeof text, ": checksum %c%c, its bytes give %02X", checksum[0], checksum[1], want);
            return LineName(line.number) + text;
        });
}

void FirmwareChecker::Ranges(const LineBytes& b)
{
    const int64_t lo = b.address, hi = b.address + b.count - 1;
    if (m_state->Quiet(lo, hi)) return;
    const Range rom = ProfileRange(m_profile.ROMHEAD, m_profile.ROMTAIL);
    if (lo < rom.first || hi > rom.last) {
        const int64_t from = lo < rom.first ? lo : std::max(lo, rom.last + 1);
        const int64_t to = hi > rom.last ? hi : std::min(hi, rom.first - 1);
        // Outside ROM, yet never on the wire: wholly in the INT range (16- and 32-byte
        // records), in a loader region the profile protects, or in the record at the mark.
        const auto within = [from, to](const Range& r) { return r.first <= from && to <= r.last; };
        const Range ints = ProfileRange(m_profile.INTSTART, m_profile.INTEND);
        const Range loaderKept = ProfileRange(m_profile.IAPSTART, m_profile.IAPEND);
        const int64_t size = m_profile.RAWDATASIZE > 0 ? m_profile.RAWDATASIZE : 16;
        const Range mark{m_profile.IAPMARK, m_profile.IAPMARK + size - 1};
        const bool neverSent = (m_profile.RAWDATASIZE != 128 && within(ints)) ||
            (m_profile.loaderProtect && m_profile.RAWDATASIZE != 128 && within(loaderKept)) || within(mark);
        Add(
            FirmwareFinding::OutsideRom, b.line, from,
            [&] {
                return LineName(b.line) + ": data at " + Span(from, to) + " lies outside ROMHEAD..ROMTAIL " +
                    Span(rom.first, rom.last);
            },
            neverSent);
    }
    const Range loader = ProfileRange(m_profile.IAPSTART, m_profile.IAPEND);
    if (loader.Meets(lo, hi)) {
        const int64_t from = std::max(lo, loader.first), to = std::min(hi, loader.last);
        Add(FirmwareFinding::InLoader, b.line, from, [&] {
            return LineName(b.line) + ": data at " + Span(from, to) + " lies in the loader region " +
                Span(loader.first, loader.last);
        });
    }
    // 128-byte records are kept back by page only; the INT range plays no part for them.
    const Range ints = ProfileRange(m_profile.INTSTART, m_profile.INTEND);
    if (m_profile.RAWDATASIZE != 128 && ints.Meets(lo, hi)) {
        const int64_t from = std::max(lo, ints.first), to = std::min(hi, ints.last);
        Add(FirmwareFinding::InInt, b.line, from, [&] {
            return LineName(b.line) + ": data at " + Span(from, to) + " lies in the INT range " +
                Span(ints.first, ints.last) + ", which is never sent";
        });
    }
}

// Tells the earlier line of the first address where `later` gives it another value.
void FirmwareChecker::Compare(const LineBytes& later, const LineBytes& earlier)
{
    const FirmwareBytes& list = *m_state->list;
    const int64_t from = std::max(later.address, earlier.address), to = std::min(later.End(), earlier.End());
    for (int64_t a = from; a < to; ++a) {
        const uint8_t was = earlier.Value(list, a), is = later.Value(list, a);
        if (was == is) continue;
        Add(FirmwareFinding::AddressTwice, later.line, a, [&] {
            char values[64];
            std::snprintf(values, sizeof values, " gives %02X, line %lld gave %02X", is, earlier.line, was);
            return LineName(later.line) + ": " + Hex(a) + values;
        });
        return;
    }
}

// Compares `b` with what the forward lines gave in [from, to), line by line.
void FirmwareChecker::CompareWithForward(const LineBytes& b, int64_t from, int64_t to)
{
    const std::vector<ForwardSpan>& spans = m_state->forward;
    auto span = std::upper_bound(spans.begin(), spans.end(), from,
                                 [](int64_t a, const ForwardSpan& s) { return a < s.End(); });
    for (; span != spans.end() && span->address < to; ++span) {
        int64_t a = std::max(from, span->address);
        const int64_t end = std::min(to, span->End());
        while (a < end) {
            const uint64_t index = span->start + static_cast<uint64_t>(a - span->address);
            const LinesOfBytes::Line line = m_state->lines.Of(index);
            const int64_t lineEnd = span->address + static_cast<int64_t>(line.start + line.count - span->start);
            const int64_t pieceEnd = std::min(end, lineEnd);
            Compare(b, LineBytes{line.number, a, pieceEnd - a, index});
            a = pieceEnd;
        }
    }
}

// Lays the line's bytes over those given before, telling each earlier line that gave one of
// its addresses another value (once for each stretch of addresses that line gave last).
void FirmwareChecker::GivenBefore(const LineBytes& b)
{
    State& state = *m_state;
    const int64_t lo = b.address, hi = b.End();  // [lo, hi)
    if (lo >= state.runningEnd) {
        // The usual line: above all before it, it meets none of them.
        if (!state.forward.empty() && state.forward.back().End() == lo &&
            state.forward.back().start + static_cast<uint64_t>(state.forward.back().count) == b.start)
            state.forward.back().count += b.count;
        else
            state.forward.push_back({lo, b.start, b.count});
        state.runningEnd = hi;
        return;
    }
    state.runningEnd = std::max(state.runningEnd, hi);

    // What stands at [lo, hi), in address order: the lines that went back where they gave
    // bytes, the forward lines between them.
    auto& back = state.back;
    auto endOf = [](const std::pair<const int64_t, LineBytes>& entry) { return entry.second.End(); };
    int64_t at = lo;
    auto it = back.lower_bound(lo);
    if (it != back.begin() && endOf(*std::prev(it)) > lo) {
        Compare(b, std::prev(it)->second);
        at = std::min(hi, endOf(*std::prev(it)));
    }
    for (auto next = it; next != back.end() && next->first < hi; ++next) {
        if (next->first > at) CompareWithForward(b, at, next->first);
        Compare(b, next->second);
        at = std::min(hi, endOf(*next));
    }
    if (at < hi) CompareWithForward(b, at, hi);

    // Then this line stands there.
    auto cut = [](const LineBytes& s, int64_t from) {
        LineBytes part = s;
        part.start = s.start + static_cast<uint64_t>(from - s.address);
        part.count = s.count - (from - s.address);
        part.address = from;
        return part;
    };
    if (it != back.begin()) {
        auto before = std::prev(it);
        if (endOf(*before) > lo) {
            if (endOf(*before) > hi) back.emplace(hi, cut(before->second, hi));
            before->second.count = lo - before->first;
        }
    }
    while (it != back.end() && it->first < hi) {
        if (endOf(*it) > hi) back.emplace(hi, cut(it->second, hi));
        it = back.erase(it);
    }
    back.emplace(lo, b);
}

void FirmwareChecker::Line(const S19Line& line, int addressBytes, const FirmwareBytes& bytes)
{
    State& state = *m_state;
    state.addressBytes = addressBytes;
    state.list = &bytes;
    if (line.kind == S19Line::End) {
        state.ended = true;
        state.endLine = line.number;
        state.endText = std::string(line.text.substr(0, 2));
        if (line.text.find_first_not_of(" \t") == std::string_view::npos) state.endText.clear();
        return;
    }
    // A line whose type names the profile's address width is none of OtherWidthLines' concern.
    if (line.text[1] - '0' + 1 != addressBytes) state.otherWidth.Note(line, addressBytes);
    const bool decoded = line.kind == S19Line::Data && line.dataBytes > 0;
    if (decoded && line.headHex && line.dataHex)
        DecodedDigits(line);
    else
        Digits(line, addressBytes);
    if (!decoded) return;
    // The reader has put the line's bytes at the end of the byte list.
    const uint64_t start = bytes.Size() - static_cast<uint64_t>(line.dataBytes);
    const LineBytes lineBytes{line.number, line.address, line.dataBytes, start};
    if (line.text[1] == '7')
        Add(FirmwareFinding::EndReadAsData, line.number, line.address, [&] {
            return LineName(line.number) + ": S7 is read as data (" + std::to_string(line.dataBytes) + " bytes at " +
                Hex(line.address) + "); only S8, S9 and a line that is no S-record end reading";
        });
    Ranges(lineBytes);
    GivenBefore(lineBytes);
    state.lines.Add(start, line.number, static_cast<uint64_t>(line.dataBytes));
}

void FirmwareChecker::LineAfterEnd(const S19Line& line)
{
    if (line.text.find_first_not_of(" \t") != std::string_view::npos) ++m_state->ignored;
}

void FirmwareChecker::AfterEnd()
{
    const State& state = *m_state;
    const long long ignored = state.ignored;
    if (!state.ended || ignored == 0) return;
    Add(FirmwareFinding::Ignored, state.endLine, -1, [&] {
        const std::string lines = CountOf(ignored, "line after it is", "lines after it are");
        const std::string& type = state.endText;
        std::string what;
        if (type == "S8" || type == "S9")
            what = LineName(state.endLine) + ": " + type + " ends reading; ";
        else if (type.empty())
            what = LineName(state.endLine) + " is blank and ends reading; ";
        else
            what = LineName(state.endLine) + " is no S-record and ends reading; ";
        return what + lines + " ignored";
    });
}

void FirmwareChecker::Widths()
{
    const int addressBytes = m_state->addressBytes;
    const OtherWidthLines& other = m_state->otherWidth;
    if (other.first == 0) return;
    Add(FirmwareFinding::AddressWidth, other.first, -1, [&] {
        const int named = other.type - '0' + 1;
        char text[200];
        std::snprintf(text, sizeof text,
                      ": S%c records have %d-bit addresses, the profile reads %d-bit ones (ROMTAIL 0x%06X): the "
                      "addresses and data of %s come out shifted",
                      other.type, 8 * named, 8 * addressBytes, static_cast<unsigned>(m_profile.ROMTAIL),
                      CountOf(other.count, "line", "lines").c_str());
        return LineName(other.first) + text;
    });
}

long long FirmwareChecker::LineOfByte(uint64_t index) const { return m_state->lines.Of(index).number; }

void FirmwareChecker::Records(const std::vector<TransferRecord>& records, bool markInPlace)
{
    const int32_t size = m_profile.RAWDATASIZE;
    const int32_t mark = m_profile.IAPMARK;
    const Range loader = ProfileRange(m_profile.IAPSTART, m_profile.IAPEND);
    const Range ints = ProfileRange(m_profile.INTSTART, m_profile.INTEND);
    const auto windowOf = [size](const TransferRecord& r) { return r.address & ~static_cast<int64_t>(size - 1); };

    // A window above every window before it is given for the first time. Only the records of
    // the other windows are looked up: where their window was given first, if before them.
    struct Again {
        int64_t window;
        std::size_t record;
        std::size_t first;  // the first record of the window, in sending order
    };
    std::vector<Again> again;
    int64_t top = std::numeric_limits<int64_t>::min();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].IsFiller()) continue;
        const int64_t window = windowOf(records[i]);
        if (window > top)
            top = window;
        else
            again.push_back({window, i, i});
    }
    if (!again.empty()) {
        std::vector<std::pair<int64_t, std::size_t>> firsts;  // window -> its first record
        firsts.reserve(again.size());
        for (const Again& a : again) firsts.emplace_back(a.window, records.size());
        std::sort(firsts.begin(), firsts.end());
        firsts.erase(std::unique(firsts.begin(), firsts.end()), firsts.end());
        std::size_t open = firsts.size();
        for (std::size_t i = 0; i < records.size() && open > 0; ++i) {
            if (records[i].IsFiller()) continue;
            const int64_t window = windowOf(records[i]);
            auto f = std::lower_bound(firsts.begin(), firsts.end(), std::make_pair(window, std::size_t{0}));
            if (f == firsts.end() || f->first != window || f->second != records.size()) continue;
            f->second = i;
            --open;
        }
        for (Again& a : again)
            a.first = std::lower_bound(firsts.begin(), firsts.end(), std::make_pair(a.window, std::size_t{0}))->second;
    }

    bool markFound = false;
    auto next = again.begin();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const TransferRecord& r = records[i];
        const int64_t lo = r.address, hi = static_cast<int64_t>(r.address) + size - 1;
        const bool filler = r.IsFiller();
        // Its line is looked up only for a finding.
        const auto line = [&] { return filler ? 0 : LineOfByte(r.first); };
        const auto where = [&] {
            return (filler ? "the filler record at " : "the record at ") + Hex(lo) +
                (filler ? std::string() : " (" + LineName(line()) + ")");
        };
        if (!filler && r.address == mark) markFound = true;
        if (next != again.end() && next->record == i) {
            if (next->first != i) {
                const int64_t window = next->window;
                const std::size_t first = next->first;
                Add(FirmwareFinding::WindowAgain, line(), lo, [&] {
                    return LineName(line()) + ": window " + Span(window, window + size - 1) +
                        " is given again after line " + std::to_string(LineOfByte(records[first].first)) +
                        " and other data: two records for one window";
                });
            }
            ++next;
        }
        if (!loader.Holds(lo) && loader.Meets(lo, hi))
            Add(FirmwareFinding::IntoLoader, line(), lo, [&] {
                return where() + " starts outside the loader region " + Span(loader.first, loader.last) +
                    " and reaches " + Span(std::max(lo, loader.first), std::min(hi, loader.last)) + " inside it";
            });
        // 128-byte records are kept back by page only; the INT range plays no part for them.
        if (size != 128 && !ints.Holds(lo) && ints.Meets(lo, hi))
            Add(FirmwareFinding::IntoInt, line(), lo, [&] {
                return where() + " starts outside the INT range " + Span(ints.first, ints.last) + " and reaches " +
                    Span(std::max(lo, ints.first), std::min(hi, ints.last)) + " inside it";
            });
    }
    if (!markFound)
        Add(FirmwareFinding::NoMark, 0, mark, [&] {
            return "no record at IAPMARK " + Hex(mark) + ": the file gives no data there, the image is not ready";
        });
    else if (!markInPlace)
        Add(FirmwareFinding::MarkOrder, 0, mark, [&] {
            return "the record at IAPMARK " + Hex(mark) +
                " comes after data above it in the file: the image is not ready";
        });
}

FirmwareChecker::FirmwareChecker(const ModelProfile& profile)
    : m_profile(profile), m_state(std::make_unique<State>(profile))
{
}

FirmwareChecker::~FirmwareChecker() = default;

std::vector<FirmwareFinding> FirmwareChecker::Finish(const std::vector<TransferRecord>& records, bool markInPlace)
{
    AfterEnd();
    Widths();
    Records(records, markInPlace);
    Trim(kKeptFindings);
    std::vector<FirmwareFinding> findings;
    findings.reserve(m_profile.warnings.size() + m_findings.size() + 1);
    for (const std::string& warning : m_profile.warnings)
        findings.push_back({FirmwareFinding::Profile, 0, -1, "profile: " + warning});
    findings.insert(findings.end(), std::make_move_iterator(m_findings.begin()),
                    std::make_move_iterator(m_findings.end()));
    if (m_unlisted > 0) {
        const std::size_t n = m_unlisted, holding = m_unlistedHolding;
        std::string text = std::to_string(n) + (n == 1 ? " more finding is" : " more findings are") +
            " not listed; " +
            (n == 1         ? std::string(holding == 0 ? "it does not hold" : "it holds")
                 : holding == 0 ? std::string("none of them holds")
                 : holding == 1 ? std::string("1 of them holds")
                                : std::to_string(holding) + " of them hold") +
            " Send back";
        findings.push_back({FirmwareFinding::Unlisted, 0, -1, std::move(text), holding == 0});
    }
    m_findings.clear();
    m_trimmed = false;
    m_unlisted = m_unlistedHolding = 0;
    return findings;
}

bool HoldsSendBack(FirmwareFinding::Kind kind)
{
    switch (kind) {
    case FirmwareFinding::Checksum:
    case FirmwareFinding::NotHex:
    case FirmwareFinding::OutsideRom:
    case FirmwareFinding::IntoLoader:
    case FirmwareFinding::IntoInt:
    case FirmwareFinding::AddressTwice:
    case FirmwareFinding::EndReadAsData:
    case FirmwareFinding::Ignored:
    case FirmwareFinding::AddressWidth:
    case FirmwareFinding::Unlisted:
    case FirmwareFinding::MostlySkipped: return true;
    case FirmwareFinding::InLoader:
    case FirmwareFinding::InInt:
    case FirmwareFinding::NoMark:
    case FirmwareFinding::MarkOrder:
    case FirmwareFinding::WindowAgain:
    case FirmwareFinding::Profile: return false;
    }
    return true;
}

bool HoldsSendBack(const FirmwareFinding& finding) { return HoldsSendBack(finding.kind) && !finding.neverSent; }

std::vector<FirmwareFinding> SendHoldingFindings(const std::vector<FirmwareFinding>& findings)
{
    std::vector<FirmwareFinding> holding;
    for (const FirmwareFinding& finding : findings)
        if (HoldsSendBack(finding)) holding.push_back(finding);
    return holding;
}

bool FirmwareCheckLetsSend(const std::vector<FirmwareFinding>& findings, SendHoldBack mode, Messenger& messenger)
{
    const std::vector<FirmwareFinding> holding = SendHoldingFindings(findings);
    if (holding.empty()) return true;
    const bool one = holding.size() == 1;
    const std::string count = "Firmware Check: " +
        CountOf(static_cast<int64_t>(holding.size()), "finding", "findings");
    const std::string holds = count + (one ? " holds" : " hold");
    std::string list;
    for (const FirmwareFinding& f : holding) list += (list.empty() ? "" : "\n") + f.text;
    switch (mode) {
    case SendHoldBack::Refuse:
        messenger.ShowWithDetail(holds + " Send back, nothing is sent !", list, MsgIcon::Error, MsgButtons::Ok);
        return false;
    case SendHoldBack::Ask:
        return messenger.ShowWithDetail(holds +
                                            " Send back: the device would not receive the firmware intact. "
                                            "Send all the same ?",
                                        list, MsgIcon::Warning, MsgButtons::YesNo) == MsgAnswer::Yes;
    case SendHoldBack::Force:
        messenger.ShowWithDetail(count + " would hold Send back, sent as forced !", list, MsgIcon::Warning,
                                 MsgButtons::Ok);
        return true;
    }
    return false;
}

const char* FindingName(FirmwareFinding::Kind kind)
{
    switch (kind) {
    case FirmwareFinding::Checksum: return "checksum";
    case FirmwareFinding::NotHex: return "not-hex";
    case FirmwareFinding::OutsideRom: return "outside-rom";
    case FirmwareFinding::InLoader: return "in-loader";
    case FirmwareFinding::InInt: return "in-int";
    case FirmwareFinding::NoMark: return "no-mark";
    case FirmwareFinding::MarkOrder: return "mark-order";
    case FirmwareFinding::WindowAgain: return "window-again";
    case FirmwareFinding::AddressTwice: return "address-twice";
    case FirmwareFinding::IntoLoader: return "into-loader";
    case FirmwareFinding::IntoInt: return "into-int";
    case FirmwareFinding::EndReadAsData: return "s7-read";
    case FirmwareFinding::Ignored: return "ignored-lines";
    case FirmwareFinding::AddressWidth: return "address-width";
    case FirmwareFinding::Profile: return "profile";
    case FirmwareFinding::Unlisted: return "unlisted";
    case FirmwareFinding::MostlySkipped: return "mostly-skipped";
    }
    return "";
}

FirmwareCheck CheckFirmwareText(const ModelProfile& profile, std::string_view text, Messenger& messenger)
{
    FirmwareCheck out;
    // The conversion's refusals, told as it tells them; its mark check is a finding here.
    if (const std::string refusal = FirmwareConverter::RecordLayoutRefusal(profile); !refusal.empty()) {
        messenger.Show(refusal, MsgIcon::Warning, MsgButtons::Ok);
        out.refused = true;
        return out;
    }
    FirmwareBytes bytes;
    std::vector<TransferRecord> records;
    FirmwareChecker checker(profile);
    S19FileReader fileReader(profile.Uses24BitAddresses(), messenger, profile.ROMTAIL);
    fileReader.SetLineSink(&checker);
    RecordPacker packer(profile.RAWDATASIZE, messenger);
    const bool read = fileReader.ReadText(text, bytes);
    packer.NameOtherWidth(fileReader.OtherWidth(), profile.Uses24BitAddresses() ? 3 : 2, profile.ROMTAIL);
    if (!read || !packer.Pack(bytes, records)) {
        out.refused = true;
        return out;
    }
    const bool markInPlace = LoaderOrder(profile).Arrange(records);
    out.findings = checker.Finish(records, markInPlace);
    out.recordAddresses.reserve(records.size());
    for (const TransferRecord& r : records)
        out.recordAddresses.push_back(r.address);
    return out;
}

FirmwareCheck CheckFirmware(const ModelProfile& profile, const std::string& path, Messenger& messenger)
{
    FirmwareConverter converter(profile, messenger);
    FirmwareCheck out;
    out.refused = !converter.Check(path);
    if (!out.refused) {
        out.findings = converter.Result().findings;
        out.recordAddresses = converter.Result().recordAddresses;
    }
    return out;
}
