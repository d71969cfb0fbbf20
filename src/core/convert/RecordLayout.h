#pragma once
// The layout of one record of the transfer image "tmp.bin", which the converter writes and
// the programming run reads back: small enough for the protocol to include on its own.

#include <cstdint>
#include <string>

// Record sizes the loader knows.
constexpr bool IsSupportedRecordSize(int32_t rawDataSize)
{
    return rawDataSize == 16 || rawDataSize == 32 || rawDataSize == 128;
}

// The refusal of a record size the loader does not know, for the converter and for Send.
inline std::string UnsupportedRecordSizeMessage(int32_t rawDataSize)
{
    return "Record Size Error: RAWDATASIZE " + std::to_string(rawDataSize) + " is not 16, 32 or 128 !";
}

// Bytes of one record of "tmp.bin": count, 3-byte address, length and data for 16 and 32;
// 128-byte records carry a 2-byte address, so that the record goes out on the wire as it
// stands: 0x84, address bits 15-8, bits 7-0, 0x80, then the data.
constexpr int32_t ImageRecordSize(int32_t rawDataSize) { return rawDataSize == 128 ? 132 : rawDataSize + 5; }
