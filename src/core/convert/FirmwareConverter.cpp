#include "convert/FirmwareConverter.h"
#include "base/WorkFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

#include "convert/S19Lines.h"
#include "base/AtomicFile.h"
#include "base/LargePages.h"

namespace {

const char* const kReadFileError = "Read File Error !";
const char* const kOutOfMemory = "S19 File Error (A) !";
const char* const kNoData = "S19 File Error (B) !";
const char* const kMarkError = "File Error,Please check protect address!";
const char* const kTxtWriteError = "TXT File Write Error !";
const char* const kBinWriteError = "BIN File Write Error !";
const char* const kShortLine = "S19 File Error: line %lld is shorter than its count !";
const char* const kNoMemory = "Conversion Error: not enough memory !";

// The firmware file is read through a buffer of this size.
constexpr std::size_t kReadChunk = std::size_t{64} << 10;

std::string Format(const char* format, long long value)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// Appends v as lower-case hexadecimal of at least `width` digits, as "%0*x" prints it.
void AppendHex(std::string& out, uint32_t v, int width)
{
    static const char kDigits[] = "0123456789abcdef";
    int n = 1;
    while (n < 8 && (v >> (4 * n)) != 0)
        ++n;
    for (int i = std::max(n, width) - 1; i >= 0; --i)
        out += i < 8 ? kDigits[(v >> (4 * i)) & 0xF] : '0';
}

// The record's text "count address length data", the fields as printf's "%02x%06x%02x%s"
// (or "%02x%04x%02x%s") and the separator between them.
void AppendRecordText(std::string& out, const RawBlock& b, int addressDigits, const char* separator)
{
    AppendHex(out, static_cast<uint32_t>(b.m_count), 2);
    out += separator;
    AppendHex(out, static_cast<uint32_t>(b.m_address), addressDigits);
    out += separator;
    AppendHex(out, static_cast<uint32_t>(b.m_length), 2);
    out += separator;
    out += b.m_strData;
}

// Digit values for the image writer, which decodes every character of the image: the same
// result as HexPairToByte, without its branches.
struct DigitTable {
    constexpr DigitTable()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = (c >= '0' && c <= '9') ? c - '0'
                : (c >= 'A' && c <= 'F')      ? c - 'A' + 10
                : (c >= 'a' && c <= 'f')      ? c - 'a' + 10
                                              : -1;
    }
    int value[256] = {};
};
constexpr DigitTable kDigitTable;

// x mod m as a value 0 to m - 1, also for a negative x.
int32_t Mod(int32_t x, int32_t m)
{
    const int32_t r = x % m;
    return r < 0 ? r + m : r;
}

// Page arithmetic with the mask PAGESIZE - 1, in 32-bit two's complement, so that it is
// defined for every page size. The initial profile has PAGESIZE 0: then only address 0
// starts a page, every page start is 0, and the page limit is the previous record itself.
struct Pages {
    explicit Pages(int32_t pageSize)
        : size(static_cast<uint32_t>(pageSize)), mask(static_cast<uint32_t>(pageSize) - 1u)
    {
    }
    bool IsStart(int32_t a) const { return (static_cast<uint32_t>(a) & mask) == 0; }
    int32_t Start(int32_t a) const { return static_cast<int32_t>(static_cast<uint32_t>(a) & ~mask); }
    int32_t Next(int32_t a) const { return static_cast<int32_t>(static_cast<uint32_t>(a) + size); }
    uint32_t size, mask;
};

}  // namespace

FirmwareConverter::FirmwareConverter(const ModelProfile& profile, Messenger& messenger, bool& imageReady)
    : m_profile(profile), m_messenger(messenger), m_imageReady(imageReady)
{
}

void FirmwareConverter::SetOutputDir(const std::string& dir) { m_outDir = dir; }

std::string FirmwareConverter::OutputPath(const std::string& name) const
{
    if (m_outDir.empty()) return name;
    return m_outDir.back() == '/' ? m_outDir + name : m_outDir + "/" + name;
}

