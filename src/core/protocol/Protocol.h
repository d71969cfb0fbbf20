#pragma once
// The loader's wire protocol: the flash command, the port settings of both phases, the ready
// answers, record frames with their check byte, the end frame and the rules that keep
// protected records off the wire. Everything here is a pure function of the profile and the
// bytes of one image record.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/RecordLayout.h"
#include "profile/ModelProfile.h"
#include "protocol/LineSettings.h"

using ByteArray = std::vector<uint8_t>;

// Empties `array` and appends the first `count` bytes of `bytes`; a count of zero or less
// leaves it empty.
void FillByteArray(ByteArray& array, const uint8_t* bytes, int count);

// The characters of FLASHCMD before its first "#" (all of them when there is none), then CR;
// nothing at all for 128-byte loaders, which announce themselves.
ByteArray BuildFlashCommand(const ModelProfile& profile);

// The line for the flash command and the ready answer: 1200 baud when commandBaud is 1200,
// else 2400.
LineSettings CommandLineSettings(const ModelProfile& profile);
// The line for the records: programBaud when it is 1200, 2400, 4800 or 9600, else 2400.
LineSettings ProgramLineSettings(const ModelProfile& profile);

// Ready handshake: both answers have the same length, 4 bytes for 16/32 and 8 for 128.
const ByteArray& ReadyAnswer(int32_t rawDataSize);
const ByteArray& NotReadyAnswer(int32_t rawDataSize);
int ReadyAnswerLength(int32_t rawDataSize);

// Bytes of one record in "tmp.bin" (ImageRecordSize): RAWDATASIZE + 5 for 16/32; for 128 the
// record is the frame itself: 0x84, address bits 15..8, address bits 7..0, 0x80 and the 128
// data bytes (132).
inline int RecordSize(int32_t rawDataSize) { return ImageRecordSize(rawDataSize); }

constexpr int kEchoRecordSize = 132;
constexpr int kEchoDataOffset = 4;
constexpr int kEchoDataLength = 128;

// XOR of `count` bytes: appended to a frame, it makes the XOR of the whole frame 0.
uint8_t CheckByte(const uint8_t* bytes, std::size_t count);

// The frame that carries `record` (RecordSize bytes of the image): for 16/32 the 2-byte
// address form while ROMTAIL <= 0xFFFF, the 3-byte form above, each with its check byte; for
// 128 the record itself, whole.
ByteArray BuildRecordFrame(const ModelProfile& profile, const uint8_t* record);

// "EOFG" end frame, 16- or 24-bit form by ROMTAIL; sent after the last record, not answered.
ByteArray BuildEndFrame(const ModelProfile& profile);

// What a frame of the transfer carries: one record of the image, or the end of the image.
enum class FrameKind {
    Record,
    End,
};

// Answer to one record: 2 bytes for 16/32 ("A\r" or "N\r"), the 128 echoed data bytes for 128.
int AnswerLength(int32_t rawDataSize);
const ByteArray& AcceptedAnswer();  // "A\r"
const ByteArray& RefusedAnswer();   // "N\r"

// 24-bit address of a 16/32 record; page number (byte 1) of a 128-byte record.
int32_t RecordAddress(const uint8_t* record);
int32_t RecordPage(const uint8_t* record);

// Why a record stays off the wire.
enum class SkipReason {
    None,
    LoaderProfile,  // inside IAPSTART..IAPEND: the profile protects its loader
    ProtectZone,    // inside the loader region (IAPSTART..IAPEND, or pages 251..253) while the zone is on
    IntRange,       // inside INTSTART..INTEND: never sent
    Trailing,       // the part of the image after its last whole record
};

// 16/32: inside IAPSTART..IAPEND (inclusive) while the profile protects its loader or the
// protect zone is on, or inside INTSTART..INTEND always. 128: pages 251 to 253 while the
// protect zone is on. None when the record goes out.
SkipReason RecordSkipReason(const ModelProfile& profile, int protectZone, const uint8_t* record);
// The same rule for the record whose first data byte is at `address` (for 128, its page is
// address bits 15..8), for callers that hold the records rather than the image's bytes.
SkipReason AddressSkipReason(const ModelProfile& profile, int protectZone, int32_t address);
// Whether the protect zone decides if the loader region is sent: not where the profile keeps
// that region protected itself (IAPCODEPROTECT) for 16- and 32-byte records.
bool ProtectZoneDecidesLoader(const ModelProfile& profile);
// True when the record must not be sent.
inline bool IsRecordSkipped(const ModelProfile& profile, int protectZone, const uint8_t* record)
{
    return RecordSkipReason(profile, protectZone, record) != SkipReason::None;
}
