// zorvan-cli plan: every record of the image it wrote, in order, sent or skipped by the
// loader's rules worked out here from the profile's values, and totals that add up.

#include <gtest/gtest.h>
#include <sstream>

#include "CliRun.h"
#include "profile/ModelProfile.h"

using namespace cli_test;

namespace {

// One record as the test expects it in tmp.bin: its address as decoded from the record's header,
// whether its data is all filler, and whether the loader's rules keep it back.
struct Record {
    int32_t address;
    bool filler;
    bool skipped;
};

// The records of "tmp.bin" and whether the transfer sends them: 16/32-byte records are kept
// back inside IAPSTART..IAPEND while the loader is protected and always inside INTSTART..INTEND;
// 128-byte records (132 bytes, 2-byte address) on pages 0xFB to 0xFD while the zone is on.
std::vector<Record> ExpectedRecords(const std::string& image, const ModelProfile& p, bool zoneOn)
{
    // A RAWDATASIZE of 128 selects the echoing layout of 132 bytes with a 2-byte address; any
    // other size gives RAWDATASIZE + 5 bytes, so 16-byte records take 21 bytes of the image.
    const bool echo = p.RAWDATASIZE == 128;
    const std::size_t size = echo ? 132 : static_cast<std::size_t>(p.RAWDATASIZE) + 5;
    std::vector<Record> out;
    // Bytes left over that cannot hold a whole record are not read, and an image shorter than one
    // record yields no records, which the caller asserts against.
    for (std::size_t at = 0; at + size <= image.size(); at += size) {
        auto byte = [&](std::size_t i) { return static_cast<uint8_t>(image[at + i]); };
        Record r{};
        // Shifts bind tighter than |, so the address is read big-endian: 0xFC, 0x00 gives 0xFC00
        // in the echoing layout, and three bytes are read in the other.
        r.address = echo ? byte(1) << 8 | byte(2) : byte(1) << 16 | byte(2) << 8 | byte(3);
        // Data starts after the 4-byte header of the echoing layout or the 5-byte one otherwise; a
        // record is filler when every data byte is 0xFF.
        r.filler = image.substr(at + (echo ? 4 : 5), static_cast<std::size_t>(p.RAWDATASIZE)) ==
            std::string(static_cast<std::size_t>(p.RAWDATASIZE), '\xFF');
        // For the echoing loader only the high address byte decides; otherwise the INT range is
        // skipped whatever the zone, and the IAP range when the zone is on or the profile protects
        // the loader.
        if (echo)
            r.skipped = zoneOn && byte(1) >= 0xFB && byte(1) <= 0xFD;
        else
            r.skipped = ((zoneOn || p.loaderProtect) && r.address >= p.IAPSTART && r.address <= p.IAPEND) ||
                (r.address >= p.INTSTART && r.address <= p.INTEND);
        out.push_back(r);
    }
    return out;
}

// getline drops each '\n' and adds no empty element after a final line end, so the count equals
// the printed lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Builds the exact line the tool prints for a record. The reason is chosen in order, so a skipped
// 16-byte record at an address inside both the INT and IAP ranges reports "INT range".
std::string RecordLine(std::size_t index, const Record& r, const ModelProfile& p)
{
    const char* why = !r.skipped                                                   ? ""
        : p.RAWDATASIZE != 128 && r.address >= p.INTSTART && r.address <= p.INTEND ? "INT range"
        : p.loaderProtect && p.RAWDATASIZE != 128                                  ? "loader region, protected by the profile"
                                                                                   : "loader region, protect zone on";
    char line[160];
    // Index 3, address 0xFC00, sent and not filler gives "     3  0x00FC00", then ten spaces and
    // "sent".
    std::snprintf(line, sizeof line, "%6zu  0x%06X  %-6s  %s%s", index, r.address, r.filler ? "filler" : "",
                  r.skipped ? "skipped: " : "sent", why);
    return line;
}

}  // namespace