bool FirmwareConverter::Refuse(const std::string& message)
{
    m_messenger.Show(message, MsgIcon::Warning, MsgButtons::Ok);
    return false;
}

bool FirmwareConverter::RefuseFile(const std::string& message)
{
    if (m_otherWidth.first == 0) return Refuse(message);
    m_messenger.ShowWithDetail(m_otherWidth.Refusal(m_profile.Uses24BitAddresses() ? 3 : 2),
                               m_otherWidth.Detail(m_profile.ROMTAIL), MsgIcon::Warning, MsgButtons::Ok);
    return false;
}

bool FirmwareConverter::RefuseWrite(const char* message)
{
    const std::string name = message == kTxtWriteError ? kListingFileName : kImageFileName;
    std::error_code error;
    const std::string folder = m_outDir.empty() ? std::filesystem::current_path(error).string() : m_outDir;
    m_messenger.ShowWithDetail(message,
                               name + " could not be written in the folder " + folder +
                                   ". Check that the folder exists, that you may write in it and that the disk "
                                   "has room, then open the firmware file again.",
                               MsgIcon::Warning, MsgButtons::Ok);
    return false;
}

bool FirmwareConverter::CheckRecordLayout()
{
    const int32_t size = m_profile.RAWDATASIZE;
    if (!IsSupportedRecordSize(size)) return Refuse(UnsupportedRecordSizeMessage(size));
    if (size == 128 && (m_profile.ROMTAIL > 0xFFFF || m_profile.IAPMARK > 0xFFFF))
        return Refuse("Record Size Error: 128-byte records need ROMTAIL and IAPMARK up to 0xFFFF !");
    return true;
}

std::string FirmwareFileRefusal(const std::string& path, FileRead result)
{
    return FileRefusalMessage("Read File Error", path, result, kFirmwareFileLimit);
}

bool FirmwareConverter::ReadS19File(const std::string& path)
{
    m_s19List.clear();
    m_otherWidth = {};
    try {
        RegularFileReader file;
        const FileRead opened = file.Open(path, kFirmwareFileLimit);
        if (opened == FileRead::NotRegular || opened == FileRead::TooLarge)
            return Refuse(FirmwareFileRefusal(path, opened));
        if (opened != FileRead::Ok) return Refuse(kReadFileError);
        m_s19List.reserve(file.Size() / 2);  // a data byte takes at least two characters

        // Whole lines are read from a buffer that is used again and again; it grows only for
        // a line longer than itself.
        std::vector<char> buffer(std::min(file.Size() + 1, kReadChunk));
        std::size_t held = 0;  // bytes of a line not yet complete at the buffer's start
        long long lines = 0;
        bool ended = false;
        for (bool atEnd = false; !atEnd;) {
            if (held == buffer.size()) buffer.resize(2 * buffer.size());
            std::size_t got = 0;
            if (file.Read(buffer.data() + held, buffer.size() - held, &got) != FileRead::Ok)
                return Refuse(kReadFileError);
            atEnd = got == 0;
            held += got;
            // After the line that ends reading the rest is still read: a file that cannot
            // be read to its end is refused, whatever it holds.
            if (ended) {
                held = 0;
                continue;
            }
            // What was held before this read has no line end: only the new bytes can.
            std::size_t whole = held;
            if (!atEnd) {
                const auto* last = static_cast<const char*>(::memrchr(buffer.data() + held - got, '\n', got));
                if (last == nullptr) continue;
                whole = static_cast<std::size_t>(last - buffer.data()) + 1;
            }
            switch (ReadLines({buffer.data(), whole}, lines)) {
            case LinesRead::Refused: return false;
            case LinesRead::Ended: ended = true; break;
            case LinesRead::More: break;
            }
            std::memmove(buffer.data(), buffer.data() + whole, held - whole);
            held -= whole;
        }
        return true;
    } catch (const std::bad_alloc&) {
        // A firmware file cut short must not become an image, so this fails the open.
        m_s19List.release();
        m_failure = ConvertFailure::Other;
        return Refuse(kOutOfMemory);
    }
}

