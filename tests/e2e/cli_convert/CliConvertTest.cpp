// zorvan-cli convert as a program: exit status, messages on standard error, and files equal
// to those of the converter the GUI's open runs.

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CliRun.h"
#include "convert/FirmwareConverter.h"
#include "convert/RecordLayout.h"

using namespace cli_test;

namespace {

// The line convert ends with, worked out from the records of the image in `folder`.
std::string Summary(const fs::path& folder, int32_t recordSize, bool ready)
{
    // Reads the image the conversion wrote; the listing is not needed for the summary.
    const std::string image = ReadFile(folder / "tmp.bin");
    // The bytes one record takes in tmp.bin. Byte 0 and the address bytes come before the data, so
    // this is more than recordSize.
    const auto size = static_cast<std::size_t>(ImageRecordSize(recordSize));
    // lo starts at the largest int32 and hi at -1, so the first record sets both. On an empty
    // image they are printed unchanged.
    int32_t lo = 0x7FFFFFFF, hi = -1;
    // The at + size <= image.size() condition drops a trailing partial record instead of reading
    // past the end.
    for (std::size_t at = 0; at + size <= image.size(); at += size) {
        // Casting through uint8_t stops bytes from 0x80 upward from sign-extending into negative
        // values.
        auto byte = [&](std::size_t i) { return static_cast<int32_t>(static_cast<uint8_t>(image[at + i])); };
        // 128-byte records carry a two-byte big-endian address in bytes 1..2. Other sizes carry
        // three bytes in 1..3.
        const int32_t address = recordSize == 128 ? byte(1) << 8 | byte(2)
                                                  : byte(1) << 16 | byte(2) << 8 | byte(3);
        lo = std::min(lo, address);
        // hi is the last byte a record covers: a 32-byte record at 0x03FFE0 ends at 0x03FFFF.
        hi = std::max(hi, address + recordSize - 1);
    }
    // snprintf cuts the text at the buffer's end rather than writing past it.
    char text[96];
    // The count is the number of whole records, the image size divided by the record length.
    std::snprintf(text, sizeof text, "%zu records, 0x%06X..0x%06X, %s\n", image.size() / size, lo, hi,
                  ready ? "ready" : "not ready");
    return text;
}

// What a conversion said before its findings: the firmware check's findings come after the
// messages, as lines that start "warning: " on standard error and as "finding" events in JSON,
// and are tested where they are the subject.
std::string WithoutFindings(const std::string& text)
{
    // Keeps every line, newline included, except findings. A finding is a line starting "warning:
    // " on standard error, or a JSON "finding" event.
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
        // When no newline is left, find gives npos and min clamps it to the size, so an
        // unterminated last line is still kept.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        // end - at + 1 includes the newline; on an unterminated last line, substr stops at the end
        // of the string.
        const std::string line = text.substr(at, end - at + 1);
        if (line.rfind("warning: ", 0) != 0 && line.find("\"event\":\"finding\"") == std::string::npos) kept += line;
        // Moves past the newline. After the last line this goes beyond the size and ends the loop.
        at = end + 1;
    }
    return kept;
}

}  // namespace

