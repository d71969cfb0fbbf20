/*
 * Turns a profile and a transfer plan into the map model. Each planned record is clipped to the
 * ROM strip. A sweep over the records' start and end addresses then gives each stretch of the
 * strip the strongest class covering it, merged into runs. Records with no byte on the strip are
 * only counted. The loader region and the INT range are clipped to the strip on their own, after
 * the records. The small helpers write the address, count and tooltip texts.
 */
#include "view/AddressMap.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/CountOf.h"

namespace {

// Stronger classes hide weaker ones where records overlap: the filler that clears a page is
// sent before the data written over it.
constexpr std::array<MapClass, 3> kByStrength = {MapClass::Mark, MapClass::Data, MapClass::Filler};

// Each class has two counters, one for sent and one for skipped records: Data uses 0 and 1, Filler
// 2 and 3, Mark 4 and 5, and five classes times two is why the sweep keeps ten.
int Slot(MapClass cls, bool skipped) { return static_cast<int>(cls) * 2 + (skipped ? 1 : 0); }

// A sweep event: delta is +1 at a record's first address and -1 just past its last, so a counter
// is above zero exactly while a record of that slot covers the address.
struct Edge {
    int64_t at;
    int slot;
    int delta;
};

// Profile addresses name the first byte of a 16-byte line; a range ends with its last line.
constexpr int32_t kLine = 16;

// Takes in the whole 16-byte line at lastLine and clips to the strip: first 0x1000 with lastLine
// 0x1FF0 covers 0x1000..0x1FFF. A range that is upside down or has no byte on the strip adds
// nothing.
void AddRange(AddressMap& map, int32_t first, int32_t lastLine, MapClass cls)
{
    if (lastLine < first) return;
    const int64_t lo = std::max<int64_t>(first, map.first);
    const int64_t hi = std::min<int64_t>(static_cast<int64_t>(lastLine) + kLine - 1, map.last);
    if (lo > hi) return;
    map.ranges.push_back({static_cast<int32_t>(lo), static_cast<int32_t>(hi), cls, false});
}

}  // namespace

// Writes zero-padded upper-case hex: 0xE130 gives "0xE130", and with wide set 0x1E130 gives
// "0x01E130"; longer values keep all their digits.
std::string FormatAddress(int32_t address, bool wide)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", wide ? 6 : 4, static_cast<unsigned>(address));
    return text;
}

std::string RecordsOutsideText(int32_t count)
{
    return CountOf(count, "record outside", "records outside");
}

std::string DescribeMapRecord(const MapRecord& record, bool wide)
{
    const char* kind = record.cls == MapClass::Mark ? "loader mark" : record.cls == MapClass::Filler ? "filler" : "data";
    std::string text = FormatAddress(record.first, wide) + " " + kind;
    if (record.skip == SkipReason::None) return text + ", sent";
    return text + ", not sent: " + SkipReasonText(record.skip);
}

AddressMap BuildAddressMap(const ModelProfile& profile, const TransferPlan& plan)
{
    AddressMap map;
    map.first = profile.ROMHEAD;
    // The 16 bytes of the last line belong to the strip; the sum is taken in 64 bits and held to
    // INT32_MAX so a ROMTAIL near the top does not wrap.
    map.last = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(profile.ROMTAIL) + kLine - 1, INT32_MAX));
    map.pageSize = profile.PAGESIZE;
    // An empty strip gets no records, no ranges and no outside count.
    if (map.Empty()) return map;

    // Each record is taken to cover RAWDATASIZE bytes from its address, and at least one.
    const int64_t size = std::max<int32_t>(profile.RAWDATASIZE, 1);
    std::vector<Edge> edges;
    edges.reserve(plan.records.size() * 2);
    for (const PlannedRecord& r : plan.records) {
        // The loader order puts the record at the loader mark at the very end of the image.
        const bool mark = &r == &plan.records.back() && r.address == profile.IAPMARK;
        const MapClass cls = mark ? MapClass::Mark : r.filler ? MapClass::Filler : MapClass::Data;
        const int64_t lo = std::max<int64_t>(r.address, map.first);
        const int64_t hi = std::min<int64_t>(r.address + size - 1, map.last);
        // Records with no byte on the strip are counted but neither drawn nor listed.
        if (lo > hi) {
            ++map.recordsOutside;
            continue;
        }
        map.planRecords.push_back({static_cast<int32_t>(lo), static_cast<int32_t>(hi), cls, r.skip});
        const int slot = Slot(cls, r.skip != SkipReason::None);
        edges.push_back({lo, slot, +1});
        edges.push_back({hi + 1, slot, -1});
    }
    // Ties need no order, since the sweep applies every edge at one address before it reads the
    // counters.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });

    std::array<int, 10> covering{};
    for (std::size_t i = 0; i < edges.size();) {
        const int64_t at = edges[i].at;
        for (; i < edges.size() && edges[i].at == at; ++i)
            covering[static_cast<std::size_t>(edges[i].slot)] += edges[i].delta;
        // The last edges only close records, so no stretch follows them.
        if (i == edges.size()) break;
        // The stretch runs up to the byte before the next edge. With data at 0x1000..0x107F and a
        // filler at 0x1000..0x13FF, edges fall at 0x1000, 0x1080 and 0x1400, so 0x1000..0x107F is
        // data and 0x1080..0x13FF filler.
        const int64_t end = edges[i].at - 1;
        for (MapClass cls : kByStrength) {
            const int sent = covering[static_cast<std::size_t>(Slot(cls, false))];
            const int skipped = covering[static_cast<std::size_t>(Slot(cls, true))];
            // A stretch that no record covers adds no span and stays a hole.
            if (sent + skipped == 0) continue;
            // The span counts as skipped only when no sent record of the winning class covers the
            // stretch.
            const MapSpan span{static_cast<int32_t>(at), static_cast<int32_t>(end), cls, sent == 0};
            // A stretch that follows on from the previous span with the same class and skipped
            // flag extends it, so the records stay merged runs.
            if (!map.records.empty() && map.records.back().last + 1 == span.first &&
                map.records.back().cls == span.cls && map.records.back().skipped == span.skipped)
                map.records.back().last = span.last;
            else
                map.records.push_back(span);
            break;
        }
    }

    AddRange(map, profile.IAPSTART, profile.IAPEND, MapClass::LoaderRegion);
    AddRange(map, profile.INTSTART, profile.INTEND, MapClass::IntRange);
    return map;
}