bool FirmwareConverter::ReadS19Text(std::string_view text)
{
    m_s19List.clear();
    m_otherWidth = {};
    m_s19List.reserve(text.size() / 2);  // a data byte takes at least two characters
    long long lines = 0;
    return ReadLines(text, lines) != LinesRead::Refused;
}

FirmwareConverter::LinesRead FirmwareConverter::ReadLines(std::string_view text, long long& lines)
{
    // The profile, not the record type, decides the address width of every line.
    S19LineReader reader(text, m_profile.ROMTAIL > 0xFFFF, lines);
    S19Line line;
    while (reader.Next(line)) {
        m_otherWidth.Note(line, reader.AddressBytes());
        switch (line.kind) {
        case S19Line::End: return LinesRead::Ended;
        case S19Line::Header: continue;
        case S19Line::Short: Refuse(Format(kShortLine, line.number)); return LinesRead::Refused;
        case S19Line::PastTop:
            RefuseFile(Format(reader.TopAddress() > 0xFFFF ? "S19 File Error: line %lld runs past address 0xFFFFFF !"
                                                       : "S19 File Error: line %lld runs past address 0xFFFF !",
                          line.number));
            return LinesRead::Refused;
        case S19Line::Data: break;
        }
        // Lines longer than a record are taken whole: tool chains write 32 or 34 bytes a line.
        if (line.dataBytes > 0)
            m_s19List.Append(line.address, line.digits.data(), static_cast<std::size_t>(line.dataBytes));
    }
    lines = reader.LinesRead();
    return LinesRead::More;
}

void FirmwareConverter::FindLastBytes()
{
    // The byte list's runs in file order; a later run covers what an earlier one gave.
    std::vector<FillSpan> spans;
    const auto& runs = m_s19List.Runs();
    spans.reserve(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::size_t end = r + 1 < runs.size() ? runs[r + 1].start : m_s19List.size();
        spans.push_back({runs[r].address, static_cast<uint32_t>(end - runs[r].start), runs[r].start});
    }
    auto endOf = [](const FillSpan& s) { return static_cast<int64_t>(s.address) + s.count; };
    m_lastBytes = spans;
    std::stable_sort(m_lastBytes.begin(), m_lastBytes.end(),
                     [](const FillSpan& x, const FillSpan& y) { return x.address < y.address; });
    bool overlap = false;
    for (std::size_t i = 0; i + 1 < m_lastBytes.size() && !overlap; ++i)
        overlap = endOf(m_lastBytes[i]) > m_lastBytes[i + 1].address;
    if (!overlap) return;

    // Addresses given more than once: the runs laid over each other in file order.
    std::map<int32_t, FillSpan> painted;
    auto cut = [](const FillSpan& s, int64_t from) {  // the part of s from `from` on
        const auto skip = static_cast<uint32_t>(from - s.address);
        return FillSpan{static_cast<int32_t>(from), s.count - skip, s.start + skip};
    };
    for (const FillSpan& span : spans) {
        const int64_t lo = span.address, hi = endOf(span);
        auto it = painted.lower_bound(span.address);
        if (it != painted.begin()) {
            auto before = std::prev(it);
            if (endOf(before->second) > lo) {
                if (endOf(before->second) > hi) painted.emplace(static_cast<int32_t>(hi), cut(before->second, hi));
                before->second.count = static_cast<uint32_t>(lo - before->first);
            }
        }
        while (it != painted.end() && it->first < hi) {
            if (endOf(it->second) > hi) painted.emplace(static_cast<int32_t>(hi), cut(it->second, hi));
            it = painted.erase(it);
        }
        painted.emplace(span.address, span);
    }
    m_lastBytes.clear();
    for (const auto& entry : painted)
        m_lastBytes.push_back(entry.second);
}

