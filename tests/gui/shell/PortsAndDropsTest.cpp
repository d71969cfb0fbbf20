// The "Ports..." command and its dialog, and model profiles dropped on the window.

#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSettings>
#include <QTreeWidget>
#include <QUrl>
#include <sys/stat.h>

#include "../common/GuiTestSupport.h"
#include "dialogs/PortsDialog.h"
#include "settings/ProgramSettings.h"
#include "shell/CommandIds.h"
#include "shell/MainWindow.h"
#include "view/StatePanel.h"
#include "view/SendPanel.h"

namespace {

QString Example(const QString& relative) { return QStringLiteral(ZORVAN_EXAMPLES "/") + relative; }

SerialPortEntry Entry(const QString& device, const QString& byId, PortAccess access, const QString& reason)
{
    SerialPortEntry e;
    e.device = device;
    e.description = QStringLiteral("USB serial adapter");
    e.serialNumber = QStringLiteral("A12345");
    e.byIdPath = byId;
    e.access.state = access;
    e.access.reason = reason;
    return e;
}

}  // namespace

class PortsAndDropsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppUnderTest> t;
    Application* app = nullptr;
    MainWindow* Frame() { return app->Window(); }

private slots:
    void init()
    {
        for (int n = 1; n <= 4; ++n)
            qunsetenv(qPrintable(QStringLiteral("ZORVAN_COM%1").arg(n)));
        t = std::make_unique<AppUnderTest>();
        app = t->app.get();
        QVERIFY(app->Start({}));
        QSettings().remove(QStringLiteral("Ports"));
    }
    void cleanup() { t.reset(); }

    void portsCommandWritesTheSetting()
    {
        QAction* ports = Frame()->Commands().Action(ID_PORTS);
        QVERIFY(ports);
        QVERIFY(ports->isEnabled());
        const QMenu* mcu = nullptr;
        for (QAction* a : Frame()->menuBar()->actions()) {
            if (a->text() == QStringLiteral("&MCU")) mcu = a->menu();
        }
        QVERIFY(mcu);
        QCOMPARE(mcu->actions().size(), 2);
        QCOMPARE(mcu->actions().at(1), ports);

        // The profile names COM2; the panel follows the new mapping at once.
        t->chooser.profiles << Example("profiles/ups-24bit-r32.m08");
        QVERIFY(Frame()->Commands().Execute(ID_CHOOSE_MCU));
        const QString device = t->Path("ttyAdapter");
        OnNextModal<PortsDialog>([device](PortsDialog* dlg) {
            QCOMPARE(dlg->windowTitle(), QStringLiteral("Ports"));
            QVERIFY(dlg->Field(2)->text().isEmpty());
            QCOMPARE(dlg->Field(2)->placeholderText(), QStringLiteral("/dev/ttyS1 (default)"));
            dlg->Field(2)->setText(device);
            dlg->accept();
        });
        QVERIFY(Frame()->Commands().Execute(ID_PORTS));
        QCOMPARE(ConfiguredPortDevice(2), device);
        QVERIFY(ConfiguredPortDevice(1).isEmpty());
        QCOMPARE(Frame()->Panel()->Summary().Texts().port, QStringLiteral("COM2 \u2192 %1").arg(device));
        // The settings hold the password's hash: owner only, also after this write.
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(QSettings().fileName()).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QVERIFY(t->messenger.messages.empty());

        // Emptied: the mapping goes, the default is back; Cancel changes nothing.
        OnNextModal<PortsDialog>([](PortsDialog* dlg) {
            dlg->Field(2)->clear();
            dlg->Field(3)->setText(QStringLiteral("/dev/ttyUSB3"));
            dlg->reject();
        });
        QVERIFY(Frame()->Commands().Execute(ID_PORTS));
        QCOMPARE(ConfiguredPortDevice(2), device);
        QVERIFY(ConfiguredPortDevice(3).isEmpty());
        OnNextModal<PortsDialog>([](PortsDialog* dlg) {
            dlg->Field(2)->setText(QStringLiteral("   "));
            dlg->accept();
        });
        QVERIFY(Frame()->Commands().Execute(ID_PORTS));
        QVERIFY(!QSettings().contains(QStringLiteral("Ports/COM2")));
        QCOMPARE(Frame()->Panel()->Summary().Texts().port, QStringLiteral("COM2 \u2192 /dev/ttyS1"));
    }

    void dialogListsPortsAndTellsWhyNot()
    {
        const QString dialout = QStringLiteral(
            "You may not use /dev/ttyUSB0: it belongs to the group \"dialout\" and you are not in it. Add "
            "yourself with sudo usermod -aG dialout $USER, then log in again.");
        const QList<SerialPortEntry> found{
            Entry("/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_A12345-if00-port0", PortAccess::NoPermission,
                  dialout),
            Entry("/dev/ttyUSB1", "", PortAccess::Usable, "")};
        auto checker = [&](const QString& device) {
            PortAccessCheck c;
            for (const SerialPortEntry& e : found) {
                if (e.device == device || e.byIdPath == device) return e.access;
            }
            c.state = PortAccess::Missing;
            c.reason = device + " does not exist.";
            return c;
        };
        PortsDialog dlg({QStringLiteral("/dev/ttyUSB0"), QString(), QString(), QString()}, nullptr,
                      [&] { return found; }, checker);
        QCOMPARE(dlg.List()->topLevelItemCount(), 2);
        const QTreeWidgetItem* first = dlg.List()->topLevelItem(0);
        const QStringList cells{first->text(0), first->text(1), first->text(2), first->text(3), first->text(4)};
        QCOMPARE(cells, (QStringList{"/dev/ttyUSB0", "USB serial adapter", "A12345",
                                     "usb-FTDI_FT232R_A12345-if00-port0", "no permission"}));
        // COM1's device needs the dialout group: the hint says so as the dialog opens.
        QCOMPARE(dlg.State(1)->text(), QStringLiteral("no permission"));
        QCOMPARE(dlg.Hint()->text(), "COM1: " + dialout);
        QCOMPARE(dlg.State(2)->text(), QStringLiteral("missing"));  // /dev/ttyS1, the default

        // "Use selected" takes the by-id name, which survives re-plugging; else the device.
        dlg.List()->setCurrentItem(dlg.List()->topLevelItem(0));
        dlg.UseSelected(3);
        QCOMPARE(dlg.Device(3), QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A12345-if00-port0"));
        QCOMPARE(dlg.State(3)->text(), QStringLiteral("no permission"));
        dlg.List()->setCurrentItem(dlg.List()->topLevelItem(1));
        dlg.UseSelected(4);
        QCOMPARE(dlg.Device(4), QStringLiteral("/dev/ttyUSB1"));
        QCOMPARE(dlg.State(4)->text(), QStringLiteral("usable"));
        QCOMPARE(dlg.Hint()->text(), QStringLiteral("COM4: /dev/ttyUSB1 is usable."));

        // A path typed in is checked once typing pauses.
        QTest::keyClicks(dlg.Field(2), QStringLiteral("/dev/ttyUSB0"));
        QVERIFY(QTest::qWaitFor([&] { return dlg.State(2)->text() == QStringLiteral("no permission"); }, 3000));
        QCOMPARE(dlg.Hint()->text(), "COM2: " + dialout);
    }

    // A dropped profile is chosen as by Choose MCU Module; the image converted before stays
    // ready. Dropped with a firmware file, the firmware converts under it.
    void droppedProfileIsChosen()
    {
        t->chooser.profiles << Example("profiles/ups-hc908-r16.m08");
        QVERIFY(Frame()->Commands().Execute(ID_CHOOSE_MCU));
        t->chooser.firmware << Example("firmware/hc908jb8-sdcc.s19");
        QVERIFY(Frame()->Commands().Execute(ID_FILE_OPEN));
        QVERIFY(app->Workbench().ImageReady());
        QFile bin(t->Path("tmp.bin"));
        QVERIFY(bin.open(QIODevice::ReadOnly));
        const QByteArray before = bin.readAll();
        bin.close();

        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(Example("profiles/ups-24bit-r32.m08"))});
        // As a desktop delivers it: entered, then dropped.
        QDragEnterEvent enter(QPoint(20, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Frame(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(20, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Frame(), &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(app->Workbench().Profile().RAWDATASIZE, 32);
        QCOMPARE(app->Workbench().Profile().commPort, 2);
        QVERIFY(app->Workbench().Profile().valid);
        QCOMPARE(Frame()->Panel()->Summary().Texts().profileFile, QStringLiteral("ups-24bit-r32.m08"));
        // The open firmware is converted again for the new profile at once: this pair does not
        // fit, the conversion says why, and nothing is left to send that was made for the other.
        QVERIFY(!t->messenger.messages.empty());
        QVERIFY(!app->Workbench().ImageReady());
        QVERIFY(Frame()->Panel()->Summary().Texts().verdict.startsWith(QStringLiteral("Cannot send: ")));
        if (bin.open(QIODevice::ReadOnly)) {
            QVERIFY(bin.readAll() != before);
            bin.close();
        }
        t->messenger.messages.clear();

        // Firmware first in the drop, its profile second: the profile is still chosen first.
        Frame()->OpenDroppedFiles({QUrl::fromLocalFile(Example("firmware/hc11-buffalo-3.4.s19")),
                                   QUrl::fromLocalFile(Example("profiles/ups-hc11-r128.m08"))});
        QVERIFY(t->messenger.messages.empty());
        QCOMPARE(app->Workbench().Profile().RAWDATASIZE, 128);
        QVERIFY(app->Workbench().ImageReady());
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("hc11-buffalo-3.4.s19 - Zorvan Program"));
        QCOMPARE(QFileInfo(t->Path("tmp.bin")).size(), 65 * 132);

        // A profile with problems says so, as by the command.
        Frame()->OpenDroppedFiles({QUrl::fromLocalFile(WriteFile(t->Path("broken.M08"), "[DEVICE]\n"))});
        QCOMPARE(t->messenger.Texts(), (std::vector<std::string>{"Interface Input Error!", "File Type Error!"}));
        QVERIFY(!app->Workbench().Profile().valid);
    }
};

ZORVAN_GUI_TEST_MAIN(PortsAndDropsTest)
#include "PortsAndDropsTest.moc"
