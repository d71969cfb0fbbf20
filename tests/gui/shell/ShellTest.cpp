// The main window as an operator meets it: start state, command rules, profiles, the
// firmware opens, the protect zone, About, and the start-up switches.

#include <QAction>
#include <QDialog>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "../../io/port/PtyDevice.h"
#include "../common/GuiTestSupport.h"
#include "dialogs/GuideDialog.h"
#include "dialogs/HistoryDialog.h"
#include "dialogs/PasswordDialog.h"
#include "dialogs/WaitReadyDialog.h"
#include "engine/RunRecord.h"
#include "shell/CommandIds.h"
#include "shell/MainWindow.h"
#include "view/SendPanel.h"
#include "view/StatePanel.h"

namespace {

const QByteArray kValidProfile =
    "[DEVICE]\nINTERFACE=COM1\nFLASHCMD=ABC#9\nRAWDATASIZE=16\nROMHEAD=56320\nROMTAIL=64256\n"
    "IAPMARK=64128\nIAPSTART=64512\nIAPEND=65008\nINTSTART=65504\nINTEND=65520\nPAGESIZE=128\n";

// One S1 line of 16 bytes of `fill` at `address`, with its checksum.
QByteArray S1(int address, int fill)
{
    int sum = 0x13 + (address >> 8) + (address & 0xFF) + 16 * fill;
    QByteArray line = QByteArray("S113") + QByteArray::number(address, 16).toUpper().rightJustified(4, '0');
    for (int i = 0; i < 16; ++i)
        line += QByteArray::number(fill, 16).toUpper().rightJustified(2, '0');
    line += QByteArray::number((~sum) & 0xFF, 16).toUpper().rightJustified(2, '0');
    return line + "\n";
}

// Opens and closes the writing end of a FIFO, after a few seconds, until dismissed: a reader
// that waits for a writer then goes on, and the test fails instead of hanging.
class FifoRescue {
public:
    explicit FifoRescue(const QString& fifo) : m_path(QFile::encodeName(fifo))
    {
        m_thread = std::thread([this] {
            // Every open of the FIFO that waits is let go, however many the code under test makes.
            for (int i = 0; !m_done; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (i < 100) continue;
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ::close(fd);
                    m_rescued = true;
                }
            }
        });
    }
    ~FifoRescue()
    {
        m_done = true;
        m_thread.join();
    }
    bool Rescued() const { return m_rescued; }

private:
    QByteArray m_path;
    std::atomic<bool> m_done{false}, m_rescued{false};
    std::thread m_thread;
};

}  // namespace

// The padlock's picture as the toolbar shows it: "shut", "open" or "other".
QString PadlockShown(QToolBar* toolBar, QAction* protect)
{
    auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(protect));
    if (!button) return QStringLiteral("other");
    const QImage shown = button->icon().pixmap(40, 20).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage shut =
        QPixmap(":/res/toolbar.png").copy(80, 0, 40, 20).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage open = QPixmap(":/res/padlock-open.png").toImage().convertToFormat(QImage::Format_ARGB32);
    if (shown == shut) return QStringLiteral("shut");
    return shown == open ? QStringLiteral("open") : QStringLiteral("other");
}

class ShellTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PtyDevice> port;
    std::unique_ptr<AppUnderTest> t;
    RecordingMessenger* messenger = nullptr;
    ScriptedChooser* chooser = nullptr;
    Application* app = nullptr;

    MainWindow* Frame() { return app->Window(); }
    QAction* Act(int id) { return Frame()->Commands().Action(id); }
    QString Path(const QString& name) { return t->Path(name); }
    QString Profile(const QByteArray& text = kValidProfile) { return WriteFile(Path("model.m08"), text); }
    QString Firmware(const QString& name, const QByteArray& text) { return WriteFile(Path(name), text); }
    QByteArray CleanFirmware() { return S1(0xDC00, 0x11) + S1(0xFA80, 0x22) + S1(0xFFF0, 0x33) + "S9030000FC\n"; }

    void LoadProfile(const QString& path)
    {
        chooser->profiles << path;
        QVERIFY(Frame()->Commands().Execute(ID_CHOOSE_MCU));
    }

