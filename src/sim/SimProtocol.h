#pragma once
// The loader's side of the wire: what the device expects to receive and what it answers.
// Written from the device's point of view on purpose, apart from the host's own frame code,
// so that the two sides check each other.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

// What the first byte of a frame announces, and how many bytes the whole frame has.
enum class FrameKind {
    Unknown,
    Record,
    End
};
struct FrameShape {
    FrameKind kind = FrameKind::Unknown;
    std::size_t length = 0;
};
FrameShape ShapeOf(std::uint8_t firstByte);

struct RecordFrame {
    bool ok = false;
    std::uint32_t address = 0;  // as far as the frame's own form tells it, also for bad frames
    Bytes data;
    std::string fault;  // why the frame is bad
};

// Checks a whole record frame (length from ShapeOf) against the line's record size (16, 32,
// 128) and address width (16, 24): length byte, count byte and, for 16/32, the check byte.
RecordFrame DecodeRecordFrame(const Bytes& frame, int recordSize, int addressWidth);

// The end frame of the given address width ("EOFG" after the header).
Bytes EndFrame(int addressWidth);

Bytes ReadyAnswer(int recordSize);
Bytes NotReadyAnswer(int recordSize);
inline const Bytes kAccepted{0x41, 0x0D};  // "A\r"
inline const Bytes kRefused{0x4E, 0x0D};   // "N\r"
inline const Bytes kGarbage{0x3F, 0x0D};   // "?\r": neither answer

// A 128-byte record is accepted by echoing its data; anything else refuses it. The complement
// differs from the data in every byte, so the host can never take it for the echo.
Bytes RefusalEcho(const Bytes& data);

std::string Hex(const Bytes& bytes);  // lower case, no separators
bool ParseHex(const std::string& text, Bytes& out);

}  // namespace sim
