#include "convert/S19LineReader.h"

#include <algorithm>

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
    for (int i = 0; i < addressBytes; ++i)
        line.address = line.address * 256 + HexPairToByte(text.substr(4 + 2 * static_cast<std::size_t>(i), 2));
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