private slots:
    void init()
    {
        // COM1 is a device of the test's own, present and usable, whatever the machine has.
        port = std::make_unique<PtyDevice>();
        QVERIFY(port->IsOpen());
        qputenv("ZORVAN_COM1", QFile::encodeName(port->Path()));
        t = std::make_unique<AppUnderTest>();
        messenger = &t->messenger;
        chooser = &t->chooser;
        app = t->app.get();
        QVERIFY(app->Start({}));
        QVERIFY(Frame());
    }

    void cleanup()
    {
        t.reset();
        port.reset();
        qunsetenv("ZORVAN_COM1");
    }

    void startState()
    {
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("Untitled - Zorvan Program"));
        // It opens centred on the screen's free area, wholly on it, at least at its reading
        // size, and large enough that the panel needs no scrolling.
        QVERIFY(QTest::qWaitForWindowExposed(Frame()));
        const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect room = free.marginsRemoved(MainWindow::kFrameAllowance);
        const QRect shown = Frame()->geometry();
        const QString where = QStringLiteral("%1,%2 %3x%4 on %5x%6")
                                  .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())
                                  .arg(free.width()).arg(free.height());
        QVERIFY2(room.contains(shown), qPrintable(where));
        QVERIFY2(qAbs(shown.center().x() - room.center().x()) <= 1 && qAbs(shown.center().y() - room.center().y()) <= 1,
                 qPrintable(where));
        QVERIFY2(shown.width() >= MainWindow::kFrameSize.width() && shown.height() >= MainWindow::kFrameSize.height(),
                 qPrintable(where));
        auto* cardScroll = Frame()->findChild<QScrollArea*>(QStringLiteral("cardScroll"));
        QVERIFY(cardScroll);
        QCOMPARE(cardScroll->verticalScrollBar()->maximum(), 0);
        // The keyboard starts on the first step, not in a row of text with its cursor.
        Frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Frame()));
        QCOMPARE(QApplication::focusWidget(), Frame()->ToolBar()->widgetForAction(Act(ID_CHOOSE_MCU)));
        // The window can grow, and be maximized, down to a size where everything still fits.
        QCOMPARE(Frame()->minimumSize(), MainWindow::kMinimumFrameSize);
        QVERIFY(Frame()->maximumSize().width() > 2000);
        QVERIFY(Frame()->windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(Frame()->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!Act(ID_FILE_OPEN)->isEnabled());
        QVERIFY(!Act(ID_SEND)->isEnabled());
        QVERIFY(Act(ID_CHOOSE_MCU)->isEnabled());
        QVERIFY(Act(ID_PROTECT_ZONE)->isChecked());
        QCOMPARE(Frame()->statusBar()->currentMessage(), QStringLiteral("Ready"));
    }

    void menuToolbarAndPrompts()
    {
        QStringList menus;
        for (QAction* a : Frame()->menuBar()->actions())
            menus << a->text().remove('&');
        QCOMPARE(menus, QStringList({"File", "Protect", "MCU", "Device", "View", "Help"}));
        QStringList fileItems;
        for (QAction* a : Frame()->menuBar()->actions().at(0)->menu()->actions())
            fileItems << (a->isSeparator() ? QStringLiteral("-") : a->text().remove('&'));
        QCOMPARE(fileItems, QStringList({"Open...", "Open Job...", "-", "Recent Files", "Findings...", "History...", "-", "Exit"}));
        QCOMPARE(Frame()->menuBar()->actions().at(3)->menu()->actions().value(0), Act(ID_SEND));

        QList<int> ids;
        for (QAction* a : Frame()->ToolBar()->actions())
            ids << (a->isSeparator() ? 0 : a->data().toInt());
        QCOMPARE(ids, QList<int>({ID_CHOOSE_MCU, ID_FILE_OPEN, 0, ID_PROTECT_ZONE, 0, ID_SEND}));
        QCOMPARE(Frame()->ToolBar()->iconSize(), QSize(40, 20));
        for (QAction* a : Frame()->ToolBar()->actions())
            if (!a->isSeparator()) QVERIFY(!a->icon().isNull());

        struct Prompt {
            int id;
            const char* status;
            const char* tip;
        };
        // Every toolbar button names its key in its tooltip.
        const Prompt prompts[] = {
            {ID_PROTECT_ZONE, "Enable/Disable protect zone", "Protect (Ctrl+L)"},
            {ID_SEND, "Start to programming flash ROM", "Send (Ctrl+U)"},
            {ID_CHOOSE_MCU, "Select MCU Initial File", "Select MCU (Ctrl+M)"},
            {ID_FILE_OPEN, "Open an existing document", "Open (Ctrl+O)"},
        };
        for (const auto& p : prompts) {
            QCOMPARE(Act(p.id)->statusTip(), QString(p.status));
            QCOMPARE(Act(p.id)->toolTip(), QString(p.tip));
        }
        // Tab reaches the toolbar's buttons.
        for (QAction* a : Frame()->ToolBar()->actions())
            if (!a->isSeparator()) QVERIFY(Frame()->ToolBar()->widgetForAction(a)->focusPolicy() & Qt::TabFocus);
    }

    void keysReachEveryCommand()
    {
        LoadProfile(Profile());
        QVERIFY(app->OpenFirmwareFile(Firmware("clean.s19", CleanFirmware())));
        QVERIFY(QTest::qWaitForWindowExposed(Frame()));
        const struct {
            int id;
            QKeySequence key;
        } keys[] = {
            {ID_CHOOSE_MCU, QKeySequence(Qt::CTRL | Qt::Key_M)},
            {ID_FILE_OPEN, QKeySequence(Qt::CTRL | Qt::Key_O)},
            {ID_OPEN_JOB, QKeySequence(Qt::CTRL | Qt::Key_J)},
            {ID_PROTECT_ZONE, QKeySequence(Qt::CTRL | Qt::Key_L)},
            {ID_SEND, QKeySequence(Qt::CTRL | Qt::Key_U)},
        };
        for (const auto& k : keys) {
            QCOMPARE(Act(k.id)->shortcut(), k.key);
            // The key runs the command; what the command then does is tested elsewhere, so the
            // profile is chosen again, the file choice cancelled, and the zone's dialog answered
            // with Cancel at once.
            if (k.id == ID_CHOOSE_MCU) chooser->profiles << Profile();
            if (k.id == ID_PROTECT_ZONE) OnNextModal<QDialog>([](QDialog* d) { d->reject(); });
            // This firmware has data above ROMTAIL, which holds Send back: the question that
            // asks whether to send anyway is answered No.
            if (k.id == ID_SEND) messenger->answer = MsgAnswer::No;
            Frame()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(Frame()));
            QSignalSpy ran(Act(k.id), &QAction::triggered);
            QTest::keySequence(Frame(), k.key);
            QVERIFY2(ran.size() == 1, qPrintable(k.key.toString()));
        }
    }

    // Tab goes round the whole window and stops at every toolbar button that can run.
    void tabReachesEveryToolbarButton()
    {
        LoadProfile(Profile());
        QVERIFY(app->OpenFirmwareFile(Firmware("clean.s19", CleanFirmware())));
        QVERIFY(QTest::qWaitForWindowExposed(Frame()));
        Frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Frame()));
        QList<QWidget*> reached;
        for (int press = 0; press < 60; ++press) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            reached << focus;
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        for (QAction* a : Frame()->ToolBar()->actions()) {
            if (a->isSeparator() || !a->isEnabled()) continue;
            QVERIFY2(reached.contains(Frame()->ToolBar()->widgetForAction(a)), qPrintable(a->toolTip()));
        }
    }

    // The top line is read, not edited: a click leaves no text cursor in it, so the keys
    // select nothing there.
    void topLineTakesNoTextCursor()
    {
        QVERIFY(QTest::qWaitForWindowExposed(Frame()));
        Frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Frame()));
        auto* verdict = Frame()->findChild<QLabel*>(QStringLiteral("verdict"));
        QVERIFY(verdict && !verdict->text().isEmpty());
        QTest::mouseClick(verdict, Qt::LeftButton, {}, QPoint(4, verdict->height() / 2));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : Frame(), Qt::Key_End,
                        Qt::ShiftModifier);
        QVERIFY2(!verdict->hasSelectedText(), qPrintable(verdict->selectedText()));
    }

    // Help > User Guide, and F1 anywhere in the window, opens the guide shipped with the
    // program in a window beside it.
    void f1OpensTheUserGuide()
    {
        QMenu* help = Frame()->menuBar()->actions().last()->menu();
        QVERIFY(help);
        QCOMPARE(help->actions().value(0), Act(ID_HELP_GUIDE));
        QVERIFY(help->actions().contains(Act(ID_APP_ABOUT)));
        QVERIFY(QTest::qWaitForWindowExposed(Frame()));
        Frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Frame()));
        QVERIFY(!Frame()->Guide());
        QTest::keyClick(Frame(), Qt::Key_F1);
        QVERIFY(Frame()->Guide());
        QVERIFY(QTest::qWaitForWindowExposed(Frame()->Guide()));
        const QString text = Frame()->Guide()->Browser()->toPlainText();
        for (const char* part : {"The three steps", "Choose MCU Module", "Run Log", "\"Time out !\""})
            QVERIFY2(text.contains(QLatin1String(part)), part);
        // Its links stay inside it.
        Frame()->Guide()->Browser()->setSource(QUrl(QStringLiteral("#history")));
        QVERIFY(Frame()->Guide()->Browser()->toPlainText().contains(QStringLiteral("Export CSV")));
        Frame()->Guide()->close();
    }

    // Findings make the panel taller: a window at the size it opened at grows with it, as far
    // as the screen's free area allows; one the operator sized keeps its size.
    void windowGrowsWithThePanelUntilTheOperatorSizesIt()
    {
        QVERIFY(QTest::qWaitForWindowExposed(Frame()));
        const QSize opened = Frame()->size();
        auto* cardScroll = Frame()->findChild<QScrollArea*>(QStringLiteral("cardScroll"));
        QVERIFY(cardScroll);
        // The example firmware shows many findings under this profile.
        LoadProfile(QStringLiteral(ZORVAN_EXAMPLES "/profiles/ups-hc11-r128.m08"));
        const QString noisy = QStringLiteral(ZORVAN_EXAMPLES "/firmware/hc11-buffalo-3.4.s19");
        QVERIFY(app->OpenFirmwareFile(noisy));
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry().marginsRemoved(MainWindow::kFrameAllowance);
        QTRY_VERIFY2(Frame()->height() > opened.height(),
                     qPrintable(QStringLiteral("%1 high in %2").arg(Frame()->height()).arg(room.height())));
        QTRY_VERIFY2(cardScroll->verticalScrollBar()->maximum() == 0 || Frame()->height() == room.height(),
                     qPrintable(QStringLiteral("%1 high, %2 to scroll").arg(Frame()->height())
                                    .arg(cardScroll->verticalScrollBar()->maximum())));
        QVERIFY(room.contains(Frame()->geometry()));

        const QSize sized(Frame()->width(), Frame()->minimumHeight());
        Frame()->resize(sized);
        QVERIFY(app->OpenFirmwareFile(noisy));
        QTest::qWait(50);
        QCOMPARE(Frame()->size(), sized);
    }

    void openFollowsProfileValidity()
    {
        // Disabled: neither the command nor Ctrl+O reaches the file dialog.
        QVERIFY(!Frame()->Commands().Execute(ID_FILE_OPEN));
        QVERIFY(QTest::qWaitForWindowExposed(Frame()));
        QTest::keyClick(Frame(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(chooser->firmwareAsks, 0);

        LoadProfile(Profile());
        QVERIFY(messenger->messages.empty());
        QVERIFY(Act(ID_FILE_OPEN)->isEnabled());
        QTest::keyClick(Frame(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(chooser->firmwareAsks, 1);
        auto* button = qobject_cast<QToolButton*>(Frame()->ToolBar()->widgetForAction(Act(ID_FILE_OPEN)));
        QVERIFY(button && button->isEnabled());

        // Cancel clears validity only, without a message.
        chooser->profiles << QString();
        QVERIFY(Frame()->Commands().Execute(ID_CHOOSE_MCU));
        QVERIFY(!Act(ID_FILE_OPEN)->isEnabled());
        QVERIFY(!button->isEnabled());
        QVERIFY(messenger->messages.empty());
        QCOMPARE(app->Workbench().Profile().commPort, 1);
    }

    void profileMessagesAndIcons()
    {
        LoadProfile(Profile("[DEVICE]\nINTERFACE=com2\n"));
        QCOMPARE(messenger->messages.size(), std::size_t(2));
        QCOMPARE(messenger->messages[0].text, std::string("Interface Input Error!"));
        QCOMPARE(messenger->messages[0].icon, MsgIcon::Warning);
        QCOMPARE(messenger->messages[1].text, std::string("File Type Error!"));
        QCOMPARE(messenger->messages[1].icon, MsgIcon::Error);
        // The boxes carry what is wrong with this profile: "com2" is not "COM2", no key is set.
        QVERIFY(messenger->messages[0].detail.find("INTERFACE") != std::string::npos);
        QVERIFY(messenger->messages[1].detail.find(": RAWDATASIZE, PAGESIZE,") != std::string::npos);
        QVERIFY(!Act(ID_FILE_OPEN)->isEnabled());
    }

    void openConvertsAndTitles()
    {
        LoadProfile(Profile());
        chooser->firmware << Firmware("clean.s19", CleanFirmware());
        QVERIFY(Frame()->Commands().Execute(ID_FILE_OPEN));
        QVERIFY(messenger->messages.empty());
        QVERIFY(app->Workbench().ImageReady());
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("clean.s19 - Zorvan Program"));
        QVERIFY(QFileInfo(Path("tmp.txt")).size() > 0);
        QCOMPARE(QFileInfo(Path("tmp.bin")).size(), 5 * 21);
        QVERIFY(Act(ID_SEND)->isEnabled());
        QCOMPARE(app->RecentFiles().value(0), QFileInfo(Path("clean.s19")).absoluteFilePath());

        // A second file that fails to pack takes the readiness away, and the title with it: the
        // window no longer holds clean.s19's image.
        chooser->firmware << Firmware("empty.s19", "");
        Frame()->Commands().Execute(ID_FILE_OPEN);
        QCOMPARE(messenger->Texts(), std::vector<std::string>({"S19 File Error (B) !"}));
        QVERIFY(!app->Workbench().ImageReady());
        QVERIFY(!Act(ID_SEND)->isEnabled());
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("Untitled - Zorvan Program"));

        // The recent files are in the File menu, and open from there.
        auto* recent = Frame()->findChild<QMenu*>(QStringLiteral("recentFiles"));
        QVERIFY(recent);
        emit recent->aboutToShow();
        QVERIFY(!recent->actions().isEmpty());
        QCOMPARE(recent->actions().at(0)->text(), QStringLiteral("&1 clean.s19"));
        messenger->messages.clear();
        recent->actions().at(0)->trigger();
        QVERIFY(app->Workbench().ImageReady());
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("clean.s19 - Zorvan Program"));
    }

    // An open that fails leaves no firmware behind, whichever way it fails: choosing the
    // profile again converts nothing, Send stays off, and nothing in the window speaks of the
    // firmware opened before as the one to send.
    void failedOpenLeavesNoEarlierFirmware()
    {
        QVERIFY(QDir(t->work.path()).mkdir(QStringLiteral("folder.s19")));
        const struct {
            const char* name;
            QByteArray content;
            bool write;  // false: the path is used as it is
        } failures[] = {
            {"empty.s19", "", true},         // read, but nothing to pack
            {"missing.s19", "", false},      // not there at all
            {"folder.s19", "", false},       // not a regular file
        };
        for (const auto& failure : failures) {
            const QString profile = Profile();
            LoadProfile(profile);
            chooser->firmware << Firmware("clean.s19", CleanFirmware());
            QVERIFY(Frame()->Commands().Execute(ID_FILE_OPEN));
            QVERIFY(Act(ID_SEND)->isEnabled());

            const QString bad = failure.write ? Firmware(failure.name, failure.content) : Path(failure.name);
            chooser->firmware << bad;
            Frame()->Commands().Execute(ID_FILE_OPEN);
            LoadProfile(profile);
            QVERIFY2(!Act(ID_SEND)->isEnabled(), failure.name);
            QCOMPARE(Frame()->windowTitle(), QStringLiteral("Untitled - Zorvan Program"));
            auto* verdict = Frame()->findChild<QLabel*>(QStringLiteral("verdict"));
            QVERIFY(verdict);
            QVERIFY2(!verdict->text().contains(QStringLiteral("Ready")), qPrintable(verdict->text()));
            for (const QLabel* label : Frame()->findChildren<QLabel*>())
                QVERIFY2(!label->text().contains(QStringLiteral("clean.s19")), qPrintable(label->text()));
            messenger->messages.clear();
        }
    }

    // File > History... lists the run log newest first, outcomes in words (the log keeps its
    // names), records counted by the plan's rule; a damaged line costs only itself and is
    // counted under the table; the unit column shows only where a run names its unit. At its
    // default size the columns fit without scrolling sideways; Enter opens a run's every
    // figure; Export CSV... writes the rows shown.
    void historyListsTheRunsNewestFirst()
    {
        const QString log = DefaultRunLogPath();
        QVERIFY(!log.isEmpty());
        QVERIFY(QDir().mkpath(QFileInfo(log).path()));
        WriteFile(log,
                  "{\"time\":\"2026-12-01T08:00:00.000Z\",\"outcome\":\"succeeded\",\"recordsAccepted\":138,"
                  "\"recordsSkipped\":2,\"skippedBy\":{\"protect-zone\":2},"
                  "\"durationMs\":15200,\"firmware\":\"a.s19\",\"source\":\"window\"}\n"
                  "{\"time\":\"2026-12-01T09:00:00.000Z\",\"outc\n"
                  "{\"time\":\"2026-12-01T10:00:00.000Z\",\"outcome\":\"silent\",\"recordsAccepted\":0,"
                  "\"durationMs\":10000,\"firmware\":\"b, final.s19\",\"source\":\"cli\",\"message\":\"Time out !\","
                  "\"device\":\"/dev/ttyUSB0\",\"adapterSerial\":\"FT12AB\",\"firmwareSha256\":\"" +
                      QByteArray(64, 'e') + "\",\"frames\":0,\"bytesOut\":8,\"commandBaud\":1200}\n");
        QAction* history = Act(ID_HISTORY);
        QVERIFY(history);
        QVERIFY(Frame()->menuBar()->actions().at(0)->menu()->actions().contains(history));
        QStringList outcomes, firmware, times, records;
        QString note, detail, csv, exported;
        bool unitShown = true;
        bool jobShown = true;
        int contentWidth = 0, viewportWidth = 0;
        const QString csvPath = Path("runs.csv");
        OnNextModal<HistoryDialog>([&](HistoryDialog* dlg) {
            jobShown = !dlg->Table()->isColumnHidden(7);
            QVERIFY(QTest::qWaitForWindowExposed(dlg));
            for (int row = 0; row < dlg->Table()->rowCount(); ++row) {
                outcomes << dlg->Table()->item(row, 1)->text();
                records << dlg->Table()->item(row, 2)->text();
                times << dlg->Table()->item(row, 3)->text();
                firmware << dlg->Table()->item(row, 4)->text();
            }
            unitShown = !dlg->Table()->isColumnHidden(6);
            note = dlg->Note();
            contentWidth = dlg->Table()->horizontalHeader()->length();
            viewportWidth = dlg->Table()->viewport()->width();
            // The detail view of the newest run, as the operator opens it: Enter on the row.
            OnNextModal<QDialog>([&](QDialog* view) {
                if (auto* text = view->findChild<QPlainTextEdit*>(QStringLiteral("runDetail")))
                    detail = text->toPlainText();
                view->reject();
            });
            dlg->Table()->setFocus();
            QTest::keyClick(dlg->Table(), Qt::Key_Return);
            dlg->SetExportChooser([&](QWidget*) { return csvPath; });
            QTest::mouseClick(dlg->ExportButton(), Qt::LeftButton);
            csv = dlg->Csv();
            dlg->reject();
        });
        QVERIFY(Frame()->Commands().Execute(ID_HISTORY));
        QCOMPARE(outcomes, (QStringList{"No answer from the device", "Programmed"}));
        QCOMPARE(records, (QStringList{"0 records", "138 records, 2 kept off: loader region, protect zone on"}));
        QCOMPARE(firmware, (QStringList{"b, final.s19", "a.s19"}));
        QCOMPARE(times, (QStringList{"0:10", "0:15"}));
        QVERIFY(!unitShown);
        QVERIFY(!jobShown);
        QVERIFY2(contentWidth <= viewportWidth, qPrintable(QStringLiteral("%1 > %2").arg(contentWidth).arg(viewportWidth)));
        QVERIFY2(note.startsWith(QStringLiteral("2 runs, newest first")) &&
                     note.contains(QStringLiteral("1 damaged line left out")),
                 qPrintable(note));
        for (const char* part : {"Outcome: No answer from the device (silent)", "Message: Time out !",
                                 "Device: /dev/ttyUSB0", "Adapter serial number: FT12AB",
                                 "Firmware SHA-256: eeeeeeeeeeeeeeee", "Bytes: 8 out, 0 in", "1200 for the command"})
            QVERIFY2(detail.contains(QLatin1String(part)), qPrintable(part + (QStringLiteral(" in:\n") + detail)));
        QFile file(csvPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList rows = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0], QStringLiteral("Time,Outcome,Records,Time taken,Firmware,Device,From,Message"));
        QVERIFY2(rows[1].contains(QStringLiteral(",No answer from the device,0 records,0:10,\"b, final.s19\",/dev/ttyUSB0,"
                                                 "command line,Time out !")),
                 qPrintable(rows[1]));
        QCOMPARE(rows.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), csv);

        // The job column shows only where a run was of a job, naming it.
        WriteFile(log,
                  "{\"time\":\"2026-12-02T08:00:00.000Z\",\"outcome\":\"succeeded\",\"firmware\":\"a.s19\","
                  "\"jobName\":\"UPS-3K\",\"jobRevision\":\"B\",\"jobId\":\"1a2b3c4d\",\"jobSigner\":\"\"}\n");
        QString job;
        bool jobHidden = true;
        OnNextModal<HistoryDialog>([&](HistoryDialog* dlg) {
            jobHidden = dlg->Table()->isColumnHidden(7);
            job = dlg->Table()->item(0, 7)->text();
            dlg->reject();
        });
        QVERIFY(Frame()->Commands().Execute(ID_HISTORY));
        QVERIFY(!jobHidden);
        QCOMPARE(job, QStringLiteral("UPS-3K B (1a2b3c4d)"));
        QFile::remove(log);
    }

    void profileChangeConvertsTheOpenFirmwareAgain()
    {
        LoadProfile(Profile());
        QVERIFY(app->OpenFirmwareFile(Firmware("clean.s19", CleanFirmware())));
        QCOMPARE(QFileInfo(Path("tmp.bin")).size(), 5 * 21);
        // Another record size: the image on disk, the plan and Send follow at once.
        QByteArray wider = kValidProfile;
        wider.replace("RAWDATASIZE=16", "RAWDATASIZE=32");
        LoadProfile(WriteFile(Path("wider.m08"), wider));
        QVERIFY(messenger->messages.empty());
        QVERIFY(app->Workbench().ImageReady());
        QCOMPARE(QFileInfo(Path("tmp.bin")).size() % (5 + 32), 0);
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("clean.s19 - Zorvan Program"));
        QCOMPARE(app->Workbench().Open()->image->size(), std::size_t(QFileInfo(Path("tmp.bin")).size()));
    }

    void windowRunsDuringALargeConversion()
    {
        // 24-bit addresses, 16-byte records; 4 MiB of firmware from 0x010000 on, the record at
        // the mark among them, so that the conversion takes a while and ends ready.
        LoadProfile(
            Profile("[DEVICE]\nINTERFACE=COM1\nFLASHCMD=ABC#9\nRAWDATASIZE=16\nROMHEAD=65536\n"
                    "ROMTAIL=16777200\nIAPMARK=1048576\nIAPSTART=16711680\nIAPEND=16773104\n"
                    "INTSTART=16776960\nINTEND=16777200\nPAGESIZE=512\n"));
        const int lines = (4 << 20) / 16;
        QByteArray text;
        text.reserve(lines * 45);
        for (int i = 0; i < lines; ++i) {
            const int address = 0x010000 + 16 * i;
            text += "S214" + QByteArray::number(address, 16).toUpper().rightJustified(6, '0');
            for (int k = 0; k < 16; ++k)
                text += QByteArray::number((address + k) & 0xFF, 16).toUpper().rightJustified(2, '0');
            text += "00\n";  // checksums are not read
        }
        chooser->firmware << Firmware("large.s19", text);

        int ticksWhileConverting = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (app->Workbench().Converting()) ++ticksWhileConverting;
        });
        timer.start(1);
        QVERIFY(Frame()->Commands().Execute(ID_FILE_OPEN));
        timer.stop();
        QVERIFY(ticksWhileConverting > 0);
        QVERIFY(messenger->messages.empty());
        QVERIFY(app->Workbench().ImageReady());
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("large.s19 - Zorvan Program"));
        // Every line a record, and two fillers for the mark's page: the page walk finds the record
        // after the mark (moved to the end) without its page start, and the mark's own.
        QCOMPARE(QFileInfo(Path("tmp.bin")).size(), qint64(lines + 2) * 21);
    }

    void fifoAndOversizedFilesAreRefused()
    {
        LoadProfile(Profile());
        QVERIFY(app->OpenFirmwareFile(Firmware("clean.s19", CleanFirmware())));
        messenger->messages.clear();

        const QString fifo = Path("fw.fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QFile large(Path("large.s19"));
        QVERIFY(large.open(QIODevice::WriteOnly));
        QVERIFY(large.resize(static_cast<qint64>(kFirmwareFileLimit) + 1));
        large.close();
        const std::pair<QString, std::string> cases[] = {
            {fifo, "Read File Error: \"" + fifo.toStdString() + "\" is not a regular file !"},
            {large.fileName(),
             "Read File Error: \"" + large.fileName().toStdString() + "\" is larger than 64 MiB !"},
        };
        for (const auto& [path, message] : cases) {
            messenger->messages.clear();
            FifoRescue rescue(fifo);
            QVERIFY(!app->OpenFirmwareFile(path));
            QVERIFY(!rescue.Rescued());
            QCOMPARE(messenger->Texts(), std::vector<std::string>({message}));
            QVERIFY(!app->Workbench().ImageReady());
            // The refusal put clean.s19's image aside: the title no longer names it.
            QCOMPARE(Frame()->windowTitle(), QStringLiteral("Untitled - Zorvan Program"));
        }

        // A profile that is a FIFO: refused, then read as a file without keys.
        const QString profileFifo = Path("model.fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(profileFifo).constData(), 0600), 0);
        messenger->messages.clear();
        FifoRescue rescue(profileFifo);
        LoadProfile(profileFifo);
        QVERIFY(!rescue.Rescued());
        QCOMPARE(messenger->Texts(),
                 std::vector<std::string>(
                     {"Profile File Error: \"" + profileFifo.toStdString() + "\" is not a regular file !",
                      "Interface Input Error!", "File Type Error!"}));
        QVERIFY(!Act(ID_FILE_OPEN)->isEnabled());
    }

    void markErrorStillOpens()
    {
        LoadProfile(Profile());
        chooser->firmware << Firmware("mark.s19", S1(0xDC00, 1) + S1(0xFFF0, 2) + S1(0xFA80, 3));
        Frame()->Commands().Execute(ID_FILE_OPEN);
        QCOMPARE(messenger->Texts(), std::vector<std::string>({"File Error,Please check protect address!"}));
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("mark.s19 - Zorvan Program"));
        QVERIFY(!app->Workbench().ImageReady());
        QVERIFY(!Act(ID_SEND)->isEnabled());
        QVERIFY(QFileInfo::exists(Path("tmp.bin")));
    }

    void missingFileAndNew()
    {
        LoadProfile(Profile());
        QVERIFY(app->OpenFirmwareFile(Firmware("clean.s19", CleanFirmware())));
        QVERIFY(QTest::qWaitForWindowExposed(Frame()));
        // New puts the image aside: the title says Untitled, and there is nothing to send.
        QTest::keyClick(Frame(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("Untitled - Zorvan Program"));
        QVERIFY(!Act(ID_SEND)->isEnabled());
        QVERIFY(!app->Workbench().Request().image);

        const QString gone = Path("gone.s19");
        QVERIFY(!app->OpenFirmwareFile(gone));
        QCOMPARE(messenger->Texts(), std::vector<std::string>({(gone + " was not found.").toStdString()}));
        QVERIFY(!app->Workbench().ImageReady());
        QVERIFY(!Act(ID_SEND)->isEnabled());
    }

    void saveAndEditKeysChangeNothing()
    {
        LoadProfile(Profile());
        const QString fw = Firmware("clean.s19", CleanFirmware());
        QVERIFY(app->OpenFirmwareFile(fw));
        QVERIFY(QTest::qWaitForWindowExposed(Frame()));
        const struct {
            int id;
            QKeySequence key;
        } keys[] = {
            {ID_FILE_SAVE, QKeySequence(Qt::CTRL | Qt::Key_S)},
            {ID_EDIT_UNDO, QKeySequence(Qt::CTRL | Qt::Key_Z)},
            {ID_EDIT_UNDO, QKeySequence(Qt::ALT | Qt::Key_Backspace)},
            {ID_EDIT_CUT, QKeySequence(Qt::CTRL | Qt::Key_X)},
            {ID_EDIT_CUT, QKeySequence(Qt::SHIFT | Qt::Key_Delete)},
            {ID_EDIT_COPY, QKeySequence(Qt::CTRL | Qt::Key_C)},
            {ID_EDIT_COPY, QKeySequence(Qt::CTRL | Qt::Key_Insert)},
            {ID_EDIT_PASTE, QKeySequence(Qt::CTRL | Qt::Key_V)},
            {ID_EDIT_PASTE, QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
            {ID_NEXT_PANE, QKeySequence(Qt::Key_F6)},
            {ID_PREV_PANE, QKeySequence(Qt::SHIFT | Qt::Key_F6)},
        };
        for (const auto& k : keys) {
            // Each key must reach its command; "nothing changed" proves little otherwise.
            QSignalSpy ran(Act(k.id), &QAction::triggered);
            QTest::keySequence(Frame(), k.key);
            QVERIFY2(ran.size() == 1, qPrintable(k.key.toString()));
        }
        QFile f(fw);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), CleanFirmware());
        QVERIFY(messenger->messages.empty());
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("clean.s19 - Zorvan Program"));
        QVERIFY(app->Workbench().ImageReady());
    }

    void firmwareBeforeAnyProfileAsksForTheProfile()
    {
        // No profile chosen: the profile is asked for first, in Choose MCU Module's dialog.
        // Cancelled, nothing is opened and nothing is said but the status line.
        const QString fw = Firmware("drop.s19", CleanFirmware());
        QVERIFY(Frame()->acceptDrops());
        chooser->profiles << QString();
        Frame()->OpenDroppedFiles({QUrl::fromLocalFile(fw)});
        QCOMPARE(chooser->profileAsks, 1);
        QVERIFY(messenger->messages.empty());
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("Untitled - Zorvan Program"));
        QVERIFY(!QFileInfo::exists(Path("tmp.bin")));
        QVERIFY(Frame()->statusBar()->currentMessage().contains(QStringLiteral("choose the model profile first")));

        // Chosen, the firmware converts under it at once, and Send is ready.
        const QString profile = WriteFile(TestHome().filePath(QStringLiteral("kept.m08")), kValidProfile);
        chooser->profiles << profile;
        Frame()->OpenDroppedFiles({QUrl::fromLocalFile(fw)});
        QCOMPARE(chooser->profileAsks, 2);
        QCOMPARE(messenger->Texts(), std::vector<std::string>());
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("drop.s19 - Zorvan Program"));
        QVERIFY(app->Workbench().ImageReady());
        QVERIFY(Act(ID_SEND)->isEnabled());

        // The profile is remembered: the next start has it without asking.
        t.reset();
        t = std::make_unique<AppUnderTest>(AppUnderTest::KeepLastProfile);
        app = t->app.get();
        QVERIFY(app->Start({}));
        QVERIFY(app->Workbench().Profile().valid);
        QCOMPARE(QFile::decodeName(app->Workbench().ProfilePath().c_str()), QFileInfo(profile).absoluteFilePath());
        QCOMPARE(t->chooser.profileAsks, 0);
        QVERIFY(t->messenger.messages.empty());
    }

    void sendIsDisabledWhileThePortIsMissing()
    {
        LoadProfile(Profile());
        QVERIFY(app->OpenFirmwareFile(Firmware("clean.s19", CleanFirmware())));
        Frame()->Commands().UpdateAll();
        QVERIFY(Act(ID_SEND)->isEnabled());

        // The variable now names a device that is not there: the panel says what overrides
        // the choice of MCU > Ports..., and Send waits for the port.
        qputenv("ZORVAN_COM1", QFile::encodeName(Path("gone")));
        Frame()->PortsChanged();
        QVERIFY(!Act(ID_SEND)->isEnabled());
        const QString state = Frame()->Panel()->Summary().Texts().portState;
        QVERIFY2(state.contains(QStringLiteral("ZORVAN_COM1")) && state.contains(QStringLiteral("MCU > Ports...")),
                 qPrintable(state));
        qputenv("ZORVAN_COM1", QFile::encodeName(port->Path()));
        Frame()->PortsChanged();
        QVERIFY(Act(ID_SEND)->isEnabled());
    }

    void readOnlyListingFailsTheOpen()
    {
        LoadProfile(Profile());
        WriteFile(Path("tmp.txt"), "keep");
        QFile::setPermissions(Path("tmp.txt"), QFile::ReadOwner);
        QVERIFY(!app->OpenFirmwareFile(Firmware("clean.s19", CleanFirmware())));
        QCOMPARE(messenger->Texts(), std::vector<std::string>({"TXT File Write Error !"}));
        QVERIFY(!QFileInfo::exists(Path("tmp.bin")));
        QVERIFY(!app->Workbench().ImageReady());
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("Untitled - Zorvan Program"));
    }

    void protectZonePassword()
    {
        QCOMPARE(PadlockShown(Frame()->ToolBar(), Act(ID_PROTECT_ZONE)), QStringLiteral("shut"));
        auto enterPassword = [](const QString& text) {
            OnNextModal<PasswordDialog>([text](PasswordDialog* dlg) {
                QVERIFY(dlg->Field()->text().isEmpty());  // emptied at every showing
                QCOMPARE(dlg->Field()->echoMode(), QLineEdit::Password);
                QTest::keyClicks(dlg->Field(), text);
                QTest::keyClick(dlg->Field(), Qt::Key_Return);
            });
        };
        struct Case {
            QString typed;
            bool accepted;
        };
        const Case wrong[] = {
            {"", false}, {"plumberhousex", false}, {"PLUMBERHOUSEX ", false}, {" PLUMBERHOUSEX", false}};
        for (const auto& c : wrong) {
            messenger->messages.clear();
            // After the message the prompt opens again, saying so; Cancel ends the tries.
            bool retryTold = false;
            OnNextModal<PasswordDialog>([text = c.typed, &retryTold](PasswordDialog* dlg) {
                QTest::keyClicks(dlg->Field(), text);
                QTest::keyClick(dlg->Field(), Qt::Key_Return);
                OnNextModal<PasswordDialog>([&retryTold](PasswordDialog* again) {
                    retryTold = again->RetryShown() && again->Field()->text().isEmpty();
                    QTest::mouseClick(again->CancelButton(), Qt::LeftButton);
                });
            });
            Frame()->Commands().Execute(ID_PROTECT_ZONE);
            QVERIFY(retryTold);
            QCOMPARE(messenger->messages.size(), size_t(1));
            QCOMPARE(messenger->messages[0].text, std::string("Incorrect password !"));
            QCOMPARE(messenger->messages[0].icon, MsgIcon::Error);
            QVERIFY(Act(ID_PROTECT_ZONE)->isChecked());
        }

        // Escape: nothing changes, nothing shown.
        messenger->messages.clear();
        OnNextModal<PasswordDialog>([](PasswordDialog* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); });
        Frame()->Commands().Execute(ID_PROTECT_ZONE);
        QVERIFY(messenger->messages.empty());
        QCOMPARE(app->Workbench().ProtectZone(), 1);

        enterPassword("PLUMBERHOUSEX");
        Frame()->Commands().Execute(ID_PROTECT_ZONE);
        QCOMPARE(messenger->messages.at(0).text, std::string("Protection disabled !"));
        QCOMPARE(messenger->messages.at(0).icon, MsgIcon::Information);
        QCOMPARE(app->Workbench().ProtectZone(), 0);
        QVERIFY(!Act(ID_PROTECT_ZONE)->isChecked());
        QCOMPARE(PadlockShown(Frame()->ToolBar(), Act(ID_PROTECT_ZONE)), QStringLiteral("open"));

        // Turning it on asks OK/Cancel only.
        messenger->messages.clear();
        messenger->answer = MsgAnswer::Cancel;
        Frame()->Commands().Execute(ID_PROTECT_ZONE);
        QCOMPARE(app->Workbench().ProtectZone(), 0);
        QCOMPARE(PadlockShown(Frame()->ToolBar(), Act(ID_PROTECT_ZONE)), QStringLiteral("open"));
        messenger->answer = MsgAnswer::Ok;
        Frame()->Commands().Execute(ID_PROTECT_ZONE);
        QCOMPARE(app->Workbench().ProtectZone(), 1);
        QVERIFY(Act(ID_PROTECT_ZONE)->isChecked());
        QCOMPARE(PadlockShown(Frame()->ToolBar(), Act(ID_PROTECT_ZONE)), QStringLiteral("shut"));
        const RecordedMessage ask{"Enable protection ?", MsgIcon::Warning, MsgButtons::OkCancel};
        QVERIFY(messenger->messages.at(0) == ask);

        // Where the profile keeps the loader region protected itself, switching the zone off
        // sends nothing more: the box says so in its detail.
        const struct {
            const char* keys;
            int recordSize;
            bool keptByProfile;
        } profiles[] = {
            {"IAPCODEPROTECT=ENABLE\n", 16, true},
            {"IAPCODEPROTECT=DISABLE\n", 16, false},
            {"IAPCODEPROTECT=ENABLE\n", 128, false},  // 128-byte records: the zone decides
        };
        for (const auto& c : profiles) {
            QByteArray text = kValidProfile;
            text.replace("RAWDATASIZE=16", "RAWDATASIZE=" + QByteArray::number(c.recordSize));
            LoadProfile(Profile(text + c.keys));
            messenger->messages.clear();
            enterPassword("PLUMBERHOUSEX");
            Frame()->Commands().Execute(ID_PROTECT_ZONE);
            QCOMPARE(messenger->messages.at(0).text, std::string("Protection disabled !"));
            QCOMPARE(messenger->messages.at(0).detail.find("IAPCODEPROTECT") != std::string::npos, c.keptByProfile);
            messenger->answer = MsgAnswer::Ok;
            Frame()->Commands().Execute(ID_PROTECT_ZONE);
            QCOMPARE(app->Workbench().ProtectZone(), 1);
        }
    }

    // Switching the zone off is said plainly: the prompt says what the password unlocks, warns
    // of Caps Lock, takes another try after a wrong password; then the top line warns for as
    // long as Send writes the loader region.
    void protectOffIsLoud()
    {
        LoadProfile(Profile(kValidProfile + "IAPCODEPROTECT=DISABLE\n"));
        auto* verdict = Frame()->Panel()->Summary().findChild<QLabel*>(QStringLiteral("verdict"));
        QVERIFY(verdict);
        QVERIFY(Frame()->Panel()->Summary().Texts().protectWarning.isEmpty());
        QString unlocks;
        bool capsShown = false, capsGone = true, retried = false;
        OnNextModal<PasswordDialog>([&](PasswordDialog* dlg) {
            unlocks = dlg->findChild<QLabel*>(QStringLiteral("unlocks"))->text();
            QVERIFY(!dlg->RetryShown());
            QTest::keyClick(dlg->Field(), Qt::Key_P, Qt::NoModifier);  // "p": Caps Lock is off
            QTest::keyClicks(dlg->Field(), QStringLiteral("lumber"));
            QTest::keyClick(dlg->Field(), Qt::Key_Return);
            OnNextModal<PasswordDialog>([&](PasswordDialog* again) {
                retried = again->RetryShown();
                // Letters in upper case without Shift: Caps Lock is on.
                QTest::keyClicks(again->Field(), QStringLiteral("PLUMBERHOUSEX"));
                capsShown = again->CapsLockShown();
                QTest::keyClick(again->Field(), Qt::Key_Return);
            });
        });
        Frame()->Commands().Execute(ID_PROTECT_ZONE);
        QVERIFY2(unlocks.contains(QStringLiteral("switches the protect zone off")) &&
                     unlocks.contains(QStringLiteral("loader region")),
                 qPrintable(unlocks));
        QVERIFY(retried);
        QVERIFY(capsShown);
        QCOMPARE(messenger->Texts(), (std::vector<std::string>{"Incorrect password !", "Protection disabled !"}));
        QCOMPARE(app->Workbench().ProtectZone(), 0);
        const QString warning = Frame()->Panel()->Summary().Texts().protectWarning;
        QVERIFY2(warning.startsWith(QStringLiteral("Protect is off: Send also writes the loader region")),
                 qPrintable(warning));
        // On the top line, first, in the warning colour.
        QVERIFY2(verdict->text().contains(QStringLiteral("background-color:#f2b12c")) &&
                     verdict->text().indexOf(QStringLiteral("Protect is off")) < verdict->text().indexOf(QStringLiteral("Cannot send")),
                 qPrintable(verdict->text()));

        // Lower case without Shift says Caps Lock is off again.
        OnNextModal<PasswordDialog>([&](PasswordDialog* dlg) {
            QTest::keyClicks(dlg->Field(), QStringLiteral("A"));
            QTest::keyClicks(dlg->Field(), QStringLiteral("b"));
            capsGone = !dlg->CapsLockShown();
            QTest::mouseClick(dlg->CancelButton(), Qt::LeftButton);
        });
        messenger->answer = MsgAnswer::Ok;
        Frame()->Commands().Execute(ID_PROTECT_ZONE);  // on again: OK only
        QCOMPARE(app->Workbench().ProtectZone(), 1);
        QVERIFY(!verdict->text().contains(QStringLiteral("Protect is off")));
        Frame()->Commands().Execute(ID_PROTECT_ZONE);  // the prompt, cancelled
        QVERIFY(capsGone);
        QCOMPARE(app->Workbench().ProtectZone(), 1);
    }

    void sendWithoutImageRefuses()
    {
        LoadProfile(Profile());
        Frame()->Panel()->Send();
        QCOMPARE(messenger->Texts(), std::vector<std::string>({"Please select the flashed file and try again!"}));
    }

    void aboutBox()
    {
        bool seen = false;
        OnNextModal<QDialog>([&seen](QDialog* dlg) {
            QCOMPARE(dlg->windowTitle(), QStringLiteral("About Zorvan Program"));
            auto* version = dlg->findChild<QLabel*>("version");
            QVERIFY(version);
            QCOMPARE(version->text(), QStringLiteral("Zorvan Program Version 20090619"));
            auto* picture = dlg->findChild<QLabel*>("picture");
            QVERIFY(picture && !picture->pixmap().isNull());
            QCOMPARE(picture->pixmap().size(), QSize(317, 81));
            auto* copyright = dlg->findChild<QLabel*>("copyright");
            QVERIFY(copyright && copyright->text().startsWith(QStringLiteral("Copyright (C) 2009")));
            seen = true;
            QTest::keyClick(dlg, Qt::Key_Escape);
        });
        Frame()->Commands().Execute(ID_APP_ABOUT);
        QVERIFY(seen);

        // The OK button closes it too.
        bool closedByOk = false;
        OnNextModal<QDialog>([&closedByOk](QDialog* dlg) {
            const auto buttons = dlg->findChildren<QPushButton*>();
            QCOMPARE(buttons.size(), qsizetype(1));
            QCOMPARE(buttons[0]->text().remove(QLatin1Char('&')), QStringLiteral("OK"));
            buttons[0]->click();
            closedByOk = !dlg->isVisible();
        });
        Frame()->Commands().Execute(ID_APP_ABOUT);
        QVERIFY(closedByOk);
    }
};

