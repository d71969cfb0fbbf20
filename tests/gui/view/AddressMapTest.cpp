// The address map's model: which class covers which addresses, for hand-made plans.

#include <QTest>

#include "view/AddressMap.h"

namespace {

// Builds a profile whose strip runs from head to the last byte of the line at tail, with the
// loader region, INT range and mark placed inside 0x1000 to 0x1FFF so that the rows below can cut
// across them.
ModelProfile Rom(int32_t head, int32_t tail)
{
    ModelProfile p;
    p.RAWDATASIZE = 16;
    p.ROMHEAD = head;
    p.ROMTAIL = tail;
    p.IAPMARK = 0x1F00;
    p.IAPSTART = 0x1C00;
    p.IAPEND = 0x1DF0;
    p.INTSTART = 0x1FC0;
    p.INTEND = 0x1FD0;
    return p;
}

// Positional fields: the third is the filler flag and the fourth the skip reason; the rest stay
// zero because the map reads neither.
PlannedRecord Data(int32_t address, SkipReason skip = SkipReason::None) { return {0, address, false, skip, 0, 0}; }
PlannedRecord Filler(int32_t address) { return {0, address, true, SkipReason::None, 0, 0}; }

TransferPlan Plan(std::initializer_list<PlannedRecord> records)
{
    TransferPlan plan;
    plan.records = records;
    return plan;
}

using Spans = std::vector<MapSpan>;

}  // namespace

// Registering these types lets QTest data columns hold them.
Q_DECLARE_METATYPE(ModelProfile)
Q_DECLARE_METATYPE(TransferPlan)
Q_DECLARE_METATYPE(Spans)

class AddressMapTest : public QObject {
    Q_OBJECT

private slots:
    void records_data()
    {
        QTest::addColumn<ModelProfile>("profile");
        QTest::addColumn<TransferPlan>("plan");
        QTest::addColumn<Spans>("expected");
        QTest::addColumn<int>("outside");
        // Strip 0x1000 to 0x1FFF, with 16-byte records.
        const ModelProfile p = Rom(0x1000, 0x1FF0);
        // 0x1000 and 0x1010 touch, so they merge into 0x1000 to 0x101F, while 0x1080 stays apart
        // across the hole. Spans come out sorted by address even though the filler is planned
        // first.
        QTest::newRow("neighbours merge, holes stay, the last record at the mark is the mark")
            << p << Plan({Filler(0x1040), Data(0x1000), Data(0x1010), Data(0x1080), Data(0x1F00)})
            << Spans{{0x1000, 0x101F, MapClass::Data, false},
                     {0x1040, 0x104F, MapClass::Filler, false},
                     {0x1080, 0x108F, MapClass::Data, false},
                     {0x1F00, 0x1F0F, MapClass::Mark, false}}
            << 0;
        QTest::newRow("data hides the filler of its page; the mark hides the filler of its own")
            << p << Plan({Filler(0x1F00), Filler(0x1100), Data(0x1100), Data(0x1F00)})
            << Spans{{0x1100, 0x110F, MapClass::Data, false}, {0x1F00, 0x1F0F, MapClass::Mark, false}} << 0;
        // 0x1F00 is only the mark when it is the final record of the plan; here 0x1FF0 follows it.
        QTest::newRow("a record at the mark that is not sent last is data")
            << p << Plan({Data(0x1F00), Data(0x1FF0)})
            << Spans{{0x1F00, 0x1F0F, MapClass::Data, false}, {0x1FF0, 0x1FFF, MapClass::Data, false}} << 0;
        QTest::newRow("skipped records are marked, and do not merge with sent ones")
            << p << Plan({Data(0x1BF0), Data(0x1C00, SkipReason::ProtectZone), Data(0x1C10, SkipReason::ProtectZone)})
            << Spans{{0x1BF0, 0x1BFF, MapClass::Data, false}, {0x1C00, 0x1C1F, MapClass::Data, true}} << 0;
        // One skipped and one sent record at 0x1C00 give one span that is not marked skipped.
        QTest::newRow("a span is skipped only when every record of its class there is")
            << p << Plan({Data(0x1C00, SkipReason::ProtectZone), Data(0x1C00)})
            << Spans{{0x1C00, 0x1C0F, MapClass::Data, false}} << 0;
        // 0x0FF0 to 0x0FFF lies wholly below the head and 0x2000 wholly past 0x1FFF, so two are
        // counted; 0x0FF8 to 0x1007 crosses the head and keeps 0x1000 to 0x1007.
        QTest::newRow("records off the strip are counted, one across its edge is cut")
            << p << Plan({Data(0x0FF0), Data(0x2000), Data(0x0FF8)})
            << Spans{{0x1000, 0x1007, MapClass::Data, false}} << 2;
        ModelProfile big = p;
        big.RAWDATASIZE = 128;
        // 0x1080 plus 128 bytes gives 0x10FF.
        QTest::newRow("the record size sets a record's span")
            << big << Plan({Data(0x1080)}) << Spans{{0x1080, 0x10FF, MapClass::Data, false}} << 0;
    }
    void records()
    {
        QFETCH(ModelProfile, profile);
        QFETCH(TransferPlan, plan);
        QFETCH(Spans, expected);
        QFETCH(int, outside);
        const AddressMap map = BuildAddressMap(profile, plan);
        QCOMPARE(map.first, profile.ROMHEAD);
        // The strip ends 15 bytes past ROMTAIL for every row, including the 128-byte record size.
        QCOMPARE(map.last, profile.ROMTAIL + 15);
        QCOMPARE(map.records, expected);
        QCOMPARE(map.recordsOutside, outside);
    }

    void ranges()
    {
        // Each range ends with the last byte of its last line, and is cut to the strip.
        ModelProfile p = Rom(0x1000, 0x1FF0);
        // INTEND lies past the strip's end, so the INT range is cut to 0x1FFF.
        p.INTEND = 0x2100;
        AddressMap map = BuildAddressMap(p, {});
        QCOMPARE(map.ranges, (Spans{{0x1C00, 0x1DFF, MapClass::LoaderRegion, false},
                                    {0x1FC0, 0x1FFF, MapClass::IntRange, false}}));
        // Upside down, or (as before any profile) below the strip: not drawn. The built-in
        // INT range 0 to 0xFFFC covers the whole built-in strip, as it would in a run.
        p.IAPEND = 0x1B00;
        // IAPEND is now below IAPSTART, so the loader region is dropped while the INT range stays.
        map = BuildAddressMap(p, {});
        QCOMPARE(map.ranges, (Spans{{0x1FC0, 0x1FFF, MapClass::IntRange, false}}));
        map = BuildAddressMap(ModelProfile{}, {});
        QCOMPARE(map.ranges, (Spans{{0xDC00, 0xFB0F, MapClass::IntRange, false}}));
        // A ROM range upside down gives an empty strip, whatever the records.
        map = BuildAddressMap(Rom(0x2000, 0x1000), Plan({Data(0x1800)}));
        // Head 0x2000 above tail 0x1000 leaves no strip, and the record at 0x1800 is not kept.
        QVERIFY(map.Empty());
        QVERIFY(map.records.empty());
    }
};

// The address map is pure model code, so no application object is created.
QTEST_APPLESS_MAIN(AddressMapTest)
#include "AddressMapTest.moc"
