#pragma once
// One record of the transfer image: RAWDATASIZE data bytes from m_address on, as text
// (two digits a byte), with the count and length fields the record carries.

#include <cstdint>
#include <ostream>
#include <string>

#include "convert/S19Block.h"

class RawBlock {
public:
    int32_t m_count = 4;  // m_length + 4
    int32_t m_address = 0;
    int32_t m_length = 0;  // data bytes
    std::string m_strData;  // two characters a byte, in address order

    // A block begun at byte `b`: its address and its two characters; the length is set when
    // the block is finished.
    static RawBlock FromByte(const S19Block& b)
    {
        RawBlock block;
        block.m_address = b.m_address;
        block.m_strData.assign(b.m_strData.View());
        return block;
    }

    // An all-0xFF record at a page start: sent ahead of the data so that the loader clears
    // the page before any record that does not begin the page arrives.
    static RawBlock Filler(int32_t pageStart, int32_t rawDataSize)
    {
        RawBlock block;
        block.m_address = pageStart;
        block.m_length = rawDataSize;
        block.m_count = rawDataSize + 4;
        block.m_strData.assign(2 * static_cast<std::size_t>(rawDataSize), 'F');
        return block;
    }

    bool operator==(const RawBlock&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const RawBlock& b)
{
    return os << "{count " << b.m_count << ", 0x" << std::hex << b.m_address << std::dec << ", len "
              << b.m_length << ", " << b.m_strData << "}";
}
