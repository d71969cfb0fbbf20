/*
 * Knows the loader's frame layouts and fixed answers. ShapeOf tells from a first byte what kind of
 * frame follows and how long it is. DecodeRecordFrame checks a complete frame against the
 * configured record size and address width and pulls out its address and data. The remaining
 * helpers build answers and convert bytes to and from hex text.
 */
#include "SimProtocol.h"

#include <cstdio>

namespace sim {

// Unknown first bytes give the default-constructed shape.
FrameShape ShapeOf(std::uint8_t firstByte)
{
    switch (firstByte) {
    case 0x08: return {FrameKind::End, 8};
    case 0x09: return {FrameKind::End, 9};
    // The length byte of a 16/32-byte record frame is the frame's own length.
    case 0x15:
    case 0x25:
    case 0x16:
    case 0x26: return {FrameKind::Record, firstByte};
    case 0x84: return {FrameKind::Record, 132};
    default: return {};
    }
}

static std::string ByteText(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFFu);
    return buf;
}

RecordFrame DecodeRecordFrame(const Bytes& f, int recordSize, int addressWidth)
{
    RecordFrame r;
    const std::uint8_t first = f.empty() ? 0 : f[0];
    // Checking the length against the shape first guarantees that every fixed index read below
    // lies inside the frame.
    if (f.size() != ShapeOf(first).length || ShapeOf(first).kind != FrameKind::Record) {
        r.fault = "not a record frame";
        return r;
    }
    std::size_t countAt = 0, dataAt = 0, count = 0;
    bool checked = true;
    // The three layouts, as the code reads them: 0x84 is length, 16-bit address, count, then 128
    // data bytes with no check byte (132 in all). 0x15/0x25 is length, count, 16-bit address,
    // data, check. 0x16/0x26 is length, 24-bit address, count, data, check.
    if (first == 0x84) {
        r.address = (f[1] << 8) | f[2];
        countAt = 3;
        dataAt = 4;
        count = 128;
        checked = false;
    } else if (first == 0x15 || first == 0x25) {
        r.address = (f[2] << 8) | f[3];
        countAt = 1;
        dataAt = 4;
        count = first - 5;
    } else {
        r.address = (std::uint32_t(f[1]) << 16) | (f[2] << 8) | f[3];
        countAt = 4;
        dataAt = 5;
        count = first - 6;
    }

    // With 16-byte records, 16-bit addresses expect 21 (0x15) and 24-bit addresses expect 22
    // (0x16). For 128-byte records the address width plays no part.
    const unsigned expectedFirst = recordSize == 128 ? 0x84 : addressWidth == 24 ? recordSize + 6 : recordSize + 5;
    if (first != expectedFirst) {
        r.fault = "length byte " + ByteText(first) + " does not fit " + std::to_string(recordSize) +
            "-byte records with " + std::to_string(addressWidth) + "-bit addresses (expected " +
            ByteText(expectedFirst) + ")";
        return r;
    }
    if (f[countAt] != count) {
        r.fault = "count byte " + ByteText(f[countAt]) + ", expected " + ByteText(count);
        return r;
    }
    // The check byte is the XOR of every byte before it, the length byte included.
    if (checked) {
        std::uint8_t x = 0;
        for (std::size_t i = 0; i + 1 < f.size(); ++i)
            x ^= f[i];
        if (x != f.back()) {
            r.fault = "check byte " + ByteText(f.back()) + ", expected " + ByteText(x);
            return r;
        }
    }
    r.data.assign(f.begin() + dataAt, f.begin() + dataAt + count);
    r.ok = true;
    return r;
}

Bytes EndFrame(int addressWidth)
{
    if (addressWidth == 24) return {0x09, 0x00, 0x00, 0x00, 0x04, 0x45, 0x4F, 0x46, 0x47};
    return {0x08, 0x03, 0x00, 0x00, 0x45, 0x4F, 0x46, 0x47};
}

Bytes ReadyAnswer(int recordSize)
{
    if (recordSize == 128) return {0xAB, 0x09, 0x03, 0x81, 0x41, 0x43, 0x4B, 0xF9};
    return {0x23, 0x46, 0x48, 0x0D};
}

Bytes NotReadyAnswer(int recordSize)
{
    if (recordSize == 128) return {0xAB, 0x09, 0x03, 0x81, 0x4E, 0x41, 0x4B, 0xF9};
    return {0x4E, 0x46, 0x4C, 0x48};
}

// Each byte is complemented: 0x0F comes back as 0xF0.
Bytes RefusalEcho(const Bytes& data)
{
    Bytes out(data);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(~b);
    return out;
}

std::string Hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 0x0F];
    }
    return s;
}

bool ParseHex(const std::string& text, Bytes& out)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // out is cleared only after the length check, so a bad digit later on leaves out holding the
    // bytes parsed before it.
    if (text.empty() || text.size() % 2) return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return true;
}

}  // namespace sim
