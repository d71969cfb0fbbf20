// The two programming dialogs watching a run session, over a real pseudo-terminal with the
// test playing the loader on the master end.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "../../io/port/PtyDevice.h"
#include "../common/GuiTestSupport.h"
#include "dialogs/ProgramDialog.h"
#include "dialogs/QtMessenger.h"
#include "dialogs/WaitReadyDialog.h"
#include "engine/RunSession.h"
#include "protocol/Protocol.h"
#include "protocol/TransferMachine.h"

namespace {


// Builds one 21-byte record as the image holds it: the byte 0x14, the low 24 bits of address high
// byte first, the byte 0x10, then 16 data bytes. Record16(0xE000, 0x10) gives 14 00 E0 00 10
// followed by 10 11 … 1F.
ByteArray Record16(int32_t address, uint8_t fill)
{
    ByteArray r{0x14, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                static_cast<uint8_t>(address), 0x10};
    // The cast wraps, so fill 0xF8 gives F8 … FF then 00 … 07.
    for (int i = 0; i < 16; ++i)
        r.push_back(static_cast<uint8_t>(fill + i));
    return r;
}

// An 8-byte frame whose first byte is 0x08, which is how Loader16 tells it from a 21-byte record
// frame.
const ByteArray kEndFrame16{0x08, 0x03, 0x00, 0x00, 0x45, 0x4F, 0x46, 0x47};

// Plays a 16-byte loader: takes the flash command (up to its CR) and gives the ready answer
// `readyAfterMs` later (an empty one is silence); then splits what arrives into record frames
// and the end frame, and answers each record frame with the next scripted answer ("A\r" once
// the script is used up; an empty answer is silence).
struct Loader16 {
    // The handler captures this, so the Loader16 must outlive any data arriving while it is
    // installed; a later Loader16 on the same device replaces the handler, which is why tests
    // build a fresh one in a new scope.
    explicit Loader16(PtyDevice& device) : device(device)
    {
        device.onData = [this](PtyDevice& d) {
            // The first phase runs until a CR has been collected; bytes move one at a time so
            // anything after the CR stays in received for the frame phase below.
            if (command.empty() || command.back() != '\r') {
                while (!d.received.empty() && (command.empty() || command.back() != '\r')) {
                    command.push_back(d.received.front());
                    d.received.erase(d.received.begin());
                }
                // Command still incomplete: wait for more data.
                if (command.empty() || command.back() != '\r') return;
                // The timer has the device as context, so it is dropped if the device goes first;
                // it still uses this, so the loader must last that long as well.
                if (!ready.empty())
                    QTimer::singleShot(readyAfterMs, &d, [this, &d] { d.Send(ready); });
            }
            // One frame per loop: a leading 0x08 means an 8-byte end frame, anything else a
            // 21-byte record frame.
            while (!d.received.empty()) {
                const std::size_t size = d.received[0] == 0x08 ? 8 : 21;
                // A partial frame stays in received until the rest arrives.
                if (d.received.size() < size) return;
                ByteArray frame(d.received.begin(), d.received.begin() + static_cast<long>(size));
                d.received.erase(d.received.begin(), d.received.begin() + static_cast<long>(size));
                if (size == 8) {
                    // The end frame is stored but neither counted nor answered.
                    endFrame = frame;
                    continue;
                }
                frames.push_back(frame);
                // The default answer once the script is used up.
                ByteArray answer{'A', '\r'};
                // Scripted answers are used in order; an empty one sends nothing, leaving the
                // sender to time out or be stopped.
                if (!script.empty()) {
                    answer = script.front();
                    script.erase(script.begin());
                }
                // Called with the count including this frame and before its answer goes out, so
                // the callback sees the dialogs while the sender is still waiting.
                if (onFrame) onFrame(frames.size());
                if (!answer.empty()) d.Send(answer);
            }
        };
    }
    PtyDevice& device;
    // Bytes up to and including the CR; the first phase runs only while this does not end in CR,
    // so a test must clear it before the same loader can take another run's command.
    ByteArray command;
    ByteArray ready{0x23, 0x46, 0x48, 0x0D};  // "#FH\r"
    // Delay between the command's CR and the ready answer.
    int readyAfterMs = 0;
    // Record frames in arrival order, resent ones included.
    std::vector<ByteArray> frames;
    // Empty until an end frame arrives.
    ByteArray endFrame;
    // One answer per record frame, first entry for the first frame.
    std::vector<ByteArray> script;
    // Optional; called once per record frame.
    std::function<void(std::size_t)> onFrame;
};

}  // namespace

