// "Send" from the main window against the simulated loader on a pseudo-terminal: the whole
// operator flow (profile, open, send), checked by what the simulated flash holds afterwards.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QAction>
#include <QTimer>
#include <QToolBar>
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QMap>
#include <QSet>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

#include "../../gui/common/GuiTestSupport.h"
#include "dialogs/FindingsDialog.h"
#include "dialogs/HistoryDialog.h"
#include "dialogs/PasswordDialog.h"
#include "dialogs/ProgramDialog.h"
#include "dialogs/WaitReadyDialog.h"
#include "engine/RunRecord.h"
#include "port/SerialPort.h"
#include "shell/CommandIds.h"
#include "shell/MainWindow.h"
#include "view/ResultBanner.h"
#include "view/StatePanel.h"
#include "view/RunLogPane.h"
#include "view/SendPanel.h"

namespace {

struct Simulator {
    QProcess process;
    QString path;
    QString report;

    bool Start(const QStringList& args, const QString& reportPath)
    {
        report = reportPath;
        process.start(QStringLiteral(ZORVAN_SIM), args + QStringList{"--report", reportPath});
        if (!process.waitForStarted(5000)) return false;
        for (int i = 0; i < 100 && !process.canReadLine(); ++i)
            process.waitForReadyRead(100);
        path = QString::fromLocal8Bit(process.readLine()).trimmed();
        return !path.isEmpty();
    }
    ~Simulator()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(3000);
        }
    }
    // Final flash contents: address -> data.
    int Frames() const
    {
        QFile f(report);
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("\nframe ")) : -1;
    }
    QMap<int, QByteArray> Flash() const
    {
        QMap<int, QByteArray> flash;
        QFile f(report);
        if (!f.open(QIODevice::ReadOnly)) return flash;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 3 && parts[0] == "flash")
                flash.insert(parts[1].toInt(nullptr, 16), QByteArray::fromHex(parts[2]));
        }
        return flash;
    }
    bool SawEnd() const
    {
        QFile f(report);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("\nend yes");
    }
};

// Records of the image ("tmp.bin") by address, for 16/32-byte records (count, 3 address
// bytes, length, data) or 128-byte records (0x84, 2 address bytes, 0x80, data).
QMap<int, QByteArray> ImageRecords(const QString& path, int rawDataSize)
{
    QFile f(path);
    QMap<int, QByteArray> records;
    if (!f.open(QIODevice::ReadOnly)) return records;
    const QByteArray image = f.readAll();
    const bool big = rawDataSize == 128;
    const int size = big ? 132 : rawDataSize + 5;
    for (int at = 0; at + size <= image.size(); at += size) {
        const auto* r = reinterpret_cast<const unsigned char*>(image.constData() + at);
        const int address = big ? (r[1] << 8 | r[2]) : (r[1] << 16 | r[2] << 8 | r[3]);
        records.insert(address, image.mid(at + (big ? 4 : 5), rawDataSize));
    }
    return records;
}

// Another programming run holding a folder, as seen from this process: a lock of its own on
// the folder itself.
struct FolderHeldElsewhere {
    explicit FolderHeldElsewhere(const QString& dir)
        : fd(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY))
    {
        held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~FolderHeldElsewhere()
    {
        if (fd >= 0) ::close(fd);
    }
    int fd;
    bool held = false;
};

QList<QJsonObject> RunRecords()
{
    QFile log(DefaultRunLogPath());
    QList<QJsonObject> records;
    if (!log.open(QIODevice::ReadOnly)) return records;
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (!line.isEmpty()) records << QJsonDocument::fromJson(line).object();
    }
    return records;
}

std::string InUse(const QString& dir)
{
    return "The work folder " + QFileInfo(dir).canonicalFilePath().toStdString() +
        " is in use by another programming run. Wait for it to end, or work in another folder.";
}

}  // namespace

class GuiSendTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppUnderTest> t;
    RecordingMessenger* messenger = nullptr;
    ScriptedChooser* chooser = nullptr;
    Application* app = nullptr;

    MainWindow* Frame() { return app->Window(); }
    QString Example(const QString& rel) { return QStringLiteral(ZORVAN_EXAMPLES "/") + rel; }

    void PrepareImage(const QString& profile, const QString& firmware)
    {
        chooser->profiles << Example(profile);
        QVERIFY(Frame()->Commands().Execute(ID_CHOOSE_MCU));
        chooser->firmware << Example(firmware);
        QVERIFY(Frame()->Commands().Execute(ID_FILE_OPEN));
        QCOMPARE(messenger->Texts(), std::vector<std::string>());
    }

    // Send where the port vanished after the panel last looked: the window's Send is held
    // back while the panel shows the port missing, so the run is started as the button would.
    void SendAfterThePortVanished() { Frame()->Panel()->Send(); }

    // The operator's click on the toolbar's Send button; it returns once the run has ended.
    void ClickSend()
    {
        Frame()->show();
        QVERIFY(QTest::qWaitForWindowExposed(Frame()));
        QWidget* button = Frame()->ToolBar()->widgetForAction(Frame()->Commands().Action(ID_SEND));
        QVERIFY(button);
        // The panel looks at the port every two seconds; a new device shows at its next look.
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
        QTest::mouseClick(button, Qt::LeftButton);
    }

