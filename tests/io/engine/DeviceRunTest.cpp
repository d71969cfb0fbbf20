// One device's run of a gang or a station: a Stop reaches it from another thread whether it
// comes before the run or in the middle of it, and what the run ended with stays after its
// session is gone. The test plays a 16-byte loader on a pseudo-terminal in its own thread.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "../port/PtyDevice.h"
#include "Firmware16.h"
#include "engine/Bench.h"
#include "engine/DeviceRun.h"
#include "protocol/Protocol.h"
#include "protocol/TransferMachine.h"

namespace fs = std::filesystem;

namespace {

using firmware16::kProfile;
using firmware16::S1;

constexpr std::size_t kRecordFrame = 21;  // the frame of a 16-byte record
constexpr std::size_t kEndFrame = 8;      // its first byte is its size; a record frame's is 20
constexpr uint8_t kCR = '\r';

// A 16-byte loader: the ready answer to the flash command, then "A\r" to every record frame
// until `answered` of them were answered; the frames after that get no answer.
struct Loader {
    explicit Loader(PtyDevice& device, int answered = 1 << 30) : answered(answered)
    {
        device.onData = [this](PtyDevice& d) {
            if (!ready) {
                const auto cr = std::find(d.received.begin(), d.received.end(), kCR);
                if (cr == d.received.end()) return;
                command.assign(d.received.begin(), cr + 1);
                d.received.erase(d.received.begin(), cr + 1);
                ready = true;
                d.Send(ReadyAnswer(16));
            }
            while (!d.received.empty()) {
                const std::size_t size = d.received[0] == kEndFrame ? kEndFrame : kRecordFrame;
                if (d.received.size() < size) return;
                d.received.erase(d.received.begin(), d.received.begin() + static_cast<long>(size));
                if (size == kEndFrame) {
                    ended = true;
                } else if (++frames <= this->answered) {
                    d.Send(AcceptedAnswer());
                }
            }
        };
    }
    int answered;
    bool ready = false;
    ByteArray command;
    int frames = 0;
    bool ended = false;
};

class DeviceRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(device.IsOpen());
        dir = fs::temp_directory_path() / ("zorvan-device-run-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "model.m08") << kProfile;
        std::ofstream(dir / "fw.s19") << S1(0xDC00, 0x11) + S1(0xDC10, 0x12) + S1(0xDC20, 0x13) + S1(0xFA80, 0x22) +
                "S9030000FC\n";
        BenchSettings settings;
        settings.workFolder = dir.string();
        settings.holdWorkFolder = true;
        bench = std::make_unique<Bench>(messages, settings);
        ASSERT_TRUE(bench->LoadProfile((dir / "model.m08").string()));
        ASSERT_EQ(bench->OpenFirmware((dir / "fw.s19").string()), OpenEnd::Converted);
        ASSERT_TRUE(bench->Open()->Ready());
    }
    void TearDown() override
    {
        bench.reset();
        fs::remove_all(dir);
    }

    RunRequest Request() const
    {
        RunRequest request = bench->Request({0, device.Path().toStdString()}, dir.string());
        request.record = false;
        request.deviceLockDir = QString::fromStdString(dir.string());
        return request;
    }

    // The run in a thread of its own, as a gang's device runs; this thread plays the loader
    // and calls `whileRunning` at every turn until the run is over.
    void RunInThread(DeviceRun& run, const std::function<void()>& whileRunning = {})
    {
        const RunRequest request = Request();
        RecordingMessenger runMessages;
        std::unique_ptr<QThread> thread(QThread::create([&] { run.Run(request, runMessages, {}); }));
        thread->start();
        QElapsedTimer clock;
        clock.start();
        while (!thread->isFinished() && clock.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (whileRunning) whileRunning();
        }
        ASSERT_TRUE(thread->wait(5000)) << "the run did not end";
    }

    // The loader reads in this thread: what the run wrote last may still wait to be read.
    static void PlayUntil(const std::function<bool()>& done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    PtyDevice device;
    fs::path dir;
    RecordingMessenger messages;
    std::unique_ptr<Bench> bench;
};

TEST_F(DeviceRunTest, AStopBeforeTheRunHoldsItBackUntilClearedAndTheNextRunGoesToTheEnd)
{
    Loader loader(device);
    DeviceRun run;
    EXPECT_FALSE(run.Ended());
    run.Stop();
    RecordingMessenger runMessages;
    EXPECT_EQ(run.Run(Request(), runMessages, {}), RunOutcome::Cancelled);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(run.Ended());
    EXPECT_EQ(run.Message(), "Cancelled before the flash command.");
    EXPECT_EQ(run.ExitClass(), OutcomeExitClass(RunOutcome::Cancelled));
    EXPECT_FALSE(loader.ready) << "nothing may reach the device";
    EXPECT_TRUE(device.received.empty());

    // The Stop stays asked until cleared: a second run is held back as well.
    EXPECT_EQ(run.Run(Request(), runMessages, {}), RunOutcome::Cancelled);

    run.ClearStop();
    RunInThread(run);
    EXPECT_EQ(run.Outcome(), RunOutcome::Succeeded);
    EXPECT_EQ(run.ExitClass(), 0);
    PlayUntil([&] { return loader.ended; });
    EXPECT_TRUE(loader.ended);
    EXPECT_EQ(loader.command, BuildFlashCommand(bench->Profile()));
    // The figures outlive the session that counted them.
    EXPECT_EQ(run.Figures().Accepted(), bench->Plan().recordsSent);
    EXPECT_EQ(run.Figures().Accepted(), loader.frames);
    EXPECT_TRUE(run.StopNote().empty());
    EXPECT_EQ(run.EndCause(), RunEnd::None) << "no run is under way";
}

TEST_F(DeviceRunTest, AStopFromAnotherThreadEndsTheTransferWithWhatTheDeviceHolds)
{
    Loader loader(device, 2);
    DeviceRun run;
    bool stopped = false;
    RunInThread(run, [&] {
        // The third record frame waits for its answer: Stop comes from this thread meanwhile.
        if (stopped || loader.frames < 3) return;
        run.Stop();
        stopped = true;
    });
    ASSERT_TRUE(stopped);
    EXPECT_EQ(run.Outcome(), RunOutcome::Stopped);
    EXPECT_EQ(run.ExitClass(), OutcomeExitClass(RunOutcome::Stopped));
    EXPECT_FALSE(loader.ended) << "a stopped transfer sends no end frame";
    EXPECT_EQ(run.Figures().Accepted(), 2);
    // The note says what the device holds, in words a face puts after its own.
    EXPECT_EQ(run.StopNote(), UnfinishedTransferNote(2));
    EXPECT_NE(run.Message().find(UnfinishedTransferNote(2)), std::string::npos);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