// Files that arrive while a programming run or a conversion is under way: dropped on the
// window or handed over by a second start. Both reach the program through its event loop,
// which runs nested inside the run's dialogs and inside every message box.
class PendingOpensTest : public QObject {
    Q_OBJECT

    // Records messages like the others, and lets the test act while one is on display, as
    // the message box's own event loop would.
    class HookedMessenger : public RecordingMessenger {
    public:
        std::function<void()> whileShown;

    protected:
        MsgAnswer Present(const OperatorMessage& message) override
        {
            const MsgAnswer answer = RecordingMessenger::Present(message);
            if (auto act = std::exchange(whileShown, {})) act();
            return answer;
        }
    };

    std::unique_ptr<QTemporaryDir> work;
    QString saved;
    HookedMessenger messenger;
    ScriptedChooser chooser;
    std::unique_ptr<Application> app;

    MainWindow* Frame() { return app->Window(); }
    QString Path(const QString& name) { return work->filePath(name); }
    QString Firmware(const QString& name, const QByteArray& text) { return WriteFile(Path(name), text); }
    QByteArray Image() { return ReadAll(Path("tmp.bin")); }
    static QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString Status() { return Frame()->statusBar()->currentMessage(); }
    QString Title() { return Frame()->windowTitle(); }

    void Deliver(const QString& route, const QString& path)
    {
        if (route == QLatin1String("dropped"))
            Frame()->OpenDroppedFiles({QUrl::fromLocalFile(path)});
        else
            app->OnFileHandedOver(path);
    }

private slots:
    void init()
    {
        work = std::make_unique<QTemporaryDir>();
        saved = QDir::currentPath();
        QDir::setCurrent(work->path());
        messenger.messages.clear();
        app = std::make_unique<Application>(&messenger, &chooser);
        QVERIFY(app->Start({}));
        chooser.profiles << WriteFile(Path("model.m08"), kValidProfile);
        QVERIFY(Frame()->Commands().Execute(ID_CHOOSE_MCU));
    }

