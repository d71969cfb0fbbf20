#include <gtest/gtest.h>

#include "protocol/Protocol.h"

namespace {

ModelProfile Profile(int32_t size, int32_t romTail = 0xFB00)
{
    ModelProfile p;
    p.RAWDATASIZE = size;
    p.ROMTAIL = romTail;
    return p;
}

// One image record: count, 3-byte address, length, data.
ByteArray Record(int32_t size, int32_t address, uint8_t fill)
{
    ByteArray r{static_cast<uint8_t>(size + 4), static_cast<uint8_t>(address >> 16),
                static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), static_cast<uint8_t>(size)};
    r.insert(r.end(), size, fill);
    return r;
}

ByteArray Bytes(std::initializer_list<int> list)
{
    ByteArray out;
    for (int b : list)
        out.push_back(static_cast<uint8_t>(b));
    return out;
}

TEST(FlashCommand, TextBeforeTheFirstHashThenCarriageReturn)
{
    struct Case {
        const char* flashCmd;
        int32_t size;
        ByteArray bytes;
    };
    const Case cases[] = {
        {"ABC#9", 16, Bytes({0x41, 0x42, 0x43, 0x0D})},
        {"#", 32, Bytes({0x0D})},
        {"AB#C#D", 32, Bytes({0x41, 0x42, 0x0D})},
        {"ABC", 16, Bytes({0x41, 0x42, 0x43, 0x0D})},  // no "#": every character is sent
        {"ABC#9", 128, {}},                            // the loader announces itself
    };
    for (const auto& c : cases) {
        ModelProfile p = Profile(c.size);
        p.FLASHCMD = c.flashCmd;
        EXPECT_EQ(BuildFlashCommand(p), c.bytes) << c.flashCmd << " / " << c.size;
    }
}

TEST(FlashCommand, FillByteArrayCopiesCountBytesOrNothing)
{
    const uint8_t bytes[] = {1, 2, 3};
    ByteArray a{9, 9, 9, 9};
    FillByteArray(a, bytes, 2);
    EXPECT_EQ(a, Bytes({1, 2}));
    FillByteArray(a, bytes, 0);
    EXPECT_TRUE(a.empty());
    a = {9};
    FillByteArray(a, bytes, -1);
    EXPECT_TRUE(a.empty());
}

TEST(PortSettings, CommandAndProgramRates)
{
    ModelProfile p;
    // The command rate is 1200 or 2400; the programming rate one of four, 2400 for any other.
    for (const auto& [asked, command] : {std::pair{1200, 1200}, {2400, 2400}, {9600, 2400}, {0, 2400}}) {
        p.commandBaud = asked;
        EXPECT_EQ(CommandLineSettings(p), LineSettings{command}) << asked;
    }
    for (const auto& [asked, program] :
         {std::pair{1200, 1200}, {2400, 2400}, {4800, 4800}, {9600, 9600}, {19200, 2400}, {-1, 2400}}) {
        p.programBaud = asked;
        EXPECT_EQ(ProgramLineSettings(p), LineSettings{program}) << asked;
        EXPECT_EQ(ProgramLineSettings(p).framing, Framing::EightNoneOne);
    }
}

TEST(ReadyAnswers, ByRecordSize)
{
    EXPECT_EQ(ReadyAnswer(16), Bytes({0x23, 0x46, 0x48, 0x0D}));
    EXPECT_EQ(NotReadyAnswer(32), Bytes({0x4E, 0x46, 0x4C, 0x48}));
    EXPECT_EQ(ReadyAnswer(128), Bytes({0xAB, 0x09, 0x03, 0x81, 0x41, 0x43, 0x4B, 0xF9}));
    EXPECT_EQ(NotReadyAnswer(128), Bytes({0xAB, 0x09, 0x03, 0x81, 0x4E, 0x41, 0x4B, 0xF9}));
    EXPECT_EQ(ReadyAnswerLength(32), 4);
    EXPECT_EQ(ReadyAnswerLength(128), 8);
}

TEST(RecordFrame, WorkedExampleSixteenBytesTwoByteAddress)
{
    const ByteArray frame = BuildRecordFrame(Profile(16, 0xFB00), Record(16, 0xE000, 0xFF).data());
    ByteArray expected = Bytes({0x15, 0x10, 0xE0, 0x00});
    expected.insert(expected.end(), 16, 0xFF);
    expected.push_back(0xE5);
    EXPECT_EQ(frame, expected);
}