uint32_t FirmwareConverter::LastByte(int32_t address) const
{
    auto it = std::upper_bound(m_lastBytes.begin(), m_lastBytes.end(), address,
                               [](int32_t a, const FillSpan& s) { return a < s.address; });
    if (it == m_lastBytes.begin()) return kNoByte;
    --it;
    if (static_cast<int64_t>(address) >= static_cast<int64_t>(it->address) + it->count) return kNoByte;
    return it->start + static_cast<uint32_t>(address - it->address);
}

bool FirmwareConverter::BuildBlocks()
{
    m_rawList.clear();
    if (!CheckRecordLayout()) return false;
    if (m_s19List.empty()) return Refuse(kNoData);
    FindLastBytes();

    const int32_t size = m_profile.RAWDATASIZE;
    m_recordSize = size;
    const int32_t windowMask = ~(size - 1);
    auto& records = m_rawList.m_records;
    // A block of bytes from `first` on, the lowest at `address`, filled to a record: from a
    // 16-byte line on it keeps its address (and may reach into the next window), otherwise it
    // becomes its window.
    auto finish = [&](uint32_t first, uint32_t own, int32_t address, PackedRecord::Kind kind) {
        const int32_t start = Mod(address, 16) == 0 ? address : address - Mod(address, size);
        records.push_back({start, first, static_cast<uint16_t>(own), kind});
    };

    // The list always begins with a block of the first byte alone, which CheckImage drops; it
    // is never sent and stays filled with 0xFF.
    const auto& runs = m_s19List.Runs();
    // Each run gives a record for every window it reaches into, at most two more than its
    // bytes fill.
    records.reserve(1 + m_s19List.size() / static_cast<std::size_t>(size) + 2 * runs.size());
    AdviseLargePages(records.data(), records.capacity() * sizeof(PackedRecord));
    finish(0, 1, runs.front().address, PackedRecord::Lone);

    uint32_t first = 0, own = 0;
    int32_t blockAddress = 0, window = 0, previous = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::size_t end = r + 1 < runs.size() ? runs[r + 1].start : m_s19List.size();
        std::size_t i = runs[r].start;
        int32_t address = runs[r].address;
        // A run's bytes have consecutive addresses: taken a window's part at a time.
        while (i < end) {
            const int32_t windowStart = address & windowMask;
            const auto take = static_cast<std::size_t>(std::min<int64_t>(
                static_cast<int64_t>(end - i), static_cast<int64_t>(windowStart) + size - address));
            if (own != 0 && windowStart == window) {
                if (address <= previous) {
                    // Such a byte would make the record longer than its window and break the
                    // fixed record size of the image.
                    m_rawList.clear();
                    return RefuseFile(Format("S19 File Error: address 0x%06llX repeated or out of order !", address));
                }
                own += static_cast<uint32_t>(take);
            } else {
                if (own != 0) finish(first, own, blockAddress, PackedRecord::Data);
                first = static_cast<uint32_t>(i);
                own = static_cast<uint32_t>(take);
                blockAddress = address;
                window = windowStart;
            }
            previous = address + static_cast<int32_t>(take) - 1;
            i += take;
            address += static_cast<int32_t>(take);
        }
    }
    finish(first, own, blockAddress, PackedRecord::Data);
    return true;
}

