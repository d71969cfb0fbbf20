#pragma once
// Packs a firmware's byte list into the records of the transfer image, in file order: a record
// for each aligned window of RAWDATASIZE addresses where the file gives bytes, and another
// when a window's bytes come back after another window's. A record starting on a 16-byte line
// keeps its address (with 32- and 128-byte records it may reach into the next window); any
// other becomes its window. Bytes that go back inside their window, which would make a record
// longer than its window, are refused.

#include <cstdint>
#include <vector>

#include "base/Messenger.h"
#include "convert/S19LineReader.h"
#include "convert/FirmwareBytes.h"
#include "convert/TransferRecord.h"

class RecordPacker {
public:
    RecordPacker(int32_t recordSize, Messenger& messenger);

    // Empties `records` and fills it. False, with its message shown and `records` empty, for
    // an empty byte list, a record size the loader does not know, or a byte that goes back.
    bool Pack(const FirmwareBytes& bytes, std::vector<TransferRecord>& records);

    // Lines of another address width than the profile's, as the reader found them: a byte
    // that goes back is then their doing, and the refusal names them instead.
    void NameOtherWidth(const OtherWidthLines& lines, int addressBytes, int32_t romTail);

private:
    bool Refuse(const std::string& message, std::vector<TransferRecord>& records);

    int32_t m_recordSize;
    OtherWidthLines m_otherWidth;
    int m_addressBytes = 2;
    int32_t m_romTail = 0;
    Messenger& m_messenger;
};
