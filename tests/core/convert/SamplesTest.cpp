// Whole conversions checked against an independent reading of the firmware: the records of
// "tmp.bin", written in order onto erased flash, must give exactly the firmware's bytes.

#include <random>
#include <sys/wait.h>

#include "ConvertFixture.h"

using namespace convert_test;

namespace {

const std::string kSamples = std::string(ZORVAN_TEST_DATA) + "/firmware/";

bool HaveSrecCat() { return std::string(ZORVAN_SREC_CAT).size() && ::access(ZORVAN_SREC_CAT, X_OK) == 0; }

int SrecCat(const std::string& args)
{
    const int status = std::system((std::string(ZORVAN_SREC_CAT) + " " + args + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%06X", v);
    return buf;
}

// Compares the flash after the image with srec_cat's reading of the firmware file: inside
// the span the records cover, byte for byte (holes 0xFF); outside it, srec_cat must find no
// data at all.
void ExpectSameAsSrecCat(const std::map<uint32_t, uint8_t>& flash, const std::string& firmware, const TempDir& dir)
{
    ASSERT_FALSE(flash.empty());
    const uint32_t lo = flash.begin()->first, hi = flash.rbegin()->first + 1;
    const std::string bin = dir.File("srec.bin"), outside = dir.File("outside.bin");
    ASSERT_EQ(SrecCat(firmware + " -crop " + Hex(lo) + " " + Hex(hi) + " -fill 0xFF " + Hex(lo) + " " + Hex(hi) +
                      " -offset -" + Hex(lo) + " -o " + bin + " -binary"),
              0);
    const std::string want = ReadFile(bin);
    ASSERT_EQ(want.size(), hi - lo);
    int shown = 0;
    for (uint32_t a = lo; a < hi && shown < 5; ++a) {
        auto it = flash.find(a);
        const uint8_t got = it == flash.end() ? 0xFF : it->second;
        if (got != static_cast<uint8_t>(want[a - lo])) {
            ADD_FAILURE() << "flash at " << Hex(a) << " is " << int(got) << ", firmware has "
                          << int(static_cast<uint8_t>(want[a - lo]));
            ++shown;
        }
    }
    ASSERT_EQ(SrecCat(firmware + " -exclude " + Hex(lo) + " " + Hex(hi) + " -o " + outside + " -binary"), 0);
    EXPECT_EQ(ReadFile(outside).size(), 0u) << "firmware data outside the image";
}

// The same comparison against the converter's own byte list, which needs no outside tool.
void ExpectSameAsByteList(const std::map<uint32_t, uint8_t>& flash, const FirmwareBytes& bytes)
{
    const std::map<uint32_t, uint8_t> data = LastValues(bytes);
    int shown = 0;
    for (const auto& [a, v] : flash) {
        auto it = data.find(a);
        const uint8_t want = it == data.end() ? 0xFF : it->second;
        if (v != want && shown++ < 5) {
            ADD_FAILURE() << "flash at " << Hex(a) << " is " << int(v) << ", want " << int(want);
        }
    }
    for (const auto& [a, v] : data) {
        if (!flash.count(a) && shown++ < 5) ADD_FAILURE() << "byte at " << Hex(a) << " missing from the image";
    }
}

ModelProfile Make(int32_t size, int32_t romHead, int32_t romTail, int32_t mark, int32_t iapStart, int32_t pageSize)
{
    ModelProfile p;
    p.RAWDATASIZE = size;
    p.ROMHEAD = romHead;
    p.ROMTAIL = romTail;
    p.IAPMARK = mark;
    p.IAPSTART = iapStart;
    p.PAGESIZE = pageSize;
    return p;
}

// Firmware with random data, holes of every size (inside a record window too) and lines of
// 1 to 40 data bytes, ascending; 16-bit files as S1 lines, 24-bit files as S2 lines. The
// last run starts on a 128-byte boundary and is where the profile's mark goes.
std::string GenerateFirmware(bool wide, uint32_t lo, uint32_t hi, uint32_t seed, uint32_t& markOut)
{
    std::mt19937 rng(seed);
    auto rnd = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    std::vector<std::string> lines = {SRecord("S0", 0, 2, "746573742066697276")};
    uint32_t a = lo;
    while (a < hi - 0x200) {
        uint32_t run = 1 + rnd(rnd(4) ? 300 : 8);
        while (run && a < hi - 0x200) {
            const uint32_t n = std::min(run, 1 + rnd(40));
            std::string data;
            for (uint32_t i = 0; i < n; ++i)
                data += Hex2(rnd(256));
            lines.push_back(SRecord(wide ? "S2" : "S1", a, wide ? 3 : 2, data));
            a += n;
            run -= n;
        }
        const uint32_t hole = rnd(4) == 0 ? 0 : rnd(3) ? 1 + rnd(20) : 1 + rnd(600);
        a += hole;
    }
    markOut = (a + 0x7F) & ~0x7Fu;
    std::string data;
    for (int i = 0; i < 128; ++i)
        data += Hex2(rnd(256));
    lines.push_back(SRecord(wide ? "S2" : "S1", markOut, wide ? 3 : 2, data.substr(0, 64)));
    lines.push_back(SRecord(wide ? "S2" : "S1", markOut + 32, wide ? 3 : 2, data.substr(64)));
    lines.push_back(wide ? "S804000000FB" : "S9030000FC");
    return Lines(lines, "\r\n");
}

}  // namespace

TEST(FirmwareConverter, GeneratedFirmwareWithHolesMatchesSrecCat)
{
    if (!HaveSrecCat()) GTEST_SKIP() << "srec_cat (package srecord) is not installed";
    struct Case {
        bool wide;
        int32_t size;
        uint32_t lo, hi, seed;
    } cases[] = {
        {false, 16, 0x8000, 0xFF00, 1},    {false, 32, 0x8000, 0xFF00, 2},    {false, 128, 0x8000, 0xFF00, 3},
        {true, 16, 0x010000, 0x030000, 4}, {true, 32, 0x010000, 0x030000, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.wide ? "24-bit" : "16-bit") << ", " << c.size << "-byte records");
        TempDir dir;
        uint32_t mark = 0;
        const std::string fw = dir.Write("fw.s19", GenerateFirmware(c.wide, c.lo, c.hi, c.seed, mark));
        Converter conv(Make(c.size, static_cast<int32_t>(c.lo), c.wide ? 0x3FFF0 : 0xFFF0,
                            static_cast<int32_t>(mark), static_cast<int32_t>(c.hi), 0x100));
        ASSERT_TRUE(conv.xfer.Convert(fw, dir.path.string()));
        EXPECT_TRUE(conv.Ready());
        const auto flash = FlashAfter(ParseImage(ReadFile(dir.File("tmp.bin")), c.size));
        ExpectSameAsSrecCat(flash, fw, dir);
        ExpectSameAsByteList(flash, ReadBytes(fw, conv.profile));
    }
}

TEST(FirmwareConverter, RealFirmwareSamples)
{
    // Each sample with a profile that fits it: its address width, and a mark at the record
    // that the file's order lets go last (the SDCC files write their vector line first).
    // `records`, where given: 62 full windows 0xE000-0xFE80, the windows 0xFF00 and 0xFF80,
    // and the filler for the mark's page; every other record starts its page.
    struct Case {
        const char* file;
        ModelProfile p;
        std::size_t bytes, records;
    } cases[] = {
        {"hc11-buffalo-3.4.s19", Make(128, 0xE000, 0xFFF0, 0xFF80, 0xFB00, 128),
         (0xFEFC - 0xE000) + (0xFFD3 - 0xFF7C) + (0x10000 - 0xFFD6), 65},
        {"hc11-buffalo-3.4.s19", Make(16, 0xE000, 0xFFF0, 0xFFF0, 0xFB00, 128),
         (0xFEFC - 0xE000) + (0xFFD3 - 0xFF7C) + (0x10000 - 0xFFD6), 0},
        {"hcs08-qe128-codewarrior.s19", Make(32, 0x2000, 0xFFF0, 0xFFE0, 0xF000, 512), 0x3401 - 0x2080 + 2 + 4 + 2,
         0},
        {"hc908jb8-sdcc.s19", Make(16, 0xDC00, 0xFFF0, 0xFFF0, 0xFC00, 64), 0xE42E - 0xDC00 + 16, 140},
        {"hc908-printf-sdcc.s19", Make(16, 0xDC00, 0xFFF0, 0xFFF0, 0xFC00, 64), 0xE741 - 0xDC00 + 2, 190},
        {"hc908-printf-sdcc.s19", Make(32, 0xDC00, 0xFFF0, 0xFFE0, 0xFC00, 64), 0xE741 - 0xDC00 + 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << ", " << c.p.RAWDATASIZE << "-byte records");
        TempDir dir;
        Converter conv(c.p);
        ASSERT_TRUE(conv.xfer.Convert(kSamples + c.file, dir.path.string()));
        EXPECT_TRUE(conv.Ready());
        EXPECT_TRUE(conv.Messages().empty());
        const FirmwareBytes bytes = ReadBytes(kSamples + c.file, c.p);
        EXPECT_EQ(bytes.Size(), c.bytes);
        const auto records = ParseImage(ReadFile(dir.File("tmp.bin")), c.p.RAWDATASIZE);
        if (c.records) {
            EXPECT_EQ(records.size(), c.records);
        }
        EXPECT_EQ(records.back().address, static_cast<uint32_t>(c.p.IAPMARK));
        const auto flash = FlashAfter(records);
        ExpectSameAsByteList(flash, bytes);
        if (HaveSrecCat()) ExpectSameAsSrecCat(flash, kSamples + c.file, dir);
    }
}

namespace {

// Addresses whose byte differs in the flash from the value the file gives last; fails the
// test with the first few.
std::size_t CountOverwritten(const std::map<uint32_t, uint8_t>& flash, const FirmwareBytes& bytes)
{
    std::size_t wrong = 0;
    for (const auto& [a, v] : LastValues(bytes)) {
        auto it = flash.find(a);
        if (it != flash.end() && it->second == v) continue;
        if (wrong++ < 5)
            ADD_FAILURE() << "flash at " << Hex(a) << " is " << (it == flash.end() ? -1 : int(it->second))
                          << ", the file gives " << int(v);
    }
    return wrong;
}

}  // namespace

TEST(FirmwareConverter, RecordsWrittenOverEachOtherKeepEveryByteOfTheFile)
{
    // A loader writes each record over what the earlier ones wrote, so a record's holes and
    // padding must carry the file's bytes wherever another record has them. The SDCC files
    // give a window's bytes again after another window's.
    const std::string back = Lines({S1(0x8000, "00010203"), S1(0x9000, AddressBytes(0x9000, 16)),
                                    S1(0x8008, AddressBytes(0x8008, 8)), S1(0x9010, "BB"), S1(0x8004, "04")});
    const std::string aligned = Lines({S1(0x8010, AddressBytes(0x8010, 16)), S1(0x9000, "AA"),
                                       S1(0x8020, AddressBytes(0x8020, 32)), S1(0x807C, "7c7D7e")});
    const std::string twice = Lines(
        {S1(0x8005, "11"), S1(0x9000, "22"), S1(0x8001, "33"), S1(0x9004, "44"), S1(0x8005, "55")});
    struct Source {
        const char* name;
        std::string path;
    } sources[] = {
        {"hc908jb8-sdcc.s19", kSamples + "hc908jb8-sdcc.s19"},
        {"hc908-printf-sdcc.s19", kSamples + "hc908-printf-sdcc.s19"},
        {"hc11-buffalo-3.4.s19", kSamples + "hc11-buffalo-3.4.s19"},
        {"hcs08-qe128-codewarrior.s19", kSamples + "hcs08-qe128-codewarrior.s19"},
        {"a window's bytes come back", ""},
        {"16-byte aligned records longer than 16", ""},
        {"an address given twice", ""},
    };
    TempDir fixtures;
    sources[4].path = fixtures.Write("back.s19", back);
    sources[5].path = fixtures.Write("aligned.s19", aligned);
    sources[6].path = fixtures.Write("twice.s19", twice);
    for (const auto& source : sources) {
        for (const int32_t size : {16, 32, 128}) {
            SCOPED_TRACE(testing::Message() << source.name << ", " << size << "-byte records");
            TempDir dir;
            Converter conv(Make(size, 0x2000, 0xFFF0, 0xFF80, 0xFC00, 0x100));
            ASSERT_TRUE(conv.xfer.Convert(source.path, dir.path.string()));
            const auto records = ParseImage(ReadFile(dir.File("tmp.bin")), size);
            EXPECT_EQ(CountOverwritten(FlashOverwritten(records), ReadBytes(source.path, conv.profile)), 0u);
        }
    }
}