void FirmwareConverter::Cells(const PackedRecord& record, uint32_t* cells) const
{
    const int32_t size = m_recordSize;
    constexpr uint32_t kOpen = kNoByte - 1;
    std::fill(cells, cells + size, record.kind == PackedRecord::Filler ? kNoByte : kOpen);
    if (record.kind == PackedRecord::Filler) return;

    const auto& runs = m_s19List.Runs();
    std::size_t r = RunOf(record.first);
    uint32_t i = record.first, left = record.own;
    while (left > 0) {
        const std::size_t end = r + 1 < runs.size() ? runs[r + 1].start : m_s19List.size();
        const uint32_t take = std::min<uint32_t>(left, static_cast<uint32_t>(end - i));
        const int64_t offset = static_cast<int64_t>(runs[r].address) + (i - runs[r].start) - record.address;
        for (uint32_t k = 0; k < take; ++k)
            if (offset + k >= 0 && offset + k < size) cells[offset + k] = i + k;
        i += take;
        left -= take;
        ++r;
    }
    for (int32_t k = 0; k < size; ++k)
        if (cells[k] == kOpen) cells[k] = record.kind == PackedRecord::Data ? LastByte(record.address + k) : kNoByte;
}

std::size_t FirmwareConverter::RunOf(uint32_t index) const
{
    const auto& runs = m_s19List.Runs();
    return std::upper_bound(runs.begin(), runs.end(), index,
                            [](uint32_t i, const FirmwareBytes::Run& run) { return i < run.start; }) -
        runs.begin() - 1;
}

uint32_t FirmwareConverter::WholeRun(const PackedRecord& record) const
{
    if (record.kind != PackedRecord::Data || record.own != m_recordSize) return kNoByte;
    const auto& runs = m_s19List.Runs();
    const std::size_t r = RunOf(record.first);
    const std::size_t end = r + 1 < runs.size() ? runs[r + 1].start : m_s19List.size();
    const bool whole = runs[r].address + static_cast<int64_t>(record.first - runs[r].start) == record.address &&
        end - record.first >= static_cast<std::size_t>(m_recordSize);
    return whole ? record.first : kNoByte;
}

RawBlock FirmwareConverter::Block(const PackedRecord& record) const
{
    if (record.kind == PackedRecord::Text) return m_rawList.m_texts[record.first];
    RawBlock block;
    block.m_address = record.address;
    block.m_length = m_recordSize;
    block.m_count = m_recordSize + 4;
    std::vector<uint32_t> cells(static_cast<std::size_t>(m_recordSize));
    Cells(record, cells.data());
    for (uint32_t c : cells)
        block.m_strData.append(c == kNoByte ? "FF" : m_s19List.Text(c).View());
    return block;
}

RawBlock RecordList::At(std::size_t index) const { return m_owner.Block(m_records[index]); }

void RecordList::clear()
{
    m_records.clear();
    m_texts.clear();
}

void RecordList::push_back(const RawBlock& block)
{
    m_records.push_back({block.m_address, static_cast<uint32_t>(m_texts.size()), 0, PackedRecord::Text});
    m_texts.push_back(block);
}

void FirmwareConverter::PadBlock(RawBlock& block)
{
    const int32_t size = m_profile.RAWDATASIZE;
    if (!IsSupportedRecordSize(size)) return;
    const int32_t length = block.m_length;
    const int32_t address = block.m_address;
    if (Mod(length, size) == 0) return;
    const int32_t p = size - Mod(length, size);
    auto ff = [](int32_t count) { return std::string(2 * static_cast<std::size_t>(count), 'F'); };

    if (Mod(address, 16) == 0) {
        // Starts on a 16-byte line: filled at its end, the address kept, even where the
        // record is longer than 16 and the block does not start its window.
        block.m_strData += ff(p);
        block.m_length += p;
        block.m_count += p;
    } else if (Mod(address, size) + length < size) {
        const int32_t front = Mod(address, size);
        block.m_strData = ff(front) + block.m_strData + ff(size - Mod(address + length, size));
        block.m_length = size;
        block.m_count = size + 4;
        block.m_address = address - front;
    } else {
        block.m_strData = ff(p) + block.m_strData;
        block.m_length += p;
        block.m_count += p;
        block.m_address -= p;
    }
}

