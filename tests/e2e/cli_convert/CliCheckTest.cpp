// zorvan-cli check: findings on standard output, refusals as the converter words them, the
// exit class, and no file written.

#include <gtest/gtest.h>

#include "CliRun.h"

using namespace cli_test;

namespace {

// The profile the check's fixture files are made for: ROM 0xE000..0xFFFF, loader region
// 0xFC00..0xFDFF, INT range 0xFFC0..0xFFDF, the mark on 0xFFF0.
const char* const kFixtureProfile = "[DEVICE]\nINTERFACE=COM1\nRAWDATASIZE=16\nROMHEAD=57344\nROMTAIL=65520\n"
                                    "IAPMARK=65520\nIAPSTART=64512\nIAPEND=65008\nINTSTART=65472\nINTEND=65488\n"
                                    "PAGESIZE=64\n";

}  // namespace

TEST(CliCheck, FindingsRefusalsAndExitClasses)
{
    const struct {
        std::string profile, firmware;
        int status;
        std::string out, err;
    } cases[] = {
        {kProfiles + "ups-24bit-r32.m08", kFirmware + "demo-24bit.s19", 0, "no findings\n", ""},
        {kProfiles + "ups-24bit-r32.m08", kFirmware + "demo-24bit-mark-error.s19", 3,
         "the record at IAPMARK 0x03FE00 comes after data above it in the file: the image is not ready\n1 finding\n", ""},
        {"p.m08", kCheckData + "checksum.s19", 3, "line 1: checksum 00, its bytes give 94\n1 finding\n", ""},
        {"p.m08", kCheckData + "ignored.s19", 3, "line 3: S9 ends reading; 1 line after it is ignored\n1 finding\n", ""},
        {"p.m08", kCheckData + "short.s19", 4, "", "S19 File Error: line 2 is shorter than its count !\n"},
        {"p.m08", "missing.s19", 4, "", "zorvan-cli: cannot open firmware file \"missing.s19\": No such file or directory\n"},
        {"bad.m08", kCheckData + "clean.s19", 4, "", "File Type Error!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile + " + " + c.firmware);
        TempDir dir;
        std::ofstream(dir.path / "p.m08") << kFixtureProfile;
        std::ofstream(dir.path / "bad.m08") << "[DEVICE]\nINTERFACE=COM1\n";
        const Result r = Cli({"check", "--profile", c.profile, c.firmware}, dir.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(dir.path / "tmp.txt"));
        EXPECT_FALSE(fs::exists(dir.path / "tmp.bin"));
    }
}

TEST(CliCheck, RealFirmwareShowsWhatItHides)
{
    // The SDCC build gives four windows twice; the 128-byte monitor puts data in the loader region.
    TempDir dir;
    const Result r16 =
        Cli({"check", "--profile", kProfiles + "ups-hc908-r16.m08", kFirmware + "hc908jb8-sdcc.s19"}, dir.path);
    EXPECT_EQ(r16.status, 3);
    EXPECT_EQ(r16.out.rfind("line 56: window 0x00E290..0x00E29F is given again after line 52 and other data", 0), 0u)
        << r16.out;
    EXPECT_NE(r16.out.find("\n4 findings\n"), std::string::npos);
    const Result r128 =
        Cli({"check", "--profile", kProfiles + "ups-hc11-r128.m08", kSamples + "hc11-buffalo-3.4.s19"}, dir.path);
    EXPECT_EQ(r128.status, 3);
    EXPECT_NE(r128.out.find("lies in the loader region 0x00FB00..0x00FDFF\n"), std::string::npos) << r128.out;
    EXPECT_EQ(r128.out.find("INT range"), std::string::npos) << r128.out;
    EXPECT_EQ(fs::directory_iterator(dir.path), fs::directory_iterator());
}

TEST(CliCheck, JsonEvents)
{
    TempDir dir;
    std::ofstream(dir.path / "p.m08") << kFixtureProfile;
    const Result r = Cli({"check", "--json", "--profile", "p.m08", kCheckData + "not-hex.s19"}, dir.path);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out,
              "{\"address\":57349,\"event\":\"finding\",\"kind\":\"not-hex\",\"line\":1,\"text\":\"line 1: 1 byte not "
              "hexadecimal, the first \\\"3G\\\" at 0x00E005: the image carries 0x00\"}\n"
              "{\"event\":\"checked\",\"findings\":1}\n");
    const Result refused = Cli({"check", "--json", "--profile", "p.m08", kCheckData + "short.s19"}, dir.path);
    EXPECT_EQ(refused.status, 4);
    EXPECT_EQ(refused.out, "{\"event\":\"message\",\"icon\":\"warning\",\"text\":\"S19 File Error: line 2 is shorter "
                           "than its count !\"}\n");
}