// init gives each test a fresh pty, profile, temporary folder, session and both dialogs watching
// that session; cleanup tears them down in reverse.
class DeviceDialogsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PtyDevice> device;
    ModelProfile profile;
    std::unique_ptr<QTemporaryDir> dir;
    // Collects the operator messages instead of showing boxes; init clears it.
    RecordingMessenger messenger;
    std::unique_ptr<RunSession> session;
    std::unique_ptr<WaitReadyDialog> waitReady;
    std::unique_ptr<ProgramDialog> program;

    // Writes the records back to back into tmp.bin, replacing the previous image.
    QString WriteImage(const std::vector<ByteArray>& records)
    {
        const QString path = dir->filePath(QStringLiteral("tmp.bin"));
        std::ofstream out(path.toStdString(), std::ios::binary);
        for (const auto& r : records)
            out.write(reinterpret_cast<const char*>(r.data()), static_cast<long>(r.size()));
        return path;
    }
    // Reads the whole log file the session was told to write.
    ByteArray ReadLog() const
    {
        std::ifstream in(dir->filePath(QStringLiteral("Recv.bin")).toStdString(), std::ios::binary);
        return ByteArray(std::istreambuf_iterator<char>(in), {});
    }
    // A window's Send of `records` to the pty: the session runs, the dialogs watch it.
    RunOutcome Run(const std::vector<ByteArray>& records) { return Run(records, device->Path()); }
    // Hands the same bytes to the session twice, as the image file and as an in-memory image. The
    // tests' timers and the pty handler fire while session->Run is under way, and it returns the
    // outcome only when the run ends.
    RunOutcome Run(const std::vector<ByteArray>& records, const QString& port)
    {
        RunRequest request;
        request.source = "window";
        request.profile = profile;
        request.imageReady = true;
        request.imagePath = WriteImage(records).toStdString();
        ByteArray image;
        for (const auto& r : records)
            image.insert(image.end(), r.begin(), r.end());
        request.image = std::make_shared<const std::vector<uint8_t>>(image);
        request.logPath = dir->filePath(QStringLiteral("Recv.bin")).toStdString();
        request.workFolder = dir->path().toStdString();
        request.device = port.toStdString();
        // Passed as false in every run here.
        request.record = false;
        return session->Run(request, messenger);
    }

