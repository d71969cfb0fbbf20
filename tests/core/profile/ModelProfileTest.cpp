/*
 * Tests loading a model profile. An INI-like text with a [DEVICE] section is written to a
 * temporary file, read by ReadModelProfile into a ModelProfile, and turned into user messages by
 * ProfileLoadMessages. Load chains these steps from a chosen starting profile, so a test can see
 * which fields a load keeps (commPort) and which it resets. Edit derives variants of kComplete by
 * replacing, removing or appending one key. The tests cover defaults, parsing rules, validity
 * problems, warnings, port and baud choice, refusal of non-regular or oversized files, and
 * DescribeProfile's output.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "../common/Fifo.h"
#include "profile/ModelProfile.h"

namespace fs = std::filesystem;

namespace {

const char* kComplete =
    "[DEVICE]\n"
    "MODEL=UPS-3K\n"
    "INTERFACE=COM1\n"
    "FLASHCMD=ABC#9\n"
    "IAPCODEPROTECT=DISABLE\n"
    "RAWDATASIZE=16\n"
    "ROMHEAD=56320\n"
    "ROMTAIL=64256\n"
    "IAPMARK=64128\n"
    "IAPSTART=64512\n"
    "IAPEND=65008\n"
    "INTSTART=65504\n"
    "INTEND=65520\n"
    "COMMUNICATEBDRATE=2400\n"
    "PROGRAMBDRATE=9600\n"
    "PAGESIZE=128\n";

// A temporary profile file whose name combines the process id with a static counter, so files from
// one test run or from parallel runs do not collide. The destructor deletes it.
class ProfileFile {
public:
    explicit ProfileFile(const std::string& text)
    {
        static int n = 0;
        path = (fs::temp_directory_path() /
                ("zorvan-profile-" + std::to_string(::getpid()) + "-" + std::to_string(n++) + ".m08"))
                   .string();
        // Binary mode writes each "\n" unchanged, so line counts in warnings and the size limit
        // match the text.
        std::ofstream(path, std::ios::binary) << text;
    }
    ~ProfileFile() { fs::remove(path); }
    std::string path;
};

// The complete profile (or `text`) with one line replaced (or removed when `with` is empty).
std::string Edit(const std::string& key, const std::string& with, std::string text = kComplete)
{
    // Matching only after a newline means the first line never matches and a key is never found
    // inside a longer key; the match is case-sensitive. An absent key gets `with` appended, and an
    // empty `with` appends a blank line.
    auto at = text.find("\n" + key + "=");
    if (at == std::string::npos) return text + with + "\n";
    auto end = text.find('\n', at + 1);
    // end is the newline closing the key's line, so end - at characters starting at at + 1 cover
    // that line and its newline.
    text.replace(at + 1, end - at, with.empty() ? "" : with + "\n");
    return text;
}

struct Loaded {
    ModelProfile p;
    bool portNamed;
    std::vector<std::string> messages;
};

// r starts as a copy of start and the file is read into it, so fields a load leaves alone keep the
// caller's values.
Loaded Load(const std::string& text, ModelProfile start = {})
{
    ProfileFile f(text);
    Loaded r{start, false, {}};
    r.portNamed = ReadModelProfile(f.path, r.p);
    for (const auto& m : ProfileLoadMessages(r.portNamed, r.p))
        r.messages.push_back(m.text);
    return r;
}

}  // namespace

// These are the defaults before any load. loaderProtect is false here, whereas a failed load sets
// it to true.
TEST(ModelProfile, InitialValues)
{
    ModelProfile p;
    EXPECT_EQ(p.RAWDATASIZE, 16);
    EXPECT_EQ(p.ROMHEAD, 0xDC00);
    EXPECT_EQ(p.ROMTAIL, 0xFB00);
    EXPECT_EQ(p.IAPMARK, 0xFA80);
    EXPECT_EQ(p.INTEND, 0xFFFC);
    EXPECT_EQ(p.IAPSTART | p.IAPEND | p.INTSTART | p.PAGESIZE | p.commPort, 0);
    EXPECT_EQ(p.commandBaud, 2400);
    EXPECT_EQ(p.programBaud, 2400);
    EXPECT_FALSE(p.valid);
    EXPECT_FALSE(p.loaderProtect);
}

// INTERFACE=COM1 gives port 1 and portNamed, and IAPCODEPROTECT=DISABLE turns loader protection
// off.
TEST(ModelProfile, CompleteProfileIsValid)
{
    auto r = Load(kComplete);
    EXPECT_TRUE(r.portNamed);
    EXPECT_TRUE(r.p.valid);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(r.p.commPort, 1);
    EXPECT_EQ(r.p.FLASHCMD, "ABC#9");
    EXPECT_EQ(r.p.MODEL, "UPS-3K");
    EXPECT_EQ(r.p.ROMHEAD, 0xDC00);
    EXPECT_EQ(r.p.IAPSTART, 0xFC00);
    EXPECT_EQ(r.p.INTEND, 0xFFF0);
    EXPECT_EQ(r.p.programBaud, 9600);
    EXPECT_FALSE(r.p.loaderProtect);
}

// RAWDATASIZE=99 before [device] and PAGESIZE=1 after [next] are ignored; only the keys inside the
// device section are read.
TEST(ModelProfile, ReaderRules)
{
    // Case-insensitive names, blanks around values, decimal prefixes, other sections ignored.
    auto r = Load(
        "[other]\nRAWDATASIZE=99\n[device]\n  interface =  COM3  \n"
        "rawdatasize = 32abc\nRomHead=  56335\nROMTAIL=131071\nIAPMARK=x12\n"
        "IAPSTART=64512\nIAPEND=65008\nINTSTART=65504\nINTEND=65520\nPAGESIZE=256\n"
        "[next]\nPAGESIZE=1\n");
    EXPECT_EQ(r.p.commPort, 3);
    // Only the leading digits of "32abc" are read.
    EXPECT_EQ(r.p.RAWDATASIZE, 32);
    EXPECT_EQ(r.p.ROMHEAD, 0xDC00);   // 0xDC0F masked
    EXPECT_EQ(r.p.ROMTAIL, 0x1FFF0);  // 0x1FFFF masked, 24-bit addresses
    EXPECT_TRUE(r.p.Uses24BitAddresses());
    EXPECT_EQ(r.p.IAPMARK, 0);  // no leading digit
    EXPECT_EQ(r.p.PAGESIZE, 256);
    EXPECT_TRUE(r.p.valid);
    // A sign gives 0, 4294967297 is 2^32 + 1 and wraps to 1, and "0x10" stops after its leading 0.
    EXPECT_EQ(ParseProfileInt("-5"), 0);
    EXPECT_EQ(ParseProfileInt("4294967297"), 1);  // wraps like the 32-bit reader
    EXPECT_EQ(ParseProfileInt("0x10"), 0);
}

// Missing IAPMARK or a wrong INTERFACE leaves the profile valid. A zero or missing required key
// makes it invalid. With no section at all, both messages are given, the interface one first.
TEST(ModelProfile, ValidityAndMessages)
{
    struct Case {
        std::string text;
        bool valid;
        std::vector<std::string> messages;
    };
    const std::string typeError = "File Type Error!", ifaceError = "Interface Input Error!";
    const Case cases[] = {
        {Edit("PAGESIZE", ""), false, {typeError}},
        {Edit("INTEND", "INTEND=15"), false, {typeError}},  // 15 AND 0xFFFFF0 is 0
        {Edit("RAWDATASIZE", "RAWDATASIZE=0"), false, {typeError}},
        {Edit("IAPMARK", ""), true, {}},  // not required
        {Edit("INTERFACE", "INTERFACE=com2"), true, {ifaceError}},
        {Edit("INTERFACE", ""), true, {ifaceError}},
        {Edit("INTERFACE", "") + "PAGESIZE=0\n", true, {ifaceError}},  // first key wins
        {"no section here\nPAGESIZE=1\n", false, {ifaceError, typeError}},
    };
    for (const auto& c : cases) {
        auto r = Load(c.text);
        EXPECT_EQ(r.p.valid, c.valid) << c.text;
        EXPECT_EQ(r.messages, c.messages) << c.text;
    }
    // The interface message is a warning and the type message an error, always in that order.
    auto icons = ProfileLoadMessages(false, ModelProfile{});
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(icons[0].icon, MsgIcon::Warning);
    EXPECT_EQ(icons[1].icon, MsgIcon::Error);
}

// Under "File Type Error!" the keys that are missing or zero, in the file's terms.
TEST(ModelProfile, IncompleteProfileNamesTheMissingKeys)
{
    ModelProfile p;
    // The temporary ProfileFile lives until the end of the full expression, so the file exists
    // throughout the call. ROMTAIL is listed as missing even though its default was 0xFB00, which
    // shows that a load clears fields the file does not give.
    const bool named = ReadModelProfile(
        ProfileFile("[DEVICE]\nRAWDATASIZE=16\nPAGESIZE=512\nROMHEAD=57344\nIAPMARK=64000\n"
                    "IAPSTART=64256\nIAPEND=64992\nINTSTART=65504\n")
            .path,
        p);
    const auto messages = ProfileLoadMessages(named, p);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "Interface Input Error!");
    EXPECT_NE(messages[0].detail.find("INTERFACE"), std::string::npos) << messages[0].detail;
    EXPECT_EQ(messages[1].text, "File Type Error!");
    EXPECT_NE(messages[1].detail.find(": ROMTAIL, INTEND."), std::string::npos) << messages[1].detail;
    // A profile lacking one key gets that key alone.
    const auto masked = ProfileLoadMessages(true, [] {
        ModelProfile q;
        q.RAWDATASIZE = 16;
        q.PAGESIZE = 512;
        q.ROMHEAD = 0xE000;
        q.ROMTAIL = 0xFB00;
        q.IAPSTART = 0xFB00;
        q.IAPEND = 0xFDF0;
        q.INTSTART = 0xFFE0;
        q.INTEND = 0;
        return q;
    }());
    ASSERT_EQ(masked.size(), 1u);
    EXPECT_NE(masked[0].detail.find(": INTEND."), std::string::npos) << masked[0].detail;
}

// The cases show that only upper-case COM counts. The first character after it chooses port 1 to
// 4, and anything else, or nothing, gives port 1. For example, COM21 gives 2 and COM12 gives 1. A
// text that is not COM keeps the earlier port 9 and reports no name.
TEST(ModelProfile, PortChoice)
{
    struct Case {
        std::string iface;
        int port;
        bool named;
    };
    const Case cases[] = {
        {"COM1", 1, true},  {"COM2", 2, true}, {"COM3", 3, true},  {"COM4", 4, true},
        {"COM", 1, true},   {"COM7", 1, true}, {"COM12", 1, true}, {"COM21", 2, true},
        {"com2", 9, false}, {"", 9, false},    {"USB0", 9, false},
    };
    for (const auto& c : cases) {
        ModelProfile start;
        start.commPort = 9;  // an earlier port, kept when INTERFACE names none
        auto r = Load(Edit("INTERFACE", "INTERFACE=" + c.iface), start);
        EXPECT_EQ(r.p.commPort, c.port) << c.iface;
        EXPECT_EQ(r.portNamed, c.named) << c.iface;
    }
}

// One profile is reused, starting at 1200, to show that each load recomputes both rates. The
// command rate accepts 1200 or 2400, the program rate accepts 1200, 2400, 4800 or 9600, and any
// other or absent value gives 2400.
TEST(ModelProfile, BaudRatesAreRecomputedOnEveryLoad)
{
    struct Case {
        std::string cmd, prog;
        int commandBaud, programBaud;
    };
    const Case cases[] = {
        {"1200", "1200", 1200, 1200},  {"2400", "4800", 2400, 4800}, {"4800", "9600", 2400, 9600},
        {"9600", "19200", 2400, 2400}, {"", "", 2400, 2400},
    };
    ModelProfile p;
    p.commandBaud = 1200;
    p.programBaud = 1200;
    for (const auto& c : cases) {
        std::string text = Edit("COMMUNICATEBDRATE", c.cmd.empty() ? "" : "COMMUNICATEBDRATE=" + c.cmd);
        std::string body = text;  // without the base text's PROGRAMBDRATE=9600
        auto at = body.find("PROGRAMBDRATE=9600\n");
        // 19 is the length of "PROGRAMBDRATE=9600\n": 13 characters of key, the "=", 4 digits and
        // the newline.
        body.erase(at, 19);
        if (!c.prog.empty()) body += "PROGRAMBDRATE=" + c.prog + "\n";
        ProfileFile g(body);
        ReadModelProfile(g.path, p);
        EXPECT_EQ(p.commandBaud, c.commandBaud) << c.cmd;
        EXPECT_EQ(p.programBaud, c.programBaud) << c.prog;
    }
}

// Only upper-case DIS and DISABLE turn protection off; lower case, an absent key or any other
// value leaves it on.
TEST(ModelProfile, LoaderProtectAndFlashCommand)
{
    struct Case {
        std::string value;
        bool protect;
    };
    const Case cases[] = {{"ENABLE", true}, {"EN", true}, {"DISABLE", false}, {"DIS", false},
                          {"dis", true},    {"", true},   {"OFF", true}};
    for (const auto& c : cases) {
        auto r = Load(Edit("IAPCODEPROTECT", c.value.empty() ? "" : "IAPCODEPROTECT=" + c.value));
        EXPECT_EQ(r.p.loaderProtect, c.protect) << c.value;
    }
    // The value is trimmed and then cut to its first 15 characters.
    auto r = Load(Edit("FLASHCMD", "FLASHCMD=  0123456789ABCDEF#XYZ  "));
    EXPECT_EQ(r.p.FLASHCMD, "0123456789ABCDE");
}

TEST(ModelProfile, ModelNameIsKeptForDisplayOnly)
{
    // Taken as the reader gives it, cut to its buffer, and replaced (or emptied) by every load.
    auto r = Load(Edit("MODEL", "MODEL=  ZV 1000 (HC908)  "));
    EXPECT_EQ(r.p.MODEL, "ZV 1000 (HC908)");
    r = Load(Edit("MODEL", "MODEL=" + std::string(300, 'M')));
    // 300 characters are cut to kModelMaxLength, and the profile stays valid.
    EXPECT_EQ(r.p.MODEL, std::string(kModelMaxLength, 'M'));
    EXPECT_TRUE(r.p.valid);
    ModelProfile earlier;
    earlier.MODEL = "old";
    EXPECT_EQ(Load(Edit("MODEL", ""), earlier).p.MODEL, "");
}

// An unreadable file zeroes the numbers, empties the strings, resets both rates to 2400 and turns
// protection on, but leaves commPort as it was.
TEST(ModelProfile, UnreadableFileActsAsEmpty)
{
    ModelProfile p;
    p.commPort = 2;
    p.FLASHCMD = "OLD#";
    p.MODEL = "OLD";
    EXPECT_FALSE(ReadModelProfile("/nonexistent/zorvan.m08", p));
    EXPECT_EQ(p.MODEL, "");
    EXPECT_EQ(p.RAWDATASIZE | p.PAGESIZE | p.ROMHEAD | p.ROMTAIL | p.IAPMARK | p.INTEND, 0);
    EXPECT_EQ(p.FLASHCMD, "");
    EXPECT_EQ(p.commandBaud, 2400);
    EXPECT_EQ(p.programBaud, 2400);
    EXPECT_EQ(p.commPort, 2);
    EXPECT_TRUE(p.loaderProtect);
    EXPECT_FALSE(p.valid);
}

TEST(ModelProfile, RefusesWhatIsNotARegularFileOrTooLarge)
{
    // A complete profile padded past the limit is refused whole, not read in part.
    ProfileFile large(std::string(kComplete) + std::string(kProfileFileLimit, '\n'));
    // The ProfileFile's regular file is replaced by a FIFO at the same path, which the destructor
    // then removes.
    ProfileFile fifo("");
    fs::remove(fifo.path);
    test_support::MakeFifo(fifo.path);
    struct Case {
        std::string path, refusal;
    } cases[] = {
        {fifo.path, "Profile File Error: \"" + fifo.path + "\" is not a regular file !"},
        {"/dev/zero", "Profile File Error: \"/dev/zero\" is not a regular file !"},
        {large.path, "Profile File Error: \"" + large.path + "\" is larger than 1 MiB !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ModelProfile p;
        p.commPort = 3;
        // Starting at "not set" shows whether the reader writes the refusal; at the limit it is
        // set to "".
        std::string refusal = "not set";
        const bool portNamed = test_support::ExpectNoWaitOnFifo(
            c.path, [&] { return ReadModelProfile(c.path, p, &refusal); });
        EXPECT_EQ(refusal, c.refusal);
        // Otherwise as a file that cannot be read.
        EXPECT_FALSE(portNamed);
        EXPECT_FALSE(p.valid);
        EXPECT_EQ(p.RAWDATASIZE | p.PAGESIZE | p.ROMHEAD | p.ROMTAIL, 0);
        EXPECT_EQ(p.commPort, 3);
    }
    // Up to the limit the file is read as ever, and no refusal is given.
    ProfileFile atLimit(std::string(kComplete) +
                        std::string(kProfileFileLimit - std::string(kComplete).size(), '\n'));
    ModelProfile p;
    std::string refusal = "not set";
    EXPECT_TRUE(ReadModelProfile(atLimit.path, p, &refusal));
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(refusal, "");
}

// Ranges out of order or outside the address width and numbers that are not plain 32-bit
// decimals make a profile that is not valid; the reason is in the message's detail.
TEST(ModelProfile, RefusedWithTheirReason)
{
    struct Case {
        std::string text;
        std::vector<std::string> problems;
    };
    const std::string top16 = " lies above 0xFFFF, the top of the 16-bit addresses that ROMTAIL 0x00FB00 selects";
    const Case cases[] = {
        {Edit("ROMHEAD", "ROMHEAD=64512"), {"ROMHEAD 0x00FC00 lies above ROMTAIL 0x00FB00"}},
        {Edit("IAPEND", "IAPEND=64512", Edit("IAPSTART", "IAPSTART=65008")), {"IAPSTART 0x00FDF0 lies above IAPEND 0x00FC00"}},
        {Edit("INTEND", "INTEND=65504", Edit("INTSTART", "INTSTART=65520")), {"INTSTART 0x00FFF0 lies above INTEND 0x00FFE0"}},
        // 4294967295 fits 32 bits; masked it is 0xFFFFF0, past a 16-bit profile's addresses.
        {Edit("IAPSTART", "IAPSTART=4294967295"),
         {"IAPSTART 0xFFFFF0 lies above IAPEND 0x00FDF0", "IAPSTART 0xFFFFF0" + top16}},
        {Edit("IAPEND", "IAPEND=131056"), {"IAPEND 0x01FFF0" + top16}},
        {Edit("INTEND", "INTEND=131056", Edit("INTSTART", "INTSTART=65536")),
         {"INTSTART 0x010000" + top16, "INTEND 0x01FFF0" + top16}},
        {Edit("ROMHEAD", "ROMHEAD=4295023616"), {"ROMHEAD 4295023616 does not fit 32 bits"}},
        {Edit("ROMHEAD", "ROMHEAD=99999999999999999999"),
         {"ROMHEAD 99999999999999999999 does not fit 32 bits", "ROMHEAD 0x0FFFF0 lies above ROMTAIL 0x00FB00"}},
        {Edit("IAPMARK", "IAPMARK=0004294967296"), {"IAPMARK 0004294967296 does not fit 32 bits"}},
        {Edit("COMMUNICATEBDRATE", "COMMUNICATEBDRATE=+1200"), {"COMMUNICATEBDRATE \"+1200\" carries a sign"}},
        {Edit("PROGRAMBDRATE", "PROGRAMBDRATE=-9600"), {"PROGRAMBDRATE \"-9600\" carries a sign"}},
    };
    // Each refused profile is invalid and gives one error whose detail holds every problem
    // followed by ". ", with no "Missing" part, since no required key is zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ProfileFile f(c.text);
        ModelProfile p;
        const bool named = ReadModelProfile(f.path, p);
        EXPECT_FALSE(p.valid);
        EXPECT_EQ(p.problems, c.problems);
        const auto messages = ProfileLoadMessages(named, p);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, "File Type Error!");
        EXPECT_EQ(messages[0].icon, MsgIcon::Error);
        for (const std::string& problem : c.problems)
            EXPECT_NE(messages[0].detail.find(problem + ". "), std::string::npos) << messages[0].detail;
        EXPECT_EQ(messages[0].detail.find("Missing"), std::string::npos) << messages[0].detail;
    }

    // A value read as 0 is missing as well: both reasons are given.
    ModelProfile p;
    // "-64256" carries a sign and reads as 0, so ROMTAIL is both missing and signed. The detail
    // gives the missing list first, then the problem, then the advice.
    ReadModelProfile(ProfileFile(Edit("ROMTAIL", "ROMTAIL=-64256")).path, p);
    const auto messages = ProfileLoadMessages(true, p);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].detail,
              "Missing or zero in the [DEVICE] section: ROMTAIL. ROMTAIL \"-64256\" carries a sign. Choose the "
              "profile made for this model, or complete and correct these keys.");
    // The values are taken over all the same, as the reader reads them.
    EXPECT_EQ(Load(Edit("ROMHEAD", "ROMHEAD=4295023616")).p.ROMHEAD, 0xDC00);
    EXPECT_EQ(Load(Edit("ROMHEAD", "ROMHEAD=99999999999999999999")).p.ROMHEAD, 0x0FFFF0);
}

// The loader region and the INT range may lie above 0xFFFF in a 24-bit profile only.
TEST(ModelProfile, AddressWidthFollowsRomTail)
{
    // Puts the loader region at 0x1FC00 to 0x1FFF0 and the INT range at 0x3FFE0 to 0x3FFF0.
    // ROMTAIL 262128 (0x3FFF0) allows these, while 65520 (0xFFF0) makes all four exceed 0xFFFF.
    auto with = [](const std::string& romTail) {
        return Edit("INTEND", "INTEND=262128",
                    Edit("INTSTART", "INTSTART=262112",
                         Edit("IAPEND", "IAPEND=131056",
                              Edit("IAPSTART", "IAPSTART=130048", Edit("ROMTAIL", "ROMTAIL=" + romTail)))));
    };
    auto r = Load(with("262128"));
    EXPECT_TRUE(r.p.valid);
    EXPECT_TRUE(r.p.problems.empty());
    EXPECT_EQ(r.p.INTEND, 0x3FFF0);
    r = Load(with("65520"));
    EXPECT_FALSE(r.p.valid);
    const std::string top = " lies above 0xFFFF, the top of the 16-bit addresses that ROMTAIL 0x00FFF0 selects";
    EXPECT_EQ(r.p.problems, (std::vector<std::string>{"IAPSTART 0x01FC00" + top, "IAPEND 0x01FFF0" + top,
                                                      "INTSTART 0x03FFE0" + top, "INTEND 0x03FFF0" + top}));
}

// What the reader takes as it always does, but the file likely meant otherwise: the profile
// loads valid, with a warning for each.
TEST(ModelProfile, WarningsKeepTheReadersValue)
{
    // field is a "key=value" line that DescribeProfile must contain.
    struct Case {
        std::string text;
        std::vector<std::string> warnings;
        std::string field;  // the value as described afterwards
    };
    const Case cases[] = {
        {Edit("ROMHEAD", "ROMHEAD=56320abc"),
         {"ROMHEAD \"56320abc\" is read as 56320: what follows the digits is ignored"},
         "ROMHEAD=0x00DC00"},
        {Edit("ROMHEAD", "ROMHEAD=56320 ; a note"),
         {"ROMHEAD \"56320 ; a note\" is read as 56320: what follows the digits is ignored"},
         "ROMHEAD=0x00DC00"},
        {Edit("IAPMARK", "IAPMARK=0x1F80"),
         {"IAPMARK \"0x1F80\" is read as 0: what follows the digits is ignored"},
         "IAPMARK=0x000000"},
        {Edit("IAPMARK", "IAPMARK=x12"),
         {"IAPMARK \"x12\" begins with no digit and is read as 0"},
         "IAPMARK=0x000000"},
        {std::string(kComplete) + "ROMHEAD=57344\n",
         {"ROMHEAD is given again on line 17: the first value, on line 7, is used"},
         "ROMHEAD=0x00DC00"},
        {std::string(kComplete) + "rawdatasize=32\nHEADLINE=1\nHEADLINE=2\nOTHER=1\nother=2\n",
         {"RAWDATASIZE is given again on line 17: the first value, on line 6, is used"},
         "RAWDATASIZE=16"},
        {std::string(kComplete) + "[OTHER]\nX=1\n[DEVICE]\nPAGESIZE=64\n",
         {"a second [DEVICE] section, on line 19, is not read"},
         "PAGESIZE=128"},
        {Edit("PROGRAMBDRATE", "PROGRAMBDRATE=115200"),
         {"PROGRAMBDRATE 115200 is not 1200, 2400, 4800 or 9600: 2400 is used"},
         "programBaud=2400"},
        {Edit("PROGRAMBDRATE", "PROGRAMBDRATE=fast"),
         {"PROGRAMBDRATE \"fast\" begins with no digit and is read as 0",
          "PROGRAMBDRATE 0 is not 1200, 2400, 4800 or 9600: 2400 is used"},
         "programBaud=2400"},
        {Edit("COMMUNICATEBDRATE", "COMMUNICATEBDRATE=9600"),
         {"COMMUNICATEBDRATE 9600 is not 1200 or 2400: 2400 is used"},
         "commandBaud=2400"},
        {Edit("IAPMARK", "IAPMARK=129664"),
         {"IAPMARK 0x01FA80 lies above 0xFFFF, the top of the 16-bit addresses that ROMTAIL 0x00FB00 selects: no "
          "record can be at it, so no image becomes ready"},
         "IAPMARK=0x01FA80"},
        // A one-digit typo in a bound puts the application ROM in a range that is never sent.
        {Edit("INTSTART", "INTSTART=6545"),
         {"INTSTART 0x001990 to INTEND 0x00FFF0 covers 100 % of ROMHEAD 0x00DC00 to ROMTAIL 0x00FB00: "
          "the INT range is never sent; check both for a typo"},
         "INTSTART=0x001990"},
        {Edit("IAPSTART", "IAPSTART=6451"),
         {"IAPSTART 0x001930 to IAPEND 0x00FDF0 covers 100 % of ROMHEAD 0x00DC00 to ROMTAIL 0x00FB00: "
          "the loader region is not sent while it is protected; check both for a typo"},
         "IAPSTART=0x001930"},
        // ROMHEAD 0xDC00 to 0xFB0F is 0x1F10 bytes: a quarter is 0x7C4, so 0x7D0 of it (125
        // records) is more, and 0x7C0 is not.
        {Edit("IAPSTART", "IAPSTART=62288"), {}, "IAPSTART=0x00F350"},
        {Edit("IAPSTART", "IAPSTART=62272"),
         {"IAPSTART 0x00F340 to IAPEND 0x00FDF0 covers 25 % of ROMHEAD 0x00DC00 to ROMTAIL 0x00FB00: "
          "the loader region is not sent while it is protected; check both for a typo"},
         "IAPSTART=0x00F340"},
        // A 128-byte loader sends the INT range: nothing to warn of.
        {Edit("INTSTART", "INTSTART=6545", Edit("RAWDATASIZE", "RAWDATASIZE=128")), {}, "INTSTART=0x001990"},
        {Edit("FLASHCMD", "FLASHCMD=ZVFLASHLONGNAME#9"),
         {"FLASHCMD \"ZVFLASHLONGNAME#9\" is longer than 15 characters: \"ZVFLASHLONGNAME\" is used, "
          "without the \"#\" that ends the command"},
         "FLASHCMD=ZVFLASHLONGNAME"},
        {Edit("FLASHCMD", "FLASHCMD=ZVFLASH#123456789"),
         {"FLASHCMD \"ZVFLASH#123456789\" is longer than 15 characters: \"ZVFLASH#1234567\" is used"},
         "FLASHCMD=ZVFLASH#1234567"},
        {Edit("FLASHCMD", "FLASHCMD=ZVFLASH#1234567"), {}, "FLASHCMD=ZVFLASH#1234567"},
        // The description's own readings stay without a word: masking to 16, bits above 23,
        // blanks around a number, an absent or empty baud rate.
        {Edit("ROMHEAD", "ROMHEAD=  56335\t"), {}, "ROMHEAD=0x00DC00"},
        {Edit("IAPMARK", "IAPMARK=16841344"), {}, "IAPMARK=0x00FA80"},
        {Edit("PROGRAMBDRATE", ""), {}, "programBaud=2400"},
        {Edit("PROGRAMBDRATE", "PROGRAMBDRATE="), {}, "programBaud=2400"},
        {kComplete, {}, "valid=true"},
    };
    // Warnings never make a profile invalid or produce a load message; they live only in
    // p.warnings.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = Load(c.text);
        EXPECT_TRUE(r.p.valid);
        EXPECT_TRUE(r.p.problems.empty());
        EXPECT_TRUE(r.messages.empty());
        EXPECT_EQ(r.p.warnings, c.warnings);
        // The trailing newline makes the match cover the whole value.
        EXPECT_NE(DescribeProfile(r.p).find(c.field + "\n"), std::string::npos) << DescribeProfile(r.p);
    }
    // A load starts its warnings afresh.
    ModelProfile p;
    // Loading into the same p again shows that warnings start afresh each time.
    ReadModelProfile(ProfileFile(Edit("PROGRAMBDRATE", "PROGRAMBDRATE=115200")).path, p);
    ASSERT_EQ(p.warnings.size(), 1u);
    ReadModelProfile(ProfileFile(kComplete).path, p);
    EXPECT_TRUE(p.warnings.empty());
    // Control characters of a value are shown, and a long value is cut.
    const auto r = Load(Edit("PAGESIZE", "PAGESIZE=128\x1b[2J" + std::string(100, 'x')));
    ASSERT_EQ(r.p.warnings.size(), 1u);
    // The escape byte is shown as \x1B, and the value is cut after its first 32 characters ("128",
    // ESC, "[2J" and 25 x's), then "...".
    EXPECT_EQ(r.p.warnings[0],
              "PAGESIZE \"128\\x1B[2J" + std::string(25, 'x') + "...\" is read as 128: what follows the digits is ignored");
}

TEST(ModelProfile, ProfileNumbers)
{
    struct Case {
        const char* text;
        int32_t value;
        const char* digits;
        const char* rest;
        bool sign, tooLarge;
    } cases[] = {
        {"56320", 56320, "56320", "", false, false},
        {" 56320abc ", 56320, "56320", "abc", false, false},
        {"4294967295", -1, "4294967295", "", false, false},
        {"4294967296", 0, "4294967296", "", false, true},
        {"00000000004294967295", -1, "00000000004294967295", "", false, false},
        {"9999999999", 1410065407, "9999999999", "", false, true},
        {"-16", 0, "16", "", true, false},
        {"+16x", 0, "16", "x", true, false},
        {"-", 0, "", "-", false, false},
        {"x12", 0, "", "x12", false, false},
        {"", 0, "", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // value wraps modulo 2^32 into int32_t, so 4294967295 gives -1 and 9999999999 gives
        // 1410065407. Leading zeros do not make a number too large. A sign gives 0 but keeps the
        // digits after it. A lone "-" is rest, not a sign.
        const ProfileNumber n = ReadProfileNumber(c.text);
        EXPECT_EQ(n.value, c.value);
        EXPECT_EQ(n.value, ParseProfileInt(c.text));
        EXPECT_EQ(n.digits, c.digits);
        EXPECT_EQ(n.rest, c.rest);
        EXPECT_EQ(n.sign, c.sign);
        EXPECT_EQ(n.tooLarge, c.tooLarge);
    }
}

// Every example profile loads valid and without a word.
TEST(ModelProfile, ExampleProfilesLoadClean)
{
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(ZORVAN_EXAMPLES "/profiles")) {
        if (entry.path().extension() != ".m08") continue;
        SCOPED_TRACE(entry.path().string());
        ++seen;
        ModelProfile p;
        const bool named = ReadModelProfile(entry.path().string(), p);
        EXPECT_TRUE(p.valid);
        EXPECT_TRUE(p.problems.empty());
        // The streamed text is evaluated only when the expectation fails, that is when warnings is
        // non-empty, so front() always has an element.
        EXPECT_TRUE(p.warnings.empty()) << p.warnings.front();
        EXPECT_TRUE(ProfileLoadMessages(named, p).empty());
    }
    // Requiring at least three files makes an empty or wrong directory fail rather than pass with
    // nothing checked.
    EXPECT_GE(seen, 3);
}

TEST(ModelProfile, DescribeListsEveryField)
{
    auto r = Load(kComplete);
    const std::string d = DescribeProfile(r.p);
    EXPECT_NE(d.find("FLASHCMD=ABC#9\n"), std::string::npos);
    EXPECT_NE(d.find("ROMHEAD=0x00DC00\n"), std::string::npos);
    EXPECT_NE(d.find("INTEND=0x00FFF0\n"), std::string::npos);
    // Addresses are written as 0x with six hex digits, and loaderProtect is immediately followed
    // by valid.
    EXPECT_NE(d.find("loaderProtect=false\nvalid=true\n"), std::string::npos);
}
