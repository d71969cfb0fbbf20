// Packing the byte list into records, and the bytes each record carries.

#include "ConvertFixture.h"
#include "convert/RecordPacker.h"

using namespace convert_test;

namespace {

// Hex text of n bytes of 0xFF, two 'F' digits per byte; FF(0) is empty, for a record with no fill
// on that side.
std::string FF(int n) { return std::string(2 * static_cast<std::size_t>(n), 'F'); }

struct Span {
    // Both ends belong to the run: from and to are each bytes of it.
    int32_t from, to;
};

// A byte list, the packer and its records.
struct Packing {
    // Members are built in declaration order, so messenger already exists when packer is given it.
    explicit Packing(int32_t size) : size(size), packer(size, messenger) {}
    int32_t size;
    RecordingMessenger messenger;
    RecordPacker packer;
    FirmwareBytes bytes;
    std::vector<TransferRecord> records;

    void Add(const std::vector<Span>& runs)
    {
        for (const auto& r : runs)
            AddBytes(bytes, r.from, r.to);
    }
    bool Pack() { return packer.Pack(bytes, records); }
    // Each record's address and data as hex text, read through the fixture from the byte list, so
    // fill bytes and fillers show as they would be sent.
    std::vector<Rec> Records() const { return Contents(bytes, records, size); }
    std::vector<std::string> Messages() const { return messenger.Texts(); }
};

struct PackCase {
    const char* name;
    int32_t size;
    std::vector<Span> runs;  // bytes in file order; a byte's value is its address's low byte
    std::vector<Rec> records;
};

}  // namespace