TEST(CliPlan, EveryRecordOfTheImageWithTheLoadersRules)
{
    TempDir work;
    // A copy of the 16-bit profile that leaves the loader region to the protect zone.
    std::string open = ReadFile(kProfiles + "ups-hc908-r16.m08");
    // 21 is the length of "IAPCODEPROTECT=ENABLE", so the whole setting is replaced; the profile
    // must contain that text.
    open.replace(open.find("IAPCODEPROTECT=ENABLE"), 21, "IAPCODEPROTECT=DISABLE");
    std::ofstream(work.path / "open.m08") << open;

    // The status-3 case still expects tmp.bin to be written, since an empty image fails the
    // assertion on want below.
    const struct {
        std::string profile, firmware;
        bool unprotect;
        int status;
    } cases[] = {
        {kProfiles + "ups-hc908-r16.m08", kFirmware + "hc908jb8-sdcc.s19", false, 0},
        {(work.path / "open.m08").string(), kFirmware + "hc908jb8-sdcc.s19", false, 0},
        {(work.path / "open.m08").string(), kFirmware + "hc908jb8-sdcc.s19", true, 0},
        {kProfiles + "ups-24bit-r32.m08", kFirmware + "demo-24bit.s19", false, 0},
        {kProfiles + "ups-24bit-r32.m08", kFirmware + "demo-24bit-mark-error.s19", false, 3},
        {kProfiles + "ups-hc11-r128.m08", kFirmware + "hc11-buffalo-3.4.s19", false, 0},
        {kProfiles + "ups-hc11-r128.m08", kFirmware + "hc11-buffalo-3.4.s19", true, 0},
        {kProfiles + "ups-hc11-r128.m08", kSamples + "hc11-buffalo-3.4.s19", false, 0},
        {kProfiles + "ups-hc908-r16.m08", kSamples + "hc908-printf-sdcc.s19", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile + " + " + c.firmware + (c.unprotect ? " --unprotect" : ""));
        TempDir dir;
        std::vector<std::string> args = {"plan", "--profile", c.profile, "--out", dir.path.string()};
        if (c.unprotect) args.push_back("--unprotect");
        args.push_back(c.firmware);
        const Result r = Cli(args, dir.path);
        EXPECT_EQ(r.status, c.status) << r.err;

        ModelProfile p;
        ReadModelProfile(c.profile, p);
        ASSERT_TRUE(p.valid);
        // The protect zone is on unless the run passed --unprotect.
        const std::vector<Record> want = ExpectedRecords(ReadFile(dir.path / "tmp.bin"), p, !c.unprotect);
        ASSERT_FALSE(want.empty());
        const std::vector<std::string> lines = Lines(r.out);
        // A heading, a line per record, then the totals, the wire bytes and the expected time.
        ASSERT_EQ(lines.size(), 1 + want.size() + 3) << r.out;
        // rfind with position 0 tests for a prefix.
        EXPECT_EQ(lines[0].rfind(std::to_string(want.size()) + " records, ", 0), 0u) << lines[0];
        std::size_t sent = 0;
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(lines[1 + i], RecordLine(i, want[i], p));
            sent += want[i].skipped ? 0 : 1;
        }
        EXPECT_EQ(lines[1 + want.size()], std::to_string(want.size()) + " records: " + std::to_string(sent) +
                      " sent, " + std::to_string(want.size() - sent) + " skipped");

        // Out: the flash command ("...#" up to the "#", then CR; none for 128-byte records),
        // a frame per record sent, the end frame. In: an answer or echo per record, the ready answer.
        const bool echo = p.RAWDATASIZE == 128;
        // A wire frame can be longer than the record in the image: with ROMTAIL above 0xFFFF it
        // carries one more address byte, so 32-byte records go out as 38-byte frames.
        const std::size_t frame = echo ? 132 : static_cast<std::size_t>(p.RAWDATASIZE) + (p.ROMTAIL > 0xFFFF ? 6 : 5);
        // The flash command is counted up to and including its first '#'; a command "AB#" counts 3
        // bytes.
        const std::size_t flash = echo ? 0 : p.FLASHCMD.find('#') + 1;
        // The end frame takes 8 bytes, or 9 with 24-bit addresses. A 7-byte command, 8 frames of
        // 21 bytes and the end frame give 7 + 168 + 8 = 183.
        const std::size_t out = flash + sent * frame + (p.ROMTAIL > 0xFFFF ? 9 : 8);
        long long bytesOut = 0, bytesIn = 0;
        ASSERT_EQ(std::sscanf(lines[2 + want.size()].c_str(), "on the wire: %lld bytes out, %lld bytes in", &bytesOut,
                              &bytesIn),
                  2);
        EXPECT_EQ(bytesOut, static_cast<long long>(out));
        // The ready answer: "#FH\r", or 8 bytes for the echoing loader.
        const long long ready = echo ? 8 : 4;
        // Each sent frame earns a 2-byte answer, or the echoing loader returns the 128 data bytes.
        EXPECT_EQ(bytesIn, static_cast<long long>(sent) * (echo ? 128 : 2) + ready);
        // Each byte takes ten bit times: the command and the ready answer at commandBaud,
        // everything else at programBaud. Eleven bytes at 2400 baud alone come to 110 / 2400,
        // about 0.05 s.
        const double seconds = static_cast<double>(flash + ready) * 10 / p.commandBaud +
            static_cast<double>(out - flash + bytesIn - ready) * 10 / p.programBaud;
        char time[64];
        std::snprintf(time, sizeof time, "expected time: %.1f s", seconds);
        // Only the prefix is compared, so the tool must round to one decimal just as %.1f does.
        EXPECT_EQ(lines[3 + want.size()].rfind(time, 0), 0u) << lines[3 + want.size()];
    }
}

