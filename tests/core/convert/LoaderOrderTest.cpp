// Ordering the records for the loader: the mark record last, page fillers in front.

#include "ConvertFixture.h"
#include "convert/LoaderOrder.h"
#include "convert/RecordPacker.h"

using namespace convert_test;

namespace {

struct Span {
    int32_t from, to;
};

// One record of the expected order: its address and whether it is an all-0xFF filler.
struct Placed {
    int32_t address;
    bool filler;
    bool operator==(const Placed&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Placed& r)
{
    return os << (r.filler ? "filler 0x" : "record 0x") << std::hex << r.address << std::dec;
}
Placed F(int32_t a) { return {a, true}; }
Placed B(int32_t a) { return {a, false}; }

ModelProfile WorkedProfile()
{
    ModelProfile p;  // RAWDATASIZE 16, ROMHEAD 0xDC00, IAPMARK 0xFA80
    p.IAPSTART = 0xFC00;
    p.PAGESIZE = 0x80;
    return p;
}

struct OrderCase {
    const char* name;
    ModelProfile profile;
    std::vector<Span> runs;
    std::vector<Placed> order;
    bool ready;
};

// The records of `runs` packed and put in the loader's order; `markInPlace` is its verdict.
std::vector<Placed> Arranged(const ModelProfile& profile, const std::vector<Span>& runs, bool& markInPlace)
{
    FirmwareBytes bytes;
    for (const auto& r : runs)
        AddBytes(bytes, r.from, r.to);
    RecordingMessenger messenger;
    std::vector<TransferRecord> records;
    EXPECT_TRUE(RecordPacker(profile.RAWDATASIZE, messenger).Pack(bytes, records));
    markInPlace = LoaderOrder(profile).Arrange(records);
    std::vector<Placed> out;
    for (const TransferRecord& r : records)
        out.push_back({r.address, r.IsFiller()});
    return out;
}

ModelProfile With(ModelProfile p, int32_t romHead, int32_t mark, int32_t iapStart, int32_t pageSize)
{
    p.ROMHEAD = romHead;
    p.IAPMARK = mark;
    p.IAPSTART = iapStart;
    p.PAGESIZE = pageSize;
    return p;
}

}  // namespace

TEST(LoaderOrder, OrdersRecordsForTheLoader)
{
    const ModelProfile worked = WorkedProfile();
    const OrderCase cases[] = {
        {"mark record in order",
         worked,
         {{0xDC00, 0xDC0F}, {0xFA80, 0xFA8F}, {0xFFF0, 0xFFFF}},
         {F(0xFA80), F(0xFF80), B(0xDC00), B(0xFFF0), B(0xFA80)},
         true},
        {"a record above the mark before it",
         worked,
         {{0xDC00, 0xDC0F}, {0xFFF0, 0xFFFF}, {0xFA80, 0xFA8F}},
         {F(0xFA80), F(0xFF80), B(0xDC00), B(0xFA80), B(0xFFF0)},
         false},
        {"no record at or above the mark",
         worked,
         {{0xDC00, 0xDC0F}, {0xE010, 0xE01F}},
         {F(0xFA80), F(0xE000), B(0xDC00), B(0xE010)},
         false},
        {"mark record last: no follower",
         worked,
         {{0xDC00, 0xDC0F}, {0xFA80, 0xFA8F}},
         {F(0xFA80), B(0xDC00), B(0xFA80)},
         true},
        {"mark record alone", worked, {{0xFA80, 0xFA8F}}, {F(0xFA80), B(0xFA80)}, true},
        // The follower stands in for the previous record of the first step: here it starts a
        // page and raises the page limit, so page 0x2000 gets no filler.
        {"follower raises the first page limit",
         With(worked, 0x1000, 0x3000, 0xFFFF00, 0x100),
         {{0x2010, 0x201F}, {0x3000, 0x300F}, {0x4000, 0x400F}},
         {F(0x3000), B(0x2010), B(0x4000), B(0x3000)},
         true},
        {"same without a follower",
         With(worked, 0x1000, 0x3000, 0xFFFF00, 0x100),
         {{0x2010, 0x201F}, {0x3000, 0x300F}},
         {F(0x3000), F(0x2000), B(0x2010), B(0x3000)},
         true},
        {"record one window into a page with nothing at the page start",
         worked,
         {{0xE000, 0xE00F}, {0xE090, 0xE09F}, {0xFA80, 0xFA8F}},
         {F(0xFA80), F(0xE080), B(0xE000), B(0xE090), B(0xFA80)},
         true},
        {"records at or below the page limit get no filler",
         worked,
         {{0xDC00, 0xDC0F}, {0xDC10, 0xDC1F}, {0xDC80, 0xDC8F}, {0xDC90, 0xDC9F}, {0xFA80, 0xFA8F}},
         {F(0xFA80), B(0xDC00), B(0xDC10), B(0xDC80), B(0xDC90), B(0xFA80)},
         true},
        {"fillers: the one found last first",
         worked,
         {{0xDC10, 0xDC1F}, {0xE010, 0xE01F}, {0xE420, 0xE42F}, {0xFA80, 0xFA8F}},
         {F(0xFA80), F(0xE400), F(0xE000), F(0xDC00), B(0xDC10), B(0xE010), B(0xE420), B(0xFA80)},
         true},
        {"the page walk stops after the first record at IAPSTART",
         With(worked, 0xDC00, 0xFA80, 0xE000, 0x80),
         {{0xDC10, 0xDC1F}, {0xE010, 0xE01F}, {0xE420, 0xE42F}, {0xFA80, 0xFA8F}},
         {F(0xFA80), F(0xE000), F(0xDC00), B(0xDC10), B(0xE010), B(0xE420), B(0xFA80)},
         true},
        {"the page walk reaching the end simply ends",
         With(worked, 0xDC00, 0xFA80, 0xFFFF00, 0x80),
         {{0xDC00, 0xDC0F}, {0xFA80, 0xFA8F}, {0xFFF0, 0xFFFF}},
         {F(0xFA80), F(0xFF80), B(0xDC00), B(0xFFF0), B(0xFA80)},
         true},
        // The initial profile has PAGESIZE 0: every page start is address 0 and the page
        // limit follows the previous record.
        {"page size 0",
         ModelProfile(),
         {{0xDC00, 0xDC0F}, {0xFA80, 0xFA8F}, {0xFFF0, 0xFFFF}},
         {F(0x0000), B(0xDC00), B(0xFFF0), B(0xFA80)},
         true},
        {"page size 0, walk over every record",
         With(ModelProfile(), 0xDC00, 0xFA80, 0xFFFF00, 0),
         {{0xDC00, 0xDC0F}, {0xDC20, 0xDC2F}, {0xFA80, 0xFA8F}},
         {F(0x0000), F(0x0000), F(0x0000), B(0xDC00), B(0xDC20), B(0xFA80)},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool markInPlace = !c.ready;
        EXPECT_EQ(Arranged(c.profile, c.runs, markInPlace), c.order);
        EXPECT_EQ(markInPlace, c.ready);
    }
}

TEST(LoaderOrder, KeepsRecordsOfEveryRange)
{
    // Records below ROMHEAD, in the loader region and among the vectors all stay: the
    // transfer decides what it sends.
    ModelProfile p = WorkedProfile();
    p.IAPEND = 0xFDF0;
    p.INTSTART = 0xFFC0;
    p.INTEND = 0xFFF0;
    bool markInPlace = false;
    EXPECT_EQ(Arranged(p, {{0x1000, 0x100F}, {0xFA80, 0xFA8F}, {0xFC00, 0xFC0F}, {0xFFF0, 0xFFFF}}, markInPlace),
              (std::vector<Placed>{F(0xFA80), B(0x1000), B(0xFC00), B(0xFFF0), B(0xFA80)}));
    EXPECT_TRUE(markInPlace);
}
