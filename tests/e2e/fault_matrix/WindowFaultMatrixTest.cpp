// The window's "Send" through the fault matrix: a run session, as the form view starts it, with
// the two programming dialogs watching it, against the simulated loader; each row is followed
// by a clean Send with the same session and dialogs.

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <regex>

#include "FaultMatrix.h"
#include "convert/FirmwareConverter.h"
#include "dialogs/ProgramDialog.h"
#include "dialogs/WaitReadyDialog.h"
#include "engine/RunSession.h"
#include "profile/ModelProfile.h"

namespace matrix {
namespace {

const fs::path kData = MATRIX_DATA;

class WindowFaultMatrix : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        dir = MakeWorkFolder();
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(ReadModelProfile((kData / "p16.m08").string(), profile));
        profile.commPort = 0;  // the device is named by its path
        FirmwareConverter xfer(profile, messenger);
        ASSERT_TRUE(xfer.Convert((kData / "fw16-tiny.s19").string(), dir.string()));
        ASSERT_TRUE(xfer.Result().ready);
        image = xfer.Result().imageBytes;
        ASSERT_EQ(image.size(), SizeOf(dir / "tmp.bin"));
        ASSERT_FALSE(image.empty());
        waitReady.Watch(&session);
        program.Watch(&session);
    }
    void TearDown() override
    {
        waitReady.Watch(nullptr);
        program.Watch(nullptr);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    RunOutcome Send(const std::string& port, const Row* acting = nullptr)
    {
        messenger.messages.clear();
        RunRequest request;
        request.source = "window";
        request.profile = profile;
        request.profilePath = (kData / "p16.m08").string();
        request.firmwarePath = (kData / "fw16-tiny.s19").string();
        request.imageReady = true;
        request.image = std::make_shared<const std::vector<uint8_t>>(image);
        request.imagePath = (dir / "tmp.bin").string();
        request.logPath = (dir / "Recv.bin").string();
        request.workFolder = dir.string();
        request.device = port;
        request.record = false;
        QTimer operatorHand;
        std::optional<Clock::time_point> since;
        if (acting && acting->act != Act::None) {
            QObject::connect(&operatorHand, &QTimer::timeout, [&] { Intervene(*acting, since, operatorHand); });
            operatorHand.start(20);
        }
        return session.Run(request, messenger);
    }

    // The operator's move of the row, once its phase has come: Escape or Stop.
    void Intervene(const Row& row, std::optional<Clock::time_point>& since, QTimer& hand)
    {
        QDialog* dialog = row.phase == Phase::WaitReady ? static_cast<QDialog*>(&waitReady) : &program;
        if (QApplication::activeModalWidget() != dialog) return;
        // Waiting for ready: the first poll has passed. Mid-transfer: every answer the device
        // gives logged and the next frame out, which it leaves unanswered.
        const bool inPhase = row.phase == Phase::WaitReady
            ? waitReady.Status() == QStringLiteral("Parsing...  1 S")
            : SizeOf(dir / "Recv.bin") >= row.log.value_or("").size();
        if (!inPhase) return;
        if (!since) since = Clock::now();
        if (row.phase == Phase::Transfer && MsSince(*since) < 300) return;
        hand.stop();
        if (row.act == Act::Stop)
            program.StopButton()->click();
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
    }

    fs::path dir;
    ModelProfile profile;
    std::vector<uint8_t> image;
    RecordingMessenger messenger;
    RunSession session;
    WaitReadyDialog waitReady;
    ProgramDialog program;
};

TEST_P(WindowFaultMatrix, EndsCleanlyAndTheNextSendSucceeds)
{
    const Row& row = GetParam();
    auto sim = std::make_unique<Simulator>();
    ASSERT_TRUE(sim->Start(row.faults, dir / "report.txt"));

    RowPort trouble;
    std::string why;
    ASSERT_TRUE(trouble.Prepare(row, sim->Path(), dir, why)) << why;
    const std::string& port = trouble.path;
    bool dacDropped = false;
    if (row.port == Port::NotPermitted && ::geteuid() == 0) {
        if (!SetDacOverride(false))
            GTEST_SKIP() << "running as root and the right to open any device cannot be set aside here, so a "
                            "refused open cannot be shown";
        dacDropped = true;
    }
    const auto start = Clock::now();
    const RunOutcome outcome = Send(port, &row);
    ExpectDuration(row, static_cast<int>(MsSince(start)));
    if (dacDropped) {
        ASSERT_TRUE(SetDacOverride(true));
    }

    EXPECT_STREQ(OutcomeName(outcome), row.outcome);
    EXPECT_EQ(OutcomeExitClass(outcome), row.exit) << "the exit class of the run record";
    // What the device holds: under the message that ended the run, or the note after a Stop.
    const bool unfinished = session.StopNote().find(kUnfinishedNote) != std::string::npos ||
        std::any_of(messenger.messages.begin(), messenger.messages.end(), [](const RecordedMessage& m) {
                                return m.detail.find(kUnfinishedNote) != std::string::npos;
                            });
    EXPECT_EQ(unfinished, row.unfinished) << session.StopNote();
    if (!row.remedy.empty()) {
        ASSERT_FALSE(messenger.messages.empty());
        const std::string& detail = messenger.messages.back().detail;
        EXPECT_EQ(detail.rfind(WithPort(row.remedy, port), 0), 0U) << detail;
        const std::string unchanged = kUnchanged;
        const bool toldUnchanged = detail.size() >= unchanged.size() &&
            detail.compare(detail.size() - unchanged.size(), unchanged.size(), unchanged) == 0;
        EXPECT_EQ(toldUnchanged, !row.unfinished) << detail;
    }
    const std::vector<std::string> expected = row.message.empty()
        ? std::vector<std::string>{}
        : std::vector<std::string>{WithPort(row.message, port)};
    std::vector<std::string> texts = messenger.Texts();
    // The holder is named with its pid and where it was seen, which differ from run to run.
    if (row.port == Port::Held && !texts.empty()) {
        static const std::regex seen(R"(\(pid ([0-9]+), seen in ([^)]+)\)\. Close that program, or end it with kill [0-9]+,)");
        texts[0] = std::regex_replace(texts[0], seen, "(pid {pid}, seen in {lock}). Close that program, or end it with kill {pid},");
    }
    EXPECT_EQ(texts, expected);
    EXPECT_FALSE(waitReady.isVisible());
    EXPECT_FALSE(program.isVisible());
    ExpectRunLeftBehind(row, dir / "Recv.bin", *sim);

    // The same session and dialogs serve the next Send at once.
    ASSERT_TRUE(trouble.Clear());
    ASSERT_TRUE(ReadyForCleanSend(row, sim, dir / "report.txt"));
    EXPECT_EQ(Send(sim->Path()), RunOutcome::Succeeded);
    EXPECT_EQ(messenger.Texts(), std::vector<std::string>{kSuccess});
    EXPECT_EQ(program.Percent(), QStringLiteral("100 %"));
    // The bar counts every record of the image, the skipped ones too.
    const int imageRecords = static_cast<int>(SizeOf(dir / "tmp.bin") / 21);
    EXPECT_EQ(program.ProgressBar()->maximum(), imageRecords);
    EXPECT_EQ(program.ProgressBar()->value(), imageRecords);
    ExpectCleanRun(dir / "Recv.bin", *sim);
}

INSTANTIATE_TEST_SUITE_P(Rows, WindowFaultMatrix, ::testing::ValuesIn(RowsFor(kWindow)), NameOf);

}  // namespace
}  // namespace matrix

int main(int argc, char** argv)
{
    // Headless: the dialogs are shown on Qt's offscreen platform, also when tests are listed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