void FirmwareConverter::CheckImage()
{
    bool ok = true;
    int32_t pageLimit = m_profile.ROMHEAD;
    const int32_t mark = m_profile.IAPMARK;
    const Pages pages(m_profile.PAGESIZE);
    const auto& records = m_rawList.m_records;

    // The first record, of the file's first byte alone, is never sent.
    const std::size_t first = records.empty() ? 0 : 1;

    // The record at the loader mark goes last: the loader takes the image as complete only
    // when that record has arrived.
    std::size_t stop = first;
    while (stop < records.size() && records[stop].address < mark)
        ++stop;
    if (stop == records.size() || records[stop].address > mark) {
        m_messenger.Show(kMarkError, MsgIcon::Warning, MsgButtons::Ok);
        ok = false;
    }
    const bool moved = stop < records.size();
    const std::size_t count = records.size() - first;
    auto inOrder = [&](std::size_t k) -> const PackedRecord& {  // the k-th record in sending order
        if (moved && k + 1 == count) return records[stop];
        if (moved && first + k >= stop) return records[first + k + 1];
        return records[first + k];
    };
    std::optional<int32_t> previous;  // the follower stands in for the first step's previous record
    if (moved && stop + 1 < records.size()) previous = records[stop + 1].address;

    // Every page whose data does not begin at the page start gets an all-0xFF record at the
    // front, so that the page is cleared before its data arrives; the one found last goes first.
    std::vector<int32_t> fillers;
    for (std::size_t k = 0; k < count; ++k) {
        const int32_t address = inOrder(k).address;
        if (previous && pages.IsStart(*previous)) pageLimit = pages.Next(*previous);
        if (address > pageLimit && !pages.IsStart(address)) {
            fillers.push_back(pages.Start(address));
            pageLimit = pages.Next(fillers.back());
        }
        previous = address;
        if (address >= m_profile.IAPSTART) break;
    }
    fillers.push_back(pages.Start(mark));

    // In place: the mark's record to the end, then the fillers over the first record and in
    // front of the rest (most images need only the mark page's filler).
    auto& list = m_rawList.m_records;
    if (moved) std::rotate(list.begin() + static_cast<std::ptrdiff_t>(stop),
                           list.begin() + static_cast<std::ptrdiff_t>(stop) + 1, list.end());
    const std::size_t reused = list.empty() ? 0 : 1;
    list.insert(list.begin(), fillers.size() - reused, PackedRecord{0, 0, 0, PackedRecord::Filler});
    for (std::size_t k = 0; k < fillers.size(); ++k)
        list[k] = {fillers[fillers.size() - 1 - k], 0, 0, PackedRecord::Filler};

    if (ok) m_imageReady = true;
}

namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";

// "%02x" of a value 0 to 255, "%06x" of one 0 to 0xFFFFFF.
char* Hex2(char* out, uint32_t v)
{
    out[0] = kLowerDigits[(v >> 4) & 15];
    out[1] = kLowerDigits[v & 15];
    return out + 2;
}
char* Hex6(char* out, uint32_t v)
{
    for (int i = 5; i >= 0; --i)
        out[5 - i] = kLowerDigits[(v >> (4 * i)) & 15];
    return out + 6;
}

// Output gathered before it is handed to the file in large writes.
constexpr std::size_t kWriteChunk = std::size_t{64} << 10;

}  // namespace

// Records the fast writers format from their numbers; any other goes the long way, through
// its text, which gives the same bytes.
bool FirmwareConverter::IsPlainRecord(const PackedRecord& record) const
{
    const int32_t top = m_recordSize == 128 ? 0xFFFF : 0xFFFFFF;
    return record.kind != PackedRecord::Text && record.address >= 0 && record.address <= top &&
        IsSupportedRecordSize(m_recordSize);
}

