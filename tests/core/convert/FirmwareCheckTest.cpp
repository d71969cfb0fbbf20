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
        int32_t size;
        std::vector<Expected> findings;
    } cases[] = {
        {"clean.s19", 16, {}},
        {"checksum.s19", 16, {{F::Checksum, 1, -1, "line 1: checksum 00, its bytes give 94"}}},
        {"not-hex.s19",
         16,
         {{F::NotHex, 1, 0xE005, "line 1: 1 byte not hexadecimal, the first \"3G\" at 0x00E005: the image carries 0x00"}}},
        {"outside-rom.s19",
         16,
         {{F::OutsideRom, 2, 0xD000, "line 2: data at 0x00D000..0x00D00F lies outside ROMHEAD..ROMTAIL 0x00E000..0x00FFFF"}}},
        {"in-loader.s19",
         16,
         {{F::InLoader, 2, 0xFC00, "line 2: data at 0x00FC00..0x00FC0F lies in the loader region 0x00FC00..0x00FDFF"}}},
        {"no-mark.s19",
         16,
         {{F::NoMark, 0, 0xFFF0, "no record at IAPMARK 0x00FFF0: the file gives no data there, the image is not ready"}}},
        {"window-again.s19",
         16,
         {{F::WindowAgain, 3, 0xE000,
           "line 3: window 0x00E000..0x00E00F is given again after line 1 and other data: two records for one window"}}},
        {"address-twice.s19",
         16,
         {{F::AddressTwice, 3, 0xE005, "line 3: 0x00E005 gives AA, line 1 gave 05"},
          {F::WindowAgain, 3, 0xE000,
           "line 3: window 0x00E000..0x00E00F is given again after line 1 and other data: two records for one window"}}},
        // 32-byte records keep a 16-byte-aligned address and fill on into the next window.
        {"into-loader-32.s19",
         32,
         {{F::IntoLoader, 2, 0xFBF0,
           "the record at 0x00FBF0 (line 2) starts outside the loader region 0x00FC00..0x00FDFF and reaches "
           "0x00FC00..0x00FC0F inside it"}}},
        {"into-int-32.s19",
         32,
         {{F::IntoInt, 2, 0xFFB0,
           "the record at 0x00FFB0 (line 2) starts outside the INT range 0x00FFC0..0x00FFDF and reaches "
           "0x00FFC0..0x00FFCF inside it"}}},
        {"s7.s19",
         16,
         {{F::EndReadAsData, 3, 0,
           "line 3: S7 is read as data (2 bytes at 0x000000); only S8, S9 and a line that is no S-record end reading"},
          {F::OutsideRom, 3, 0, "line 3: data at 0x000000..0x000001 lies outside ROMHEAD..ROMTAIL 0x00E000..0x00FFFF"}}},
        {"ignored.s19", 16, {{F::Ignored, 3, -1, "line 3: S9 ends reading; 1 line after it is ignored"}}},
        {"blank.s19",
         16,
         {{F::Ignored, 2, -1, "line 2 is blank and ends reading; 2 lines after it are ignored"},
          {F::NoMark, 0, 0xFFF0, "no record at IAPMARK 0x00FFF0: the file gives no data there, the image is not ready"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        RecordingMessenger messenger;
        const FirmwareCheck check = CheckFirmware(CheckProfile(c.size), kCheckData + c.file, messenger);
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
