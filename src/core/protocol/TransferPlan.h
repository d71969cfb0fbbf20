#pragma once
// What a programming run of an image will do, worked out without a port: every record in
// sending order, sent or skipped and why, the bytes on the wire both ways and the time the
// line needs for them. The rules are the transfer's own (RecordSkipReason), so a plan and a
// run cannot disagree.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/FirmwareCheck.h"
#include "profile/ModelProfile.h"
#include "protocol/Protocol.h"

struct PlannedRecord {
    int32_t index = 0;    // record number in the image, from 0
    int32_t address = 0;  // flash address of the record's first data byte
    bool filler = false;  // every data byte is 0xFF (a page filler, or data that is all erased bytes)
    SkipReason skip = SkipReason::None;
    int32_t bytesOut = 0;  // the record's frame, once; 0 when skipped
    int32_t bytesIn = 0;   // its answer or echo
};

struct TransferPlan {
    std::vector<PlannedRecord> records;  // whole records of the image, in sending order
    int32_t recordsSent = 0;
    int32_t recordsSkipped = 0;
    int32_t trailingBytes = 0;  // the part after the last whole record, never sent
    // Everything on the line, each way: flash command and ready answer at the command baud
    // rate; frames, answers and the end frame at the programming baud rate.
    int64_t commandBytesOut = 0;
    int64_t commandBytesIn = 0;
    int64_t programBytesOut = 0;
    int64_t programBytesIn = 0;
    // Line time of those bytes at 10 bits a byte (start, 8 data, stop), when nothing is refused.
    double seconds = 0.0;

    int64_t BytesOut() const { return commandBytesOut + programBytesOut; }
    int64_t BytesIn() const { return commandBytesIn + programBytesIn; }
};

// The run of `image` (the bytes of "tmp.bin") with the protect zone `protectZone` (1 on).
TransferPlan PlanTransfer(const ModelProfile& profile, const std::vector<uint8_t>& image, int protectZone);

// The one way the verdict, the progress dialog, the run log and History count a run's records:
// those Send writes, and what the others are. "138 records, 2 kept off: loader region,
// protect zone on"; with several reasons each gets its count, "; " between them.
std::string RecordCountText(int32_t sent, const std::vector<SkipReason>& skipped);
std::string RecordCountText(const TransferPlan& plan);
// The second half alone ("2 kept off: INT range"); empty when nothing is kept off.
std::string KeptOffText(const std::vector<SkipReason>& skipped);

// Words for a skip reason: "loader region, protect zone on", "INT range", ...; "" for None.
const char* SkipReasonText(SkipReason reason);
// A short name for scripts: "protect-zone", "loader-protect", "int-range", "trailing"; "" for None.
const char* SkipReasonName(SkipReason reason);

// The skip rules' own finding, which holds Send back: they keep more of the image's records off
// the wire than they send (all of them, or all but the one at the loader mark, when an INT
// range or a loader region covers the application ROM). A unit sent such a run would report
// success without its firmware. It depends on the protect zone, so it is made from a plan of
// the run as it stands, never kept with the conversion. None when the rules send at least as
// many as they keep back.
std::optional<FirmwareFinding> SkipRulesFinding(const TransferPlan& plan);
// The same for the records whose first data bytes are at `addresses` (`check`, which holds the
// records and writes no image).
std::optional<FirmwareFinding> SkipRulesFinding(const ModelProfile& profile, int protectZone,
                                                const std::vector<int32_t>& addresses);
