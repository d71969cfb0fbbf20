// The two output files byte for byte, and what a whole open leaves behind on each path.

#include <functional>
#include <new>
#include <stdexcept>
#include <sys/stat.h>

#include "ConvertFixture.h"

using namespace convert_test;

namespace {

// Hex text of n bytes of 0xFF, two 'F' digits per byte, so FF(16) is 32 characters: the data of
// one 16-byte filler record.
std::string FF(int n) { return std::string(2 * static_cast<std::size_t>(n), 'F'); }

// Builds an image record as the binary file holds it: the head bytes are taken as they are, then
// each two-character pair of hexData becomes one byte, so hexData must have an even length.
std::string Bytes(std::initializer_list<int> head, const std::string& hexData)
{
    std::string out;
    for (int b : head)
        out += static_cast<char>(b);
    for (std::size_t i = 0; i < hexData.size(); i += 2)
        out += static_cast<char>(HexPairToByte(hexData.substr(i, 2)));
    return out;
}

// Lower-cases every character, so the listing can be checked for keeping the case the S19 file
// used.
std::string Lower(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The tests' usual profile: only IAPSTART and PAGESIZE are set and every other field keeps
// ModelProfile's defaults, under which the expectations below use 16-byte records and a mark
// record at 0xFA80.
ModelProfile WorkedProfile()
{
    ModelProfile p;
    p.IAPSTART = 0xFC00;
    p.PAGESIZE = 0x80;
    return p;
}

// File names of one folder, sorted because directory_iterator promises no order; used to check
// that a conversion leaves no other file behind.
std::vector<std::string> DirEntries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(FirmwareConverter, ListingAndImage16ByteRecords)
{
    TempDir dir;
    // Lower-case digits stay lower case in the listing; a pair that is not hexadecimal is
    // copied into the listing and becomes 0x00 in the image.
    const std::string low = Lower(AddressBytes(0xDC00, 16));
    // "zz" takes the place of the byte at 0xFA80, so this line still carries 16 bytes, the first
    // of them not hexadecimal.
    const std::string fa80 = "zz" + AddressBytes(0xFA81, 15);
    const std::string fw = dir.Write(
        "fw.s19", Lines({S1(0xDC00, low), S1(0xFA80, fa80), S1(0xFFF0, AddressBytes(0xFFF0, 16)), "S9030000FC"}));
    Converter conv(WorkedProfile());
    // A missing input fails first on the same converter, so the later success also shows that a
    // failed open does not spoil the next one.
    ASSERT_FALSE(conv.xfer.Convert(dir.File("gone.s19"), dir.path.string()));
    ASSERT_TRUE(conv.xfer.Convert(fw, dir.path.string()));
    EXPECT_EQ(conv.xfer.Result().failure, ConvertFailure::None);
    EXPECT_TRUE(conv.Ready());
    conv.messenger.messages.clear();  // "Read File Error !" of the missing file
    EXPECT_TRUE(conv.Messages().empty());
    const ConversionResult& result = conv.xfer.Result();
    // Three data records plus two fillers, one for the mark page 0xFA80 and one for 0xFF80, the
    // 0x80-byte page of the record at 0xFFF0: five in all.
    EXPECT_EQ(result.records, 5u);
    EXPECT_EQ(result.firstAddress, 0xDC00);
    // lastAddress is the last byte the data reaches, 0xFFF0 + 16 - 1 = 0xFFFF, not the start of
    // the last record.
    EXPECT_EQ(result.lastAddress, 0xFFFF);
    EXPECT_EQ(result.listingPath, dir.File("tmp.txt"));
    EXPECT_EQ(result.imagePath, dir.File("tmp.bin"));

    // The listing is in the loader's order: fillers first, the mark-page filler leading, then the
    // data records in file order except the mark record at 0xFA80, which goes last; each line is
    // the head fields in hex, dash-separated, then the data as the file spelled it, ended by CRLF.
    EXPECT_EQ(ReadFile(dir.File("tmp.txt")),
              "14-00fa80-10-" + FF(16) +
                  "\r\n"
                  "14-00ff80-10-" +
                  FF(16) +
                  "\r\n"
                  "14-00dc00-10-" +
                  low +
                  "\r\n"
                  "14-00fff0-10-" +
                  AddressBytes(0xFFF0, 16) +
                  "\r\n"
                  "14-00fa80-10-" +
                  fa80 + "\r\n");
    // The image holds the same records in the same order as raw bytes: a five-byte head matching
    // the listing's head fields, then the data; the "zz" pair becomes the single 0x00 right after
    // the last head.
    EXPECT_EQ(ReadFile(dir.File("tmp.bin")),
              Bytes({0x14, 0x00, 0xFA, 0x80, 0x10}, FF(16)) + Bytes({0x14, 0x00, 0xFF, 0x80, 0x10}, FF(16)) +
                  Bytes({0x14, 0x00, 0xDC, 0x00, 0x10}, low) +
                  Bytes({0x14, 0x00, 0xFF, 0xF0, 0x10}, AddressBytes(0xFFF0, 16)) +
                  Bytes({0x14, 0x00, 0xFA, 0x80, 0x10, 0x00}, AddressBytes(0xFA81, 15)));
    // Only the input and the two outputs are in the folder afterwards.
    EXPECT_EQ(DirEntries(dir.path), (std::vector<std::string>{"fw.s19", "tmp.bin", "tmp.txt"}));
}

TEST(FirmwareConverter, ImageWith24BitAddressesAnd32ByteRecords)
{
    TempDir dir;
    // Profile is a fixture helper; here it gives 32-byte records, and the fields below put the
    // mark at 0x10020 inside a 0x200-byte page starting at 0x10000.
    ModelProfile p = Profile(32, 0x1FFF0);
    p.ROMHEAD = 0x10000;
    p.IAPMARK = 0x10020;
    p.IAPSTART = 0x1F000;
    p.PAGESIZE = 0x200;
    // 64 bytes as 128 hex characters; each half of 64 characters is the data of one 32-byte S2
    // line.
    const std::string data = AddressBytes(0, 64);
    const std::string fw = dir.Write("fw.s19",
                                     Lines({S2(0x10000, data.substr(0, 64)), S2(0x10020, data.substr(64))}));
    Converter conv(p);
    ASSERT_TRUE(conv.xfer.Convert(fw, dir.path.string()));
    EXPECT_TRUE(conv.Ready());
    // One filler for the mark's page (0x10020 rounded down to a 0x200 page is 0x10000), then the
    // record at 0x10000, then the mark record last.
    EXPECT_EQ(ReadFile(dir.File("tmp.txt")),
              "24-010000-20-" + FF(32) +
                  "\r\n"
                  "24-010000-20-" +
                  data.substr(0, 64) +
                  "\r\n"
                  "24-010020-20-" +
                  data.substr(64) + "\r\n");
    EXPECT_EQ(ReadFile(dir.File("tmp.bin")),
              Bytes({0x24, 0x01, 0x00, 0x00, 0x20}, FF(32)) +
                  Bytes({0x24, 0x01, 0x00, 0x00, 0x20}, data.substr(0, 64)) +
                  Bytes({0x24, 0x01, 0x00, 0x20, 0x20}, data.substr(64)));
}

TEST(FirmwareConverter, Image128ByteRecordsAreSentAsTheyStand)
{
    TempDir dir;
    ModelProfile p = Profile(128);
    p.ROMHEAD = 0xE000;
    p.IAPMARK = 0xE080;
    p.IAPSTART = 0xFF00;
    p.PAGESIZE = 0x100;
    std::vector<std::string> lines;
    // Eight 32-byte lines cover 0xE000 to 0xE0FF, which are expected to pack into two 128-byte
    // records at 0xE000 and 0xE080.
    for (int32_t a = 0xE000; a < 0xE100; a += 32)
        lines.push_back(S1(a, AddressBytes(a, 32)));
    const std::string fw = dir.Write("fw.s19", Lines(lines));
    Converter conv(p);
    ASSERT_TRUE(conv.xfer.Convert(fw, dir.path.string()));
    EXPECT_TRUE(conv.Ready());
    EXPECT_EQ(ReadFile(dir.File("tmp.txt")),
              "84-00e000-80-" + FF(128) +
                  "\r\n"
                  "84-00e000-80-" +
                  AddressBytes(0xE000, 128) +
                  "\r\n"
                  "84-00e080-80-" +
                  AddressBytes(0xE080, 128) + "\r\n");
    // With 128-byte records the image head has four bytes, only two of them address, while the
    // listing still writes six address digits; the filler at 0xE000 is the mark's page, 0xE080
    // rounded down to a 0x100 page.
    EXPECT_EQ(ReadFile(dir.File("tmp.bin")),
              Bytes({0x84, 0xE0, 0x00, 0x80}, FF(128)) +
                  Bytes({0x84, 0xE0, 0x00, 0x80}, AddressBytes(0xE000, 128)) +
                  Bytes({0x84, 0xE0, 0x80, 0x80}, AddressBytes(0xE080, 128)));
}

TEST(FirmwareConverter, MarkErrorStillWritesBothFiles)
{
    TempDir dir;
    // Here the record at 0xFFF0, above the mark, comes before the mark record at 0xFA80 in the
    // file, unlike the first test.
    const std::string fw = dir.Write(
        "fw.s19",
        Lines({S1(0xDC00, AddressBytes(0xDC00, 16)), S1(0xFFF0, AddressBytes(0xFFF0, 16)),
               S1(0xFA80, AddressBytes(0xFA80, 16))}));
    // The same file without the record at 0xFFF0; it converts with its image ready.
    const std::string clean = dir.Write(
        "clean.s19", Lines({S1(0xDC00, AddressBytes(0xDC00, 16)), S1(0xFA80, AddressBytes(0xFA80, 16))}));
    Converter conv(WorkedProfile());
    ASSERT_TRUE(conv.xfer.Convert(clean, dir.path.string()));
    ASSERT_TRUE(conv.Ready());  // an earlier open's image
    // Convert still returns true: both files are written, only readiness is withheld and the
    // message given.
    EXPECT_TRUE(conv.xfer.Convert(fw, dir.path.string()));
    EXPECT_FALSE(conv.Ready());
    EXPECT_EQ(conv.Messages(), std::vector<std::string>{"File Error,Please check protect address!"});
    // Both outputs are the new conversion's: five records as in the first test, the listing
    // starting with the mark-page filler.
    EXPECT_EQ(ParseImage(ReadFile(dir.File("tmp.bin")), 16).size(), 5u);
    EXPECT_EQ(ReadFile(dir.File("tmp.txt")).substr(0, 13), "14-00fa80-10-");
}

TEST(FirmwareConverter, RefusalsLeaveBothFilesAndClearReady)
{
    // Builds a fixture profile with the record size, the value the lambda calls romTail, and the
    // mark; the default mark 0xFA80 matches the second record of good.
    auto profile = [](int32_t size, int32_t romTail, int32_t mark = 0xFA80) {
        ModelProfile p = Profile(size, romTail);
        p.IAPMARK = mark;
        return p;
    };
    // Two 16-byte records, the second at the mark; under a 16-byte profile this converts, so each
    // case below fails only for its own reason.
    const std::string good = Lines({S1(0xDC00, AddressBytes(0xDC00, 16)), S1(0xFA80, AddressBytes(0xFA80, 16))});
    struct Case {
        const char* name;
        ModelProfile p;
        std::string file;
        bool exists;
        std::string message;
    } cases[] = {
        {"record size 64", profile(64, 0xFB00), good, true,
         "Record Size Error: RAWDATASIZE 64 is not 16, 32 or 128 !"},
        {"record size 0", profile(0, 0), good, true, "Record Size Error: RAWDATASIZE 0 is not 16, 32 or 128 !"},
        {"128-byte records with 24-bit addresses", profile(128, 0x10000), good, true,
         "Record Size Error: 128-byte records need ROMTAIL and IAPMARK up to 0xFFFF !"},
        {"128-byte records with a mark above 0xFFFF", profile(128, 0xFB00, 0x10000), good, true,
         "Record Size Error: 128-byte records need ROMTAIL and IAPMARK up to 0xFFFF !"},
        {"short line", profile(16, 0xFB00), good + "S113DC10\n", true,
         "S19 File Error: line 3 is shorter than its count !"},
        {"byte going back in its window", profile(16, 0xFB00), good + S1(0xFA85, "00") + "\n", true,
         "S19 File Error: address 0x00FA85 repeated or out of order !"},
        {"no data", profile(16, 0xFB00), "S0030000FC\nS9030000FC\n", true, "S19 File Error (B) !"},
        {"file gone", profile(16, 0xFB00), good, false, "Read File Error !"},
    };
    // Each case runs in a fresh folder where tmp.txt and tmp.bin already hold old text, so an
    // output that was touched would show.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.Write("tmp.txt", "old listing");
        dir.Write("tmp.bin", "old image");
        const std::string fw = c.exists ? dir.Write("fw.s19", c.file) : dir.File("gone.s19");
        Converter conv(c.p);
        // Every other case has a record size that is refused, so only the 16-byte cases can first
        // prove that a refusal clears readiness set by an earlier conversion in another folder.
        if (c.p.RAWDATASIZE == 16) {  // after an earlier open whose image was ready
            TempDir earlier;
            ASSERT_TRUE(conv.xfer.Convert(earlier.Write("fw.s19", good), earlier.path.string()));
            ASSERT_TRUE(conv.Ready());
        }
        // The refusal comes before any output is written: both old files must stay as they were
        // and the failure kind is Refused.
        EXPECT_FALSE(conv.xfer.Convert(fw, dir.path.string()));
        EXPECT_FALSE(conv.Ready());
        EXPECT_EQ(conv.xfer.Result().failure, ConvertFailure::Refused);
        EXPECT_EQ(conv.Messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(ReadFile(dir.File("tmp.txt")), "old listing");
        EXPECT_EQ(ReadFile(dir.File("tmp.bin")), "old image");
    }
}

TEST(FirmwareConverter, WriteFailuresClearReadyAndKeepTheOldFileWhole)
{
    // Two records that convert under the default profile, so in each block below only a write can
    // fail.
    const std::string fwText = Lines({S1(0xDC00, AddressBytes(0xDC00, 16)), S1(0xFA80, AddressBytes(0xFA80, 16))});
    {
        SCOPED_TRACE("tmp.txt read-only: tmp.bin is not written");
        TempDir dir;
        dir.Write("tmp.txt", "old listing");
        dir.Write("tmp.bin", "old image");
        ::chmod(dir.File("tmp.txt").c_str(), 0444);
        Converter conv;
        // The listing is written first; when it cannot be, the image is not attempted, so tmp.bin
        // keeps its old text.
        EXPECT_FALSE(conv.xfer.Convert(dir.Write("fw.s19", fwText), dir.path.string()));
        EXPECT_FALSE(conv.Ready());
        EXPECT_EQ(conv.xfer.Result().failure, ConvertFailure::Write);
        EXPECT_EQ(conv.Messages(), std::vector<std::string>{"TXT File Write Error !"});
        // Under the message: which file, in which folder.
        const std::string detail = conv.messenger.messages.at(0).detail;
        // rfind from position 0 only matches at the start, so this checks that detail begins with
        // the sentence naming the file and folder.
        EXPECT_EQ(detail.rfind("tmp.txt could not be written in the folder " + dir.path.string() + ".", 0), 0u)
            << detail;
        EXPECT_EQ(ReadFile(dir.File("tmp.txt")), "old listing");
        EXPECT_EQ(ReadFile(dir.File("tmp.bin")), "old image");
        EXPECT_EQ(DirEntries(dir.path), (std::vector<std::string>{"fw.s19", "tmp.bin", "tmp.txt"}));
    }
    for (const bool oldListing : {true, false}) {
        // The listing must not describe an image that is not there: it stays as it was.
        SCOPED_TRACE(oldListing ? "tmp.bin read-only beside an old tmp.txt" : "tmp.bin read-only, no tmp.txt");
        TempDir dir;
        if (oldListing) dir.Write("tmp.txt", "old listing");
        dir.Write("tmp.bin", "old image");
        ::chmod(dir.File("tmp.bin").c_str(), 0444);
        Converter conv;
        EXPECT_FALSE(conv.xfer.Convert(dir.Write("fw.s19", fwText), dir.path.string()));
        EXPECT_FALSE(conv.Ready());
        EXPECT_EQ(conv.xfer.Result().failure, ConvertFailure::Write);
        // A failed write leaves no image bytes in the result.
        EXPECT_TRUE(conv.xfer.Result().imageBytes.empty());
        EXPECT_EQ(conv.Messages(), std::vector<std::string>{"BIN File Write Error !"});
        EXPECT_NE(conv.messenger.messages.at(0).detail.find("tmp.bin could not be written in the folder " +
                                                            dir.path.string()),
                  std::string::npos);
        EXPECT_EQ(ReadFile(dir.File("tmp.bin")), "old image");
        if (oldListing) {
            EXPECT_EQ(ReadFile(dir.File("tmp.txt")), "old listing");
            EXPECT_EQ(DirEntries(dir.path), (std::vector<std::string>{"fw.s19", "tmp.bin", "tmp.txt"}));
        } else {
            // With no earlier tmp.txt none is left behind, though the listing is written before
            // the image.
            EXPECT_EQ(DirEntries(dir.path), (std::vector<std::string>{"fw.s19", "tmp.bin"}));
        }
    }
    {
        SCOPED_TRACE("output folder missing");
        TempDir dir;
        Converter conv;
        // A missing folder fails at the first file written, the listing, so the message names TXT.
        EXPECT_FALSE(conv.xfer.Convert(dir.Write("fw.s19", fwText), dir.File("no-such-folder")));
        EXPECT_FALSE(conv.Ready());
        EXPECT_EQ(conv.Messages(), std::vector<std::string>{"TXT File Write Error !"});
    }
}

TEST(FirmwareConverter, FollowsProfileRewrittenInPlace)
{
    // The application rewrites its one profile when the operator loads another; the next
    // open must use the new values.
    TempDir dir;
    const std::string fw = dir.Write(
        "fw.s19", Lines({S1(0xDC00, AddressBytes(0xDC00, 32)), S1(0xFA80, AddressBytes(0xFA80, 32))}));
    Converter conv;
    ASSERT_TRUE(conv.xfer.Convert(fw, dir.path.string()));
    // Under the starting profile the two 32-byte lines pack into four 16-byte records plus one
    // filler, five in all.
    EXPECT_EQ(ParseImage(ReadFile(dir.File("tmp.bin")), 16).size(), 5u);
    // Only the profile object is changed, on the same Converter; the next Convert must pick up the
    // new record size.
    conv.profile.RAWDATASIZE = 32;
    ASSERT_TRUE(conv.xfer.Convert(fw, dir.path.string()));
    EXPECT_TRUE(conv.Ready());
    // With 32-byte records the same lines give two records plus the filler: three.
    EXPECT_EQ(ParseImage(ReadFile(dir.File("tmp.bin")), 32).size(), 3u);
}

TEST(FirmwareConverter, ImageBytesAreTheCommittedImage)
{
    TempDir dir;
    const std::string clean = dir.Write(
        "clean.s19", Lines({S1(0xDC00, AddressBytes(0xDC00, 16)), S1(0xFA80, AddressBytes(0xFA80, 16))}));
    const std::string markError = dir.Write(
        "mark.s19", Lines({S1(0xFFF0, AddressBytes(0xFFF0, 16)), S1(0xFA80, AddressBytes(0xFA80, 16))}));
    Converter conv(WorkedProfile());
    auto committed = [&] {
        const std::string bin = ReadFile(dir.File("tmp.bin"));
        return std::vector<uint8_t>(bin.begin(), bin.end());
    };
    ASSERT_TRUE(conv.xfer.Convert(clean, dir.path.string()));
    // Three records of 21 bytes each, a five-byte head plus 16 data bytes: 63 bytes.
    EXPECT_EQ(conv.xfer.Result().imageBytes.size(), 3u * 21);
    EXPECT_EQ(conv.xfer.Result().imageBytes, committed());

    // An image that is not ready is still the one on disk.
    ASSERT_TRUE(conv.xfer.Convert(markError, dir.path.string()));
    EXPECT_FALSE(conv.Ready());
    EXPECT_EQ(conv.xfer.Result().imageBytes, committed());

    // A missing input empties the image bytes instead of keeping the previous conversion's.
    EXPECT_FALSE(conv.xfer.Convert(dir.File("gone.s19"), dir.path.string()));
    EXPECT_TRUE(conv.xfer.Result().imageBytes.empty());
}

// A conversion whose image is not sent afterwards writes it in slices without holding it:
// the same files, nothing kept. The image here is larger than one slice, and one record holds
// a pair that is not hexadecimal.
TEST(FirmwareConverter, ImageNotKeptIsWrittenTheSame)
{
    TempDir dir;
    std::vector<std::string> lines;
    // 0x40000 bytes in 32-byte S2 lines, 8192 lines, so the image exceeds 256 KiB.
    for (uint32_t a = 0x010000; a < 0x050000; a += 32)
        lines.push_back(S2(a, AddressBytes(a, 32)));
    // A one-byte line at 0x050000 whose data "4G" is not hexadecimal.
    lines.push_back(S2(0x050000, "4G"));
    const std::string fw = dir.Write("fw.s19", Lines(lines, "\r\n"));
    ModelProfile profile = Profile(16, 0xFFFFF0);
    profile.IAPMARK = 0x020000;
    profile.IAPSTART = 0x0F0000;
    profile.PAGESIZE = 0x200;
    // files[keep][0] holds the listing and files[keep][1] the image, the bool keep indexing as 0
    // or 1.
    std::string files[2][2];
    for (const bool keep : {true, false}) {
        Converter conv(profile);
        conv.xfer.KeepImageBytes(keep);
        ASSERT_TRUE(conv.xfer.Convert(fw, dir.path.string()));
        EXPECT_TRUE(conv.Ready());
        files[keep][0] = ReadFile(dir.File("tmp.txt"));
        files[keep][1] = ReadFile(dir.File("tmp.bin"));
        // The result holds the image only when it is kept, and then as many bytes as the file.
        EXPECT_EQ(conv.xfer.Result().imageBytes.size(), keep ? files[keep][1].size() : 0u);
    }
    // The 16384 data records of 21 bytes alone make 344064 bytes, more than the 262144 of 256 KiB.
    EXPECT_GT(files[false][1].size(), std::size_t{256} << 10);
    EXPECT_EQ(files[false][0], files[true][0]);
    EXPECT_EQ(files[false][1], files[true][1]);
    // More than 0x4000 records: one per 16-byte window of the data, plus fillers and the "4G"
    // record.
    EXPECT_GT(ParseImage(files[false][1], 16).size(), 0x40000u / 16);

    // A listing of this many lines is written in parts, each at its place: line by line it
    // tells the image's record of the same place, the pair that is not hexadecimal as the file
    // wrote it.
    const std::vector<ImageRecord> records = ParseImage(files[false][1], 16);
    std::string expected;
    for (const ImageRecord& r : records) {
        char head[16];
        // The listing's head for each image record, with the address as six lower-case hex digits.
        std::snprintf(head, sizeof head, "14-%06x-10-", static_cast<unsigned>(r.address));
        expected += head;
        for (std::size_t k = 0; k < r.data.size(); ++k)
            expected += r.address == 0x050000 && k == 0 ? std::string("4G") : Hex2(r.data[k]);
        expected += "\r\n";
    }
    EXPECT_EQ(files[false][0], expected);
}

namespace {

// Fails its first message with the given action: a stand-in for any failure a conversion
// does not expect.
class FailingMessenger : public RecordingMessenger {
public:
    // Holds the action that the first call to Present runs.
    explicit FailingMessenger(std::function<void()> fail) : m_fail(std::move(fail)) {}

protected:
    MsgAnswer Present(const OperatorMessage& message) override
    {
        // std::exchange empties m_fail before calling it, so only the first message fails and the
        // converter's own error message after it goes through normally.
        if (auto fail = std::exchange(m_fail, nullptr)) fail();
        // A first message whose action throws never gets here, so it is not recorded; that is why
        // each case expects only the Conversion Error text.
        return RecordingMessenger::Present(message);
    }

private:
    std::function<void()> m_fail;
};

}  // namespace

TEST(FirmwareConverter, UnexpectedFailuresEndWithAMessage)
{
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string message;
    } cases[] = {
        {"exception", [] { throw std::runtime_error("boom"); }, "Conversion Error: boom !"},
        {"memory", [] { throw std::bad_alloc(); }, "Conversion Error: not enough memory !"},
        {"anything else", [] { throw 7; }, "Conversion Error: unexpected failure !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ModelProfile profile;
        FailingMessenger messenger(c.fail);
        FirmwareConverter xfer(profile, messenger);
        bool ok = true;
        // A file with only an S9 line has no data, so the conversion reaches a message, whose
        // presenting throws; Convert must catch every kind of throw and return false.
        EXPECT_NO_THROW(ok = xfer.Convert(dir.Write("fw.s19", "S9030000FC\n"), dir.path.string()));
        EXPECT_FALSE(ok);
        EXPECT_FALSE(xfer.Result().ready);
        EXPECT_EQ(xfer.Result().failure, ConvertFailure::Other);
        EXPECT_EQ(messenger.Texts(), std::vector<std::string>{c.message});
        // The failure leaves no output files beside the input.
        EXPECT_EQ(DirEntries(dir.path), std::vector<std::string>{"fw.s19"});
    }
}
