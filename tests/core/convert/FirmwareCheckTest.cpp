// The firmware check on one small file per kind of finding, each a clean file with one fault
// added: every finding with its line, address and words, and nothing else.

#include "ConvertFixture.h"
#include "convert/FirmwareCheck.h"

using namespace convert_test;

namespace {

const std::string kCheckData = std::string(ZORVAN_TEST_DATA) + "/check/";

// Application ROM 0xE000..0xFFFF, loader region 0xFC00..0xFDFF, INT range 0xFFC0..0xFFDF and
// the mark on the last record.
ModelProfile CheckProfile(int32_t size)
{
    ModelProfile p;
    p.RAWDATASIZE = size;
    p.ROMHEAD = 0xE000;
    p.ROMTAIL = 0xFFF0;
    p.IAPMARK = size == 32 ? 0xFFE0 : 0xFFF0;
    p.IAPSTART = 0xFC00;
    p.IAPEND = 0xFDF0;
    p.INTSTART = 0xFFC0;
    p.INTEND = 0xFFD0;
    p.PAGESIZE = 64;
    p.valid = true;
    return p;
}

// The same with 24-bit addresses: ROMTAIL above 0xFFFF.
ModelProfile WideProfile()
{
    ModelProfile p = CheckProfile(16);
    p.ROMTAIL = 0x1FFF0;
    return p;
}

ModelProfile WithWarning(const std::string& warning)
{
    ModelProfile p = CheckProfile(16);
    p.warnings = {warning};
    return p;
}

struct Expected {
    FirmwareFinding::Kind kind;
    long long line;
    int32_t address;
    std::string text;
};

}  // namespace