bool FirmwareConverter::WriteListingTo(AtomicFileWriter& file) const
{
    const std::size_t size = static_cast<std::size_t>(std::max(m_recordSize, 0));
    std::vector<uint32_t> cells(size);
    const uint8_t* values = m_s19List.Values();
    const bool odd = m_s19List.HasOddText();
    const std::size_t lineLength = 13 + 2 * size + 2;
    std::unique_ptr<char[]> buffer(new char[kWriteChunk + lineLength]);
    char* p = buffer.get();
    auto flush = [&] {
        const bool ok = file.Write(buffer.get(), static_cast<std::size_t>(p - buffer.get()));
        p = buffer.get();
        return ok;
    };
    std::string line;
    for (const PackedRecord& record : m_rawList.m_records) {
        if (!IsPlainRecord(record)) {
            if (!flush()) return false;
            line.clear();
            AppendRecordText(line, Block(record), 6, "-");
            line += "\r\n";
            if (!file.Write(line)) return false;
            continue;
        }
        p = Hex2(p, static_cast<uint32_t>(m_recordSize + 4));
        *p++ = '-';
        p = Hex6(p, static_cast<uint32_t>(record.address));
        *p++ = '-';
        p = Hex2(p, static_cast<uint32_t>(m_recordSize));
        *p++ = '-';
        if (const uint32_t first = WholeRun(record); first != kNoByte && !odd) {
            for (std::size_t k = 0; k < size; ++k, p += 2)
                std::memcpy(p, m_s19List.PlainText(values[first + k]), 2);
        } else {
            Cells(record, cells.data());
            for (uint32_t c : cells) {
                if (c == kNoByte)
                    p[0] = p[1] = 'F';
                else if (!odd)
                    std::memcpy(p, m_s19List.PlainText(values[c]), 2);
                else
                    std::memcpy(p, m_s19List.Text(c).View().data(), 2);
                p += 2;
            }
        }
        *p++ = '\r';
        *p++ = '\n';
        if (static_cast<std::size_t>(p - buffer.get()) >= kWriteChunk && !flush()) return false;
    }
    return flush();
}

bool FirmwareConverter::WriteImageTo(AtomicFileWriter& file, std::vector<uint8_t>& bytes) const
{
    const int addressDigits = m_profile.RAWDATASIZE == 128 ? 4 : 6;
    const std::size_t size = static_cast<std::size_t>(std::max(m_recordSize, 0));
    const std::size_t recordBytes = static_cast<std::size_t>(std::max(ImageRecordSize(m_recordSize), 0));
    std::vector<uint32_t> cells(size);
    const uint8_t* values = m_s19List.Values();
    // Kept whole, the image is also written whole; otherwise a slice at a time through `bytes`.
    const std::size_t whole = m_rawList.size() * recordBytes;
    bytes.clear();
    bytes.reserve(m_keepImageBytes ? whole : std::min(whole, kWriteChunk) + recordBytes);
    AdviseLargePages(bytes.data(), bytes.capacity());
    bytes.resize(bytes.capacity());
    std::size_t at = 0;
    auto flush = [&] {
        const bool ok = file.Write(bytes.data(), at);
        at = 0;
        return ok;
    };
    std::string text;
    for (const PackedRecord& record : m_rawList.m_records) {
        if (!m_keepImageBytes && at >= kWriteChunk && !flush()) return false;
        if (!IsPlainRecord(record) || addressDigits != (m_recordSize == 128 ? 4 : 6)) {
            text.clear();
            AppendRecordText(text, Block(record), addressDigits, "");
            bytes.resize(at);
            for (std::size_t i = 0; i < text.size(); i += 2) {
                // A trailing single character, like a pair that is not hexadecimal, gives 0x00.
                const int hi = kDigitTable.value[static_cast<unsigned char>(text[i])];
                const int lo = i + 1 < text.size() ? kDigitTable.value[static_cast<unsigned char>(text[i + 1])]
                                                   : -1;
                bytes.push_back(static_cast<uint8_t>(hi < 0 || lo < 0 ? 0 : hi * 16 + lo));
            }
            at = bytes.size();
            continue;
        }
        if (bytes.size() < at + recordBytes) bytes.resize(at + recordBytes);
        uint8_t* p = bytes.data() + at;
        at += recordBytes;
        const auto address = static_cast<uint32_t>(record.address);
        *p++ = static_cast<uint8_t>(m_recordSize + 4);
        if (addressDigits == 6) *p++ = static_cast<uint8_t>(address >> 16);
        *p++ = static_cast<uint8_t>(address >> 8);
        *p++ = static_cast<uint8_t>(address);
        *p++ = static_cast<uint8_t>(m_recordSize);
        if (const uint32_t first = WholeRun(record); first != kNoByte) {
            std::memcpy(p, values + first, size);
        } else {
            Cells(record, cells.data());
            for (uint32_t c : cells)
                *p++ = c == kNoByte ? 0xFF : values[c];
        }
    }
    bytes.resize(at);
    if (!flush()) return false;
    if (!m_keepImageBytes) bytes.clear();
    return true;
}

