// Reading S-record files into the byte list.

#include "../common/Fifo.h"
#include "ConvertFixture.h"

using namespace convert_test;

// The cases show that exactly two hex digits of either case are decoded, and that one digit, three
// digits, an empty text, a leading blank or sign, or any non-hex character all give 0. A result of
// 0 alone therefore does not tell a refused pair from a valid one.
TEST(HexPairToByte, DecodesTwoDigitsAndGivesZeroForAnythingElse)
{
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"3a", 0x3A}, {"3A", 0x3A}, {"ff", 0xFF}, {"Ff", 0xFF}, {"09", 0x09}, {"a0", 0xA0}, {"3G", 0},
        {"G3", 0},    {"3", 0},     {"", 0},      {"3A0", 0},   {" 3", 0},    {"-1", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexPairToByte(c.text), c.value) << '"' << c.text << '"';
}

namespace {

// One row of the layout table: the file text and the byte list the reader must produce from it.
// Any romTail above 0xFFFF selects the 24-bit reader.
struct ReadCase {
    const char* name;
    int32_t romTail;  // chooses the address layout
    std::string file;
    std::vector<Byte> bytes;  // expected byte list
};

// Builds the expected bytes from a run of digit pairs, each at the next address and kept as its
// two characters rather than decoded, so case and non-hex pairs compare as written. For example,
// ByteRun(0x8000, "a1B2") gives {0x8000, "a1"} and {0x8001, "B2"}. An odd last digit is dropped
// because the loop needs i + 1 < size.
std::vector<Byte> ByteRun(int32_t from, const std::string& digits)
{
    std::vector<Byte> out;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back({from + static_cast<int32_t>(i / 2), digits.substr(i, 2)});
    return out;
}

// Concatenates the runs in the order given, keeping duplicates and descending addresses, because
// the reader's list follows file order.
std::vector<Byte> Join(std::vector<std::vector<Byte>> parts)
{
    std::vector<Byte> out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const std::string k16 = "00112233445566778899AABBCCDDEEFF";

// A reader with its messenger, for a 16-bit (ROMTAIL up to 0xFFFF) or 24-bit profile.
struct Reader {
    // The bool is true only for romTail above 0xFFFF, so 0xFB00 gives the 16-bit layout and
    // 0x1FFF0 the 24-bit one. messenger is declared before reader, so it is constructed first and
    // the reader receives a reference to a live object.
    explicit Reader(int32_t romTail) : reader(romTail > 0xFFFF, messenger) {}
    RecordingMessenger messenger;
    S19FileReader reader;
    // The list each read fills; one test fills it beforehand to show that reading empties it.
    FirmwareBytes bytes;
    bool ReadFile(const std::string& path) { return reader.ReadFile(path, bytes); }
    bool ReadText(std::string_view text) { return reader.ReadText(text, bytes); }
    std::vector<std::string> Messages() const { return messenger.Texts(); }
};

}  // namespace

// Every case must read successfully and leave no message. A wrong checksum is accepted, S0 and S5
// give no bytes, S8 and S9 stop the reading, and the layout rather than the record type sets how
// many address bytes are taken.
TEST(S19FileReader, LayoutsAndRecordTypes)
{
    // Two ROMTAIL values on either side of 0xFFFF, one for each layout.
    const int32_t b16 = 0xFB00, b24 = 0x1FFF0;
    // In the 16-bit layout, S2(0x01ABCD, "EE") yields address 0x01AB followed by data CD, EE. In
    // the 24-bit layout, S1(0x8000, "4455") takes 0x44 as the third address byte, giving 0x800044
    // with data 55.
    const ReadCase cases[] = {
        {"S1, 16 bytes, wrong checksum", b16, "S1130000" + k16 + "00\n", ByteRun(0x0000, k16)},
        {"S1 at 0x8008", b16, S1(0x8008, k16) + "\n", ByteRun(0x8008, k16)},
        {"digits keep their case, non-hex data is copied", b16, S1(0x8000, "a1B2zz") + "\n",
         ByteRun(0x8000, "a1B2zz")},
        {"34 data bytes are taken whole", b16, S1(0xDC00, AddressBytes(0, 34)) + "\n",
         ByteRun(0xDC00, AddressBytes(0, 34))},
        {"S9 ends reading, lines after it are ignored", b16,
         Lines({S1(0x8000, "11"), "S9030000FC", S1(0x9000, "22")}), ByteRun(0x8000, "11")},
        {"S8 ends reading", b16, Lines({S1(0x8000, "11"), "S804000000FB", S1(0x9000, "22")}),
         ByteRun(0x8000, "11")},
        {"S5 gives nothing and reading goes on", b16, Lines({"S5030001FB", S1(0x8000, "11")}),
         ByteRun(0x8000, "11")},
        {"S7 is read as data in the file's layout", b16, Lines({SRecord("S7", 0x1234, 2, "5566")}),
         ByteRun(0x1234, "5566")},
        {"S0 header gives no bytes", b16, Lines({SRecord("S0", 0, 2, "48454C4C4F"), S1(0x8000, "11")}),
         ByteRun(0x8000, "11")},
        {"S0 header gives no bytes in the 24-bit layout either", b24,
         Lines({SRecord("S0", 0, 2, "48454C4C4F"), S2(0x12345, "11")}), ByteRun(0x12345, "11")},
        {"16-bit layout reads S2 with a 2-byte address", b16, Lines({S2(0x01ABCD, "EE")}),
         ByteRun(0x01AB, "CDEE")},
        {"24-bit layout reads S2 addresses", b24, Lines({S2(0x01ABCD, "EEFF")}), ByteRun(0x01ABCD, "EEFF")},
        {"24-bit layout reads S1 with the first data byte as address", b24, Lines({S1(0x8000, "4455")}),
         ByteRun(0x800044, "55")},
        {"lines in descending order keep file order", b16, Lines({S1(0x9000, "11"), S1(0x8000, "22")}),
         Join({ByteRun(0x9000, "11"), ByteRun(0x8000, "22")})},
        {"the same line twice gives its bytes twice", b16, Lines({S1(0x8000, "1122"), S1(0x8000, "1122")}),
         Join({ByteRun(0x8000, "1122"), ByteRun(0x8000, "1122")})},
        {"CR LF line ends, last line without line end", b16, S1(0x8000, "11") + "\r\n" + S1(0x8001, "22"),
         ByteRun(0x8000, "1122")},
        {"non-hex count gives no bytes", b16, Lines({"S1ZZ8000112233", S1(0x8000, "11")}), ByteRun(0x8000, "11")},
        {"empty file", b16, "", {}},
        {"blank first line ends reading", b16, Lines({"", S1(0x8000, "11")}), {}},
        {"leading space ends reading", b16, Lines({" " + S1(0x8000, "11")}), {}},
        {"lower-case type ends reading", b16,
         Lines({S1(0x8000, "11"),
                "s1048001"
                "22"
                "58"}),
         ByteRun(0x8000, "11")},
        {"line up to the top of the 16-bit space", b16, Lines({S1(0xFFFE, "1122")}), ByteRun(0xFFFE, "1122")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Reader read(c.romTail);
        // An ASSERT inside the loop ends the whole test at the first case that fails to read; the
        // cases after it do not run.
        ASSERT_TRUE(read.ReadFile(dir.Write("fw.s19", c.file)));
        EXPECT_EQ(ByteList(read.bytes), c.bytes);
        EXPECT_TRUE(read.Messages().empty());
    }
}

// The bytes added before reading must be gone afterwards, leaving only the one byte from the file.
TEST(S19FileReader, EmptiesTheListBeforeReading)
{
    TempDir dir;
    Reader read(0xFB00);
    AddBytes(read.bytes, 0x100, 0x1FF);
    ASSERT_TRUE(read.ReadFile(dir.Write("fw.s19", S1(0x8000, "11") + "\n")));
    EXPECT_EQ(ByteList(read.bytes), ByteRun(0x8000, "11"));
}

// Each refused file makes the read return false with exactly one message that names the line by
// its 1-based position in the file. Example: an S1 line at 0xFFFE with three bytes would need
// 0xFFFE to 0x10000, which passes 0xFFFF.
TEST(S19FileReader, RefusesLinesItCannotReadWhole)
{
    struct Case {
        const char* name;
        int32_t romTail;
        std::string file;
        std::string message;
    } cases[] = {
        {"checksum missing", 0xFB00, Lines({S1(0x8000, "11"), "S1068000112233"}),
         "S19 File Error: line 2 is shorter than its count !"},
        {"data cut short", 0xFB00, Lines({S1(0x8000, "11"), S1(0x8000, "11"), "S11380000011"}),
         "S19 File Error: line 3 is shorter than its count !"},
        {"no count", 0xFB00, Lines({"S1"}), "S19 File Error: line 1 is shorter than its count !"},
        {"past the 16-bit space", 0xFB00, Lines({S1(0x8000, "11"), S1(0xFFFE, "112233")}),
         "S19 File Error: line 2 runs past address 0xFFFF !"},
        {"past the 24-bit space", 0x1FFF0, Lines({S2(0xFFFFFF, "1122")}),
         "S19 File Error: line 1 runs past address 0xFFFFFF !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Reader read(c.romTail);
        EXPECT_FALSE(read.ReadFile(dir.Write("fw.s19", c.file)));
        EXPECT_EQ(read.Messages(), std::vector<std::string>{c.message});
    }
}

// A missing file and a directory both give only the generic "Read File Error !".
TEST(S19FileReader, FileThatCannotBeReadIsAReadError)
{
    TempDir dir;
    for (const std::string& path : {dir.File("missing.s19"), dir.path.string()}) {
        Reader read(0xFB00);
        EXPECT_FALSE(read.ReadFile(path)) << path;
        EXPECT_EQ(read.Messages(), std::vector<std::string>{"Read File Error !"});
    }
}

TEST(S19FileReader, RefusesLinesTooShortForTheirAddress)
{
    // A count that is small, cut short or not hexadecimal claims less than the address; the
    // line must still hold its address. A line that does reads as its count says.
    const int32_t b16 = 0xFB00, b24 = 0x1FFF0;
    struct Case {
        const char* line;
        int32_t romTail;
    } cases[] = {
        {"S100", b16},   {"S100", b24},   {"S1000", b16},  {"S1000", b24},    {"S300", b16},      {"S300", b24},
        {"S2010F", b24}, {"S70100", b24}, {"S10100", b24}, {"S2010F", b16},   {"S2Z3", b16},      {"S2Z3", b24},
        {"S55ZE", b16},  {"S55ZE", b24},  {"S1F", b16},    {"S2010F00", b24}, {"S1ZZ80001", b24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << (c.romTail > 0xFFFF ? ", 24-bit" : ", 16-bit"));
        TempDir dir;
        Reader read(c.romTail);
        EXPECT_FALSE(read.ReadFile(dir.Write("fw.s19", Lines({S1(0x8000, "11"), c.line, S1(0x8001, "22")}))));
        EXPECT_EQ(read.Messages(), std::vector<std::string>{"S19 File Error: line 2 is shorter than its count !"});
    }
    // These lines hold a full 2-byte address in the 16-bit layout, so they read without error and
    // give no bytes. The same lines are refused in the 24-bit layout, where three address bytes
    // are needed.
    for (const char* line : {"S2010F00", "S1ZZ8000"}) {
        SCOPED_TRACE(line);
        TempDir dir;
        Reader read(b16);
        EXPECT_TRUE(read.ReadFile(dir.Write("fw.s19", Lines({line, S1(0x8001, "22")}))));
        EXPECT_EQ(ByteList(read.bytes), ByteRun(0x8001, "22"));
        EXPECT_TRUE(read.Messages().empty());
    }
}

// A FIFO, a device and a file one byte over kFirmwareFileLimit are each refused with their own
// message, and the byte list stays empty.
TEST(S19FileReader, RefusesWhatIsNotARegularFileOrTooLarge)
{
    TempDir dir;
    const std::string fifo = test_support::MakeFifo(dir.File("fw.fifo"));
    const std::string large = dir.Write("large.s19", S1(0x8000, "11") + "\n");
    // resize_file pads the file with zero bytes. The valid line at its start shows that the
    // refusal comes from the size, not the content.
    fs::resize_file(large, kFirmwareFileLimit + 1);
    struct Case {
        std::string path, message;
    } cases[] = {
        {fifo, "Read File Error: \"" + fifo + "\" is not a regular file !"},
        {"/dev/zero", "Read File Error: \"/dev/zero\" is not a regular file !"},
        {large, "Read File Error: \"" + large + "\" is larger than 64 MiB !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Reader read(0xFB00);
        EXPECT_FALSE(test_support::ExpectNoWaitOnFifo(c.path, [&] { return read.ReadFile(c.path); }));
        EXPECT_EQ(read.Messages(), std::vector<std::string>{c.message});
        EXPECT_TRUE(read.bytes.Empty());
    }
}

// A file is read through a buffer much smaller than a large firmware file: lines cut by the
// buffer's edge, CR LF pairs split between two reads, a line longer than the buffer, and line
// numbers in messages must come out as when the text is taken whole; and every byte read is
// told to the one who hashes the firmware.
TEST(S19FileReader, FileReadInPiecesGivesWhatTheWholeTextGives)
{
    // Builds the text: an S0 record with 300000 data digits, then 0x40000 bytes as 8192 S2 lines
    // of 32 bytes each, then two odd lines, all with the chosen line end.
    auto body = [](const char* end) {
        std::string text = SRecord("S0", 0, 2, std::string(300000, '4')) + end;  // longer than the buffer
        for (uint32_t a = 0x010000; a < 0x010000 + 0x40000; a += 32)
            text += S2(a, AddressBytes(a, 32)) + end;
        text += S2(0x030000, "0a1B2c") + end;  // mixed case and a pair kept as written
        text += S2(0x030003, "4G") + end;      // not hexadecimal
        return text;
    };
    // The same records with LF and CR LF ends, so the buffer edges fall at different places in
    // each.
    const std::string lf = body("\n"), crlf = body("\r\n");
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"LF", lf},
        {"CR LF", crlf},
        {"no end of line at the end", crlf.substr(0, crlf.size() - 2)},
        {"an end line, then more", lf + "S9030000FC\n" + S2(0x040000, "55") + "\n"},
        {"refused far into the file", crlf + S2(0x050000, "66") + "\r\nS2050400\r\n"},
        {"refused on the last line", lf + "S2080500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps every text above 768 KiB, so that reading the file takes many buffer fills.
        ASSERT_GT(c.text.size(), std::size_t{768} << 10);
        TempDir dir;
        // whole reads the text from memory and pieces reads the same text from the file. ROMTAIL
        // 0xFFFFF0 selects the 24-bit layout, so the S2 addresses from 0x010000 are taken whole.
        Reader whole(0xFFFFF0), pieces(0xFFFFF0);
        // Every byte read is told once, in order: the firmware's hash is of what was converted.
        std::string seen;
        // Collects each chunk the file reader reports. The collected text is compared only when
        // the read succeeds.
        pieces.reader.SetBytesSeen([&seen](const char* bytes, std::size_t size) { seen.append(bytes, size); });
        const bool read = whole.ReadText(c.text);
        EXPECT_EQ(pieces.ReadFile(dir.Write("fw.s19", c.text)), read);
        if (read) {
            EXPECT_TRUE(seen == c.text) << seen.size() << " of " << c.text.size() << " bytes told";
        }
        EXPECT_EQ(pieces.Messages(), whole.Messages());
        EXPECT_EQ(ByteList(pieces.bytes), ByteList(whole.bytes));
        // Holds even for the refused cases: bytes taken before the refused line stay in the list,
        // and they include the whole 0x40000-byte run.
        EXPECT_GT(whole.bytes.Size(), 0x40000u);
    }
}
