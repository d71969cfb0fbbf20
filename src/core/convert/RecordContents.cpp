/*
 * Works out the bytes each transfer record carries from the byte list. At construction,
 * FindLastSpans maps every address to the byte the file gives last for it. Bytes and Digits then
 * copy straight from the list when a record's bytes are consecutive bytes of one run at their own
 * addresses. Otherwise they fill m_cells position by position through FindCells. Both calls
 * rewrite m_cells and m_lastRun, so one instance serves one caller at a time.
 */
#include "convert/RecordContents.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

RecordContents::RecordContents(const FirmwareBytes& bytes, int32_t recordSize)
    : m_bytes(bytes), m_recordSize(recordSize), m_cells(static_cast<std::size_t>(std::max(recordSize, 0)))
{
    FindLastSpans();
}

void RecordContents::FindLastSpans()
{
    // The byte list's runs in file order; a later run covers what an earlier one gave.
    const auto& runs = m_bytes.Runs();
    std::vector<LastSpan> spans;
    spans.reserve(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r)
        spans.push_back(
            {runs[r].address, static_cast<uint32_t>(m_bytes.RunEnd(r) - runs[r].start), runs[r].start});
    auto endOf = [](const LastSpan& s) { return static_cast<int64_t>(s.address) + s.count; };
    // The sorted copy already holds the last spans when no two neighbours overlap; runs at 0x100
    // and 0x110 of 16 bytes each touch but do not overlap (0x110 is not above 0x110), so the
    // painting below is skipped.
    m_lastSpans = spans;
    std::stable_sort(m_lastSpans.begin(), m_lastSpans.end(),
                     [](const LastSpan& x, const LastSpan& y) { return x.address < y.address; });
    bool overlap = false;
    for (std::size_t i = 0; i + 1 < m_lastSpans.size() && !overlap; ++i)
        overlap = endOf(m_lastSpans[i]) > m_lastSpans[i + 1].address;
    if (!overlap) return;

    // Addresses given more than once: the runs laid over each other in file order.
    std::map<int32_t, LastSpan> painted;
    auto cut = [](const LastSpan& s, int64_t from) {  // the part of s from `from` on
        const auto skip = static_cast<uint32_t>(from - s.address);
        return LastSpan{static_cast<int32_t>(from), s.count - skip, s.start + skip};
    };
    // Each run, in file order, is painted over what earlier runs left in [lo, hi). Example: a span
    // 0x100 of 0x20 bytes, then a run 0x108 of 8 bytes, leaves 0x100 (8 bytes), 0x108 (the later
    // run's 8) and 0x110 (0x10 bytes cut from the first).
    for (const LastSpan& span : spans) {
        const int64_t lo = span.address, hi = endOf(span);
        auto it = painted.lower_bound(span.address);
        if (it != painted.begin()) {
            auto before = std::prev(it);
            if (endOf(before->second) > lo) {
                // The cut is taken before the count is trimmed on the next line, since cut reads
                // the untrimmed span.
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
    m_lastSpans.clear();
    for (const auto& entry : painted)
        m_lastSpans.push_back(entry.second);
}

uint32_t RecordContents::LastByte(int32_t address) const
{
    // The first span starting above `address`; only the span before it can hold the address, since
    // spans are sorted and do not overlap.
    auto it = std::upper_bound(m_lastSpans.begin(), m_lastSpans.end(), address,
                               [](int32_t a, const LastSpan& s) { return a < s.address; });
    if (it == m_lastSpans.begin()) return kFill;
    --it;
    if (static_cast<int64_t>(address) >= static_cast<int64_t>(it->address) + it->count) return kFill;
    return it->start + static_cast<uint32_t>(address - it->address);
}

std::size_t RecordContents::RunOf(uint32_t index)
{
    // Records are mostly asked for in order: the run of the last one, or the next, holds it.
    const auto& runs = m_bytes.Runs();
    // Only the run found last and the one after it are tried before the full search.
    for (std::size_t r = m_lastRun; r < runs.size() && r <= m_lastRun + 1; ++r)
        if (index >= runs[r].start && index < m_bytes.RunEnd(r)) return m_lastRun = r;
    return m_lastRun = m_bytes.RunOf(index);
}

uint32_t RecordContents::WholeRun(const TransferRecord& record)
{
    // A record that carries fewer of its own bytes than the record size cannot take all its bytes
    // from one run.
    if (record.own != m_recordSize) return kFill;
    const auto& runs = m_bytes.Runs();
    const std::size_t r = RunOf(record.first);
    const bool whole = runs[r].address + static_cast<int64_t>(record.first - runs[r].start) == record.address &&
        m_bytes.RunEnd(r) - record.first >= static_cast<std::size_t>(m_recordSize);
    return whole ? record.first : kFill;
}

void RecordContents::FindCells(const TransferRecord& record)
{
    const int32_t size = m_recordSize;
    uint32_t* cells = m_cells.data();
    // kOpen marks positions the record's own bytes have not filled, apart from kFill, which
    // LastByte may return.
    constexpr uint32_t kOpen = kFill - 1;
    std::fill(cells, cells + size, kOpen);

    const auto& runs = m_bytes.Runs();
    std::size_t r = RunOf(record.first);
    uint32_t i = record.first, left = record.own;
    while (left > 0) {
        const uint32_t take = std::min<uint32_t>(left, static_cast<uint32_t>(m_bytes.RunEnd(r) - i));
        // Where byte i of this run falls in the record; bytes outside [0, size) are not the
        // record's positions and are skipped, and the loop moves on to the next run for the rest
        // of `own`.
        const int64_t offset = static_cast<int64_t>(runs[r].address) + (i - runs[r].start) - record.address;
        for (uint32_t k = 0; k < take; ++k)
            if (offset + k >= 0 && offset + k < size) cells[offset + k] = i + k;
        i += take;
        left -= take;
        ++r;
    }
    for (int32_t k = 0; k < size; ++k)
        if (cells[k] == kOpen) cells[k] = LastByte(record.address + k);
}

void RecordContents::Bytes(const TransferRecord& record, uint8_t* out)
{
    const auto size = static_cast<std::size_t>(m_recordSize);
    if (record.IsFiller()) {
        std::memset(out, 0xFF, size);
        return;
    }
    const uint8_t* values = m_bytes.Values();
    if (const uint32_t first = WholeRun(record); first != kFill) {
        std::memcpy(out, values + first, size);
        return;
    }
    FindCells(record);
    for (const uint32_t c : m_cells)
        *out++ = c == kFill ? 0xFF : values[c];
}

void RecordContents::Digits(const TransferRecord& record, char* out)
{
    const auto size = static_cast<std::size_t>(m_recordSize);
    if (record.IsFiller()) {
        std::memset(out, 'F', 2 * size);
        return;
    }
    const uint8_t* values = m_bytes.Values();
    // The shared table of plain digits holds only when the file wrote no byte in odd text;
    // otherwise each byte's own digits come from Text.
    if (const uint32_t first = WholeRun(record); first != kFill && !m_bytes.HasOddText()) {
        for (std::size_t k = 0; k < size; ++k, out += 2)
            std::memcpy(out, m_bytes.PlainText(values[first + k]), 2);
        return;
    }
    FindCells(record);
    for (const uint32_t c : m_cells) {
        if (c == kFill)
            out[0] = out[1] = 'F';
        else
            std::memcpy(out, m_bytes.Text(c).data(), 2);
        out += 2;
    }
}