bool FirmwareConverter::WriteListing()
{
    AtomicFileWriter file;
    if (file.Open(OutputPath(kListingFileName)) && WriteListingTo(file) && file.Commit()) return true;
    // An image that cannot be written whole must not be sent.
    m_imageReady = false;
    return RefuseWrite(kTxtWriteError);
}

bool FirmwareConverter::WriteImage(const std::string& path)
{
    AtomicFileWriter file;
    std::vector<uint8_t> bytes;
    if (file.Open(path) && WriteImageTo(file, bytes) && file.Commit()) {
        m_imageBytes = std::move(bytes);
        return true;
    }
    m_imageBytes.clear();
    m_imageReady = false;
    return RefuseWrite(kBinWriteError);
}

bool FirmwareConverter::WriteOutputs()
{
    // The listing must describe the image beside it: both are written out in full before
    // either replaces its old file.
    m_imageBytes.clear();
    AtomicFileWriter listing, image;
    std::vector<uint8_t> bytes;
    const char* failed = kTxtWriteError;
    if (listing.Open(OutputPath(kListingFileName)) && WriteListingTo(listing)) {
        // The listing goes to the disk while the image is made.
        listing.StartWriteback();
        failed = kBinWriteError;
        if (image.Open(OutputPath(kImageFileName)) && WriteImageTo(image, bytes)) {
            image.StartWriteback();
            switch (CommitPair(listing, image)) {
            case PairCommit::Ok: m_imageBytes = std::move(bytes); return true;
            case PairCommit::FirstFailed: failed = kTxtWriteError; break;
            case PairCommit::SecondFailed: break;
            }
        }
    }
    m_imageReady = false;
    return RefuseWrite(failed);
}

bool ConvertFirmware(FirmwareConverter& xfer, const std::string& path, const std::string& outDir)
{
    xfer.m_imageReady = false;
    xfer.m_imageBytes.clear();
    xfer.m_failure = ConvertFailure::Refused;
    auto fail = [&xfer](const std::string& message) {
        xfer.m_imageReady = false;
        xfer.m_imageBytes = {};
        xfer.m_failure = ConvertFailure::Other;
        return xfer.Refuse(message);
    };
    try {
        xfer.SetOutputDir(outDir);
        if (!xfer.CheckRecordLayout()) return false;
        if (!xfer.ReadS19File(path)) return false;
        if (!xfer.BuildBlocks()) return false;
        xfer.CheckImage();
        xfer.m_failure = ConvertFailure::Write;
        if (!xfer.WriteOutputs()) return false;
        xfer.m_failure = ConvertFailure::None;
        return true;
    } catch (const std::bad_alloc&) {
        // What was built so far goes, so that the message itself can still be shown.
        xfer.m_rawList.clear();
        xfer.m_s19List.release();
        return fail(kNoMemory);
    } catch (const std::exception& e) {
        return fail(std::string("Conversion Error: ") + e.what() + " !");
    } catch (...) {
        return fail("Conversion Error: unexpected failure !");
    }
}
