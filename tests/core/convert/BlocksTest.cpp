// Packing the byte list into records and filling them.

#include "ConvertFixture.h"

using namespace convert_test;

namespace {

// n bytes of 0xFF as hex text, two characters each: FF(3) is "FFFFFF".
std::string FF(int n) { return std::string(2 * static_cast<std::size_t>(n), 'F'); }

// Builds an expected block from hex text: the length counts bytes, half the characters, and the
// count is always the length plus 4. For example, 32 characters give length 16 and count 20.
RawBlock Block(int32_t address, const std::string& data)
{
    RawBlock b;
    b.m_address = address;
    b.m_strData = data;
    b.m_length = static_cast<int32_t>(data.size() / 2);
    b.m_count = b.m_length + 4;
    return b;
}

struct Span {
    // Both ends are included: {0x7000, 0x7000} is one byte.
    int32_t from, to;
};

struct PackCase {
    const char* name;
    // The record size handed to Profile.
    int32_t size;
    std::vector<Span> runs;  // bytes in file order; a byte's value is its address's low byte
    std::vector<RawBlock> blocks;
};

}  // namespace

TEST(BuildBlocks, PacksWindowsAndFillsHoles)
{
    // In every case the first block is the file's first byte alone, padded to a whole record.
    // After it comes one block each time the file enters a window, including when it comes back to
    // an earlier one.
    const PackCase cases[] = {
        {"one run over two windows: the first byte alone, then the windows",
         16,
         {{0xDC00, 0xDC1F}},
         {Block(0xDC00, "00" + FF(15)), Block(0xDC00, AddressBytes(0xDC00, 16)),
          Block(0xDC10, AddressBytes(0xDC10, 16))}},
        {"window with its middle only, later in the file: filled in front and behind",
         16,
         {{0x7000, 0x7000}, {0x8005, 0x8007}},
         {Block(0x7000, "00" + FF(15)), Block(0x7000, "00" + FF(15)), Block(0x8000, FF(5) + "050607" + FF(8))}},
        {"middle of the second 16-byte window",
         16,
         {{0x7000, 0x7000}, {0x8015, 0x8017}},
         {Block(0x7000, "00" + FF(15)), Block(0x7000, "00" + FF(15)), Block(0x8010, FF(5) + "151617" + FF(8))}},
        {"window tail only: filled in front",
         16,
         {{0x7000, 0x7000}, {0x800C, 0x800F}},
         {Block(0x7000, "00" + FF(15)), Block(0x7000, "00" + FF(15)), Block(0x8000, FF(12) + "0C0D0E0F")}},
        {"hole inside a window",
         16,
         {{0x8000, 0x8000}, {0x8003, 0x8003}},
         {Block(0x8000, "00" + FF(15)), Block(0x8000, "00FFFF03" + FF(12))}},
        // Each record carries the window's bytes that the other one holds: whichever the
        // loader writes last, no byte of the file turns into 0xFF.
        {"a window that comes back after another window makes a second block",
         16,
         {{0x8000, 0x8003}, {0x9000, 0x9000}, {0x8008, 0x800F}},
         {Block(0x8000, "00" + FF(15)), Block(0x8000, "00010203" + FF(4) + "08090A0B0C0D0E0F"),
          Block(0x9000, "00" + FF(15)), Block(0x8000, "00010203" + FF(4) + "08090A0B0C0D0E0F")}},
        {"32-byte records: padding into the next window carries that window's bytes",
         32,
         {{0x8010, 0x801F}, {0x8020, 0x803F}},
         {Block(0x8010, "10" + FF(31)), Block(0x8010, AddressBytes(0x8010, 32)),
          Block(0x8020, AddressBytes(0x8020, 32))}},
        {"128-byte records: padding at either end filled from the window's other block",
         128,
         {{0x8000, 0x8003}, {0x9000, 0x907F}, {0x8014, 0x807F}},
         {Block(0x8000, "00" + FF(127)), Block(0x8000, "00010203" + FF(16) + AddressBytes(0x8014, 108)),
          Block(0x9000, AddressBytes(0x9000, 128)),
          Block(0x8000, "00010203" + FF(16) + AddressBytes(0x8014, 108))}},
        {"32-byte records: a window starting on a 16-byte line keeps its address",
         32,
         {{0x8010, 0x801F}},
         {Block(0x8010, "10" + FF(31)), Block(0x8010, AddressBytes(0x8010, 16) + FF(16))}},
        {"32-byte records: a window ending at its end is filled in front",
         32,
         {{0x8025, 0x803F}},
         {Block(0x8020, FF(5) + "25" + FF(26)), Block(0x8020, FF(5) + AddressBytes(0x8025, 27))}},
        {"128-byte records with a hole",
         128,
         {{0x8000, 0x803F}, {0x8050, 0x807F}},
         {Block(0x8000, "00" + FF(127)),
          Block(0x8000, AddressBytes(0x8000, 64) + FF(16) + AddressBytes(0x8050, 48))}},
        // The first block is dropped by CheckImage, so it must never be firmware of its own:
        // also a file that begins in the lowest window begins with the one-byte block.
        {"file beginning at address 0",
         16,
         {{0x0000, 0x000F}},
         {Block(0x0000, "00" + FF(15)), Block(0x0000, AddressBytes(0, 16))}},
        {"file beginning inside the lowest window",
         16,
         {{0x0005, 0x0007}},
         {Block(0x0000, FF(5) + "05" + FF(10)), Block(0x0000, FF(5) + "050607" + FF(8))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Converter conv(Profile(c.size));
        for (const auto& r : c.runs)
            conv.AddBytes(r.from, r.to);
        ASSERT_TRUE(conv.xfer.BuildBlocks());
        // The list is copied into a vector so that it compares element by element with the
        // expected blocks.
        EXPECT_EQ(std::vector<RawBlock>(conv.xfer.m_rawList.begin(), conv.xfer.m_rawList.end()), c.blocks);
        // A successful build adds no message.
        EXPECT_TRUE(conv.Messages().empty());
    }
}

// The file visits windows 0x8000, 0x9000, 0x8000, 0x9000, 0x8000, so it makes five blocks after
// the one-byte block, six in all.
TEST(BuildBlocks, FillTakesTheByteTheFileGivesLast)
{
    // 0x8001 comes twice, "11" and then "22"; the first record of the window fills 0x8001
    // with the later one, and digits keep the case the file wrote them in.
    const std::vector<S19Block> bytes = {
        {0x8003, "3c"}, {0x9000, "90"}, {0x8001, "11"}, {0x9001, "91"}, {0x8001, "22"}};
    Converter conv(Profile(16));
    // Setting the byte list directly lets a value differ from its address and keep lower-case
    // digits.
    conv.xfer.m_s19List = bytes;
    ASSERT_TRUE(conv.xfer.BuildBlocks());
    EXPECT_EQ(std::vector<RawBlock>(conv.xfer.m_rawList.begin(), conv.xfer.m_rawList.end()),
              (std::vector<RawBlock>{Block(0x8000, FF(3) + "3c" + FF(12)),  // the one-byte block stays 0xFF
                                      Block(0x8000, "FF22FF3c" + FF(12)), Block(0x9000, "9091" + FF(14)),
                                      Block(0x8000, "FF11FF3c" + FF(12)), Block(0x9000, "9091" + FF(14)),
                                      Block(0x8000, "FF22FF3c" + FF(12))}));
}

TEST(BuildBlocks, RefusesBytesThatGoBackInsideTheirWindow)
{
    // A byte at or before an earlier byte of the same window, with no other window between, is
    // refused. In the third case 0x12341 comes after 0x12345, both in the 32-byte window at
    // 0x12340.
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
        Converter conv(Profile(32, 0x1FFF0));
        for (const auto& r : c.runs)
            conv.AddBytes(r.from, r.to);
        EXPECT_FALSE(conv.xfer.BuildBlocks());
        EXPECT_EQ(conv.Messages(), std::vector<std::string>{c.message});
        // A refused build leaves no blocks.
        EXPECT_TRUE(conv.xfer.m_rawList.empty());
    }
}

TEST(BuildBlocks, EmptyByteListIsAnError)
{
    Converter conv;
    // A block is put in first so the test shows that BuildBlocks clears the list even when it
    // fails.
    conv.xfer.m_rawList.push_back(RawBlock::Filler(0x8000, 16));
    EXPECT_FALSE(conv.xfer.BuildBlocks());
    EXPECT_EQ(conv.Messages(), std::vector<std::string>{"S19 File Error (B) !"});
    EXPECT_TRUE(conv.xfer.m_rawList.empty());
}

TEST(BuildBlocks, RefusesRecordSizesTheLoaderDoesNotKnow)
{
    // Only 16, 32 and 128 are accepted; zero, negative and other powers of two are refused with a
    // message naming the value.
    for (int32_t size : {0, 8, 64, 256, -16}) {
        Converter conv(Profile(size));
        conv.AddBytes(0x8000, 0x800F);
        EXPECT_FALSE(conv.xfer.BuildBlocks()) << size;
        EXPECT_EQ(conv.Messages(),
                  std::vector<std::string>{"Record Size Error: RAWDATASIZE " + std::to_string(size) +
                                           " is not 16, 32 or 128 !"});
    }
}

TEST(PadBlock, ThreeWaysToFillARecord)
{
    // The three ways: a block that starts on a 16-byte line is padded at the end and keeps its
    // address, and one that ends at its window's end is padded in front. Any other block moves to
    // its window's start and is padded on both sides. For example, size 16 at 0x8005 with 3 bytes
    // moves to 0x8000 with 5 bytes in front and 16 - 5 - 3 = 8 behind.
    struct Case {
        int32_t size, address, length;
        int32_t newAddress;
        int front, back;
    } cases[] = {
        {16, 0x8000, 16, 0x8000, 0, 0},   // already whole
        {16, 0x8000, 32, 0x8000, 0, 0},   // a multiple of the record size is left alone
        {16, 0x8000, 3, 0x8000, 0, 13},   // starts on a 16-byte line: filled at the end
        {32, 0x8010, 16, 0x8010, 0, 16},  // ... and keeps its address with larger records
        {128, 0x8040, 16, 0x8040, 0, 112}, {16, 0x8005, 3, 0x8000, 5, 8},  // neither start nor end of its window
        {32, 0x8004, 4, 0x8000, 4, 24},    {128, 0x8024, 8, 0x8000, 0x24, 0x80 - 0x2C},
        {16, 0x800C, 4, 0x8000, 12, 0},  // ends at the window's end: filled in front
        {32, 0x8025, 27, 0x8020, 5, 0},    {128, 0x8078, 8, 0x8000, 0x78, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " at 0x" << std::hex << c.address << " length "
                                        << std::dec << c.length);
        Converter conv(Profile(c.size));
        // The data bytes only need to come out unchanged between the padding.
        const std::string data = AddressBytes(0x40, c.length);
        RawBlock block = Block(c.address, data);
        conv.xfer.PadBlock(block);
        // Block recomputes length and count from the padded text, so the expected count follows
        // the padded length.
        EXPECT_EQ(block, Block(c.newAddress, FF(c.front) + data + FF(c.back)));
    }
}