    void cleanup()
    {
        app.reset();
        QDir::setCurrent(saved);
        work.reset();
        qunsetenv("ZORVAN_COM1");
    }

    void arrivalsDuringSendWaitForTheRunToEnd()
    {
        // The device never answers, so the run stays in "Waiting for ready..." until Escape.
        PtyDevice device;
        QVERIFY(device.IsOpen());
        qputenv("ZORVAN_COM1", QFile::encodeName(device.Path()));
        QVERIFY(app->OpenFirmwareFile(Firmware("clean.s19", S1(0xDC00, 0x11) + S1(0xFA80, 0x22))));
        const QByteArray sending = Image();
        QVERIFY(!sending.isEmpty());
        const QString mark = Firmware("mark.s19", S1(0xDC00, 1) + S1(0xFFF0, 2) + S1(0xFA80, 3));
        const QString next = Firmware("next.s19", S1(0xDC00, 0x44) + S1(0xFA80, 0x55));

        bool seen = false;
        OnNextModal<WaitReadyDialog>([&](WaitReadyDialog* dlg) {
            seen = true;
            Deliver("dropped", mark);
            Deliver("handed over", next);
            // The image under transfer stays as it was; the operator is told what will happen.
            QCOMPARE(Image(), sending);
            QVERIFY(app->Workbench().ImageReady());
            QCOMPARE(Title(), QStringLiteral("clean.s19 - Zorvan Program"));
            QVERIFY(messenger.messages.empty());
            QCOMPARE(Status(), QStringLiteral("next.s19 will be opened when the programming run ends"));
            QTest::keyClick(dlg, Qt::Key_Escape);
        });
        QVERIFY(Frame()->Commands().Execute(ID_SEND));
        QVERIFY(seen);

        // Both were opened after the run, in the order they came: the last one stays open.
        QVERIFY(!app->Workbench().Busy());
        const auto texts = messenger.Texts();
        QCOMPARE(std::count(texts.begin(), texts.end(), "File Error,Please check protect address!"), 1);
        QCOMPARE(Title(), QStringLiteral("next.s19 - Zorvan Program"));
        QVERIFY(app->Workbench().ImageReady());
        QVERIFY(Image() != sending);
        QCOMPARE(Image().size(), sending.size());
        QCOMPARE(app->RecentFiles().mid(0, 2),
                 QStringList({QFileInfo(next).absoluteFilePath(), QFileInfo(mark).absoluteFilePath()}));
        QCOMPARE(Status(), QStringLiteral("Ready"));
    }