private slots:
    void init()
    {
        device = std::make_unique<PtyDevice>();
        QVERIFY(device->IsOpen());
        profile = ModelProfile{};
        // 16 data bytes per record, the size Record16 builds.
        profile.RAWDATASIZE = 16;
        profile.ROMTAIL = 0xFB00;
        // The record at 0xF000 falls in IAPSTART..IAPEND, and the tests expect it kept off.
        profile.IAPSTART = 0xF000;
        profile.IAPEND = 0xF0F0;
        profile.INTSTART = 0xFFE0;
        profile.INTEND = 0xFFF0;
        profile.valid = true;
        // Tests expect only the part before '#' to go out, ended by a CR.
        profile.FLASHCMD = "ZV#1";
        profile.commPort = 0;
        dir = std::make_unique<QTemporaryDir>();
        messenger.messages.clear();
        session = std::make_unique<RunSession>();
        waitReady = std::make_unique<WaitReadyDialog>();
        program = std::make_unique<ProgramDialog>();
        // Both dialogs watch the one session before any run starts.
        waitReady->Watch(session.get());
        program->Watch(session.get());
    }
    void cleanup()
    {
        // The dialogs go before the session they watch, and the session before the device.
        program.reset();
        waitReady.reset();
        session.reset();
        device.reset();
    }

    void waitReadyEndsAtTheReadyAnswer()
    {
        Loader16 loader(*device);
        // The ready answer follows the command by 100 ms.
        loader.readyAfterMs = 100;
        QString shownStatus, shownTitle;
        bool shown = false;
        // Runs at the first record frame, after the ready answer, so it records the wait dialog as
        // it stood once programming began.
        loader.onFrame = [&](std::size_t) {
            shown = waitReady->isVisible();
            shownStatus = waitReady->Status();
        };
        // No close button: the dialog leaves only through the run.
        QVERIFY(!(waitReady->windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(Run({Record16(0xE000, 0x10)}), RunOutcome::Succeeded);
        QCOMPARE(loader.command, (ByteArray{'Z', 'V', '\r'}));
        QVERIFY2(!shown, "closed once the device was ready");
        // The status the wait dialog kept after the ready answer.
        QCOMPARE(shownStatus, QStringLiteral("Parsing... 00"));
        QCOMPARE(waitReady->windowTitle(), QStringLiteral("Waiting for ready..."));
        QCOMPARE(messenger.Texts(), std::vector<std::string>{"Programming successfully !"});

        // The caption shows whole in a title bar with a bold, larger font, beside the window
        // manager's icon and buttons (about 100 pixels).
        QFont titleFont = waitReady->font();
        // Approximates a title bar font from the dialog's own: bold and 1.2 times larger.
        titleFont.setBold(true);
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
        const int caption = QFontMetrics(titleFont).horizontalAdvance(waitReady->windowTitle());
        QVERIFY2(waitReady->width() >= caption + 100,
                 qPrintable(QStringLiteral("%1 < %2 + 100").arg(waitReady->width()).arg(caption)));
    }

    void waitReadyNotReadyAndEscape()
    {
        {
            Loader16 loader(*device);
            // A ready answer other than the expected one, which must end the run as NotReady.
            loader.ready = {0x4E, 0x46, 0x4C, 0x48};
            loader.readyAfterMs = 50;
            QCOMPARE(Run({Record16(0xE000, 0)}), RunOutcome::NotReady);
            QCOMPARE(messenger.Texts(),
                     std::vector<std::string>{"System Not Ready. Please check the file type is correct or not !."});
            QVERIFY(!waitReady->isVisible());
        }
        // The count is in whole seconds: two polls of half a second make one.
        messenger.messages.clear();
        Loader16 silent(*device);
        // No ready answer at all, so the wait dialog counts on until cancelled.
        silent.ready.clear();
        // Escape once the count reaches one second, whenever that is on a loaded machine: the
        // counts shown on the way are whole seconds, one for every two polls.
        QStringList shown;
        // Every 20 ms records each new status while the dialog shows, and presses Escape at one
        // second or after more than ten distinct statuses, so a wrong count cannot hold the test
        // for ever.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, waitReady.get(), [this, &shown, &watch] {
            if (!waitReady->isVisible()) return;
            if (shown.isEmpty() || shown.constLast() != waitReady->Status()) shown << waitReady->Status();
            if (waitReady->Status() == QStringLiteral("Parsing...  1 S") || shown.size() > 10) {
                watch.stop();
                QTest::keyClick(waitReady.get(), Qt::Key_Escape);
            }
        });
        watch.start(20);
        QCOMPARE(Run({Record16(0xE000, 0)}), RunOutcome::Cancelled);
        QVERIFY(messenger.messages.empty());
        QCOMPARE(waitReady->Status(), QStringLiteral("Parsing...  1 S"));
        // Each status shown once, in this order, before Escape.
        QCOMPARE(shown, (QStringList{QStringLiteral("Parsing... 00"), QStringLiteral("Parsing...  0 S"),
                                     QStringLiteral("Parsing...  1 S")}));
        QVERIFY(!waitReady->isVisible());
        // No record frame goes out after a cancel.
        QVERIFY(silent.frames.empty());

        // Cancel does what Escape does.
        QVERIFY(waitReady->CancelButton() && !waitReady->CancelButton()->isVisible());
        // Without this the loader would still see a finished command and read the next command as
        // frames.
        silent.command.clear();
        bool cancelShown = false;
        // After 300 ms, in the middle of the wait, checks that Cancel shows and clicks it.
        QTimer::singleShot(300, waitReady.get(), [&] {
            cancelShown = waitReady->CancelButton()->isVisible();
            waitReady->CancelButton()->click();
        });
        QCOMPARE(Run({Record16(0xE000, 0)}), RunOutcome::Cancelled);
        QVERIFY(cancelShown);
        QVERIFY(messenger.messages.empty());
        QVERIFY(silent.frames.empty());
    }

    void programStreamsTheImageAndEndsWithTheEndFrame()
    {
        Loader16 loader(*device);
        const std::vector<ByteArray> records{Record16(0xE000, 0x10), Record16(0xF000, 0x20),
                                             Record16(0xE010, 0x30)};
        // The first record frame is refused; every later one gets the default answer.
        loader.script = {{'N', '\r'}};
        QVERIFY(!(program->windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(program->windowTitle(), QStringLiteral("Program progress..."));
        bool shownWhileStreaming = false;
        loader.onFrame = [&](std::size_t) { shownWhileStreaming = program->isVisible(); };
        QCOMPARE(Run(records), RunOutcome::Succeeded);

        QCOMPARE(
            messenger.messages,
            (std::vector<RecordedMessage>{{"Programming successfully !", MsgIcon::Information, MsgButtons::Ok}}));
        QVERIFY(shownWhileStreaming);
        QVERIFY(!program->isVisible());
        QCOMPARE(loader.frames.size(), std::size_t(3));  // the refused one twice, the protected one never
        // Each frame must equal what BuildRecordFrame makes from the record's bytes.
        QCOMPARE(loader.frames[0], BuildRecordFrame(profile, records[0].data()));
        QCOMPARE(loader.frames[1], loader.frames[0]);
        QCOMPARE(loader.frames[2], BuildRecordFrame(profile, records[2].data()));
        // The end frame may reach the loader after Run has returned, hence the retrying compare.
        QTRY_COMPARE_WITH_TIMEOUT(loader.endFrame, kEndFrame16, 2000);
        QCOMPARE(program->Percent(), QStringLiteral("100 %"));
        QCOMPARE(program->ProgressBar()->maximum(), 3);
        QCOMPARE(program->ProgressBar()->value(), 3);
        // One byte per answer, in arrival order: the refusal, then two acceptances.
        QCOMPARE(ReadLog(), (ByteArray{0x4E, 0x41, 0x41}));
        // Counted as the plan counts: two to write, both taken, and the protected one said
        // apart; the refusal is the one retry. The dialog shows the session's own figures.
        const QString figures = program->FiguresText();
        QVERIFY2(figures.startsWith(QStringLiteral("2 of 2 records   ")), qPrintable(figures));
        QVERIFY2(figures.endsWith(QStringLiteral("\n1 kept off: loader region, protect zone on")), qPrintable(figures));
        QVERIFY2(figures.contains(QStringLiteral("Left 0:00   Retries 1")), qPrintable(figures));
        QVERIFY2(figures.contains(QRegularExpression(QStringLiteral("   [1-9][0-9]* bytes/s\nElapsed 0:0[0-9]"))),
                 qPrintable(figures));
        // The dialog shows the session's own figures object, not a copy.
        QCOMPARE(&program->Figures(), &session->Figures());
        QCOMPARE(program->Figures().Retries(), 1);
        QCOMPARE(program->Figures().Frames(), 3);
    }

    // The final message box stays open as long as the operator likes: its time is not the
    // run's, in the dialog's figures and in the session's alike.
    void messageBoxTimeIsNotTheRuns()
    {
        // Waits 1.5 s inside Present, like an operator leaving the box open, then records as
        // usual.
        struct SlowOperator : RecordingMessenger {
            MsgAnswer Present(const OperatorMessage& message) override
            {
                QTest::qWait(1500);
                return RecordingMessenger::Present(message);
            }
        } slow;
        Loader16 loader(*device);
        RunRequest request;
        request.source = "window";
        request.profile = profile;
        request.imageReady = true;
        const std::vector<ByteArray> records{Record16(0xE000, 0)};
        request.imagePath = WriteImage(records).toStdString();
        // The in-memory image is the single record.
        request.image = std::make_shared<const std::vector<uint8_t>>(records[0]);
        request.logPath = dir->filePath(QStringLiteral("Recv.bin")).toStdString();
        request.workFolder = dir->path().toStdString();
        request.device = device->Path().toStdString();
        request.record = false;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(session->Run(request, slow), RunOutcome::Succeeded);
        // The wall-clock run includes the box's 1.5 s.
        QVERIFY(clock.elapsed() >= 1500);
        QCOMPARE(slow.Texts(), std::vector<std::string>{"Programming successfully !"});
        // The session's duration stays under 1000 ms, so the box time was left out.
        QVERIFY2(session->Figures().DurationMs() < 1000, qPrintable(QString::number(session->Figures().DurationMs())));
        QCOMPARE(&program->Figures(), &session->Figures());
    }

    void stopMidTransferSendsNoEndFrame()
    {
        {
            Loader16 loader(*device);
            // The second record frame gets no answer, so the sender waits on it.
            loader.script = {{'A', '\r'}, {}};
            loader.onFrame = [this](std::size_t n) {
                // Stop is clicked 100 ms after the second frame, while its answer is outstanding.
                if (n == 2) QTimer::singleShot(100, program->StopButton(), &QPushButton::click);
            };
            QCOMPARE(Run({Record16(0xE000, 0), Record16(0xE010, 0), Record16(0xE020, 0)}), RunOutcome::Stopped);
            // Gives a late end frame time to arrive before checking none did.
            QTest::qWait(100);
            QCOMPARE(loader.frames.size(), std::size_t(2));
            QVERIFY(loader.endFrame.empty());
            QVERIFY(messenger.messages.empty());
            // Only the first record's answer reached the log.
            QCOMPARE(ReadLog(), ByteArray{0x41});
            QVERIFY(!program->isVisible());
            // No message: the status line is told what the device holds now.
            QCOMPARE(program->StopNote(), QString::fromStdString(UnfinishedTransferNote(1)));
        }
        // Escape stops like the button, and the next run takes the log afresh.
        Loader16 loader(*device);
        // The only record frame goes unanswered.
        loader.script = {{}};
        loader.onFrame = [this](std::size_t) {
            // Escape 100 ms after the frame, while its answer is outstanding.
            QTimer::singleShot(100, program.get(), [this] { QTest::keyClick(program.get(), Qt::Key_Escape); });
        };
        QCOMPARE(Run({Record16(0xE000, 0)}), RunOutcome::Stopped);
        QCOMPARE(loader.frames.size(), std::size_t(1));
        // Empty: the new run started a new log and no answer came.
        QCOMPARE(ReadLog(), ByteArray{});
        QVERIFY(loader.endFrame.empty());
    }

    // The stop question in a real box: No is its default and Escape's answer; records go on
    // out while it is open, and a run that ends meanwhile closes it, unanswered.
    void stopQuestionGoesWhenTheRunEndsWhileItIsOpen()
    {
        // Only the program dialog asks through real boxes; the session's final message still goes
        // to the recording messenger.
        QtMessenger boxes(program.get());
        program->SetMessenger(&boxes);
        Loader16 loader(*device);
        loader.script = {{}};  // the first record waits for its answer
        loader.onFrame = [&](std::size_t n) {
            if (n != 1) return;
            // Stop at 50 ms opens the question; at 600 ms the test answers the first record
            // itself, so the run goes on while the box is open.
            QTimer::singleShot(50, program->StopButton(), &QPushButton::click);
            QTimer::singleShot(600, device.get(), [&] { device->Send({'A', '\r'}); });
        };
        QString asked;
        QAbstractButton* byDefault = nullptr;
        QAbstractButton* onEscape = nullptr;
        bool leftOpen = false;
        OnNextModal<QMessageBox>([&](QMessageBox* box) {
            asked = box->text();
            byDefault = box->defaultButton();
            onEscape = box->escapeButton();
            // No is both the default and the Escape button.
            QCOMPARE(byDefault, box->button(QMessageBox::No));
            QCOMPARE(onEscape, box->button(QMessageBox::No));
            // Should the run not close it, the test answers after a while, and fails below.
            QTimer::singleShot(5000, box, [&, box] {
                leftOpen = true;
                box->button(QMessageBox::No)->click();
            });
        });
        // The run ends as succeeded, as the question was never answered Yes.
        QCOMPARE(Run({Record16(0xE000, 0), Record16(0xE010, 0), Record16(0xE020, 0)}), RunOutcome::Succeeded);
        QCOMPARE(asked, QString::fromLatin1(kStopQuestion));
        QVERIFY(byDefault != nullptr);
        // The run closed the box before the 5 s answer fired.
        QVERIFY(!leftOpen);
        QCOMPARE(loader.frames.size(), std::size_t(3));
        QTRY_VERIFY(!loader.endFrame.empty());
        // No message box is left open after the run.
        QVERIFY(!qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
        QCOMPARE(messenger.Texts(), std::vector<std::string>{"Programming successfully !"});
    }

    void deviceGoneMidTransferEndsWithOneMessage()
    {
        Loader16 loader(*device);
        loader.onFrame = [this](std::size_t n) {
            // Hangs up on the next event loop turn after the second frame, whose answer never
            // comes.
            if (n == 2) QTimer::singleShot(0, this, [this] { device->HangUp(); });
        };
        loader.script = {{'A', '\r'}, {}};
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(Run({Record16(0xE000, 0), Record16(0xE010, 0), Record16(0xE020, 0)}), RunOutcome::PortFailed);
        // The 5 s bound tells the port error apart from the answer time-out.
        QVERIFY2(clock.elapsed() < 5000, "the port error ends the run, not the answer time-out");
        QCOMPARE(messenger.messages.size(), std::size_t(1));
        QCOMPARE(messenger.messages[0].icon, MsgIcon::Error);
        QVERIFY(QString::fromStdString(messenger.messages[0].text).contains(device->Path()));
        // The detail tells that one record was accepted.
        QCOMPARE(messenger.messages[0].detail, UnfinishedTransferNote(1));
        // No stop note here: the error message already carries it.
        QCOMPARE(program->StopNote(), QString());
        QVERIFY(!program->isVisible());
        QCOMPARE(ReadLog(), ByteArray{0x41});
    }

    // The window's road through "Send" against the simulated loader, at rates other than the
    // usual ones: the session runs, the dialogs watch, the device reports its flash.
    void sendThroughTheDialogsProgramsTheSimulator()
    {
        QProcess sim;
        const QString report = dir->filePath(QStringLiteral("report.txt"));
        sim.start(
            QStringLiteral(ZORVAN_SIM),
            {QStringLiteral("--flash-command"), QStringLiteral("ZV"), QStringLiteral("--expect-command-baud"),
             QStringLiteral("1200"), QStringLiteral("--expect-program-baud"), QStringLiteral("4800"),
             QStringLiteral("--report"), report});
        QVERIFY(sim.waitForStarted(5000));
        // The simulator's first output line is the device path to use.
        while (!sim.canReadLine() && sim.waitForReadyRead(5000)) {
        }
        const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
        QVERIFY(path.startsWith(QLatin1String("/dev/")));

        // The profile's rates match the ones the simulator was told to expect.
        profile.commandBaud = 1200;
        profile.programBaud = 4800;
        const std::vector<ByteArray> records{Record16(0xE000, 0x10), Record16(0xF000, 0x20),
                                             Record16(0xE010, 0x30)};
        QCOMPARE(Run(records, path), RunOutcome::Succeeded);
        QCOMPARE(messenger.Texts(), std::vector<std::string>{"Programming successfully !"});
        QCOMPARE(program->Percent(), QStringLiteral("100 %"));

        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 0);
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(lines.contains(QStringLiteral("end yes")));
        QStringList flash = lines.filter(QRegularExpression(QStringLiteral("^flash ")));
        // Only two flash lines: the record at 0xF000 was kept off.
        QCOMPARE(flash,
                 (QStringList{QStringLiteral("flash 0x00E000 101112131415161718191a1b1c1d1e1f"),
                              QStringLiteral("flash 0x00E010 303132333435363738393a3b3c3d3e3f")}));
        // The simulator reported no errors.
        QVERIFY(lines.filter(QRegularExpression(QStringLiteral("^error "))).isEmpty());
    }

    // The detail stands under the message in the box, in view without a further click.
    void messageBoxShowsTheDetailUnderItsText()
    {
        // No parent, so the box has no dialog above it.
        QtMessenger boxes;
        QString text, detail, title;
        // After 50 ms reads the open box and clicks Ok; ShowWithDetail blocks until then.
        QTimer::singleShot(50, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            text = box->text();
            // The detail is the box's informative text, so it shows without a further click.
            detail = box->informativeText();
            title = box->windowTitle();
            box->button(QMessageBox::Ok)->click();
        });
        QCOMPARE(
            boxes.ShowWithDetail("Time out !", "The device accepted 3 records.", MsgIcon::Warning, MsgButtons::Ok),
            MsgAnswer::Ok);
        QCOMPARE(text, QStringLiteral("Time out !"));
        QCOMPARE(detail, QStringLiteral("The device accepted 3 records."));
        QCOMPARE(title, QStringLiteral("Zorvan Program"));
    }

    void progressBarIsDrawnInItsColours()
    {
        ProgramDialog dlg;
        QProgressBar* bar = dlg.ProgressBar();
        // Half filled: value 1 of 2.
        bar->setRange(0, 2);
        bar->setValue(1);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QImage image = bar->grab().toImage();
        const int y = image.height() / 2;
        // A quarter across lies in the filled part, three quarters across in the empty part.
        QCOMPARE(QColor(image.pixel(image.width() / 4, y)), QColor(25, 25, 112));
        QCOMPARE(QColor(image.pixel(image.width() * 3 / 4, y)), QColor(128, 138, 135));
        // The percent label is not driven by setValue on the bar itself.
        QCOMPARE(dlg.findChild<QLabel*>(QStringLiteral("percent"))->text(), QStringLiteral("0 %"));
        QCOMPARE(dlg.StopButton()->text(), QStringLiteral("Stop"));
        dlg.hide();
    }
};

// A full application, since the tests create widgets.
QTEST_MAIN(DeviceDialogsTest)
#include "DeviceDialogsTest.moc"
