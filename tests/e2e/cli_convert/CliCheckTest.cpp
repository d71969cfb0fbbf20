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

// Runs check over a table of profile and firmware pairs and compares status, standard output and
// standard error exactly. Status 0 means no findings and 3 means findings were printed on standard
// output. Status 4 means the profile or firmware was refused: the refusal goes to standard error
// and nothing goes to standard output.
TEST(CliCheck, FindingsRefusalsAndExitClasses)
{
    // The profile and firmware are passed to the command line as written. Bare names such as
    // "p.m08" resolve in the temporary working folder, because the loop writes those profiles
    // there before each run.
    const struct {
        std::string profile, firmware;
        int status;
        std::string out, err;
    } cases[] = {
        {"p.m08", kCheckData + "clean.s19", 0, "no findings\n", ""},
        // The demo's vector record lies in the profile's INT range, which is never sent.
        {kProfiles + "ups-24bit-r32.m08", kFirmware + "demo-24bit.s19", 3,
         "line 297: data at 0x03FFE0..0x03FFFF lies in the INT range 0x03FF80..0x03FFFF, which is never sent\n"
         "1 finding\n",
         ""},
        {kProfiles + "ups-24bit-r32.m08", kFirmware + "demo-24bit-mark-error.s19", 3,
         "line 2: data at 0x03FFE0..0x03FFFF lies in the INT range 0x03FF80..0x03FFFF, which is never sent\n"
         "the record at IAPMARK 0x03FE00 comes after data above it in the file: the image is not ready\n2 findings\n",
         ""},
        // A 24-bit firmware with a 16-bit profile: the refusal names the width.
        {kProfiles + "ups-hc908-r16.m08", kFirmware + "demo-24bit.s19", 4, "",
         "S19 File Error: line 2 is an S2 record with 24-bit addresses, the profile reads 16-bit ones !\n"
         "ROMTAIL 0x00FFF0 selects the profile's address width (up to 0xFFFF: 16-bit addresses, S1 records; above: "
         "24-bit, S2 records); 296 of the lines read name another one. Choose the profile made for this firmware's "
         "model.\n"},
        // The profile's warnings come first, as findings.
        {"warn.m08", kCheckData + "clean.s19", 3,
         "profile: ROMHEAD \"57344 ; ROM start\" is read as 57344: what follows the digits is ignored\n"
         "profile: PROGRAMBDRATE 115200 is not 1200, 2400, 4800 or 9600: 2400 is used\n2 findings\n",
         ""},
        {"p.m08", kCheckData + "checksum.s19", 3, "line 1: checksum 00, its bytes give 94\n1 finding\n", ""},
        {"p.m08", kCheckData + "ignored.s19", 3, "line 3: S9 ends reading; 1 line after it is ignored\n1 finding\n", ""},
        {"p.m08", kCheckData + "short.s19", 4, "", "S19 File Error: line 2 is shorter than its count !\n"},
        {"p.m08", "missing.s19", 4, "", "zorvan-cli: cannot open firmware file \"missing.s19\": No such file or directory\n"},
        {"bad.m08", kCheckData + "clean.s19", 4, "",
         "File Type Error!\nMissing or zero in the [DEVICE] section: RAWDATASIZE, PAGESIZE, ROMHEAD, ROMTAIL, IAPSTART, "
         "IAPEND, INTSTART, INTEND. Choose the profile made for this model, or complete these keys.\n"},
        // A loader region upside down is refused with its reason.
        {"upside.m08", kCheckData + "clean.s19", 4, "",
         "File Type Error!\nIAPSTART 0x00FDF0 lies above IAPEND 0x00FC00. Choose the profile made for this model, or "
         "correct these values.\n"},
    };
    for (const auto& c : cases) {
        // Labels any failed expectation with the pair, so the failing row of the table can be
        // found.
        SCOPED_TRACE(c.profile + " + " + c.firmware);
        // A new folder for each case keeps one run's files from being seen by the next, and makes
        // the absence checks at the end refer to this run only.
        TempDir dir;
        // All four local profiles are written for every case, even when the case names a shipped
        // one, so any row can use any of them.
        std::ofstream(dir.path / "p.m08") << kFixtureProfile;
        // Only INTERFACE is given, so every numeric key named in the expected refusal is missing.
        std::ofstream(dir.path / "bad.m08") << "[DEVICE]\nINTERFACE=COM1\n";
        std::string warn = kFixtureProfile;
        // 13 is the length of "ROMHEAD=57344". Text after the digits makes the reader warn that it
        // is ignored, while the value read stays 57344.
        warn.replace(warn.find("ROMHEAD=57344"), 13, "ROMHEAD=57344 ; ROM start");
        // Appended after the fixture's last key, the unsupported baud rate adds the second
        // warning, so the expected output counts 2 findings.
        std::ofstream(dir.path / "warn.m08") << warn << "PROGRAMBDRATE=115200\n";
        std::string upside = kFixtureProfile;
        // 27 is the length of "IAPSTART=64512\nIAPEND=65008" (14 + 1 + 12). Swapping the values
        // puts IAPSTART 0xFDF0 above IAPEND 0xFC00, which the expected refusal names.
        upside.replace(upside.find("IAPSTART=64512\nIAPEND=65008"), 27, "IAPSTART=65008\nIAPEND=64512");
        std::ofstream(dir.path / "upside.m08") << upside;
        // Runs the program with dir.path as its working folder and collects its exit status and
        // both streams.
        const Result r = Cli({"check", "--profile", c.profile, c.firmware}, dir.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // check must not write the converter's files, whatever the outcome, so neither name may
        // exist after any case.
        EXPECT_FALSE(fs::exists(dir.path / "tmp.txt"));
        EXPECT_FALSE(fs::exists(dir.path / "tmp.bin"));
    }
}

// Checks two example firmwares that convert without complaint, and expects check to report what
// they contain with exit 3.
TEST(CliCheck, RealFirmwareShowsWhatItHides)
{
    // The SDCC build gives four windows twice; the 128-byte monitor puts data in the loader region.
    TempDir dir;
    const Result r16 =
        Cli({"check", "--profile", kProfiles + "ups-hc908-r16.m08", kFirmware + "hc908jb8-sdcc.s19"}, dir.path);
    EXPECT_EQ(r16.status, 3);
    EXPECT_EQ(r16.out.rfind("line 56: window 0x00E290..0x00E29F is given again after line 52 and other data", 0), 0u)
        << r16.out;
    // Searching with both newlines ties the count to a whole line, so "14 findings" would not
    // match.
    EXPECT_NE(r16.out.find("\n4 findings\n"), std::string::npos);
    const Result r128 =
        Cli({"check", "--profile", kProfiles + "ups-hc11-r128.m08", kSamples + "hc11-buffalo-3.4.s19"}, dir.path);
    EXPECT_EQ(r128.status, 3);
    // The 128-byte profile's loader region is reported for this firmware.
    EXPECT_NE(r128.out.find("lies in the loader region 0x00FB00..0x00FDFF\n"), std::string::npos) << r128.out;
    // Nothing in this firmware lies in the profile's INT range, so that kind of finding must be
    // absent.
    EXPECT_EQ(r128.out.find("INT range"), std::string::npos) << r128.out;
    // Equal iterators mean the folder is still empty after both checks.
    EXPECT_EQ(fs::directory_iterator(dir.path), fs::directory_iterator());
}

// With --json, each finding is one JSON object on its own line, followed by a "checked" event with
// the count. The expected keys are in alphabetical order.
TEST(CliCheck, JsonEvents)
{
    TempDir dir;
    std::ofstream(dir.path / "p.m08") << kFixtureProfile;
    const Result r = Cli({"check", "--json", "--profile", "p.m08", kCheckData + "not-hex.s19"}, dir.path);
    EXPECT_EQ(r.status, 3);
    // 57349 is 0xE005, the address named in the text. The inner quotes are escaped once for JSON
    // and once more for the C++ literal.
    EXPECT_EQ(r.out,
              "{\"address\":57349,\"event\":\"finding\",\"kind\":\"not-hex\",\"line\":1,\"text\":\"line 1: 1 byte not "
              "hexadecimal, the first \\\"3G\\\" at 0x00E005: the image carries 0x00\"}\n"
              "{\"event\":\"checked\",\"findings\":1}\n");
    // In JSON mode a refusal is a "message" event with a warning icon on standard output instead
    // of text on standard error. The status is still 4.
    const Result refused = Cli({"check", "--json", "--profile", "p.m08", kCheckData + "short.s19"}, dir.path);
    EXPECT_EQ(refused.status, 4);
    EXPECT_EQ(refused.out, "{\"event\":\"message\",\"icon\":\"warning\",\"text\":\"S19 File Error: line 2 is shorter "
                           "than its count !\"}\n");
}
