#pragma once
// One record of the transfer image as the converter holds it: its address and, for a data
// record, where its own bytes are in the byte list. Its RAWDATASIZE bytes are found again
// when the image is written (RecordContents); a filler record carries 0xFF only.

#include <cstdint>

struct TransferRecord {
    int32_t address = 0;  // of the record's first byte
    uint32_t first = 0;   // index in the byte list of the record's first own byte
    uint16_t own = 0;     // own bytes, consecutive in the byte list; none in a filler

    bool IsFiller() const { return own == 0; }
    static TransferRecord Filler(int32_t pageStart) { return {pageStart, 0, 0}; }
};