private slots:
    void init()
    {
        t = std::make_unique<AppUnderTest>();
        messenger = &t->messenger;
        chooser = &t->chooser;
        app = t->app.get();
        QVERIFY(app->Start({}));
    }

    void cleanup()
    {
        t.reset();
        qunsetenv("ZORVAN_COM1");
        qunsetenv("ZORVAN_COM3");
    }

    void programsWithProtectZoneOn()
    {
        Simulator sim;
        QVERIFY(sim.Start({"--record-size", "16", "--address-width", "16"}, t->Path("sim.txt")));
        qputenv("ZORVAN_COM1", QFile::encodeName(sim.path));
        PrepareImage("profiles/ups-hc908-r16.m08", "firmware/hc908jb8-sdcc.s19");

        QVERIFY(Frame()->Commands().Execute(ID_SEND));
        QCOMPARE(messenger->Texts(), std::vector<std::string>({"Programming successfully !"}));
        QCOMPARE(messenger->messages.back().icon, MsgIcon::Information);
        // The box keeps its text; its detail gives the run's figures.
        QVERIFY2(messenger->messages.back().detail.find("138 records written in") == 0,
                 messenger->messages.back().detail.c_str());
        QVERIFY(sim.process.waitForFinished(10000));
        QCOMPARE(sim.process.exitCode(), 0);
        QVERIFY(sim.SawEnd());
        // The panel keeps the run in front of the operator, until the pair changes.
        const QString lastRun = Frame()->Panel()->Summary().Texts().lastRun;
        QVERIFY2(lastRun.startsWith(QStringLiteral("Programmed 138 records in ")), qPrintable(lastRun));
        QCOMPARE(Frame()->statusBar()->currentMessage(), lastRun);
        // The note is about this pair: choosing the profile again (Ctrl+M) leaves no stale text.
        Frame()->show();
        Frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Frame()));
        chooser->profiles << Example("profiles/ups-hc908-r16.m08");
        QTest::keySequence(Frame(), QKeySequence(Qt::CTRL | Qt::Key_M));
        QCOMPARE(chooser->profileAsks, 2);
        QCOMPARE(Frame()->statusBar()->currentMessage(), QStringLiteral("Ready"));
        // The progress dialog counts as the verdict does: the records Send writes, the rest apart.
        const QString figures = Frame()->Panel()->Progress().FiguresText();
        QVERIFY2(figures.startsWith(QStringLiteral("138 of 138 records   ")) &&
                     figures.contains(QStringLiteral(" kept off: ")),
                 qPrintable(figures));

        // Everything outside the loader region and the vectors is in the device, byte for byte.
        const ModelProfile& p = app->Workbench().Profile();
        const auto image = ImageRecords(t->Path("tmp.bin"), 16);
        const auto flash = sim.Flash();
        QVERIFY(!image.isEmpty());
        int expected = 0;
        for (auto it = image.begin(); it != image.end(); ++it) {
            const bool loader = it.key() >= p.IAPSTART && it.key() <= p.IAPEND;
            const bool vectors = it.key() >= p.INTSTART && it.key() <= p.INTEND;
            if (loader || vectors) {
                QVERIFY2(!flash.contains(it.key()), qPrintable(QString::number(it.key(), 16)));
            } else {
                QCOMPARE(flash.value(it.key()).toHex(), it.value().toHex());
                ++expected;
            }
        }
        QCOMPARE(flash.size(), expected);
    }

    void programs128ByteRecordsWithProtectionOff()
    {
        Simulator sim;
        // The loader announces itself once the line is at the profile's command rate.
        QVERIFY(sim.Start({"--record-size", "128", "--address-width", "16", "--expect-command-baud", "1200"},
                          t->Path("sim.txt")));
        qputenv("ZORVAN_COM1", QFile::encodeName(sim.path));
        qputenv("ZORVAN_COM3", QFile::encodeName(sim.path));
        PrepareImage("profiles/ups-hc11-r128.m08", "firmware/hc11-buffalo-3.4.s19");

        OnNextModal<PasswordDialog>([](PasswordDialog* dlg) {
            QTest::keyClicks(dlg->Field(), QStringLiteral("PLUMBERHOUSEX"));
            QTest::keyClick(dlg->Field(), Qt::Key_Return);
        });
        Frame()->Commands().Execute(ID_PROTECT_ZONE);
        QCOMPARE(app->Workbench().ProtectZone(), 0);
        messenger->messages.clear();

        QVERIFY(Frame()->Commands().Execute(ID_SEND));
        QCOMPARE(messenger->Texts(), std::vector<std::string>({"Programming successfully !"}));
        QVERIFY(sim.process.waitForFinished(10000));
        QVERIFY(sim.SawEnd());
        const auto image = ImageRecords(t->Path("tmp.bin"), 128);
        const auto flash = sim.Flash();
        QCOMPARE(flash.size(), image.size());  // nothing skipped with protection off
        for (auto it = image.begin(); it != image.end(); ++it)
            QCOMPARE(flash.value(it.key()).toHex(), it.value().toHex());
    }

    // Another conversion into the work folder after the open (the command-line tool, a script)
    // replaced "tmp.bin", or something added to it: Send must not program that firmware, and
    // says the image changed, whatever the change did to its length.
    void imageChangedAfterTheOpenIsNotSent()
    {
        struct Case {
            const char* name;
            std::function<void(QByteArray&)> change;
        };
        const Case cases[] = {
            // A data byte of the first record: same layout, other firmware.
            {"byte changed", [](QByteArray& image) { image[5] = char(image[5] ^ 0x5A); }},
            // A few bytes at the end: no longer whole records.
            {"bytes appended", [](QByteArray& image) { image.append("\x01\x02\x03\x04\x05", 5); }},
        };
        for (const Case& c : cases) {
            messenger->messages.clear();
            Simulator sim;
            QVERIFY(sim.Start({"--record-size", "16", "--address-width", "16"}, t->Path("sim.txt")));
            qputenv("ZORVAN_COM1", QFile::encodeName(sim.path));
            PrepareImage("profiles/ups-hc908-r16.m08", "firmware/hc908jb8-sdcc.s19");

            QFile image(t->Path("tmp.bin"));
            QVERIFY(image.open(QIODevice::ReadWrite));
            QByteArray other = image.readAll();
            c.change(other);
            QVERIFY(image.seek(0));
            QCOMPARE(image.write(other), other.size());
            image.close();

            QVERIFY(Frame()->Commands().Execute(ID_SEND));
            QVERIFY2(messenger->Texts() ==
                         std::vector<std::string>({"Image Error: the image on disk changed after the "
                                                   "firmware was converted, please open the firmware "
                                                   "file again !"}),
                     c.name);
            // Under it: why, and that the UPS was not changed.
            const QString detail = QString::fromStdString(messenger->messages.back().detail);
            QVERIFY2(detail.startsWith(QStringLiteral("Another conversion replaced the image in the work folder")) &&
                         detail.endsWith(QStringLiteral("The UPS was not changed: no record was sent to it.")),
                     qPrintable(detail));
            // Refused before the port was opened: the device never heard the flash command.
            QTest::qWait(300);
            QCOMPARE(sim.process.state(), QProcess::Running);
            sim.process.terminate();
            QVERIFY(sim.process.waitForFinished(5000));
            QFile report(sim.report);
            const QByteArray seen = report.open(QIODevice::ReadOnly) ? report.readAll() : QByteArray();
            QVERIFY2(!QString::fromLatin1(seen).contains(QRegularExpression(QStringLiteral("command [0-9a-f]+"))),
                     seen.constData());
            QVERIFY2(sim.Frames() <= 0, c.name);
            QVERIFY(!sim.SawEnd());
        }
    }

    // The window holds its work folder for the whole Send: a file dropped meanwhile is not
    // converted over the image being sent.
    void openDuringSendWaitsForTheFolder()
    {
        Simulator sim;
        QVERIFY(sim.Start({"--record-size", "16", "--address-width", "16", "--flash-delay-ms", "100"},
                          t->Path("sim.txt")));
        qputenv("ZORVAN_COM1", QFile::encodeName(sim.path));
        PrepareImage("profiles/ups-hc908-r16.m08", "firmware/hc908jb8-sdcc.s19");
        const QByteArray sent = [this] {
            QFile f(t->Path("tmp.bin"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        bool opened = true;
        OnNextModal<ProgramDialog>(
            [&](ProgramDialog*) { opened = app->OpenFirmwareFile(Example("firmware/hc908-printf-sdcc.s19")); });
        QVERIFY(Frame()->Commands().Execute(ID_SEND));
        QVERIFY(!opened);
        QCOMPARE(messenger->Texts(),
                 std::vector<std::string>({InUse(t->work.path()), "Programming successfully !"}));
        QVERIFY(app->Workbench().ImageReady());
        QFile f(t->Path("tmp.bin"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), sent);
        QVERIFY(sim.process.waitForFinished(10000));
        QVERIFY(sim.SawEnd());
    }

    // A firmware whose line 3 no longer adds up to its checksum: the panel lists the finding,
    // and Send asks first with it in front of the operator. No sends nothing; Yes sends.
    void damagedChecksumIsConfirmedBeforeSend()
    {
        Simulator sim;
        QVERIFY(sim.Start({"--record-size", "16", "--address-width", "16"}, t->Path("sim.txt")));
        qputenv("ZORVAN_COM1", QFile::encodeName(sim.path));
        QFile source(Example("firmware/hc908jb8-sdcc.s19"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = source.readAll().split('\n');
        QVERIFY(lines.size() > 3);
        QByteArray& line3 = lines[2];
        if (line3.endsWith('\r')) line3.chop(1);
        line3[line3.size() - 1] = line3.back() == '0' ? '1' : '0';
        const QString damaged = t->Path("damaged.s19");
        QFile out(damaged);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(lines.join('\n'));
        out.close();
        chooser->profiles << Example("profiles/ups-hc908-r16.m08");
        QVERIFY(Frame()->Commands().Execute(ID_CHOOSE_MCU));
        chooser->firmware << damaged;
        QVERIFY(Frame()->Commands().Execute(ID_FILE_OPEN));
        QCOMPARE(messenger->Texts(), std::vector<std::string>());  // the open itself says nothing more

        const PanelTexts& panel = Frame()->Panel()->Summary().Texts();
        QCOMPARE(panel.findingsLine, QStringLiteral("1 finding holds Send back, 4 notes do not"));
        QStringList first;
        OnNextModal<FindingsDialog>([&first](FindingsDialog* dlg) {
            for (int column = 0; column < dlg->Table()->columnCount(); ++column)
                first << dlg->Table()->item(0, column)->text();
            QTest::keyClick(dlg, Qt::Key_Escape);
        });
        Frame()->show();
        QTest::mouseClick(Frame()->Panel()->Summary().FindingsButton(), Qt::LeftButton);
        QCOMPARE(first.mid(0, 3), (QStringList{"3", first.value(1), "holds Send back"}));
        QVERIFY2(first.value(3).startsWith(QStringLiteral("line 3: checksum ")), qPrintable(first.join('|')));
        QVERIFY(panel.ready);
        QVERIFY(Frame()->Commands().IsEnabled(ID_SEND));

        const std::string ask = "Firmware Check: 1 finding holds Send back: the device would not receive the "
                                "firmware intact. Send all the same ?";
        messenger->answer = MsgAnswer::No;
        QVERIFY(Frame()->Commands().Execute(ID_SEND));
        QCOMPARE(messenger->Texts(), std::vector<std::string>({ask}));
        QCOMPARE(messenger->messages[0].buttons, MsgButtons::YesNo);
        QVERIFY2(messenger->messages[0].detail.rfind("line 3: checksum ", 0) == 0,
                 messenger->messages[0].detail.c_str());
        QCOMPARE(app->Workbench().Session().Outcome(), RunOutcome::Cancelled);

        messenger->messages.clear();
        messenger->answer = MsgAnswer::Yes;
        QVERIFY(Frame()->Commands().Execute(ID_SEND));
        QCOMPARE(messenger->Texts(), std::vector<std::string>({ask, "Programming successfully !"}));
        QVERIFY(sim.process.waitForFinished(10000));
        QCOMPARE(sim.process.exitCode(), 0);
        QVERIFY(sim.SawEnd());
        // One run reached the device: the one after Yes.
        QFile report(sim.report);
        QVERIFY(report.open(QIODevice::ReadOnly));
        QCOMPARE(report.readAll().count("command "), 1);
    }

    // While another run holds the folder, neither Open nor Send touches it.
    void folderHeldByAnotherRunIsLeftAlone()
    {
        qputenv("ZORVAN_COM1", QFile::encodeName(t->Path("no-such-tty")));
        PrepareImage("profiles/ups-hc908-r16.m08", "firmware/hc908jb8-sdcc.s19");
        FolderHeldElsewhere other(t->work.path());
        QVERIFY(other.held);

        SendAfterThePortVanished();
        QCOMPARE(messenger->Texts(), std::vector<std::string>({InUse(t->work.path())}));
        messenger->messages.clear();
        QVERIFY(!app->OpenFirmwareFile(Example("firmware/hc908-printf-sdcc.s19")));
        QCOMPARE(messenger->Texts(), std::vector<std::string>({InUse(t->work.path())}));
        QVERIFY2(app->Workbench().ImageReady(), "the image already converted is still the one to send");
    }

    void missingPortIsToldAndClosed()
    {
        qputenv("ZORVAN_COM1", QFile::encodeName(t->Path("no-such-tty")));
        PrepareImage("profiles/ups-hc908-r16.m08", "firmware/hc908jb8-sdcc.s19");
        // The panel shows the port missing, and Send waits for it.
        QVERIFY(!Frame()->Commands().IsEnabled(ID_SEND));
        SendAfterThePortVanished();
        QCOMPARE(messenger->messages.size(), size_t(1));
        QVERIFY2(messenger->messages[0].text.find("no-such-tty") != std::string::npos,
                 messenger->messages[0].text.c_str());
        QVERIFY2(messenger->messages[0].text.find("MCU > Ports...") != std::string::npos ||
                     messenger->messages[0].text.find("ZORVAN_COM1") != std::string::npos,
                 messenger->messages[0].text.c_str());
    }

    // Every Send of the window leaves a line in the run log, whatever its end.
    void eachSendLeavesARunRecord()
    {
        const QList<QJsonObject> before = RunRecords();
        Simulator sim;
        QVERIFY(sim.Start({"--record-size", "16", "--address-width", "16"}, t->Path("sim.txt")));
        qputenv("ZORVAN_COM1", QFile::encodeName(sim.path));
        PrepareImage("profiles/ups-hc908-r16.m08", "firmware/hc908jb8-sdcc.s19");
        QVERIFY(Frame()->Commands().Execute(ID_SEND));
        QVERIFY(sim.process.waitForFinished(10000));
        qputenv("ZORVAN_COM1", QFile::encodeName(t->Path("no-such-tty")));
        SendAfterThePortVanished();
        QCOMPARE(messenger->messages.size(), size_t(2));

        const QList<QJsonObject> records = RunRecords().mid(before.size());
        QCOMPARE(records.size(), 2);
        const QJsonObject& done = records[0];
        QCOMPARE(done.value("source").toString(), QStringLiteral("window"));
        QCOMPARE(done.value("outcome").toString(), QStringLiteral("succeeded"));
        QCOMPARE(done.value("exit").toInt(), 0);
        QCOMPARE(done.value("message").toString(), QStringLiteral("Programming successfully !"));
        QCOMPARE(done.value("icon").toString(), QStringLiteral("information"));
        QCOMPARE(done.value("firmware").toString(), QStringLiteral("hc908jb8-sdcc.s19"));
        QCOMPARE(done.value("profile").toString(), QStringLiteral("ups-hc908-r16.m08"));
        QCOMPARE(done.value("device").toString(), sim.path);
        QCOMPARE(done.value("protectZone").toInt(), 1);
        QFile image(t->work.filePath(QStringLiteral("tmp.bin")));
        QVERIFY(image.open(QIODevice::ReadOnly));
        QCOMPARE(done.value("imageSha256").toString(),
                 QString::fromLatin1(QCryptographicHash::hash(image.readAll(), QCryptographicHash::Sha256).toHex()));
        QVERIFY(done.value("recordsAccepted").toInt() > 0);
        QCOMPARE(done.value("frames").toInt(), sim.Frames());
        QVERIFY(done.value("endFrameSent").toBool());

        QCOMPARE(records[1].value("outcome").toString(), QStringLiteral("port-failed"));
        QCOMPARE(records[1].value("exit").toInt(), 5);
        QCOMPARE(records[1].value("message").toString().toStdString(), messenger->messages[1].text);
    }

    // Stop shows no message, yet the device holds part of the new firmware: the panel and the
    // status bar say how much, and that it must be programmed again; the next run clears it.
    void stopMidTransferIsToldInThePanelAndTheStatusBar()
    {
        Simulator sim;
        QVERIFY(sim.Start({"--record-size", "16", "--address-width", "16", "--silent-after", "2"},
                          t->Path("sim.txt")));
        qputenv("ZORVAN_COM1", QFile::encodeName(sim.path));
        PrepareImage("profiles/ups-hc908-r16.m08", "firmware/hc908jb8-sdcc.s19");
        auto* lastRun = Frame()->Panel()->Summary().findChild<QLabel*>("lastRunRow");
        QVERIFY(lastRun);
        QVERIFY(lastRun->isHidden());

        // The operator presses Stop once the device has gone quiet after its second record,
        // and says Yes to the question.
        messenger->answer = MsgAnswer::Yes;
        QTimer hand;
        connect(&hand, &QTimer::timeout, [&] {
            auto* dlg = qobject_cast<ProgramDialog*>(QApplication::activeModalWidget());
            if (!dlg || QFileInfo(t->Path("Recv.bin")).size() < 2) return;
            hand.stop();
            dlg->StopButton()->click();
        });
        hand.start(50);
        QVERIFY(Frame()->Commands().Execute(ID_SEND));
        QCOMPARE(messenger->Texts(), std::vector<std::string>{kStopQuestion});

        const QString note = lastRun->text();
        QVERIFY2(!lastRun->isHidden(), qPrintable(note));
        QVERIFY2(note.contains(QStringLiteral("Stopped: the UPS is incomplete (2 of ")), qPrintable(note));
        QVERIFY2(note.contains(QStringLiteral("program it again before use")), qPrintable(note));
        QCOMPARE(Frame()->statusBar()->currentMessage(), Frame()->Panel()->Summary().Texts().lastRun);
        // A Stop shows no box, and ends with the banner all the same.
        const ResultBanner& banner = Frame()->Panel()->Banner();
        QCOMPARE(banner.Result(), std::optional<RunResult>(RunResult::Incomplete));
        QVERIFY2(banner.Headline().startsWith(QStringLiteral("Incomplete: stopped, the UPS holds part of the firmware (2 of ")),
                 qPrintable(banner.Headline()));

        // Every outcome stays: a run that never reached the device says so.
        qputenv("ZORVAN_COM1", QFile::encodeName(t->Path("no-such-tty")));
        SendAfterThePortVanished();
        QVERIFY(!lastRun->isHidden());
        QVERIFY2(lastRun->text().contains(QStringLiteral("Serial port failed (")) &&
                     lastRun->text().contains(QStringLiteral("the UPS was not changed")),
                 qPrintable(lastRun->text()));

        // Another firmware: the note spoke of the pair before, and goes.
        QFile::copy(Example("firmware/hc908jb8-sdcc.s19"), t->Path("again.s19"));
        chooser->firmware << t->Path("again.s19");
        QVERIFY(Frame()->Commands().Execute(ID_FILE_OPEN));
        QVERIFY2(lastRun->isHidden(), qPrintable(lastRun->text()));
    }

    // Stopping a write asks first, with No the default: No lets the write go on to the end;
    // Escape asks like Stop; the window's close box asks, and Yes stops the write and closes
    // the window once the run has ended.
    void stoppingAWriteAsksFirst()
    {
        Simulator sim;
        // Each answer takes a few milliseconds, so the write lasts while the operator acts.
        QVERIFY(sim.Start({"--record-size", "16", "--address-width", "16", "--loop", "--byte-gap-ms", "5"},
                          t->Path("sim.txt")));
        qputenv("ZORVAN_COM1", QFile::encodeName(sim.path));
        PrepareImage("profiles/ups-hc908-r16.m08", "firmware/hc908jb8-sdcc.s19");
        Frame()->show();

        // `act` once the dialog shows and the device has answered a few records.
        auto onceWriting = [&](QTimer& hand, std::function<void(ProgramDialog*)> act) {
            connect(&hand, &QTimer::timeout, [&hand, act, this] {
                auto* dlg = qobject_cast<ProgramDialog*>(QApplication::activeModalWidget());
                if (!dlg || QFileInfo(t->Path("Recv.bin")).size() < 4) return;
                hand.stop();
                act(dlg);
            });
            hand.start(20);
        };
        messenger->answer = MsgAnswer::No;
        {
            QTimer hand;
            onceWriting(hand, [](ProgramDialog* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); });
            QVERIFY(Frame()->Commands().Execute(ID_SEND));
        }
        QCOMPARE(messenger->Texts(), (std::vector<std::string>{kStopQuestion, "Programming successfully !"}));
        QCOMPARE(messenger->messages.front().buttons, MsgButtons::YesNo);
        QVERIFY(Frame()->Panel()->Summary().Texts().lastRun.startsWith(QStringLiteral("Programmed ")));

        messenger->messages.clear();
        messenger->answer = MsgAnswer::Yes;
        {
            QTimer hand;
            onceWriting(hand, [this](ProgramDialog*) { Frame()->close(); });
            QVERIFY(Frame()->Commands().Execute(ID_SEND));
        }
        QCOMPARE(messenger->Texts(), std::vector<std::string>{kStopQuestion});
        QVERIFY2(Frame()->Panel()->Summary().Texts().lastRun.startsWith(QStringLiteral("Stopped: the UPS is incomplete")),
                 qPrintable(Frame()->Panel()->Summary().Texts().lastRun));
        QVERIFY(QTest::qWaitFor([this] { return !Frame()->isVisible(); }, 3000));

        // Both runs are in File > History..., newest first.
        QStringList outcomes;
        OnNextModal<HistoryDialog>([&](HistoryDialog* dlg) {
            for (int row = 0; row < std::min(2, dlg->Table()->rowCount()); ++row)
                outcomes << dlg->Table()->item(row, 1)->text();
            dlg->reject();
        });
        QVERIFY(Frame()->Commands().Execute(ID_HISTORY));
        QCOMPARE(outcomes, (QStringList{"Stopped while writing", "Programmed"}));
    }

    // View > Run Log (F8) shows what the run said and heard, line by line with the time: the
    // flash command, the ready answer, the refusal and the resend with its address, each
    // answer, the message and the end. Copy and Save give the same text; F8 hides it again.
    void runLogShowsWhatTheDeviceAnswered()
    {
        Simulator sim;
        QVERIFY(sim.Start({"--record-size", "16", "--address-width", "16", "--refuse", "5:1"}, t->Path("sim.txt")));
        qputenv("ZORVAN_COM1", QFile::encodeName(sim.path));
        PrepareImage("profiles/ups-hc908-r16.m08", "firmware/hc908jb8-sdcc.s19");
        Frame()->show();
        QVERIFY(QTest::qWaitForWindowExposed(Frame()));
        QDockWidget* dock = Frame()->RunLogDock();
        QVERIFY(!dock->isVisible());
        QTest::keyClick(Frame(), Qt::Key_F8);
        QVERIFY(dock->isVisible());
        QVERIFY(Frame()->Commands().Action(ID_VIEW_RUN_LOG)->isChecked());

        QVERIFY(Frame()->Commands().Execute(ID_SEND));
        QCOMPARE(messenger->Texts(), std::vector<std::string>({"Programming successfully !"}));
        RunLogPane* log = Frame()->RunLog();
        const QString shown = log->View()->toPlainText();
        const QStringList lines = shown.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
        for (const QString& line : lines)
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
        const QString expected[] = {
            QStringLiteral("Flash command sent: \""),
            QStringLiteral("Ready answer: \""),
            QStringLiteral("Transfer begins: 138 records, "),
            QStringLiteral("Answer: \"N\\r\""),
            QStringLiteral("refused, sent again (try 2)"),
            QStringLiteral("Answer: \"A\\r\""),
            QStringLiteral("End frame sent"),
            QStringLiteral("Message (information): Programming successfully !"),
            QStringLiteral("Run ended: programmed, 138 records accepted, 1 resend"),
        };
        int at = 0;
        for (const QString& part : expected) {
            while (at < lines.size() && !lines[at].contains(part)) ++at;
            QVERIFY2(at < lines.size(), qPrintable(QStringLiteral("missing, or out of order: ") + part));
        }
        // Each frame names its record and address: every record to send once, the refused one
        // twice, in sending order; the refusal names the record sent again.
        const QRegularExpression frameLine(QStringLiteral("record (\\d+) at (0x[0-9A-F]{4}) sent \\(21 bytes\\)"));
        QStringList framed;
        QList<int> numbers;
        for (auto m = frameLine.globalMatch(shown); m.hasNext();) {
            const QRegularExpressionMatch frame = m.next();
            framed << frame.captured(0).section(QLatin1Char(' '), 0, 3);
            numbers << frame.captured(1).toInt();
        }
        QCOMPARE(framed.size(), 139);
        QCOMPARE(QSet<QString>(framed.begin(), framed.end()).size(), 138);
        QVERIFY(std::is_sorted(numbers.begin(), numbers.end()));
        const QRegularExpression refusal(QStringLiteral("(record \\d+ at 0x[0-9A-F]{4}) refused, sent again"));
        const QRegularExpressionMatch refused = refusal.match(shown);
        QVERIFY2(refused.hasMatch(), qPrintable(shown.left(2000)));
        QCOMPARE(framed.count(refused.captured(1)), 2);

        QTest::mouseClick(log->CopyButton(), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), log->Text());
        QCOMPARE(log->Text(), shown + QLatin1Char('\n'));
        const QString saved = t->Path("run-log.txt");
        log->SetSaveChooser([&](QWidget*) { return saved; });
        QTest::mouseClick(log->SaveButton(), Qt::LeftButton);
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), log->Text());
        QVERIFY2(log->Note().startsWith(QStringLiteral("Saved to ")), qPrintable(log->Note()));

        // The window is the operator's again once the run's dialogs have closed.
        Frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Frame()));
        QTest::keyClick(Frame(), Qt::Key_F8);
        QVERIFY(!dock->isVisible());
    }

    // The log keeps the newest runs since the start, however many there were; a run refused
    // before its flash command is logged with its message too.
    void runLogKeepsTheNewestRuns()
    {
        qputenv("ZORVAN_COM1", QFile::encodeName(t->Path("no-such-tty")));
        PrepareImage("profiles/ups-hc908-r16.m08", "firmware/hc908jb8-sdcc.s19");
        RunLogPane* log = Frame()->RunLog();
        for (int run = 0; run < RunLogPane::kKeptRuns + 3; ++run)
            SendAfterThePortVanished();
        QCOMPARE(log->RunsKept(), RunLogPane::kKeptRuns);
        const QString text = log->Text();
        QVERIFY2(text.contains(QStringLiteral("Run %1 on ").arg(RunLogPane::kKeptRuns + 3)), qPrintable(text.right(800)));
        QVERIFY2(!text.contains(QStringLiteral("Run 3 on ")) && text.contains(QStringLiteral("Run 4 on ")),
                 qPrintable(text.left(400)));
        QVERIFY2(text.contains(QStringLiteral("no-such-tty")), qPrintable(text.left(800)));
        QCOMPARE(log->View()->toPlainText() + QLatin1Char('\n'), text);
    }

    // Every finding is inside the window: one line says whether Send may go ahead, and
    // Findings... lists each with its line and address; nothing sends the operator elsewhere.
    void everyFindingIsListedInTheWindow()
    {
        PrepareImage("profiles/ups-hc11-r128.m08", "firmware/hc11-buffalo-3.4.s19");
        const StatePanel& summary = Frame()->Panel()->Summary();
        QCOMPARE(summary.Texts().findingsLine, QStringLiteral("24 notes, none holds Send back"));
        for (const QLabel* label : summary.findChildren<QLabel*>())
            QVERIFY2(!label->text().contains(QStringLiteral("zorvan-cli")), qPrintable(label->text()));
        int rows = 0;
        QStringList last;
        QString said;
        OnNextModal<FindingsDialog>([&](FindingsDialog* dlg) {
            rows = dlg->Table()->rowCount();
            for (int column = 0; column < dlg->Table()->columnCount(); ++column)
                last << dlg->Table()->item(rows - 1, column)->text();
            said = dlg->Summary();
            QTest::keyClick(dlg, Qt::Key_Escape);
        });
        Frame()->show();
        QVERIFY(summary.FindingsButton()->isVisible());
        QTest::mouseClick(summary.FindingsButton(), Qt::LeftButton);
        QCOMPARE(rows, 24);
        QCOMPARE(said, QStringLiteral("hc11-buffalo-3.4.s19: 24 notes, none holds Send back"));
        QCOMPARE(last.mid(0, 3), (QStringList{"240", "0xFDE0", "note"}));
        QVERIFY2(last.value(3).startsWith(QStringLiteral("line 240: data at 0x00FDE0..0x00FDFF lies in the loader region")),
                 qPrintable(last.value(3)));
    }

    // A UPS that never answers: the wait says what it waits for, with the seconds, and the
    // time-out says why in plain words, what to check, and that the UPS was not changed.
    void silentDeviceIsExplained()
    {
        Simulator sim;
        QVERIFY(sim.Start({"--record-size", "16", "--address-width", "16", "--silent"}, t->Path("sim.txt")));
        qputenv("ZORVAN_COM1", QFile::encodeName(sim.path));
        PrepareImage("profiles/ups-hc908-r16.m08", "firmware/hc908jb8-sdcc.s19");
        QString waiting;
        QTimer look;
        connect(&look, &QTimer::timeout, [&] {
            auto* dlg = qobject_cast<WaitReadyDialog*>(QApplication::activeModalWidget());
            auto* line = dlg ? dlg->findChild<QLabel*>(QStringLiteral("waiting")) : nullptr;
            if (line && line->text().contains(QStringLiteral(" 2 s of 10 s"))) {
                waiting = line->text();
                look.stop();
            }
        });
        look.start(50);
        ClickSend();
        QVERIFY2(waiting.startsWith(QStringLiteral("Waiting for the UPS to answer that its loader is ready: 2 s of 10 s")),
                 qPrintable(waiting));
        QCOMPARE(messenger->Texts(), std::vector<std::string>{"Time out !"});
        const std::string& detail = messenger->messages.back().detail;
        QVERIFY2(detail.rfind("The UPS did not answer within 10 s of the flash command on " + sim.path.toStdString(), 0) == 0,
                 detail.c_str());
        for (const char* check : {"the cable and the adapter", "the UPS is powered", "starts this model's loader",
                                  "the profile chosen is the one made for this UPS model"})
            QVERIFY2(detail.find(check) != std::string::npos, check);
        QVERIFY2(QString::fromStdString(detail).endsWith(QStringLiteral("The UPS was not changed: no record was sent to it.")),
                 detail.c_str());
        const ResultBanner& banner = Frame()->Panel()->Banner();
        QCOMPARE(banner.Result(), std::optional<RunResult>(RunResult::NotChanged));
        QCOMPARE(banner.Headline(), QStringLiteral("Not changed: the UPS did not answer (\u201cTime out !\u201d)"));
    }

    // After every run the result takes the top of the window, in words, and the next step
    // under it; a signal sounds unless the operator switched it off in the Device menu.
    void resultBannerAfterAPassAndARefusal()
    {
        int sounded = 0;
        Frame()->Panel()->SetEndSignal([&sounded] { ++sounded; });
        auto* sound = Frame()->findChild<QAction*>(QStringLiteral("soundAtRunEnd"));
        QVERIFY(sound);
        if (!sound->isChecked()) sound->trigger();  // on, as on a first start
        const ResultBanner& banner = Frame()->Panel()->Banner();
        {
            Simulator sim;
            QVERIFY(sim.Start({"--record-size", "16", "--address-width", "16"}, t->Path("sim.txt")));
            qputenv("ZORVAN_COM1", QFile::encodeName(sim.path));
            PrepareImage("profiles/ups-hc908-r16.m08", "firmware/hc908jb8-sdcc.s19");
            QVERIFY(banner.isHidden());
            ClickSend();
            QVERIFY(sim.process.waitForFinished(10000));
        }
        QVERIFY(banner.isVisible());
        QCOMPARE(banner.Result(), std::optional<RunResult>(RunResult::Passed));
        QCOMPARE(banner.Headline(), QStringLiteral("Passed: the UPS is programmed (138 records)"));
        QVERIFY2(banner.NextStep().startsWith(QStringLiteral("Next: ")), qPrintable(banner.NextStep()));
        QCOMPARE(sounded, 1);

        // Switched off, the next end is silent; the banner changes with the run.
        sound->trigger();
        QVERIFY(!SoundAtRunEnd());
        {
            Simulator sim;
            QVERIFY(sim.Start({"--record-size", "16", "--address-width", "16", "--refuse", "5:3"}, t->Path("sim.txt")));
            qputenv("ZORVAN_COM1", QFile::encodeName(sim.path));
            ClickSend();
        }
        QCOMPARE(sounded, 1);
        QCOMPARE(banner.Result(), std::optional<RunResult>(RunResult::Failed));
        QVERIFY2(banner.Headline().startsWith(QStringLiteral("Failed: the UPS is incomplete, 4 of ")) &&
                     banner.Headline().contains(QStringLiteral("Receive Error !")),
                 qPrintable(banner.Headline()));
        QVERIFY2(banner.NextStep().contains(QStringLiteral("program it again before use")), qPrintable(banner.NextStep()));
        // Above the verdict: the top line may say Send is ready, never without the result over it.
        QVERIFY(banner.geometry().bottom() <= Frame()->Panel()->Summary().mapTo(Frame()->Panel(), QPoint(0, 0)).y());
        sound->trigger();
        QVERIFY(SoundAtRunEnd());

        // Another firmware: the result spoke of the pair before, and goes.
        QFile::copy(Example("firmware/hc908jb8-sdcc.s19"), t->Path("again.s19"));
        chooser->firmware << t->Path("again.s19");
        QVERIFY(Frame()->Commands().Execute(ID_FILE_OPEN));
        QVERIFY(banner.isHidden());
    }

    void refusedRunStaysInThePanel()
    {
        Simulator sim;
        QVERIFY(sim.Start({"--record-size", "16", "--address-width", "16", "--refuse", "5:3"}, t->Path("sim.txt")));
        qputenv("ZORVAN_COM1", QFile::encodeName(sim.path));
        PrepareImage("profiles/ups-hc908-r16.m08", "firmware/hc908jb8-sdcc.s19");
        QVERIFY(Frame()->Commands().Execute(ID_SEND));
        QVERIFY(!messenger->messages.empty());
        const QString lastRun = Frame()->Panel()->Summary().Texts().lastRun;
        QVERIFY2(lastRun.startsWith(QStringLiteral("Refused at 0x")) &&
                     lastRun.contains(QStringLiteral("after 3 tries: the UPS is incomplete (4 of ")),
                 qPrintable(lastRun));
    }
};

ZORVAN_GUI_TEST_MAIN(GuiSendTest)
#include "GuiSendTest.moc"
