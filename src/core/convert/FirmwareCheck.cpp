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
    uint8_t Value(const FirmwareBytes& list, int64_t a) const
    {
        return list.Value(static_cast<std::size_t>(start + static_cast<uint64_t>(a - address)));
    }
};

struct FirmwareChecker::State {
    // Every address given so far, by the line that gave it last: [address, address + count).
    std::map<int64_t, LineBytes> painted;
    // The byte list index at which each data line's bytes begin, in file order.
    std::vector<std::pair<uint64_t, long long>> lineStarts;
    OtherWidthLines otherWidth;
    int addressBytes = 2;
    const FirmwareBytes* list = nullptr;
    // The line that ended reading, and how many lines after it are not blank.
    bool ended = false;
    long long endLine = 0;
    std::string endText;
    long long ignored = 0;
};

void FirmwareChecker::Digits(const S19Line& line, int addressBytes)
{
    // A line's bytes: the count, then as many as it counts, the last of them the checksum.
    const std::string_view text = line.text;
    if (!IsHexPair(text.substr(2, 2))) {
        Add(FirmwareFinding::NotHex, line.number, -1,
            LineName(line.number) + ": its count is not hexadecimal and is read as 0");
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
            LineName(line.number) + ": its address is not hexadecimal and is read as 0");
    if (badData) {
        const int64_t at = line.address + static_cast<int64_t>(firstBad - dataFirst);
        Add(FirmwareFinding::NotHex, line.number, at,
            LineName(line.number) + ": " + CountOf(badData, "byte", "bytes") + " not hexadecimal, the first \"" +
                std::string(text.substr(2 + 2 * firstBad, 2)) + "\" at " + Hex(at) + ": the image carries 0x00");
    }
    if (!IsHexPair(checksum)) {
        Add(FirmwareFinding::NotHex, line.number, -1,
            LineName(line.number) + ": the checksum \"" + std::string(checksum) + "\" is not hexadecimal");
        return;
    }
    if (badHead || badData) return;  // the line's sum means nothing then
    const unsigned want = ~sum & 0xFFu;
    if (HexPairToByte(checksum) != want) {
        char text2[64];
        std::snprintf(text2, sizeof text2, ": checksum %s, its bytes give %02X", std::string(checksum).c_str(), want);
        Add(FirmwareFinding::Checksum, line.number, -1, LineName(line.number) + text2);
    }
}

void FirmwareChecker::Ranges(const LineBytes& b)
{
    const int64_t lo = b.address, hi = b.address + b.count - 1;
    const Range rom = ProfileRange(m_profile.ROMHEAD, m_profile.ROMTAIL);
    if (lo < rom.first || hi > rom.last) {
        const int64_t from = lo < rom.first ? lo : std::max(lo, rom.last + 1);
        const int64_t to = hi > rom.last ? hi : std::min(hi, rom.first - 1);
        Add(FirmwareFinding::OutsideRom, b.line, from,
            LineName(b.line) + ": data at " + Span(from, to) + " lies outside ROMHEAD..ROMTAIL " +
                Span(rom.first, rom.last));
        // Outside ROM, yet never on the wire: wholly in the INT range (16- and 32-byte
        // records), in a loader region the profile protects, or in the record at the mark.
        const auto within = [from, to](const Range& r) { return r.first <= from && to <= r.last; };
        const Range ints = ProfileRange(m_profile.INTSTART, m_profile.INTEND);
        const Range loaderKept = ProfileRange(m_profile.IAPSTART, m_profile.IAPEND);
        const int64_t size = m_profile.RAWDATASIZE > 0 ? m_profile.RAWDATASIZE : 16;
        const Range mark{m_profile.IAPMARK, m_profile.IAPMARK + size - 1};
        if ((m_profile.RAWDATASIZE != 128 && within(ints)) || (m_profile.loaderProtect && m_profile.RAWDATASIZE != 128 && within(loaderKept)) ||
            within(mark))
            m_findings.back().neverSent = true;
    }
    const Range loader = ProfileRange(m_profile.IAPSTART, m_profile.IAPEND);
    if (loader.Meets(lo, hi)) {
        const int64_t from = std::max(lo, loader.first), to = std::min(hi, loader.last);
        Add(FirmwareFinding::InLoader, b.line, from,
            LineName(b.line) + ": data at " + Span(from, to) + " lies in the loader region " +
                Span(loader.first, loader.last));
    }
    // 128-byte records are kept back by page only; the INT range plays no part for them.
    const Range ints = ProfileRange(m_profile.INTSTART, m_profile.INTEND);
    if (m_profile.RAWDATASIZE != 128 && ints.Meets(lo, hi)) {
        const int64_t from = std::max(lo, ints.first), to = std::min(hi, ints.last);
        Add(FirmwareFinding::InInt, b.line, from,
            LineName(b.line) + ": data at " + Span(from, to) + " lies in the INT range " + Span(ints.first, ints.last) +
                ", which is never sent");
    }
}

