#pragma once
// The RAWDATASIZE bytes a record of the transfer image carries. A data record carries its own
// bytes at their addresses; every other position takes the byte the file gives last for that
// address anywhere, and 0xFF only where the file gives none: the loader writes each record over
// the earlier ones, so a 0xFF there would wipe code that another record carries. A filler
// carries 0xFF only.

#include <cstdint>
#include <vector>

#include "convert/FirmwareBytes.h"
#include "convert/TransferRecord.h"

class RecordContents {
public:
    // `bytes` must outlive this and stay unchanged.
    RecordContents(const FirmwareBytes& bytes, int32_t recordSize);

    // The record's bytes, RAWDATASIZE of them, to `out`.
    void Bytes(const TransferRecord& record, uint8_t* out);
    // The same as two characters a byte, the file's own digits for its bytes, "FF" for a fill.
    void Digits(const TransferRecord& record, char* out);

private:
    // Where the file gives an address last: a run of the byte list, or the part of one that no
    // later run covers. Sorted by address, none overlapping.
    struct LastSpan {
        int32_t address;
        uint32_t count;
        uint32_t start;  // index in the byte list of the byte at `address`
    };
    static constexpr uint32_t kFill = 0xFFFFFFFF;  // a position that carries 0xFF

    void FindLastSpans();
    uint32_t LastByte(int32_t address) const;
    // The byte list index of the record's first byte when its bytes are consecutive bytes of
    // one run, at their own addresses; kFill otherwise.
    uint32_t WholeRun(const TransferRecord& record);
    // The run of the byte list that holds the byte at `index`.
    std::size_t RunOf(uint32_t index);
    // For each of the record's positions, the byte list index of its byte or kFill, into m_cells.
    void FindCells(const TransferRecord& record);

    const FirmwareBytes& m_bytes;
    int32_t m_recordSize;
    std::vector<LastSpan> m_lastSpans;
    std::vector<uint32_t> m_cells;
    std::size_t m_lastRun = 0;  // the run RunOf found last
};
