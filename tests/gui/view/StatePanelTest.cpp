// The state panel and the address map as the operator sees them in the main window: every
// value for the example profiles and firmware files, and how both follow profile loads,
// opens (failed ones too), the protect zone and the port.

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>
#include <cmath>
#include <pty.h>
#include <set>
#include <unistd.h>

#include "../common/GuiTestSupport.h"
#include "dialogs/PasswordDialog.h"
#include "protocol/TransferMachine.h"
#include "shell/CommandIds.h"
#include "shell/MainWindow.h"
#include "view/AddressMapWidget.h"
#include "view/StatePanel.h"
#include "view/SendPanel.h"
#include "protocol/TransferMachine.h"

namespace {

QString Example(const QString& relative) { return QStringLiteral(ZORVAN_EXAMPLES "/") + relative; }

QString Plain(const QLabel* label)
{
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
}

// A pseudo-terminal nobody holds open: its device end was closed again, the test keeps the
// other end so the device stays.
class FreePty {
public:
    FreePty()
    {
        char name[256] = {};
        int slave = -1;
        if (::openpty(&m_master, &slave, name, nullptr, nullptr) == 0) {
            ::close(slave);
            path = QString::fromLocal8Bit(name);
        }
    }
    ~FreePty()
    {
        if (m_master >= 0) ::close(m_master);
    }
    QString path;

private:
    int m_master = -1;
};

}  // namespace

class StatePanelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppUnderTest> t;
    Application* app = nullptr;

    MainWindow* Frame() { return app->Window(); }
    SendPanel* View() { return Frame()->Panel(); }
    const PanelTexts& Texts() { return View()->Summary().Texts(); }
    QString Row(const char* name) { return Plain(View()->Summary().findChild<QLabel*>(name)); }

    void LoadProfile(const QString& path)
    {
        t->chooser.profiles << path;
        QVERIFY(Frame()->Commands().Execute(ID_CHOOSE_MCU));
    }
    void Open(const QString& path)
    {
        t->chooser.firmware << path;
        QVERIFY(Frame()->Commands().Execute(ID_FILE_OPEN));
    }
    void SwitchZoneOff()
    {
        OnNextModal<PasswordDialog>([](PasswordDialog* dlg) {
            QTest::keyClicks(dlg->Field(), QStringLiteral("PLUMBERHOUSEX"));
            QTest::keyClick(dlg->Field(), Qt::Key_Return);
        });
        QVERIFY(Frame()->Commands().Execute(ID_PROTECT_ZONE));
        QCOMPARE(app->Workbench().ProtectZone(), 0);
    }