// Lays the line's bytes over those given before, telling each earlier line that gave one of
// its addresses another value.
void FirmwareChecker::GivenBefore(const LineBytes& b)
{
    const int64_t lo = b.address, hi = b.address + b.count;  // [lo, hi)
    auto endOf = [](const LineBytes& s) { return s.address + s.count; };
    auto cut = [](const LineBytes& s, int64_t from) {
        LineBytes part = s;
        part.start = s.start + static_cast<uint64_t>(from - s.address);
        part.count = s.count - (from - s.address);
        part.address = from;
        return part;
    };
    auto compare = [&](const LineBytes& earlier) {
        const int64_t from = std::max(lo, earlier.address), to = std::min(hi, endOf(earlier));
        for (int64_t a = from; a < to; ++a) {
            const FirmwareBytes& list = *m_state->list;
            if (earlier.Value(list, a) == b.Value(list, a)) continue;
            char values[64];
            std::snprintf(values, sizeof values, " gives %02X, line %lld gave %02X", b.Value(list, a), earlier.line,
                          earlier.Value(list, a));
            Add(FirmwareFinding::AddressTwice, b.line, a, LineName(b.line) + ": " + Hex(a) + values);
            return;
        }
    };
    auto it = m_state->painted.lower_bound(lo);
    if (it != m_state->painted.begin()) {
        auto before = std::prev(it);
        if (endOf(before->second) > lo) {
            compare(before->second);
            if (endOf(before->second) > hi) m_state->painted.emplace(hi, cut(before->second, hi));
            before->second.count = lo - before->first;
        }
    }
    while (it != m_state->painted.end() && it->first < hi) {
        compare(it->second);
        if (endOf(it->second) > hi) m_state->painted.emplace(hi, cut(it->second, hi));
        it = m_state->painted.erase(it);
    }
    m_state->painted.emplace(lo, b);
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
    state.otherWidth.Note(line, addressBytes);
    Digits(line, addressBytes);
    if (line.kind != S19Line::Data || line.dataBytes <= 0) return;
    // The reader has put the line's bytes at the end of the byte list.
    const uint64_t start = bytes.Size() - static_cast<uint64_t>(line.dataBytes);
    const LineBytes lineBytes{line.number, line.address, line.dataBytes, start};
    if (line.text[1] == '7')
        Add(FirmwareFinding::EndReadAsData, line.number, line.address,
            LineName(line.number) + ": S7 is read as data (" + std::to_string(line.dataBytes) + " bytes at " +
                Hex(line.address) + "); only S8, S9 and a line that is no S-record end reading");
    Ranges(lineBytes);
    GivenBefore(lineBytes);
    state.lineStarts.emplace_back(start, line.number);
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
    const std::string lines = CountOf(ignored, "line after it is", "lines after it are");
    const std::string& type = state.endText;
    std::string what;
    if (type == "S8" || type == "S9")
        what = LineName(state.endLine) + ": " + type + " ends reading; ";
    else if (type.empty())
        what = LineName(state.endLine) + " is blank and ends reading; ";
    else
        what = LineName(state.endLine) + " is no S-record and ends reading; ";
    Add(FirmwareFinding::Ignored, state.endLine, -1, what + lines + " ignored");
}

void FirmwareChecker::Widths()
{
    const int addressBytes = m_state->addressBytes;
    if (m_state->otherWidth.first == 0) return;
    const int named = m_state->otherWidth.type - '0' + 1;
    char text[200];
    std::snprintf(text, sizeof text,
                  ": S%c records have %d-bit addresses, the profile reads %d-bit ones (ROMTAIL 0x%06X): the "
                  "addresses and data of %s come out shifted",
                  m_state->otherWidth.type, 8 * named, 8 * addressBytes, static_cast<unsigned>(m_profile.ROMTAIL),
                  CountOf(m_state->otherWidth.count, "line", "lines").c_str());
    Add(FirmwareFinding::AddressWidth, m_state->otherWidth.first, -1, LineName(m_state->otherWidth.first) + text);
}

long long FirmwareChecker::LineOfByte(uint32_t index) const
{
    auto it = std::upper_bound(m_state->lineStarts.begin(), m_state->lineStarts.end(), std::make_pair(uint64_t{index}, 0LL),
                               [](const auto& x, const auto& y) { return x.first < y.first; });
    return it == m_state->lineStarts.begin() ? 0 : std::prev(it)->second;
}