TEST(FirmwareCheck, OneFixturePerKindOfFinding)
{
    using F = FirmwareFinding;
    const struct {
        const char* file;
        ModelProfile profile;
        std::vector<Expected> findings;
    } cases[] = {
        {"clean.s19", CheckProfile(16), {}},
        {"checksum.s19", CheckProfile(16), {{F::Checksum, 1, -1, "line 1: checksum 00, its bytes give 94"}}},
        {"not-hex.s19",
         CheckProfile(16),
         {{F::NotHex, 1, 0xE005, "line 1: 1 byte not hexadecimal, the first \"3G\" at 0x00E005: the image carries 0x00"}}},
        {"outside-rom.s19",
         CheckProfile(16),
         {{F::OutsideRom, 2, 0xD000, "line 2: data at 0x00D000..0x00D00F lies outside ROMHEAD..ROMTAIL 0x00E000..0x00FFFF"}}},
        {"in-loader.s19",
         CheckProfile(16),
         {{F::InLoader, 2, 0xFC00, "line 2: data at 0x00FC00..0x00FC0F lies in the loader region 0x00FC00..0x00FDFF"}}},
        {"no-mark.s19",
         CheckProfile(16),
         {{F::NoMark, 0, 0xFFF0, "no record at IAPMARK 0x00FFF0: the file gives no data there, the image is not ready"}}},
        {"window-again.s19",
         CheckProfile(16),
         {{F::WindowAgain, 3, 0xE000,
           "line 3: window 0x00E000..0x00E00F is given again after line 1 and other data: two records for one window"}}},
        {"address-twice.s19",
         CheckProfile(16),
         {{F::AddressTwice, 3, 0xE005, "line 3: 0x00E005 gives AA, line 1 gave 05"},
          {F::WindowAgain, 3, 0xE000,
           "line 3: window 0x00E000..0x00E00F is given again after line 1 and other data: two records for one window"}}},
        // 32-byte records keep a 16-byte-aligned address and fill on into the next window.
        {"into-loader-32.s19",
         CheckProfile(32),
         {{F::IntoLoader, 2, 0xFBF0,
           "the record at 0x00FBF0 (line 2) starts outside the loader region 0x00FC00..0x00FDFF and reaches "
           "0x00FC00..0x00FC0F inside it"}}},
        {"into-int-32.s19",
         CheckProfile(32),
         {{F::IntoInt, 2, 0xFFB0,
           "the record at 0x00FFB0 (line 2) starts outside the INT range 0x00FFC0..0x00FFDF and reaches "
           "0x00FFC0..0x00FFCF inside it"}}},
        {"s7.s19",
         CheckProfile(16),
         {{F::EndReadAsData, 3, 0,
           "line 3: S7 is read as data (2 bytes at 0x000000); only S8, S9 and a line that is no S-record end reading"},
          {F::OutsideRom, 3, 0, "line 3: data at 0x000000..0x000001 lies outside ROMHEAD..ROMTAIL 0x00E000..0x00FFFF"}}},
        {"ignored.s19", CheckProfile(16), {{F::Ignored, 3, -1, "line 3: S9 ends reading; 1 line after it is ignored"}}},
        {"in-int.s19",
         CheckProfile(16),
         {{F::InInt, 2, 0xFFC0,
           "line 2: data at 0x00FFC0..0x00FFCF lies in the INT range 0x00FFC0..0x00FFDF, which is never sent"}}},
        // 128-byte records are kept back by page only: their INT range is no finding.
        {"in-int.s19", [] {
             ModelProfile p = CheckProfile(128);
             p.IAPMARK = 0xFFC0;
             return p;
         }(), {}},
        // An S1 line among S2 lines, read with a 3-byte address: 0x0100F0 and 15 bytes.
        {"address-width.s19",
         WideProfile(),
         {{F::AddressWidth, 3, -1,
           "line 3: S1 records have 16-bit addresses, the profile reads 24-bit ones (ROMTAIL 0x01FFF0): the "
           "addresses and data of 1 line come out shifted"}}},
        {"clean.s19",
         WithWarning("PROGRAMBDRATE 115200 is not 1200, 2400, 4800 or 9600: 2400 is used"),
         {{F::Profile, 0, -1, "profile: PROGRAMBDRATE 115200 is not 1200, 2400, 4800 or 9600: 2400 is used"}}},
        {"blank.s19",
         CheckProfile(16),
         {{F::Ignored, 2, -1, "line 2 is blank and ends reading; 2 lines after it are ignored"},
          {F::NoMark, 0, 0xFFF0, "no record at IAPMARK 0x00FFF0: the file gives no data there, the image is not ready"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        RecordingMessenger messenger;
        const FirmwareCheck check = CheckFirmware(c.profile, kCheckData + c.file, messenger);
        EXPECT_FALSE(check.refused);
        EXPECT_TRUE(messenger.messages.empty());
        ASSERT_EQ(check.findings.size(), c.findings.size());
        for (std::size_t i = 0; i < c.findings.size(); ++i) {
            const FirmwareFinding& got = check.findings[i];
            const Expected& want = c.findings[i];
            EXPECT_EQ(FindingName(got.kind), std::string(FindingName(want.kind)));
            EXPECT_EQ(got.line, want.line);
            EXPECT_EQ(got.address, want.address);
            EXPECT_EQ(got.text, want.text);
        }
    }
}

TEST(FirmwareCheck, WhatTheConversionRefusesIsARefusal)
{
    const struct {
        std::string path;
        ModelProfile profile;
        std::string message;
    } cases[] = {
        {kCheckData + "short.s19", CheckProfile(16), "S19 File Error: line 2 is shorter than its count !"},
        {kCheckData + "clean.s19", CheckProfile(64), "Record Size Error: RAWDATASIZE 64 is not 16, 32 or 128 !"},
        {kCheckData + "gone.s19", CheckProfile(16), "Read File Error !"},
        {"/dev/null", CheckProfile(16), "Read File Error: \"/dev/null\" is not a regular file !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        RecordingMessenger messenger;
        const FirmwareCheck check = CheckFirmware(c.profile, c.path, messenger);
        EXPECT_TRUE(check.refused);
        EXPECT_TRUE(check.findings.empty());
        EXPECT_EQ(messenger.Texts(), std::vector<std::string>{c.message});
    }
    // Bytes of one window going back: the converter refuses the file, so does the check.
    RecordingMessenger messenger;
    const std::string text = Lines({S1(0xE000, AddressBytes(0xE000, 8)), S1(0xE004, "00"), "S9030000FC"});
    EXPECT_TRUE(CheckFirmwareText(CheckProfile(16), text, messenger).refused);
    EXPECT_EQ(messenger.Texts(), std::vector<std::string>{"S19 File Error: address 0x00E004 repeated or out of order !"});
}

// A file the conversion refuses after lines of another address width than the profile's:
// the refusal names the width, not what the shifted addresses made of the file.
TEST(FirmwareCheck, AnotherAddressWidthIsNamedWhenTheFileIsRefused)
{
    const struct {
        std::string text;
        ModelProfile profile;
        std::string message, detail;
    } cases[] = {
        // Read with 2-byte addresses both lines start at 0x00E0: repeated.
        {Lines({S2(0xE000, AddressBytes(0xE000, 4)), S2(0xE004, AddressBytes(0xE004, 4)), "S804000000FB"}),
         CheckProfile(16), "S19 File Error: line 1 is an S2 record with 24-bit addresses, the profile reads 16-bit ones !",
         "ROMTAIL 0x00FFF0 selects the profile's address width (up to 0xFFFF: 16-bit addresses, S1 records; above: "
         "24-bit, S2 records); 2 of the lines read name another one. Choose the profile made for this firmware's model."},
        // The S2 line comes second; the S1 line before it reads as it should.
        {Lines({S1(0xE000, AddressBytes(0xE000, 16)), S2(0xE000, AddressBytes(0xE000, 4)),
                S2(0xE004, AddressBytes(0xE004, 4)), "S9030000FC"}),
         CheckProfile(16), "S19 File Error: line 2 is an S2 record with 24-bit addresses, the profile reads 16-bit ones !",
         "ROMTAIL 0x00FFF0 selects the profile's address width (up to 0xFFFF: 16-bit addresses, S1 records; above: "
         "24-bit, S2 records); 2 of the lines read name another one. Choose the profile made for this firmware's model."},
        // Read with 3-byte addresses an S1 line at 0xFFFF runs past 0xFFFFFF: 0xFFFFF8 and 15 bytes.
        {Lines({S1(0xFFFF, AddressBytes(0xF8, 16)), "S9030000FC"}), WideProfile(),
         "S19 File Error: line 1 is an S1 record with 16-bit addresses, the profile reads 24-bit ones !",
         "ROMTAIL 0x01FFF0 selects the profile's address width (up to 0xFFFF: 16-bit addresses, S1 records; above: "
         "24-bit, S2 records); 1 of the lines read names another one. Choose the profile made for this firmware's model."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingMessenger messenger;
        EXPECT_TRUE(CheckFirmwareText(c.profile, c.text, messenger).refused);
        ASSERT_EQ(messenger.messages.size(), 1u);
        EXPECT_EQ(messenger.messages[0].text, c.message);
        EXPECT_EQ(messenger.messages[0].detail, c.detail);
    }
    // Without a line of another width the refusal stays the reader's own.
    RecordingMessenger messenger;
    const std::string text = Lines({S2(0xE000, AddressBytes(0xE000, 16)), S2(0xE004, "00"), "S804000000FB"});
    EXPECT_TRUE(CheckFirmwareText(WideProfile(), text, messenger).refused);
    EXPECT_EQ(messenger.Texts(), std::vector<std::string>{"S19 File Error: address 0x00E004 repeated or out of order !"});
}

// Every example profile with the firmware files made for it: nothing of the profile or of
// the address width to tell.
TEST(FirmwareCheck, ExamplePairsFit)
{
    const std::string examples = ZORVAN_EXAMPLES;
    const std::pair<const char*, const char*> pairs[] = {
        {"ups-hc908-r16.m08", "hc908jb8-sdcc.s19"},
        {"ups-24bit-r32.m08", "demo-24bit.s19"},
        {"ups-24bit-r32.m08", "demo-24bit-mark-error.s19"},
        {"ups-hc11-r128.m08", "hc11-buffalo-3.4.s19"},
    };
    for (const auto& [profileName, firmwareName] : pairs) {
        SCOPED_TRACE(std::string(profileName) + " + " + firmwareName);
        ModelProfile profile;
        ReadModelProfile(examples + "/profiles/" + profileName, profile);
        EXPECT_TRUE(profile.valid);
        RecordingMessenger messenger;
        const FirmwareCheck check = CheckFirmware(profile, examples + "/firmware/" + firmwareName, messenger);
        EXPECT_FALSE(check.refused);
        EXPECT_TRUE(messenger.messages.empty());
        for (const FirmwareFinding& f : check.findings) {
            EXPECT_NE(f.kind, FirmwareFinding::AddressWidth) << f.text;
            EXPECT_NE(f.kind, FirmwareFinding::Profile) << f.text;
            EXPECT_FALSE(HoldsSendBack(f.kind)) << f.text;  // each pair is sent without --force
        }
    }
}

TEST(FirmwareCheck, AddressesGivenAgainAreComparedWithTheLastLineThatGaveThem)
{
    // Line 4 gives 0xE010..0xE01F again with the values of line 2; line 5 changes 0xE018,
    // which line 4 gave last. Each line is compared with what stood before it.
    const std::string text = Lines({S1(0xE000, AddressBytes(0xE000, 16)), S1(0xE010, AddressBytes(0xE010, 16)),
                                    S1(0xE100, AddressBytes(0xE100, 16)), S1(0xE010, AddressBytes(0xE010, 16)),
                                    S1(0xE100, AddressBytes(0xE100, 4)), S1(0xE018, "00"), S1(0xFFF0, AddressBytes(0xFFF0, 16)),
                                    "S9030000FC"});
    RecordingMessenger messenger;
    const FirmwareCheck check = CheckFirmwareText(CheckProfile(16), text, messenger);
    ASSERT_FALSE(check.refused);
    std::vector<std::string> twice;
    for (const auto& f : check.findings)
        if (f.kind == FirmwareFinding::AddressTwice) twice.push_back(f.text);
    EXPECT_EQ(twice, std::vector<std::string>{"line 6: 0x00E018 gives 00, line 4 gave 18"});
}

namespace {

void ExpectSameFindings(const std::vector<FirmwareFinding>& got, const std::vector<FirmwareFinding>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(FindingName(got[i].kind), std::string(FindingName(want[i].kind)));
        EXPECT_EQ(got[i].line, want[i].line);
        EXPECT_EQ(got[i].address, want[i].address);
        EXPECT_EQ(got[i].text, want[i].text);
    }
}

}  // namespace

// The conversion finds what `check` finds in each fixture, and whether Send is held back
// follows the kinds found.
TEST(FirmwareCheck, ConversionFindsWhatCheckFindsAndHoldsSendBackByKind)
{
    const struct {
        const char* file;
        ModelProfile profile;
        bool holds;
    } cases[] = {
        {"clean.s19", CheckProfile(16), false},
        {"checksum.s19", CheckProfile(16), true},
        {"not-hex.s19", CheckProfile(16), true},
        {"outside-rom.s19", CheckProfile(16), true},
        {"in-loader.s19", CheckProfile(16), false},
        {"no-mark.s19", CheckProfile(16), false},
        {"window-again.s19", CheckProfile(16), false},
        {"address-twice.s19", CheckProfile(16), true},
        {"into-loader-32.s19", CheckProfile(32), true},
        {"into-int-32.s19", CheckProfile(32), true},
        {"s7.s19", CheckProfile(16), true},
        {"ignored.s19", CheckProfile(16), true},
        {"in-int.s19", CheckProfile(16), false},
        {"address-width.s19", WideProfile(), true},
        {"clean.s19", WithWarning("PROGRAMBDRATE 115200 is not 1200, 2400, 4800 or 9600: 2400 is used"), false},
        {"blank.s19", CheckProfile(16), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        RecordingMessenger checkMessages, convertMessages;
        const FirmwareCheck check = CheckFirmware(c.profile, kCheckData + c.file, checkMessages);
        ASSERT_FALSE(check.refused);
        TempDir dir;
        FirmwareConverter converter(c.profile, convertMessages);
        ASSERT_TRUE(converter.Convert(kCheckData + c.file, dir.path.string()));
        const std::vector<FirmwareFinding>& found = converter.Result().findings;
        ExpectSameFindings(found, check.findings);
        const std::vector<FirmwareFinding> holding = SendHoldingFindings(found);
        EXPECT_EQ(!holding.empty(), c.holds);
        for (const FirmwareFinding& f : found)
            EXPECT_EQ(std::count_if(holding.begin(), holding.end(),
                                    [&](const FirmwareFinding& h) { return h.text == f.text; }) > 0,
                      HoldsSendBack(f))
                << f.text;
    }
}

// A file far larger than the reader's buffer: lines cut by the buffer's end, an end record in
// the middle and lines after it are found as in a text read whole.
TEST(FirmwareCheck, ConversionOfALargeFileFindsWhatCheckFinds)
{
    std::vector<std::string> lines;
    for (uint32_t a = 0xE000; a < 0x20000; a += 16) lines.push_back(S2(a, AddressBytes(a, 16)));
    lines[700].replace(lines[700].size() - 2, 2, lines[700].back() == '0' ? "01" : "00");  // its checksum
    lines.push_back(S2(0xE000, std::string(32, 'A')));  // given twice, with other values
    lines.push_back("S804000000FB");
    const std::size_t endLine = lines.size();
    for (int i = 0; i < 3000; ++i) lines.push_back(S2(0x1F000, AddressBytes(0xF000, 16)));  // never read
    const std::string text = Lines(lines);
    ASSERT_GT(text.size(), std::size_t{4} << 16);
    ModelProfile profile = WideProfile();
    profile.IAPMARK = 0xE000;
    TempDir dir;
    const std::string path = dir.Write("large.s19", text);
    RecordingMessenger checkMessages, convertMessages;
    const FirmwareCheck check = CheckFirmwareText(profile, text, checkMessages);
    ASSERT_FALSE(check.refused);
    FirmwareConverter converter(profile, convertMessages);
    ASSERT_TRUE(converter.Convert(path, dir.path.string()));
    ExpectSameFindings(converter.Result().findings, check.findings);
    std::vector<std::string> kinds;
    for (const FirmwareFinding& f : SendHoldingFindings(converter.Result().findings))
        kinds.push_back(FindingName(f.kind));
    EXPECT_EQ(kinds, (std::vector<std::string>{"checksum", "address-twice", "ignored-lines"}));
    const std::vector<FirmwareFinding>& found = converter.Result().findings;
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back().text,
              "line " + std::to_string(endLine) + ": S8 ends reading; 3000 lines after it are ignored");
}

// Data outside ROM holds Send back only where it would reach the device: a vector table above
// ROMTAIL inside the INT range is never sent, and is shown only.
TEST(FirmwareCheck, OutsideRomHoldsSendBackOnlyWhereItWouldBeSent)
{
    ModelProfile p = CheckProfile(16);
    p.ROMTAIL = 0xFFB0;  // ROM ends at 0xFFBF
    p.INTSTART = 0xFFC0;
    p.INTEND = 0xFFF0;
    p.IAPMARK = 0xE000;
    auto line = [](int address) {
        char text[64];
        int sum = 0x13 + (address >> 8) + (address & 0xFF) + 16 * 0x5A;
        std::snprintf(text, sizeof text, "S113%04X5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A%02X\n", address, (~sum) & 0xFF);
        return std::string(text);
    };
    const struct {
        int address;
        bool holds;
    } cases[] = {{0xFFC0, false}, {0xFFF0, false}, {0xD000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        RecordingMessenger messenger;
        const FirmwareCheck check = CheckFirmwareText(p, line(0xE000) + line(c.address) + "S9030000FC\n", messenger);
        ASSERT_FALSE(check.refused);
        const auto outside = std::find_if(check.findings.begin(), check.findings.end(),
                                          [](const FirmwareFinding& f) { return f.kind == FirmwareFinding::OutsideRom; });
        ASSERT_NE(outside, check.findings.end());
        EXPECT_EQ(HoldsSendBack(*outside), c.holds) << outside->text;
        EXPECT_EQ(!SendHoldingFindings(check.findings).empty(), c.holds);
    }
}

// Lines that go back below the end of earlier lines are compared with what stands there: the
// pieces of forward lines that a line going back cut, and that line itself, each told once.
TEST(FirmwareCheck, LinesThatGoBackAreComparedWithEveryPieceTheyMeet)
{
    const std::string text = Lines({S1(0xE000, AddressBytes(0xE000, 16)), S1(0xE010, AddressBytes(0xE010, 16)),
                                    S1(0xE008, "AAAAAAAA"), S1(0xE100, AddressBytes(0xE100, 16)),
                                    S1(0xE004, "04050607AAAAAAAABB0D0E0F10119913"),
                                    S1(0xE008, "AAAAAAAA"), S1(0xFFF0, AddressBytes(0xFFF0, 16)), "S9030000FC"});
    RecordingMessenger messenger;
    const FirmwareCheck check = CheckFirmwareText(CheckProfile(16), text, messenger);
    ASSERT_FALSE(check.refused);
    std::vector<std::string> twice;
    for (const auto& f : check.findings)
        if (f.kind == FirmwareFinding::AddressTwice) twice.push_back(f.text);
    EXPECT_EQ(twice, (std::vector<std::string>{"line 3: 0x00E008 gives AA, line 1 gave 08",
                                               "line 5: 0x00E00C gives BB, line 1 gave 0C",
                                               "line 5: 0x00E012 gives 99, line 2 gave 12"}));
}

// Beyond the findings kept, the others are counted in one finding of their own, which holds
// Send back when any of them does.
TEST(FirmwareCheck, FindingsBeyondTheKeptOnesAreCounted)
{
    constexpr std::size_t kept = FirmwareChecker::kKeptFindings;
    ModelProfile p = CheckProfile(16);
    p.ROMTAIL = 0xFFFFF0;
    p.IAPMARK = 0xE000;
    p.IAPSTART = 0xF00000;
    p.IAPEND = 0xF001F0;
    p.INTSTART = 0xFFFF00;
    p.INTEND = 0xFFFFF0;
    ModelProfile loader = p;  // every line in the loader region: shown, not holding Send back
    loader.IAPSTART = 0xE000;
    loader.IAPEND = 0xEFFFF0;
    const auto badChecksum = [](std::string line) {
        line.replace(line.size() - 2, 2, line.back() == '0' ? "01" : "00");
        return line;
    };
    const struct {
        const char* name;
        ModelProfile profile;
        bool everyChecksumBad, lastChecksumBad;
        const char* keptKind;
        std::string unlisted;
        bool holds;
    } cases[] = {
        {"checksums", p, true, true, "checksum", "500 more findings are not listed; 500 of them hold Send back", true},
        {"loader", loader, false, false, "in-loader", "500 more findings are not listed; none of them holds Send back",
         false},
        {"loader, one checksum last", loader, false, true, "in-loader",
         "501 more findings are not listed; 1 of them holds Send back", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < kept + 500; ++i) {
            const auto address = static_cast<uint32_t>(0xE000 + 16 * i);
            const std::string line = S2(address, AddressBytes(address, 16));
            lines.push_back(c.everyChecksumBad || (c.lastChecksumBad && i + 1 == kept + 500) ? badChecksum(line) : line);
        }
        lines.push_back("S804000000FB");
        RecordingMessenger messenger;
        const FirmwareCheck check = CheckFirmwareText(c.profile, Lines(lines), messenger);
        ASSERT_FALSE(check.refused);
        ASSERT_EQ(check.findings.size(), kept + 1);
        for (std::size_t i = 0; i < kept; ++i) {
            ASSERT_EQ(FindingName(check.findings[i].kind), std::string(c.keptKind)) << i;
            ASSERT_EQ(check.findings[i].line, static_cast<long long>(i + 1));
        }
        const FirmwareFinding& last = check.findings.back();
        EXPECT_EQ(FindingName(last.kind), std::string("unlisted"));
        EXPECT_EQ(last.text, c.unlisted);
        EXPECT_EQ(HoldsSendBack(last), c.holds);
        EXPECT_EQ(!SendHoldingFindings(check.findings).empty(), c.holds);
    }
}