private slots:
    void init()
    {
        qunsetenv("ZORVAN_COM1");
        qunsetenv("ZORVAN_COM2");
        qunsetenv("ZORVAN_COM3");
        t = std::make_unique<AppUnderTest>();
        app = t->app.get();
        QVERIFY(app->Start({}));
    }
    void cleanup()
    {
        t.reset();
        qunsetenv("ZORVAN_COM1");
    }

    // Every value, for each example pair, checked against figures worked out by hand from
    // the listing: frames of 21 (16-bit, 16 bytes) or 38 bytes (24-bit, 32 bytes) plus the
    // flash command and the end frame, or 132 bytes echoed in 128 for 128-byte records.
    void examplePairs_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("hc908, 16-byte records")
            << "ups-hc908-r16.m08" << "hc908jb8-sdcc.s19"
            << QStringList{"ups-hc908-r16.m08", "ZV-1000 (HC908)", "16-byte records", "16-bit addresses",
                           "ROM 0xDC00\u20130xFFF0", "loader 0xFC00\u20130xFDF0", "INT 0xFFC0\u20130xFFD0",
                           "2400 baud command, 9600 baud programming", "hc908jb8-sdcc.s19",
                           "138 records to send, 2 to skip (INT range)", "2914 bytes out, 280 in",
                           "about 3 s at 9600 baud", "ready to send"};
        QTest::newRow("24-bit, 32-byte records")
            << "ups-24bit-r32.m08" << "demo-24bit.s19"
            << QStringList{"ups-24bit-r32.m08", "ZV-3000 (24-bit)", "32-byte records", "24-bit addresses",
                           "ROM 0x010000\u20130x03FFF0", "loader 0x03F000\u20130x03FDF0",
                           "INT 0x03FF80\u20130x03FFF0", "2400 baud command, 9600 baud programming",
                           "demo-24bit.s19", "298 records to send, 1 to skip (INT range)",
                           "11342 bytes out, 600 in", "about 12 s at 9600 baud", "ready to send"};
        QTest::newRow("hc11, 128-byte records")
            << "ups-hc11-r128.m08" << "hc11-buffalo-3.4.s19"
            << QStringList{"ups-hc11-r128.m08", "ZV-6000 (HC11)", "128-byte records", "16-bit addresses",
                           "ROM 0xE000\u20130xFFF0", "loader 0xFB00\u20130xFDF0", "INT 0xFFC0\u20130xFFD0",
                           "1200 baud command, 4800 baud programming", "hc11-buffalo-3.4.s19",
                           "59 records to send, 6 to skip (loader region, protect zone on)",
                           "7796 bytes out, 7560 in", "about 32 s at 4800 baud", "ready to send"};
        QTest::newRow("24-bit, mark error")
            << "ups-24bit-r32.m08" << "demo-24bit-mark-error.s19"
            << QStringList{"ups-24bit-r32.m08", "ZV-3000 (24-bit)", "32-byte records", "24-bit addresses",
                           "ROM 0x010000\u20130x03FFF0", "loader 0x03F000\u20130x03FDF0",
                           "INT 0x03FF80\u20130x03FFF0", "2400 baud command, 9600 baud programming",
                           "demo-24bit-mark-error.s19", "297 records to send, 1 to skip (INT range)",
                           "11304 bytes out, 598 in", "about 12 s at 9600 baud",
                           "not ready: \"File Error,Please check protect address!\""};
    }
    void examplePairs()
    {
        QFETCH(QString, profile);
        QFETCH(QString, firmware);
        QFETCH(QStringList, expected);
        // Every port the examples name is present: the panel's figures are the subject here.
        FreePty ports[3];
        for (int n = 1; n <= 3; ++n)
            qputenv(qPrintable(QStringLiteral("ZORVAN_COM%1").arg(n)), QFile::encodeName(ports[n - 1].path));
        LoadProfile(Example("profiles/" + profile));
        Open(Example("firmware/" + firmware));
        const PanelTexts& s = Texts();
        const QStringList shown{s.profileFile, s.model,     s.recordSize, s.addressWidth, s.romRange,
                                s.loaderRegion, s.intRange, s.baudRates,  s.firmware,     s.records,
                                s.wireBytes,    s.estimate, s.readiness};
        QCOMPARE(shown, expected);
        QVERIFY(s.profileState.isEmpty());
        QCOMPARE(s.protectZone, QStringLiteral("on: the loader region is not sent"));
        // The panel never disagrees with Send's enable rule.
        QCOMPARE(s.ready, Frame()->Commands().Action(ID_SEND)->isEnabled());
        // The verdict sums it up in one line, with the same figures.
        if (s.ready) {
            const QString port = QString(s.port).replace(QStringLiteral(" \u2192 "), QStringLiteral(" (")) + ")";
            const QString estimate = s.estimate.section(QStringLiteral(" at "), 0, 0);
            QCOMPARE(s.verdict, QStringLiteral("Ready: Send writes %1 records to %2, %3")
                                    .arg(s.records.section(' ', 0, 0), port, estimate));
        } else {
            QCOMPARE(s.verdict, QStringLiteral("Cannot send: \"File Error,Please check protect address!\" \u2014 use "
                                               "the firmware and profile made for each other"));
        }
        QVERIFY(Plain(View()->Summary().findChild<QLabel*>("verdict")).contains(s.verdict));
        // What the rows show is what was worked out.
        const QString rows = Row("profileRow") + "\n" + Row("imageRow") + "\n" + Row("zoneRow");
        for (const QString& value : expected)
            QVERIFY2(rows.contains(value), qPrintable(value + " not shown in:\n" + rows));

        // The estimate is the plan's for the image on disk, with this profile and the zone on.
        QFile bin(t->Path("tmp.bin"));
        QVERIFY(bin.open(QIODevice::ReadOnly));
        const QByteArray raw = bin.readAll();
        const TransferPlan plan =
            PlanTransfer(app->Workbench().Profile(), std::vector<uint8_t>(raw.begin(), raw.end()), 1);
        QCOMPARE(View()->ShownState().plan.seconds, plan.seconds);
        QCOMPARE(View()->ShownState().plan.recordsSent, plan.recordsSent);
        QCOMPARE(View()->AddressMap().Map(), BuildAddressMap(app->Workbench().Profile(), plan));
    }

    void followsEveryChange()
    {
        FreePty ports[3];
        for (int n = 1; n <= 3; ++n)
            qputenv(qPrintable(QStringLiteral("ZORVAN_COM%1").arg(n)), QFile::encodeName(ports[n - 1].path));
        // Before any profile: the built-in values, nothing to send.
        QCOMPARE(Texts().profileFile, QStringLiteral("no profile chosen"));
        QCOMPARE(Texts().profileState, QStringLiteral("built-in values until a profile is chosen"));
        QCOMPARE(Texts().romRange, QStringLiteral("ROM 0xDC00\u20130xFB00"));
        QCOMPARE(Texts().readiness, QStringLiteral("not ready: no valid profile; no firmware opened"));
        QVERIFY(Texts().records.isEmpty());
        QCOMPARE(Texts().verdict, QStringLiteral("Cannot send: no profile chosen \u2014 choose the UPS's profile with "
                                                 "MCU > Choose MCU Module (Ctrl+M)"));

        LoadProfile(Example("profiles/ups-hc11-r128.m08"));
        QCOMPARE(Texts().model, QStringLiteral("ZV-6000 (HC11)"));
        QCOMPARE(Texts().readiness, QStringLiteral("not ready: no firmware opened"));
        Open(Example("firmware/hc11-buffalo-3.4.s19"));
        QCOMPARE(Texts().readiness, QStringLiteral("ready to send"));

        // The zone: with it off the loader pages go out too.
        SwitchZoneOff();
        QCOMPARE(Texts().protectZone, QStringLiteral("off: the loader region is sent"));
        QCOMPARE(Texts().records, QStringLiteral("65 records to send, 0 to skip"));
        QVERIFY(Row("zoneRow").contains(Texts().protectZone));

        // A failed open: no figures, and the reason in the open's own words.
        Open(t->Path("missing.s19"));
        const std::string notFound = t->messenger.messages.back().text;
        QCOMPARE(Texts().firmware, QStringLiteral("missing.s19 did not open"));
        QCOMPARE(Texts().readiness,
                 QStringLiteral("not ready: missing.s19 did not open: \"%1\"").arg(QString::fromStdString(notFound)));
        QVERIFY(Texts().records.isEmpty());
        QVERIFY(View()->AddressMap().Map().records.empty());

        // A good open again, then New: the image is put aside, and the panel says so.
        Open(Example("firmware/hc11-buffalo-3.4.s19"));
        QVERIFY(Frame()->Commands().Execute(ID_FILE_NEW));
        QCOMPARE(Texts().firmware, QStringLiteral("no firmware opened"));
        QCOMPARE(Texts().readiness, QStringLiteral("not ready: no firmware opened"));
        QVERIFY(Texts().records.isEmpty());

        // A profile whose loader protection stays on with the zone off (16-byte records).
        LoadProfile(Example("profiles/ups-hc908-r16.m08"));
        QCOMPARE(Texts().protectZone, QStringLiteral("off, but the profile keeps the loader region from being sent"));

        // Cancelling the profile dialog leaves the values, not the validity.
        LoadProfile(QString());
        QCOMPARE(Texts().profileState, QStringLiteral("not valid: Open... and Send stay disabled"));
        QCOMPARE(Texts().readiness, QStringLiteral("not ready: no valid profile; no firmware opened"));
    }

    void profileProblemsAndWarnings()
    {
        QFile example(Example("profiles/ups-hc908-r16.m08"));
        QVERIFY(example.open(QIODevice::ReadOnly));
        const QByteArray text = example.readAll();
        auto write = [&](const QString& name, QByteArray body) {
            QFile f(t->Path(name));
            if (!f.open(QIODevice::WriteOnly)) return QString();
            f.write(body);
            return f.fileName();
        };

        // Taken as read and valid: each warning on its own line of the profile row.
        LoadProfile(write("warn.m08", QByteArray(text).replace("ROMHEAD=56320", "ROMHEAD=56320 ; ROM start") +
                                          "PROGRAMBDRATE=4800\n"));
        QVERIFY(Texts().profileState.isEmpty());
        QVERIFY(Texts().profileProblems.isEmpty());
        const QStringList warnings{
            QStringLiteral("PROGRAMBDRATE is given again on line 21: the first value, on line 19, is used"),
            QStringLiteral("ROMHEAD \"56320 ; ROM start\" is read as 56320: what follows the digits is ignored")};
        QCOMPARE(Texts().profileWarnings, warnings);
        for (const QString& w : warnings)
            QVERIFY2(Row("profileRow").contains(QStringLiteral("warning: ") + w), qPrintable(Row("profileRow")));

        // Not valid: the reason under the state, and the warnings of the earlier load gone.
        LoadProfile(write("upside.m08", QByteArray(text).replace("IAPEND=65008", "IAPEND=64496")));
        QCOMPARE(Texts().profileState, QStringLiteral("not valid: Open... and Send stay disabled"));
        QCOMPARE(Texts().profileProblems, QStringList{QStringLiteral("IAPSTART 0x00FC00 lies above IAPEND 0x00FBF0")});
        QVERIFY(Texts().profileWarnings.isEmpty());
        QVERIFY(Row("profileRow").contains(Texts().profileProblems.front()));
        QVERIFY(!Row("profileRow").contains(QStringLiteral("warning:")));
    }

    void portLine()
    {
        // The hc908 profile names COM1.
        FreePty pty;
        QVERIFY(!pty.path.isEmpty());
        qputenv("ZORVAN_COM1", QFile::encodeName(pty.path));
        LoadProfile(Example("profiles/ups-hc908-r16.m08"));
        QCOMPARE(Texts().port, QStringLiteral("COM1 \u2192 %1").arg(pty.path));
        QCOMPARE(Texts().portState, QStringLiteral("present, usable"));
        QVERIFY(Texts().portUsable);

        // Unplugged: the watch notices without any command.
        const QString gone = t->Path("ttyGone");
        qputenv("ZORVAN_COM1", QFile::encodeName(gone));
        Frame()->show();
        QVERIFY(QTest::qWaitFor([&] { return Texts().port.endsWith(gone); }, 5000));
        // The panel says what chooses the device: here the environment variable.
        QCOMPARE(Texts().portState, QStringLiteral("%1 does not exist. Check that the adapter is plugged in and "
                                                   "that the path is right. The environment variable ZORVAN_COM1 "
                                                   "chooses its device and overrides MCU > Ports...: correct or unset it.")
                                        .arg(gone));
        QVERIFY(Texts().readiness.contains(QStringLiteral("the port is missing")));
        QVERIFY(Row("portRow").contains(Texts().portState));

        // A profile without INTERFACE keeps port 0 when none was chosen before.
        t.reset();
        t = std::make_unique<AppUnderTest>();
        app = t->app.get();
        QVERIFY(app->Start({}));
        LoadProfile(WriteFile(t->Path("noport.m08"), "[DEVICE]\nRAWDATASIZE=16\n"));
        QCOMPARE(Texts().port, QStringLiteral("none: the profile names no port"));
    }

    // The verdict is the run session's pre-flight, looked at without running it: what it says
    // Send would refuse, Send refuses with the very message. The port watch notices a change
    // of the receive log's place without any command; it never reads the image again, so an
    // image changed on disk is told by Send, and the verdict says it from then on.
    void verdictIsThePreFlights_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("remedy");
        QTest::newRow("image changed on disk") << "image" << QString::fromLatin1(kImageChangedMessage)
                                               << "open the firmware again (Ctrl+O)";
        QTest::newRow("receive log cannot be made") << "receive log" << "Create Recv File Error !"
                                                    << "make the work folder writable, or remove what stands in the way";
    }
    void verdictIsThePreFlights()
    {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        QFETCH(QString, remedy);
        FreePty pty;
        qputenv("ZORVAN_COM1", QFile::encodeName(pty.path));
        LoadProfile(Example("profiles/ups-hc908-r16.m08"));
        Open(Example("firmware/hc908jb8-sdcc.s19"));
        QVERIFY(Texts().verdict.startsWith(QStringLiteral("Ready: ")));
        Frame()->show();

        const bool image = damage == QStringLiteral("image");
        if (image) {
            QFile bin(t->Path("tmp.bin"));
            QVERIFY(bin.open(QIODevice::ReadWrite));
            QVERIFY(bin.seek(5));
            QVERIFY(bin.write("\x5a", 1) == 1);
            View()->UpdatePort();
            QVERIFY2(Texts().verdict.startsWith(QStringLiteral("Ready: ")), qPrintable(Texts().verdict));
        } else {
            QVERIFY(QDir(t->work.path()).mkdir(QStringLiteral("Recv.bin")));
            QVERIFY(QTest::qWaitFor([&] { return Texts().verdict.startsWith(QStringLiteral("Cannot send: ")); }, 5000));
        }

        t->messenger.messages.clear();
        if (image) QVERIFY(Frame()->Commands().Execute(ID_SEND));
        QVERIFY2(Texts().verdict.startsWith(QStringLiteral("Cannot send: \"%1\"").arg(message)), qPrintable(Texts().verdict));
        QVERIFY2(Texts().verdict.endsWith(QStringLiteral("\u2014 ") + remedy), qPrintable(Texts().verdict));
        if (!image) {
            // Send's rule keeps a refused run from starting only for the port; the pre-flight
            // refuses it with the very message of the verdict.
            QVERIFY(Frame()->Commands().Execute(ID_SEND));
        }
        QVERIFY(!t->messenger.messages.empty());
        QCOMPARE(QString::fromStdString(t->messenger.messages.front().text), message);
    }

    // A long MODEL and a long file name are cut in the middle to the panel's width, with the
    // whole row in its tooltip; the window stays as small as the operator makes it, and shows
    // more of the names as it grows.
    void longNamesAreElidedWithTheWholeTextInATooltip()
    {
        const QString model = QStringLiteral("ZV-1000 uninterruptible power supply, rack mount, ") +
            QStringLiteral("two battery strings, firmware line B").repeated(2);
        QFile example(Example("profiles/ups-hc908-r16.m08"));
        QVERIFY(example.open(QIODevice::ReadOnly));
        QByteArray text = example.readAll();
        text.replace("MODEL=ZV-1000 (HC908)", "MODEL=" + model.toLatin1());
        LoadProfile(WriteFile(t->Path("long.m08"), text));
        QCOMPARE(Texts().model, model);
        const QString firmware = QStringLiteral("hc908jb8-sdcc-release-candidate-for-the-production-line-") +
            QStringLiteral("build-2026-12-16-with-every-option-on.s19");
        QVERIFY(QFile::copy(Example("firmware/hc908jb8-sdcc.s19"), t->Path(firmware)));
        Open(t->Path(firmware));

        Frame()->show();
        Frame()->resize(Frame()->minimumSize());
        QTRY_COMPARE(Frame()->width(), Frame()->minimumSize().width());
        auto* profileRow = View()->Summary().findChild<QLabel*>("profileRow");
        auto* imageRow = View()->Summary().findChild<QLabel*>("imageRow");
        QTRY_VERIFY(!Plain(profileRow).contains(model));
        QVERIFY(Plain(profileRow).contains(QChar(0x2026)));
        QVERIFY(profileRow->toolTip().contains(model));
        QVERIFY(!Plain(imageRow).contains(firmware));
        QVERIFY(imageRow->toolTip().contains(firmware));
        // The panel does not push the window wider than the operator made it.
        QVERIFY(View()->Summary().minimumSizeHint().width() <= Frame()->width());

        Frame()->resize(2400, 700);
        QTRY_VERIFY(Plain(imageRow).contains(firmware));
        QVERIFY(imageRow->toolTip().isEmpty());
    }

    // Each class of the map is painted in its own colour where the model puts it; holes stay
    // empty; records that stay off the wire are hatched.
    void mapColours()
    {
        AddressMap map;
        map.first = 0x1000;
        map.last = 0x1FFF;
        map.records = {{0x1000, 0x13FF, MapClass::Filler, false}, {0x1400, 0x17FF, MapClass::Data, false},
                       {0x1A00, 0x1BFF, MapClass::Data, true},    {0x1E00, 0x1E0F, MapClass::Mark, false}};
        map.ranges = {{0x1800, 0x19FF, MapClass::LoaderRegion, false}, {0x1C00, 0x1DFF, MapClass::IntRange, false}};
        AddressMapWidget w;
        w.resize(520, w.sizeHint().height());
        w.SetMap(map, false);
        const QImage image = w.grab().toImage();
        auto colourAt = [&](int32_t address, const QRect& band) {
            return QColor(image.pixel(w.XOf(address), band.center().y()));
        };
        QCOMPARE(colourAt(0x1200, w.StripRect()), AddressMapWidget::Colour(MapClass::Filler));
        QCOMPARE(colourAt(0x1600, w.StripRect()), AddressMapWidget::Colour(MapClass::Data));
        QCOMPARE(colourAt(0x1900, w.LaneRect()), AddressMapWidget::Colour(MapClass::LoaderRegion));
        QCOMPARE(colourAt(0x1D00, w.LaneRect()), AddressMapWidget::Colour(MapClass::IntRange));
        QCOMPARE(colourAt(0x1E00, w.StripRect()), AddressMapWidget::Colour(MapClass::Mark));
        QCOMPARE(colourAt(0x1900, w.StripRect()), AddressMapWidget::HoleColour());  // no record there
        QCOMPARE(colourAt(0x1600, w.LaneRect()), AddressMapWidget::HoleColour());   // no range there
        // The mark, 16 bytes of a 4 KiB strip, is three pixels wide.
        QCOMPARE(w.SpanRect(map.records[3], w.StripRect()).width(), 3);
        // Not sent: grey, not the data colour, with darker lines across.
        std::set<QRgb> inSkipped;
        for (int x = w.XOf(0x1A40); x < w.XOf(0x1BC0); ++x)
            inSkipped.insert(image.pixel(x, w.StripRect().center().y()));
        QVERIFY(inSkipped.count(AddressMapWidget::NotSentColour().rgb()));
        QVERIFY(!inSkipped.count(AddressMapWidget::Colour(MapClass::Data).rgb()));
        QVERIFY(inSkipped.size() > 1);

        // Colours differ from each other and from a hole, also for a red-green colour-blind
        // eye: simulated as seen without the red-green axis (deuteranopia: red and green
        // cones alike), any two still differ clearly in what is left.
        std::vector<QColor> colours{AddressMapWidget::HoleColour(), AddressMapWidget::NotSentColour()};
        for (MapClass c : {MapClass::Data, MapClass::Filler, MapClass::Mark, MapClass::LoaderRegion, MapClass::IntRange})
            colours.push_back(AddressMapWidget::Colour(c));
        auto seen = [](const QColor& c) {
            const double rg = (c.red() + c.green()) / 2.0;
            return std::pair<double, double>(rg, c.blue());
        };
        for (std::size_t i = 0; i < colours.size(); ++i)
            for (std::size_t j = i + 1; j < colours.size(); ++j) {
                const auto [a1, b1] = seen(colours[i]);
                const auto [a2, b2] = seen(colours[j]);
                QVERIFY2(std::hypot(a1 - a2, b1 - b2) > 40,
                         qPrintable(colours[i].name() + QStringLiteral(" vs ") + colours[j].name()));
            }
    }

    // The tooltip names the record under the pointer, what it is, and whether it is sent; the
    // lane's tooltip names its range; the count of records off the strip agrees in number.
    void mapTooltipsAndWords()
    {
        ModelProfile p;
        p.ROMHEAD = 0x1000;
        p.ROMTAIL = 0x1FF0;
        p.IAPSTART = 0x1C00;
        p.IAPEND = 0x1DF0;
        p.INTSTART = 0x1FC0;
        p.INTEND = 0x1FF0;
        p.RAWDATASIZE = 16;
        p.PAGESIZE = 512;
        TransferPlan plan;
        plan.records = {{0, 0x1400, false, SkipReason::None}, {1, 0x1C00, false, SkipReason::ProtectZone}};
        AddressMap map = BuildAddressMap(p, plan);
        AddressMapWidget w;
        w.resize(520, w.sizeHint().height());
        w.SetMap(map, false);
        const int y = w.StripRect().center().y();
        QCOMPARE(w.ToolTipAt({w.XOf(0x1400), y}), QStringLiteral("0x1400 data, sent"));
        QCOMPARE(w.ToolTipAt({w.XOf(0x1C00), y}), QStringLiteral("0x1C00 data, not sent: loader region, protect zone on"));
        QVERIFY(w.ToolTipAt({w.XOf(0x1800), y}).endsWith(QStringLiteral("no record (hole)")));
        QCOMPARE(w.ToolTipAt({w.XOf(0x1D00), w.LaneRect().center().y()}), QStringLiteral("loader region 0x1C00\u20130x1DFF"));

        QCOMPARE(RecordsOutsideText(1), std::string("1 record outside"));
        QCOMPARE(RecordsOutsideText(78), std::string("78 records outside"));
    }

    // Before any profile is chosen the lane shows no range: the built-in values are nobody's.
    void laneIsEmptyBeforeAProfile()
    {
        QVERIFY(View()->AddressMap().Map().ranges.empty());
        LoadProfile(Example("profiles/ups-hc908-r16.m08"));
        QVERIFY(!View()->AddressMap().Map().ranges.empty());
    }

    // On a real image a filler or the mark shares its pixel with data around it; they are
    // painted over it, so both still show.
    void rareRecordsShowOnALargeRom()
    {
        LoadProfile(Example("profiles/ups-24bit-r32.m08"));
        Open(Example("firmware/demo-24bit.s19"));
        AddressMapWidget& w = View()->AddressMap();
        const QImage image = w.grab().toImage();
        const AddressMap& map = w.Map();
        QCOMPARE(w.XOf(map.first), w.StripRect().left());
        QCOMPARE(w.XOf(int64_t{map.last} + 1), w.StripRect().right() + 1);
        int fillers = 0, marks = 0;
        for (const MapSpan& s : map.records) {
            if (s.cls == MapClass::Data) continue;
            const QRect r = w.SpanRect(s, w.StripRect());
            QCOMPARE(QColor(image.pixel(r.left(), r.center().y())), AddressMapWidget::Colour(s.cls));
            fillers += s.cls == MapClass::Filler;
            marks += s.cls == MapClass::Mark;
        }
        QVERIFY(fillers > 0);
        QCOMPARE(marks, 1);
    }
};

ZORVAN_GUI_TEST_MAIN(StatePanelTest)
#include "StatePanelTest.moc"