void FirmwareChecker::Records(const std::vector<TransferRecord>& records, bool markInPlace)
{
    const int32_t size = m_profile.RAWDATASIZE;
    const int32_t mark = m_profile.IAPMARK;
    const Range loader = ProfileRange(m_profile.IAPSTART, m_profile.IAPEND);
    const Range ints = ProfileRange(m_profile.INTSTART, m_profile.INTEND);
    std::map<int64_t, long long> windows;  // window start -> the line of its first record
    bool markFound = false;
    for (const TransferRecord& r : records) {
        const int64_t lo = r.address, hi = static_cast<int64_t>(r.address) + size - 1;
        const bool filler = r.IsFiller();
        const long long line = filler ? 0 : LineOfByte(r.first);
        const std::string where = (filler ? "the filler record at " : "the record at ") + Hex(lo) +
            (filler ? std::string() : " (" + LineName(line) + ")");
        if (!filler && r.address == mark) markFound = true;
        if (!filler) {
            const int64_t window = r.address & ~static_cast<int64_t>(size - 1);
            const auto [first, added] = windows.emplace(window, line);
            if (!added)
                Add(FirmwareFinding::WindowAgain, line, lo,
                    LineName(line) + ": window " + Span(window, window + size - 1) + " is given again after line " +
                        std::to_string(first->second) + " and other data: two records for one window");
        }
        if (!loader.Holds(lo) && loader.Meets(lo, hi))
            Add(FirmwareFinding::IntoLoader, line, lo,
                where + " starts outside the loader region " + Span(loader.first, loader.last) + " and reaches " +
                    Span(std::max(lo, loader.first), std::min(hi, loader.last)) + " inside it");
        // 128-byte records are kept back by page only; the INT range plays no part for them.
        if (size != 128 && !ints.Holds(lo) && ints.Meets(lo, hi))
            Add(FirmwareFinding::IntoInt, line, lo,
                where + " starts outside the INT range " + Span(ints.first, ints.last) + " and reaches " +
                    Span(std::max(lo, ints.first), std::min(hi, ints.last)) + " inside it");
    }
    if (!markFound)
        Add(FirmwareFinding::NoMark, 0, mark,
            "no record at IAPMARK " + Hex(mark) + ": the file gives no data there, the image is not ready");
    else if (!markInPlace)
        Add(FirmwareFinding::MarkOrder, 0, mark,
            "the record at IAPMARK " + Hex(mark) + " comes after data above it in the file: the image is not ready");
}



FirmwareChecker::FirmwareChecker(const ModelProfile& profile) : m_profile(profile), m_state(std::make_unique<State>())
{
}

FirmwareChecker::~FirmwareChecker() = default;

std::vector<FirmwareFinding> FirmwareChecker::Finish(const std::vector<TransferRecord>& records, bool markInPlace)
{
    AfterEnd();
    Widths();
    Records(records, markInPlace);
    std::stable_sort(m_findings.begin(), m_findings.end(), [](const FirmwareFinding& a, const FirmwareFinding& b) {
        const long long la = a.line ? a.line : std::numeric_limits<long long>::max();
        const long long lb = b.line ? b.line : std::numeric_limits<long long>::max();
        return la < lb;
    });
    std::vector<FirmwareFinding> findings;
    findings.reserve(m_profile.warnings.size() + m_findings.size());
    for (const std::string& warning : m_profile.warnings)
        findings.push_back({FirmwareFinding::Profile, 0, -1, "profile: " + warning});
    findings.insert(findings.end(), std::make_move_iterator(m_findings.begin()),
                    std::make_move_iterator(m_findings.end()));
    m_findings.clear();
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
    case FirmwareFinding::AddressWidth: return true;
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
    return out;
}

FirmwareCheck CheckFirmware(const ModelProfile& profile, const std::string& path, Messenger& messenger)
{
    FirmwareCheck refused;
    refused.refused = true;
    try {
        FileBytes file;
        const FileRead read = ReadRegularFileBytes(path, kFirmwareFileLimit, &file);
        if (read == FileRead::NotRegular || read == FileRead::TooLarge) {
            messenger.Show(FirmwareFileRefusal(path, read));
            return refused;
        }
        if (read != FileRead::Ok) {
            messenger.Show(kReadFileErrorMessage);
            return refused;
        }
        return CheckFirmwareText(profile, std::string_view(file.data.get(), file.size), messenger);
    } catch (...) {
        messenger.Show(FirmwareConverter::FailureMessage());
    }
    return refused;
}