TEST(RecordPacker, PacksWindowsAndFillsHoles)
{
    // In the case of a window coming back, both records at 0x8000 carry the same 16 bytes, and
    // 0x8004 to 0x8007, in neither run, stay 0xFF in both.
    const PackCase cases[] = {
        {"one run over two windows",
         16,
         {{0xDC00, 0xDC1F}},
         {{0xDC00, AddressBytes(0xDC00, 16)}, {0xDC10, AddressBytes(0xDC10, 16)}}},
        {"window with its middle only: filled in front and behind",
         16,
         {{0x7000, 0x7000}, {0x8005, 0x8007}},
         {{0x7000, "00" + FF(15)}, {0x8000, FF(5) + "050607" + FF(8)}}},
        {"middle of the second 16-byte window",
         16,
         {{0x7000, 0x7000}, {0x8015, 0x8017}},
         {{0x7000, "00" + FF(15)}, {0x8010, FF(5) + "151617" + FF(8)}}},
        {"window tail only: filled in front",
         16,
         {{0x7000, 0x7000}, {0x800C, 0x800F}},
         {{0x7000, "00" + FF(15)}, {0x8000, FF(12) + "0C0D0E0F"}}},
        {"hole inside a window", 16, {{0x8000, 0x8000}, {0x8003, 0x8003}}, {{0x8000, "00FFFF03" + FF(12)}}},
        // Each record carries the window's bytes that the other one holds: whichever the
        // loader writes last, no byte of the file turns into 0xFF.
        {"a window that comes back after another window makes a second record",
         16,
         {{0x8000, 0x8003}, {0x9000, 0x9000}, {0x8008, 0x800F}},
         {{0x8000, "00010203" + FF(4) + "08090A0B0C0D0E0F"},
          {0x9000, "00" + FF(15)},
          {0x8000, "00010203" + FF(4) + "08090A0B0C0D0E0F"}}},
        {"32-byte records: padding into the next window carries that window's bytes",
         32,
         {{0x8010, 0x801F}, {0x8020, 0x803F}},
         {{0x8010, AddressBytes(0x8010, 32)}, {0x8020, AddressBytes(0x8020, 32)}}},
        {"128-byte records: padding at either end filled from the window's other record",
         128,
         {{0x8000, 0x8003}, {0x9000, 0x907F}, {0x8014, 0x807F}},
         {{0x8000, "00010203" + FF(16) + AddressBytes(0x8014, 108)},
          {0x9000, AddressBytes(0x9000, 128)},
          {0x8000, "00010203" + FF(16) + AddressBytes(0x8014, 108)}}},
        {"128-byte records with a hole",
         128,
         {{0x8000, 0x803F}, {0x8050, 0x807F}},
         {{0x8000, AddressBytes(0x8000, 64) + FF(16) + AddressBytes(0x8050, 48)}}},
        {"file beginning at address 0", 16, {{0x0000, 0x000F}}, {{0x0000, AddressBytes(0, 16)}}},
        {"file beginning inside the lowest window", 16, {{0x0005, 0x0007}}, {{0x0000, FF(5) + "050607" + FF(8)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Packing packing(c.size);
        packing.Add(c.runs);
        ASSERT_TRUE(packing.Pack());
        EXPECT_EQ(packing.Records(), c.records);
        // A successful pack gives no message.
        EXPECT_TRUE(packing.Messages().empty());
    }
}

TEST(RecordPacker, ThreeWaysToPlaceARecord)
{
    // A record of a window's bytes alone: from a 16-byte line on it keeps its address (with 32-
    // and 128-byte records it then reaches into the next window); otherwise it becomes its
    // window, filled in front and, where the bytes do not reach the window's end, behind.
    struct Case {
        // length bytes starting at address; the expected record starts at recordAddress with front
        // fill bytes before the data and back fill bytes after it.
        int32_t size, address, length;
        int32_t recordAddress;
        int front, back;
    } cases[] = {
        {16, 0x8000, 16, 0x8000, 0, 0},
        {16, 0x8000, 3, 0x8000, 0, 13},
        {32, 0x8010, 16, 0x8010, 0, 16},
        {128, 0x8040, 16, 0x8040, 0, 112},
        {16, 0x8005, 3, 0x8000, 5, 8},
        {32, 0x8004, 4, 0x8000, 4, 24},
        {128, 0x8024, 8, 0x8000, 0x24, 0x80 - 0x2C},
        {16, 0x800C, 4, 0x8000, 12, 0},
        {32, 0x8025, 27, 0x8020, 5, 0},
        {128, 0x8078, 8, 0x8000, 0x78, 0},
    };
    // Worked case: 128-byte records at 0x8024 with 8 bytes give a record at 0x8000 with 0x24 bytes
    // of fill in front, the 8 bytes, then 0x80 - 0x2C = 84 behind, 128 in all.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " at 0x" << std::hex << c.address << " length "
                                        << std::dec << c.length);
        Packing packing(c.size);
        // The run ends at address + length - 1 because a Span includes its last byte.
        packing.Add({{c.address, c.address + c.length - 1}});
        ASSERT_TRUE(packing.Pack());
        EXPECT_EQ(
            packing.Records(),
            (std::vector<Rec>{{c.recordAddress, FF(c.front) + AddressBytes(c.address, c.length) + FF(c.back)}}));
    }
}

TEST(RecordPacker, FillTakesTheByteTheFileGivesLast)
{
    // 0x8001 comes twice, "11" and then "22"; the first record of the window fills 0x8001
    // with the later one, and digits keep the case the file wrote them in.
    Packing packing(16);
    // The window 0x8000 is left and entered again twice, and 0x9000 once; each return starts a new
    // record, five in all.
    for (const auto& [address, text] : std::vector<std::pair<int32_t, const char*>>{
             {0x8003, "3c"}, {0x9000, "90"}, {0x8001, "11"}, {0x9001, "91"}, {0x8001, "22"}})
        packing.bytes.Append(address, text, 1);
    ASSERT_TRUE(packing.Pack());
    // Records one and five fill 0x8001 with "22", the last value given, record three carries its
    // own "11", and 0x8003's "3c" is copied into every 0x8000 record in its lower case; both
    // 0x9000 records carry 90 and 91.
    EXPECT_EQ(packing.Records(),
              (std::vector<Rec>{{0x8000, "FF22FF3c" + FF(12)},
                                {0x9000, "9091" + FF(14)},
                                {0x8000, "FF11FF3c" + FF(12)},
                                {0x9000, "9091" + FF(14)},
                                {0x8000, "FF22FF3c" + FF(12)}}));
}

TEST(RecordPacker, RefusesBytesThatGoBackInsideTheirWindow)
{
    struct Case {
        std::vector<Span> runs;
        const char* message;
    } cases[] = {
        {{{0x8000, 0x8003}, {0x8002, 0x8002}}, "S19 File Error: address 0x008002 repeated or out of order !"},
        {{{0x8000, 0x8000}, {0x8000, 0x8000}}, "S19 File Error: address 0x008000 repeated or out of order !"},
        {{{0x12340, 0x12345}, {0x12341, 0x12350}}, "S19 File Error: address 0x012341 repeated or out of order !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // 32-byte windows: in the third case 0x12341 comes after 0x12345 inside the one window
        // 0x12340 to 0x1235F.
        Packing packing(32);
        packing.Add(c.runs);
        EXPECT_FALSE(packing.Pack());
        EXPECT_EQ(packing.Messages(), std::vector<std::string>{c.message});
        // A refused pack leaves no records.
        EXPECT_TRUE(packing.records.empty());
    }
}

TEST(RecordPacker, EmptyByteListIsAnError)
{
    Packing packing(16);
    // A record already in the output shows that Pack empties it even when it fails.
    packing.records.push_back(TransferRecord::Filler(0x8000));
    EXPECT_FALSE(packing.Pack());
    EXPECT_EQ(packing.Messages(), std::vector<std::string>{"S19 File Error (B) !"});
    EXPECT_TRUE(packing.records.empty());
}

TEST(RecordPacker, RefusesRecordSizesTheLoaderDoesNotKnow)
{
    // Every size but 16, 32 and 128 is refused, zero and negative ones too, and the message prints
    // the size in decimal.
    for (int32_t size : {0, 8, 64, 256, -16}) {
        Packing packing(size);
        packing.Add({{0x8000, 0x800F}});
        EXPECT_FALSE(packing.Pack()) << size;
        EXPECT_EQ(packing.Messages(),
                  std::vector<std::string>{"Record Size Error: RAWDATASIZE " + std::to_string(size) +
                                           " is not 16, 32 or 128 !"});
    }
}

TEST(RecordContents, FillerCarriesOnly0xFF)
{
    Packing packing(32);
    packing.Add({{0x8000, 0x801F}});
    // The byte list holds data at 0x8000, yet a filler put there shows only 0xFF.
    packing.records = {TransferRecord::Filler(0x8000)};
    EXPECT_EQ(packing.Records(), (std::vector<Rec>{{0x8000, FF(32)}}));
}