TEST(CliPlan, ProtectZoneDecidesTheLoaderRegionAndJsonCarriesEveryRecord)
{
    TempDir work;
    std::string open = ReadFile(kProfiles + "ups-hc908-r16.m08");
    open.replace(open.find("IAPCODEPROTECT=ENABLE"), 21, "IAPCODEPROTECT=DISABLE");
    std::ofstream(work.path / "open.m08") << open;
    // Data in the loader region 0xFC00..0xFDF0: skipped with the zone on, sent with it off.
    std::ofstream(work.path / "fw.s19") << "S113DC00000102030405060708090A0B0C0D0E0F74\n"
                                           "S113FC00000102030405060708090A0B0C0D0E0F54\n"
                                           "S113FFF0000102030405060708090A0B0C0D0E0F48\n"
                                           "S9030000FC\n";
    // Runs in work.path so that the relative names open.m08 and fw.s19 resolve there.
    auto plan = [&](bool unprotect) {
        std::vector<std::string> args = {"plan", "--json", "--profile", "open.m08"};
        if (unprotect) args.push_back("--unprotect");
        args.push_back("fw.s19");
        return Cli(args, work.path);
    };
    const Result on = plan(false), off = plan(true);
    ASSERT_EQ(on.status, 0) << on.err;
    ASSERT_EQ(off.status, 0) << off.err;
    // The whole object followed by a line end must appear, so it has to be a line of its own with
    // these keys in this order. A skipped record carries no bytes; the sent one carries 21 out (16
    // data + 5) and a 2-byte answer.
    const std::string loaderOn = "{\"address\":64512,\"bytesIn\":0,\"bytesOut\":0,\"event\":\"record\",\"filler\":false,"
                                 "\"index\":2,\"sent\":false,\"skip\":\"protect-zone\"}";
    const std::string loaderOff = "{\"address\":64512,\"bytesIn\":2,\"bytesOut\":21,\"event\":\"record\",\"filler\":false,"
                                  "\"index\":2,\"sent\":true}";
    EXPECT_NE(on.out.find(loaderOn + "\n"), std::string::npos) << on.out;
    EXPECT_NE(off.out.find(loaderOff + "\n"), std::string::npos) << off.out;
    const std::vector<std::string> lines = Lines(on.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("{\"event\":\"converted\"", 0), 0u);
    // The plan summary is the last line and begins with its bytesIn key.
    EXPECT_EQ(lines.back().rfind("{\"bytesIn\":", 0), 0u);
    EXPECT_NE(lines.back().find("\"event\":\"plan\""), std::string::npos);
    EXPECT_NE(lines.back().find("\"protectZone\":true"), std::string::npos);
    EXPECT_NE(Lines(off.out).back().find("\"protectZone\":false"), std::string::npos);
}

// A profile whose ranges are upside down, outside its address width or written with numbers
// that do not fit 32 bits plans nothing: it is refused with its reason, and no image is made.
TEST(CliPlan, ProfilesThatDoNotFitAreRefusedWithTheirReason)
{
    const std::string example = ReadFile(kProfiles + "ups-hc908-r16.m08");
    // Searching for the key after a line end matches only a line that starts with it, and the
    // replacement runs to the next line end, so the old value goes whole.
    auto edit = [&](std::vector<std::pair<std::string, std::string>> lines) {
        std::string text = example;
        for (const auto& [key, value] : lines) {
            const auto at = text.find("\n" + key + "=") + 1;
            text.replace(at, text.find('\n', at) - at, key + "=" + value);
        }
        return text;
    };
    const std::string top = " lies above 0xFFFF, the top of the 16-bit addresses that ROMTAIL 0x00FFF0 selects";
    const struct {
        std::string profile, reasons;
    } cases[] = {
        {edit({{"IAPSTART", "65008"}, {"IAPEND", "64512"}}), "IAPSTART 0x00FDF0 lies above IAPEND 0x00FC00. "},
        {edit({{"IAPSTART", "4294967295"}}),
         "IAPSTART 0xFFFFF0 lies above IAPEND 0x00FDF0. IAPSTART 0xFFFFF0" + top + ". "},
        {edit({{"ROMHEAD", "4295023616"}}), "ROMHEAD 4295023616 does not fit 32 bits. "},
        {edit({{"ROMHEAD", "99999999999999999999"}}),
         "ROMHEAD 99999999999999999999 does not fit 32 bits. ROMHEAD 0x0FFFF0 lies above ROMTAIL 0x00FFF0. "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reasons);
        TempDir dir;
        std::ofstream(dir.path / "p.m08") << c.profile;
        const Result r = Cli({"plan", "--profile", "p.m08", kFirmware + "hc908jb8-sdcc.s19"}, dir.path);
        // A refused profile exits with 4, prints nothing on standard output and leaves no image
        // behind.
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "File Type Error!\n" + c.reasons +
                             "Choose the profile made for this model, or correct these values.\n");
        EXPECT_FALSE(fs::exists(dir.path / "tmp.bin"));
    }
}