    void arrivalsDuringAConversionAreNotLost_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("dropped") << "dropped";
        QTest::newRow("handed over") << "handed over";
    }

    void arrivalsDuringAConversionAreNotLost()
    {
        QFETCH(QString, route);
        const QString clean = Firmware("clean.s19", S1(0xDC00, 0x11) + S1(0xFA80, 0x22));
        QString statusWhileShown;
        messenger.whileShown = [&] {
            Deliver(route, clean);
            statusWhileShown = Status();
        };
        // The mark error's message box is on display while the conversion is still under way.
        QVERIFY(app->OpenFirmwareFile(Firmware("mark.s19", S1(0xDC00, 1) + S1(0xFFF0, 2) + S1(0xFA80, 3))));
        QCOMPARE(messenger.Texts(), std::vector<std::string>({"File Error,Please check protect address!"}));
        QCOMPARE(statusWhileShown, QStringLiteral("clean.s19 will be opened when the conversion ends"));
        QCOMPARE(Title(), QStringLiteral("clean.s19 - Zorvan Program"));
        QVERIFY(app->Workbench().ImageReady());
        QVERIFY(Frame()->Commands().IsEnabled(ID_SEND));
    }
};

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void switchesEndWithoutWindow()
    {
        const std::vector<std::vector<std::string>> cases = {{"-Embedding"}, {"/Automation"}};
        for (const auto& args : cases) {
            RecordingMessenger m;
            ScriptedChooser c;
            Application app(&m, &c);
            QVERIFY(app.Start(args));
            QVERIFY(!app.Window());
            QCOMPARE(app.ExitCode(), 0);
        }
    }

    void registrationSwitchesEndWithoutWindowOrMessage()
    {
        const std::vector<std::vector<std::string>> cases = {
            {"/regserver"}, {"-UNREGSERVER"}, {"/RegServer"}, {"/UnregServer"}};
        for (const auto& args : cases) {
            RecordingMessenger m;
            ScriptedChooser c;
            Application app(&m, &c);
            QVERIFY(!app.Start(args));
            QVERIFY(!app.Window());
            QVERIFY(m.messages.empty());
            QCOMPARE(app.ExitCode(), 0);
        }
    }

    void failedCommandLineOpenEndsTheProgram()
    {
        RecordingMessenger m;
        ScriptedChooser c;
        Application app(&m, &c);
        QVERIFY(!app.Start({"/nonexistent/fw.s19"}));
        QVERIFY(!app.Window());
        QCOMPARE(m.Texts(), std::vector<std::string>({"/nonexistent/fw.s19 was not found."}));
        QVERIFY(app.ExitCode() != 0);
    }
};

int main(int argc, char** argv)
{
    UsePrivateSettings();
    QApplication qapp(argc, argv);
    int rc = 0;
    {
        ShellTest t;
        rc |= QTest::qExec(&t, argc, argv);
    }
    {
        PendingOpensTest t;
        rc |= QTest::qExec(&t, argc, argv);
    }
    {
        StartupTest t;
        rc |= QTest::qExec(&t, argc, argv);
    }
    return rc;
}

#include "ShellTest.moc"
