#pragma once
// One record of the transfer image: RAWDATASIZE data bytes from m_nAddress on, as text
// (two digits a byte), with the count and length fields the record carries.

#include <cstdint>
#include <ostream>
#include <string>

#include "convert/S19block.h"

class CRawblock {
public:
    int32_t m_nCount = 4;  // m_nLength + 4
    int32_t m_nAddress = 0;
    int32_t m_nLength = 0;  // data bytes
    std::string m_strData;  // two characters a byte, in address order

    // A block begun at byte `b`: its address and its two characters; the length is set when
    // the block is finished.
    static CRawblock FromByte(const CS19block& b)
    {
        CRawblock block;
        block.m_nAddress = b.m_nAddress;
        block.m_strData.assign(b.m_strData.View());
        return block;
    }

    // An all-0xFF record at a page start: sent ahead of the data so that the loader clears
    // the page before any record that does not begin the page arrives.
    static CRawblock Filler(int32_t pageStart, int32_t rawDataSize)
    {
        CRawblock block;
        block.m_nAddress = pageStart;
        block.m_nLength = rawDataSize;
        block.m_nCount = rawDataSize + 4;
        block.m_strData.assign(2 * static_cast<std::size_t>(rawDataSize), 'F');
        return block;
    }

    bool operator==(const CRawblock&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const CRawblock& b)
{
    return os << "{count " << b.m_nCount << ", 0x" << std::hex << b.m_nAddress << std::dec << ", len "
              << b.m_nLength << ", " << b.m_strData << "}";
}
