// The profile reader on arbitrary ".m08" text: it never throws, and whatever the file says
// the record it leaves obeys the rules every other part relies on.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "profile/ModelProfile.h"

namespace {

bool IsAddress(int32_t v) { return v >= 0 && v <= 0xFFFFF0 && v % 16 == 0; }

ModelProfile CheckLoad(const std::string& path, const ModelProfile& before)
{
    ModelProfile p = before;
    bool portNamed = false;
    try {
        portNamed = ReadModelProfile(path, p);
    } catch (...) {
        FUZZ_CHECK(!"ReadModelProfile threw");
    }

    for (int32_t a : {p.ROMHEAD, p.ROMTAIL, p.IAPMARK, p.IAPSTART, p.IAPEND, p.INTSTART, p.INTEND})
        FUZZ_CHECK(IsAddress(a));
    FUZZ_CHECK(p.FLASHCMD.size() <= kFlashCmdMaxLength);
    FUZZ_CHECK(p.FLASHCMD.find('\n') == std::string::npos);
    FUZZ_CHECK(p.commandBaud == 1200 || p.commandBaud == 2400);
    FUZZ_CHECK(p.programBaud == 1200 || p.programBaud == 2400 || p.programBaud == 4800 || p.programBaud == 9600);
    // A port is chosen only by an INTERFACE that names one; otherwise the earlier one stays.
    if (portNamed)
        FUZZ_CHECK(p.commPort >= 1 && p.commPort <= 4);
    else
        FUZZ_CHECK(p.commPort == before.commPort);
    FUZZ_CHECK(p.valid ==
               (p.PAGESIZE != 0 && p.INTEND != 0 && p.INTSTART != 0 && p.IAPEND != 0 && p.IAPSTART != 0 &&
                p.ROMHEAD != 0 && p.ROMTAIL != 0 && p.RAWDATASIZE != 0 && p.problems.empty()));
    FUZZ_CHECK(p.Uses24BitAddresses() == (p.ROMTAIL > 0xFFFF));
    // A valid profile's ranges are in order and its loader region and INT range lie inside
    // the address width it selects.
    if (p.valid) {
        const int32_t top = p.ROMTAIL > 0xFFFF ? 0xFFFFFF : 0xFFFF;
        FUZZ_CHECK(p.ROMHEAD <= p.ROMTAIL);
        FUZZ_CHECK(p.IAPSTART <= p.IAPEND);
        FUZZ_CHECK(p.INTSTART <= p.INTEND);
        for (int32_t a : {p.IAPSTART, p.IAPEND, p.INTSTART, p.INTEND})
            FUZZ_CHECK(a <= top);
    }
    for (const auto& texts : {p.problems, p.warnings})
        for (const std::string& t : texts)
            FUZZ_CHECK(!t.empty() && t.find('\n') == std::string::npos && t.find('\r') == std::string::npos);

    const auto messages = ProfileLoadMessages(portNamed, p);
    FUZZ_CHECK(messages.size() == static_cast<std::size_t>(!portNamed) + static_cast<std::size_t>(!p.valid));

    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const std::string path = fuzz::ScratchFile("profile.m08");
    fuzz::WriteFile(path, data, size);

    ModelProfile initial;
    ModelProfile overInitial = CheckLoad(path, initial);

    // An earlier load that chose other rates, another port and no loader protection: nothing
    // of it but the port survives the load.
    ModelProfile earlier = fuzz::Profile(size);
    earlier.commandBaud = 1200;
    earlier.programBaud = 9600;
    earlier.commPort = 3;
    earlier.loaderProtect = false;
    const ModelProfile overEarlier = CheckLoad(path, earlier);
    overInitial.commPort = overEarlier.commPort;
    FUZZ_CHECK(DescribeProfile(overInitial) == DescribeProfile(overEarlier));
    FUZZ_CHECK(overInitial.problems == overEarlier.problems);
    FUZZ_CHECK(overInitial.warnings == overEarlier.warnings);

    // The integer rule on its own: plain digits after the blanks, up to the first other
    // character, as a decimal number (short enough here not to wrap).
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t b = 0;
    while (b < text.size() && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    std::size_t e = b;
    while (e < text.size() && e - b < 9 && text[e] >= '0' && text[e] <= '9')
        ++e;
    const bool stops = e < text.size() && (text[e] < '0' || text[e] > '9') && text[e] != ' ' && text[e] != '\t' &&
        text[e] != '\r';
    if (stops) {
        const int32_t expected = e == b ? 0 : static_cast<int32_t>(std::stol(text.substr(b, e - b)));
        FUZZ_CHECK(ParseProfileInt(text) == expected);
    }

    // The number as written: the reader's value, the digits it read, and whether they fit.
    const ProfileNumber n = ReadProfileNumber(text);
    FUZZ_CHECK(n.value == ParseProfileInt(text));
    FUZZ_CHECK(n.digits.find_first_not_of("0123456789") == std::string::npos);
    FUZZ_CHECK(n.rest.empty() || n.rest[0] < '0' || n.rest[0] > '9');
    FUZZ_CHECK(!n.sign || !n.digits.empty());
    unsigned __int128 digitsValue = 0;
    for (char c : n.digits)
        digitsValue = std::min<unsigned __int128>(digitsValue * 10 + static_cast<unsigned>(c - '0'), 1ull << 40);
    FUZZ_CHECK(n.tooLarge == (digitsValue > 0xFFFFFFFFull));
    if (!n.sign && !n.tooLarge) FUZZ_CHECK(n.value == static_cast<int32_t>(static_cast<uint32_t>(digitsValue)));
    return 0;
}
