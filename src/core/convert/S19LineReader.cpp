#include "convert/S19LineReader.h"

#include <algorithm>
#include <cstdio>

bool S19LineReader::Next(S19Line& line)
{
    if (m_pos >= m_text.size()) return false;
    const std::string_view rest = m_text.substr(m_pos);
    const std::size_t nl = rest.find('\n');
    std::size_t length = nl != std::string_view::npos ? nl : rest.size();
    m_pos += length + (nl != std::string_view::npos ? 1 : 0);
    if (length && rest[length - 1] == '\r') --length;
    line = S19Line{};
    line.text = rest.substr(0, length);
    line.number = ++m_number;
    const std::string_view text = line.text;

    // S8, S9, anything that is not an S-record and a blank line all end the file.
    if (text.size() < 2 || text[0] != 'S' || text[1] < '0' || text[1] > '7') return true;
    if (text[1] == '0') {
        line.kind = S19Line::Header;
        return true;
    }
    // A count cut short or not hexadecimal reads as 0 and claims less than the address: a
    // line must hold its address whatever its count says, and all that its count claims.
    const int addressBytes = AddressBytes();
    line.count = HexPairToByte(text.substr(2, 2));
    if (text.size() < 4 + 2 * static_cast<std::size_t>(std::max(line.count, addressBytes))) {
        line.kind = S19Line::Short;
        return true;
    }
    // Each pair decoded once, its digits told apart from any other character on the way: a
    // non-digit reads as 0, as HexPairToByte has it.
    unsigned notHex = HexDigitValue(text[2]) | HexDigitValue(text[3]);
    for (int i = 0; i < addressBytes; ++i) {
        const std::size_t at = 4 + 2 * static_cast<std::size_t>(i);
        const unsigned hi = HexDigitValue(text[at]), lo = HexDigitValue(text[at + 1]);
        notHex |= hi | lo;
        line.address = line.address * 256 + static_cast<int32_t>(((hi | lo) & kNotHexDigit) != 0 ? 0 : hi * 16 + lo);
    }
    line.headHex = (notHex & kNotHexDigit) == 0;
    line.dataBytes = line.count - addressBytes - 1;
    line.kind = S19Line::Data;
    if (line.dataBytes <= 0) return true;
    if (line.address + line.dataBytes - 1 > TopAddress()) {
        line.kind = S19Line::PastTop;
        return true;
    }
    line.digits = text.substr(4 + 2 * static_cast<std::size_t>(addressBytes),
                              2 * static_cast<std::size_t>(line.dataBytes));
    return true;
}

namespace {

// The address bytes an S1, S2 or S3 line's type names; 0 for the other types.
int TypeAddressBytes(std::string_view text)
{
    if (text.size() < 2 || text[0] != 'S' || text[1] < '1' || text[1] > '3') return 0;
    return text[1] - '0' + 1;
}

}  // namespace

void OtherWidthLines::Note(const S19Line& line, int addressBytes)
{
    if (line.kind != S19Line::Data && line.kind != S19Line::Short && line.kind != S19Line::PastTop) return;
    const int named = TypeAddressBytes(line.text);
    if (named == 0 || named == addressBytes) return;
    if (count++ == 0) {
        first = line.number;
        type = line.text[1];
    }
}

std::string OtherWidthLines::Refusal(int addressBytes) const
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "S19 File Error: line %lld is an S%c record with %d-bit addresses, the profile reads %d-bit ones !",
                  first, type, 8 * (type - '0' + 1), 8 * addressBytes);
    return text;
}

std::string OtherWidthLines::Detail(int32_t romTail) const
{
    char text[320];
    std::snprintf(text, sizeof text,
                  "ROMTAIL 0x%06X selects the profile's address width (up to 0xFFFF: 16-bit addresses, S1 records; "
                  "above: 24-bit, S2 records); %lld of the lines read %s another one. Choose the profile made for "
                  "this firmware's model.",
                  static_cast<unsigned>(romTail), count, count == 1 ? "names" : "name");
    return text;
}