TEST(RecordFrame, LayoutsAndCheckBytes)
{
    struct Case {
        int32_t size;
        int32_t romTail;
        int32_t address;
        std::size_t length;
        ByteArray head;
        std::size_t dataAt;
    };
    const Case cases[] = {
        {32, 0xFFF0, 0xC120, 37, Bytes({0x25, 0x20, 0xC1, 0x20}), 4},
        {32, 0x1FFF0, 0x12000, 38, Bytes({0x26, 0x01, 0x20, 0x00, 0x20}), 5},
        {16, 0x1FFF0, 0x1A5F0, 22, Bytes({0x16, 0x01, 0xA5, 0xF0, 0x10}), 5},
        {16, 0xFFF0, 0x3A5F0, 21, Bytes({0x15, 0x10, 0xA5, 0xF0}), 4},  // bits 23..16 are not sent
    };
    for (const auto& c : cases) {
        ByteArray record = Record(c.size, c.address, 0);
        for (int i = 0; i < c.size; ++i)
            record[5 + i] = static_cast<uint8_t>(i * 7 + 3);
        const ByteArray frame = BuildRecordFrame(Profile(c.size, c.romTail), record.data());
        ASSERT_EQ(frame.size(), c.length) << std::hex << c.address;
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), frame.begin())) << std::hex << c.address;
        EXPECT_TRUE(std::equal(record.begin() + 5, record.end(), frame.begin() + c.dataAt));
        EXPECT_EQ(frame.back(), CheckByte(frame.data(), frame.size() - 1));
        EXPECT_EQ(CheckByte(frame.data(), frame.size()), 0);
    }
}

TEST(RecordFrame, EchoRecordGoesOutWhole)
{
    ByteArray record{0x84, 0xFA, 0x80, 0x80};
    for (int i = 0; i < 128; ++i)
        record.push_back(static_cast<uint8_t>(i));
    EXPECT_EQ(RecordSize(128), 132);
    EXPECT_EQ(BuildRecordFrame(Profile(128), record.data()), record);
    EXPECT_EQ(RecordPage(record.data()), 0xFA);
}

TEST(EndFrame, SixteenAndTwentyFourBitForms)
{
    EXPECT_EQ(BuildEndFrame(Profile(16, 0xFFFF)), Bytes({0x08, 0x03, 0x00, 0x00, 0x45, 0x4F, 0x46, 0x47}));
    EXPECT_EQ(BuildEndFrame(Profile(128, 0xFB00)), Bytes({0x08, 0x03, 0x00, 0x00, 0x45, 0x4F, 0x46, 0x47}));
    EXPECT_EQ(BuildEndFrame(Profile(32, 0x10000)), Bytes({0x09, 0x00, 0x00, 0x00, 0x04, 0x45, 0x4F, 0x46, 0x47}));
}

TEST(SkipRule, BoundsAreInclusiveAtBothEnds)
{
    ModelProfile p = Profile(16);
    p.IAPSTART = 0xFB00;
    p.IAPEND = 0xFDF0;
    p.INTSTART = 0xFFE0;
    p.INTEND = 0xFFF0;
    struct Case {
        int32_t address;
        int protectZone;
        bool loaderProtect;
        bool skipped;
    };
    const Case cases[] = {
        {0xFAF0, 1, false, false}, {0xFB00, 1, false, true},   {0xFDF0, 1, false, true},
        {0xFDFF, 1, false, false}, {0xFE00, 1, false, false},  {0xFB00, 0, false, false},
        {0xFDF0, 0, false, false}, {0xFB00, 0, true, true},  // the profile protects its loader
        {0xFFD0, 0, false, false}, {0xFFE0, 0, false, true},   {0xFFF0, 0, false, true},
        {0xFFF0, 1, true, true},   {0x1FFE0, 0, false, false},  // bits 23..16 count
    };
    for (const auto& c : cases) {
        p.loaderProtect = c.loaderProtect;
        const ByteArray r = Record(16, c.address, 0xFF);
        EXPECT_EQ(IsRecordSkipped(p, c.protectZone, r.data()), c.skipped)
            << std::hex << c.address << " zone " << c.protectZone << " loader " << c.loaderProtect;
    }
}

TEST(SkipRule, EchoRecordsByPageUnderProtectZoneOnly)
{
    ModelProfile p = Profile(128);
    p.loaderProtect = true;
    p.INTSTART = 0;  // the profile's ranges take no part for 128-byte records
    p.INTEND = 0xFFFFF0;
    for (int page : {250, 251, 252, 253, 254}) {
        const ByteArray r{0x84, static_cast<uint8_t>(page), 0x00, 0x80};
        EXPECT_EQ(IsRecordSkipped(p, 1, r.data()), page >= 251 && page <= 253) << page;
        EXPECT_FALSE(IsRecordSkipped(p, 0, r.data())) << page;
    }
}

}  // namespace
