#pragma once
// The model behind the address map: which kind of record or range covers which part of the
// application ROM, worked out from the transfer plan alone, so that the map shows what a
// run will send. Plain C++; the widget only paints it.

#include <cstdint>
#include <string>
#include <vector>

#include "profile/ModelProfile.h"
#include "protocol/TransferPlan.h"

enum class MapClass {
    Data,          // a record with data of the firmware file
    Filler,        // a record of 0xFF bytes only (page fillers, erased data)
    Mark,          // the record at the loader mark, sent last
    LoaderRegion,  // IAPSTART..IAPEND of the profile
    IntRange,      // INTSTART..INTEND of the profile
};

struct MapSpan {
    int32_t first = 0;  // first address covered
    int32_t last = 0;   // last address covered, inclusive
    MapClass cls = MapClass::Data;
    bool skipped = false;  // the records that give this span its class all stay off the wire
    bool operator==(const MapSpan&) const = default;
};

// One record of the plan as the map's tooltip tells it: where it lies, what it holds, and
// whether it is sent.
struct MapRecord {
    int32_t first = 0;
    int32_t last = 0;
    MapClass cls = MapClass::Data;
    SkipReason skip = SkipReason::None;
    bool operator==(const MapRecord&) const = default;
};

struct AddressMap {
    // The strip: ROMHEAD to the last byte of the line at ROMTAIL. Empty (last < first) when
    // the profile's ROM range is upside down.
    int32_t first = 0;
    int32_t last = -1;
    // Records, ascending and not overlapping; what lies between them is a hole. Where records
    // cover the same addresses the mark wins over data, and data over a filler.
    std::vector<MapSpan> records;
    // The loader region and the INT range, clipped to the strip, in that order.
    std::vector<MapSpan> ranges;
    int32_t recordsOutside = 0;  // records with no byte on the strip
    // Every record with a byte on the strip, in the plan's order.
    std::vector<MapRecord> planRecords;
    int32_t pageSize = 0;  // the profile's flash page, where the strip's ticks go

    bool Empty() const { return last < first; }
    bool operator==(const AddressMap&) const = default;
};

// An address as the panel and the map write it: 0x and four hex digits, six with 24-bit
// addresses.
std::string FormatAddress(int32_t address, bool wide);

AddressMap BuildAddressMap(const ModelProfile& profile, const TransferPlan& plan);

// "1 record outside", "3 records outside".
std::string RecordsOutsideText(int32_t count);

// What the tooltip says of one record: "0xE130 data, sent", "0xFC00 data, not sent: ...".
std::string DescribeMapRecord(const MapRecord& record, bool wide);