// For each shipped pair, runs the program's convert into one folder and the in-process
// FirmwareConverter into another. It expects the same readiness, the matching summary line, and
// byte-identical tmp.txt and tmp.bin.
TEST(CliConvert, ExamplesConvertAsTheOpenDoes)
{
    struct Case {
        const char* profile;
        const char* firmware;
        int status;
        const char* err;
    } cases[] = {
        {"ups-hc908-r16.m08", "hc908jb8-sdcc.s19", 0, ""},
        {"ups-24bit-r32.m08", "demo-24bit.s19", 0, ""},
        {"ups-hc11-r128.m08", "hc11-buffalo-3.4.s19", 0, ""},
        {"ups-24bit-r32.m08", "demo-24bit-mark-error.s19", 3, "File Error,Please check protect address!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " + " + c.firmware);
        // cli receives the program's files through --out. open is the program's working folder and
        // then the in-process converter's output folder.
        TempDir cli, open;
        const Result r = Cli(
            {"convert", "--profile", kProfiles + c.profile, "--out", cli.path.string(), kFirmware + c.firmware},
            open.path);
        EXPECT_EQ(r.status, c.status);
        // The mark-error firmware gives exit 3 with the converter's protect-address message.
        // Findings are stripped because other tests check them.
        EXPECT_EQ(WithoutFindings(r.err), c.err);

        // The same open in this process, as the GUI's document runs it.
        ModelProfile profile;
        ASSERT_TRUE(ReadModelProfile(kProfiles + c.profile, profile));
        ASSERT_TRUE(profile.valid);
        RecordingMessenger messenger;
        FirmwareConverter xfer(profile, messenger);
        // Convert succeeds even for the mark-error firmware. Readiness is reported separately by
        // Result().ready, which must match exit status 0.
        ASSERT_TRUE(xfer.Convert(kFirmware + c.firmware, open.path.string()));
        const bool ready = xfer.Result().ready;
        EXPECT_EQ(ready, c.status == 0);
        // The program's standard output is only the summary line, worked out here from the
        // in-process image rather than from the program's own files.
        EXPECT_EQ(r.out, Summary(open.path, profile.RAWDATASIZE, ready));
        for (const char* name : {"tmp.txt", "tmp.bin"}) {
            const std::string fromCli = ReadFile(cli.path / name);
            // Checked non-empty first, so that two empty reads cannot pass as equal.
            EXPECT_FALSE(fromCli.empty()) << name;
            // EXPECT_TRUE on == keeps gtest from printing whole binary files on a mismatch, as
            // EXPECT_EQ would.
            EXPECT_TRUE(fromCli == ReadFile(open.path / name)) << name << " differs";
        }
    }
}

// Without --profile or --out, convert uses the initial profile values and writes into the working
// folder.
TEST(CliConvert, WithoutOptionsUsesInitialValuesAndTheCurrentFolder)
{
    TempDir dir;
    const Result r = Cli({"convert", kFirmware + "hc11-buffalo-3.4.s19"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(WithoutFindings(r.err), "");
    // Initial values: 16-byte records, and with PAGESIZE 0 the mark's page filler is at 0.
    EXPECT_EQ(ReadFile(dir.path / "tmp.txt").substr(0, 47), "14-000000-10-" + std::string(32, 'F') + "\r\n");
    // With 16-byte records each record takes 21 bytes in tmp.bin, so the size must be a multiple
    // of 21.
    EXPECT_EQ(ReadFile(dir.path / "tmp.bin").size() % 21, 0u);
}

TEST(CliConvert, ProfileMessagesComeFirstVerbatim)
{
    // Without INTERFACE the profile is still usable: the message, then the conversion.
    TempDir dir;
    // A copy of a shipped profile with only INTERFACE taken out.
    std::string profile = ReadFile(kProfiles + "ups-24bit-r32.m08");
    const auto iface = profile.find("INTERFACE=");
    ASSERT_NE(iface, std::string::npos);
    // Replaces from "INTERFACE=" up to, but not including, the newline, so the other lines stay as
    // they were.
    profile.replace(iface, profile.find('\n', iface) - iface, "; no port");
    std::ofstream(dir.path / "p.m08") << profile;
    const Result r = Cli({"convert", "--profile", "p.m08", kFirmware + "demo-24bit.s19"}, dir.path);
    // A missing port only produces a message; the conversion still runs and exits 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(WithoutFindings(r.err), "Interface Input Error!\nINTERFACE in the [DEVICE] section names no port (COM1 to COM4); COM0 "
                     "will be used.\n");
    // The listing was written with this profile: it starts "24-", not the "14-" that the initial
    // values give.
    EXPECT_EQ(ReadFile(dir.path / "tmp.txt").substr(0, 3), "24-");

    // One that is not valid is refused, as the window keeps "Open..." disabled after it.
    TempDir refused;
    // This profile lacks INTERFACE and six required keys. It produces the interface message first,
    // then the refusal.
    std::ofstream(refused.path / "p.m08") << "[DEVICE]\nRAWDATASIZE=32\nROMTAIL=65520\nIAPMARK=65408\n";
    const Result no = Cli({"convert", "--profile", "p.m08", kFirmware + "hc11-buffalo-3.4.s19"}, refused.path);
    EXPECT_EQ(no.status, 4);
    // Each message on its line, its detail on the next.
    EXPECT_EQ(WithoutFindings(no.err), "Interface Input Error!\nINTERFACE in the [DEVICE] section names no port (COM1 to COM4); COM0 "
                      "will be used.\nFile Type Error!\nMissing or zero in the [DEVICE] section: PAGESIZE, ROMHEAD, "
                      "IAPSTART, IAPEND, INTSTART, INTEND. Choose the profile made for this model, or complete these "
                      "keys.\n");
    // A refused profile stops before conversion: no summary and no listing.
    EXPECT_EQ(no.out, "");
    EXPECT_FALSE(fs::exists(refused.path / "tmp.txt"));
}

TEST(CliConvert, FailedOpens)
{
    struct Case {
        const char* name;
        std::string profileText;
        std::string firmware;
        std::string errStart;
        int status;
        // Extra arguments placed right after "convert", before any --profile and the firmware.
        std::vector<std::string> more;
    } cases[] = {
        {"firmware file missing", "", "missing.s19", "zorvan-cli: cannot open firmware file \"missing.s19\"", 4, {}},
        {"record size not supported",
         "[DEVICE]\nINTERFACE=COM1\nRAWDATASIZE=64\nROMHEAD=56320\nROMTAIL=65520\nIAPSTART=64512\n"
         "IAPEND=65008\nINTSTART=65472\nINTEND=65488\nPAGESIZE=64\n",
         kFirmware + "hc908jb8-sdcc.s19", "Record Size Error: RAWDATASIZE 64 is not 16, 32 or 128 !\n", 4, {}},
        {"no data", "", "", "S19 File Error (B) !\n", 4, {}},
        // The files cannot be written: not a refusal of the input.
        {"no output folder", "", kFirmware + "hc908jb8-sdcc.s19", "File Error,Please check protect address!\nTXT File Write Error !\n", 1,
         {"--out", "none"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        // An empty profileText means no --profile is passed, so the initial values are used.
        if (!c.profileText.empty()) {
            std::ofstream(dir.path / "p.m08") << c.profileText;
            args.insert(args.end(), {"--profile", "p.m08"});
        }
        std::string firmware = c.firmware;
        // An empty firmware name stands for a file holding only an S9 end record. It has no data,
        // which gives "S19 File Error (B)".
        if (firmware.empty()) {
            std::ofstream(dir.path / "empty.s19") << "S9030000FC\n";
            firmware = "empty.s19";
        }
        args.push_back(firmware);
        const Result r = Cli(args, dir.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        // Only the start of standard error is compared; what follows, such as the reason after a
        // failed open, is not fixed here.
        EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart) << r.err;
        // Even when writing to the missing "none" folder fails with exit 1, nothing is written to
        // the working folder instead.
        EXPECT_FALSE(fs::exists(dir.path / "tmp.txt"));
        EXPECT_FALSE(fs::exists(dir.path / "tmp.bin"));
    }
    TempDir dir;
    // A missing profile file is a refusal, exit 4, like a missing firmware.
    const Result r = Cli({"convert", "--profile", "none.m08", kFirmware + "hc908jb8-sdcc.s19"}, dir.path);
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("cannot open profile \"none.m08\""), std::string::npos) << r.err;
}

TEST(CliConvert, DamagedOrUnboundedInputIsRefused)
{
    TempDir dir;
    // The line's count field claims more bytes than the line holds.
    std::ofstream(dir.path / "short.s19") << "S300\n";
    // Starts as a valid end record and is grown one byte past the limit, padded with zeros, so
    // only its size is wrong.
    std::ofstream(dir.path / "large.s19") << "S9030000FC\n";
    fs::resize_file(dir.path / "large.s19", kFirmwareFileLimit + 1);
    // A FIFO is not a regular file. Opening one for reading waits for a writer, so the expected
    // refusal also keeps the test from hanging.
    ASSERT_EQ(::mkfifo((dir.path / "fw.fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir.path / "p.fifo").c_str(), 0600), 0);
    const std::string fw = kFirmware + "hc908jb8-sdcc.s19";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"convert", "short.s19"}, "S19 File Error: line 1 is shorter than its count !\n"},
        {{"convert", "fw.fifo"}, "zorvan-cli: cannot open firmware file \"fw.fifo\": not a regular file\n"},
        {{"convert", "/dev/zero"}, "zorvan-cli: cannot open firmware file \"/dev/zero\": not a regular file\n"},
        {{"convert", "large.s19"}, "zorvan-cli: cannot open firmware file \"large.s19\": larger than 64 MiB\n"},
        {{"convert", "--profile", "p.fifo", fw},
         "zorvan-cli: cannot open profile \"p.fifo\": not a regular file\n"},
        {{"send", "--profile", "p.fifo", fw}, "zorvan-cli: cannot open profile \"p.fifo\": not a regular file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const Result r = Cli(c.args, dir.path);
        // A refused profile or firmware is exit class 4 for every command.
        EXPECT_EQ(r.status, 4);
        // Compared in full: a refusal is exactly one line naming the file and the reason.
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(dir.path / "tmp.txt"));
        EXPECT_FALSE(fs::exists(dir.path / "tmp.bin"));
    }
}

// A usage error gives exit 2, nothing on standard output, and standard error starting with the
// problem, then the synopsis.
TEST(CliConvert, UsageErrors)
{
    TempDir dir;
    const std::string fw = kFirmware + "hc908jb8-sdcc.s19";
    const struct {
        std::vector<std::string> args;
        std::string what;
    } cases[] = {
        {{"convert"}, "FIRMWARE.s19 is missing"},
        {{"convert", "--bogus", fw}, "unknown option --bogus"},
        {{"convert", "a.s19", "b.s19"}, "one FIRMWARE.s19 only, not also \"b.s19\""},
        {{"convert", fw, "--out"}, "--out needs a folder"},
        {{"convert", "--out=", fw}, "--out needs a folder"},
        {{"convert", "--profile", "", fw}, "--profile needs a profile file"},
        {{"convert", "--unprotect", fw}, "unknown option --unprotect"},
        {{"convert", "--", "a.s19", "b.s19"}, "one FIRMWARE.s19 only"},
        {{"profile"}, "FILE.m08 is missing"},
        {{"profile", "a.m08", "b.m08"}, "one FILE.m08 only, not also \"b.m08\""},
        {{"profile", "--json", "a.m08"}, "unknown option --json"},
        {{"set-password", "extra"}, "takes no arguments: \"extra\""},
        {{"plan", fw}, "--profile FILE.m08 is missing"},
        {{"check", "--profile", "p.m08", "--out", "x", fw}, "unknown option --out"},
        {{"plan", "--profile", "p.m08", "--port", "COM1", fw}, "unknown option --port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Cli(c.args, dir.path);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // What was wrong, then the synopsis.
        const std::string head = "zorvan-cli " + c.args[0] + ": " + c.what + "\nUsage: zorvan-cli " + c.args[0];
        EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
    }
    // No usage error converts anything.
    EXPECT_FALSE(fs::exists(dir.path / "tmp.bin"));
}

TEST(CliConvert, JsonEvents)
{
    TempDir dir;
    const Result r = Cli({"convert", "--json", "--profile", kProfiles + "ups-24bit-r32.m08", "--out",
                          dir.path.string(), kFirmware + "demo-24bit-mark-error.s19"},
                         dir.path);
    // Exit 3 because the mark-error image is not ready, even though the files are written.
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(WithoutFindings(r.err), "");
    ModelProfile profile;
    ASSERT_TRUE(ReadModelProfile(kProfiles + "ups-24bit-r32.m08", profile));
    RecordingMessenger messenger;
    FirmwareConverter xfer(profile, messenger);
    TempDir open;
    ASSERT_TRUE(xfer.Convert(kFirmware + "demo-24bit-mark-error.s19", open.path.string()));
    // The expected event is built from an in-process conversion, not from fixed numbers.
    const std::string summary = Summary(open.path, profile.RAWDATASIZE, false);  // "N records, LO..HI, not ready"
    // The record count is the text before the first space.
    const std::string records = summary.substr(0, summary.find(' '));
    // "0x" plus six hex digits makes each bound 8 characters; lo is the first "0x" and hi follows
    // "..".
    const std::string lo = summary.substr(summary.find("0x"), 8), hi = summary.substr(summary.find("..") + 2, 8);
    // Expected paths use the canonical absolute form of the folder, with symlinks resolved.
    const std::string folder = fs::canonical(dir.path).string();
    // std::stoi with base 16 accepts the "0x" prefix, so first and last are the same bounds as
    // decimal numbers.
    const std::string want = "{\"event\":\"message\",\"icon\":\"warning\",\"text\":\"File Error,Please check protect address!\"}\n"
                             "{\"event\":\"converted\",\"first\":" + std::to_string(std::stoi(lo, nullptr, 16)) +
        ",\"image\":\"" + folder + "/tmp.bin\",\"last\":" + std::to_string(std::stoi(hi, nullptr, 16)) +
        ",\"listing\":\"" + folder + "/tmp.txt\",\"range\":\"" + lo + ".." + hi + "\",\"ready\":false,\"records\":" +
        records + "}\n";
    EXPECT_EQ(WithoutFindings(r.out), want);
    // The findings follow the conversion's own events.
    EXPECT_NE(r.out.find(want + "{\"address\":"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"kind\":\"mark-order\""), std::string::npos) << r.out;
}

TEST(CliConvert, JsonNamesFoldersOfAnyNameAsText)
{
    // A folder name is bytes: what is not UTF-8 shows as U+FFFD, one for each such byte, and
    // the line stays one valid JSON line.
    const struct {
        std::string name, json;
    } cases[] = {
        {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa5", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa5"},
        {"bad\xff\xfe", "bad\xef\xbf\xbd\xef\xbf\xbd"},
        {"cut\xe2\x82", "cut\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xed\xa0\x80surrogate", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdsurrogate"},
        {"ctl\x01\x1f\t\"q\\", "ctl\\u0001\\u001f\\t\\\"q\\\\"},
        {"\xef\xbb\xbfmark", "\xef\xbb\xbfmark"},  // not at the start of the text: kept
    };
    for (const auto& c : cases) {
        TempDir dir;
        // The folder name is made from the case's raw bytes.
        const fs::path out = dir.path / c.name;
        fs::create_directories(out);
        const Result r = Cli({"convert", "--json", "--profile", kProfiles + "ups-24bit-r32.m08", "--out", out.string(),
                              kFirmware + "demo-24bit.s19"},
                             dir.path);
        EXPECT_EQ(r.status, 0) << c.json << r.err;
        // The canonical temporary path, followed by the name as the JSON should render it.
        const std::string folder = fs::canonical(dir.path).string() + "/" + c.json;
        EXPECT_NE(r.out.find("\"image\":\"" + folder + "/tmp.bin\""), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"listing\":\"" + folder + "/tmp.txt\""), std::string::npos) << r.out;
        const std::string events = WithoutFindings(r.out);
        // After findings are removed only the converted event is left, so no byte of the name
        // split it across lines.
        EXPECT_EQ(std::count(events.begin(), events.end(), '\n'), 1) << r.out;
        EXPECT_TRUE(fs::exists(out / "tmp.bin"));
    }
}

TEST(CliConvert, EveryCommandsHelpListsItsOptions)
{
    TempDir dir;
    const struct {
        const char* command;
        std::vector<std::string> options;
    } cases[] = {
        {"convert", {"--profile FILE.m08", "--out DIR", "--json"}},
        {"plan", {"--profile FILE.m08", "--out DIR", "--unprotect", "--json"}},
        {"check", {"--profile FILE.m08", "--json"}},
        {"profile", {"device"}},
        {"send", {"--profile FILE.m08", "--port PORT", "--out DIR", "--unprotect"}},
        {"set-password", {"standard input"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Each command's --help exits 0 and prints an "Options:" section.
        const Result r = Cli({c.command, "--help"}, dir.path);
        EXPECT_EQ(r.status, 0);
        const auto options = r.out.find("\nOptions:\n");
        ASSERT_NE(options, std::string::npos) << r.out;
        for (const auto& o : c.options)
            EXPECT_NE(r.out.find(o, options), std::string::npos) << o;
        // Every command's help also lists exit class 4.
        EXPECT_NE(r.out.find("4  profile or firmware refused"), std::string::npos);
    }
}
