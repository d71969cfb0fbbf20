// The window's "Send" through the fault matrix: the Send sequence runs the two programming
// dialogs, as the form view does, against the simulated loader; each row is followed by a
// clean Send with the same port and dialog objects.

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "FaultMatrix.h"
#include "convert/FirmwareConverter.h"
#include "dialogs/DeviceView.h"
#include "dialogs/DialogSteps.h"
#include "port/SerialPort.h"
#include "profile/ModelProfile.h"

namespace matrix {
namespace {

const fs::path kData = MATRIX_DATA;

struct MatrixView : DeviceView {
    SerialPort& Comm() override { return comm; }
    const ModelProfile& Profile() const override { return profile; }
    int ProtectZone() const override { return 1; }
    SerialPort comm;
    ModelProfile profile;
};

class WindowFaultMatrix : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        dir = MakeWorkFolder();
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(ReadModelProfile((kData / "p16.m08").string(), view.profile));
        view.profile.commPort = 0;  // the device is named by its path
        FirmwareConverter xfer(view.profile, messenger);
        ASSERT_TRUE(xfer.Convert((kData / "fw16-tiny.s19").string(), dir.string()));
        ASSERT_TRUE(xfer.Result().ready);
        waitReady.SetMessenger(&messenger);
        program.SetMessenger(&messenger);
        program.SetFiles(QString::fromStdString((dir / "tmp.bin").string()),
                         QString::fromStdString((dir / "Recv.bin").string()));
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    SendOutcome Send(const std::string& port, const Row* acting = nullptr)
    {
        messenger.messages.clear();
        view.comm.SetDevicePath(QString::fromStdString(port));
        QTimer operatorHand;
        std::optional<Clock::time_point> since;
        if (acting && acting->act != Act::None) {
            QObject::connect(&operatorHand, &QTimer::timeout, [&] { Intervene(*acting, since, operatorHand); });
            operatorHand.start(20);
        }
        return RunSendSequence(view.profile, true, view.comm, messenger,
                               DialogSendSteps(view, waitReady, program));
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

    static SendOutcome Expected(const Row& row)
    {
        if (row.programmed) return SendOutcome::Programmed;
        if (row.port != Port::Device) return SendOutcome::PortFailed;
        return row.log ? SendOutcome::TransferFailed : SendOutcome::NotReady;
    }

    fs::path dir;
    RecordingMessenger messenger;
    MatrixView view;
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
    const SendOutcome outcome = Send(port, &row);
    if (dacDropped) {
        ASSERT_TRUE(SetDacOverride(true));
    }

    EXPECT_EQ(int(outcome), int(Expected(row)));
    const std::vector<std::string> expected = row.message.empty()
        ? std::vector<std::string>{}
        : std::vector<std::string>{WithPort(row.message, port)};
    EXPECT_EQ(messenger.Texts(), expected);
    EXPECT_FALSE(view.comm.GetPortOpen());
    EXPECT_TRUE(!program.Transfer() || !program.Transfer()->HasReceiveLog());
    ExpectRunLeftBehind(row, dir / "Recv.bin", *sim);

    // The same port and dialogs serve the next Send at once.
    ASSERT_TRUE(trouble.Clear());
    ASSERT_TRUE(ReadyForCleanSend(row, sim, dir / "report.txt"));
    EXPECT_EQ(int(Send(sim->Path())), int(SendOutcome::Programmed));
    EXPECT_EQ(messenger.Texts(), std::vector<std::string>{kSuccess});
    EXPECT_FALSE(view.comm.GetPortOpen());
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
