// A whole run session over a real serial port (a pseudo-terminal), with the test playing the
// loader: what reaches the device is what the run converted and checked.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "../port/PtyDevice.h"
#include "base/Messenger.h"
#include "base/WorkFolderLock.h"
#include "engine/PreFlight.h"
#include "engine/RunSession.h"
#include "port/DeviceLock.h"
#include "port/SerialPort.h"
#include "protocol/Protocol.h"
#include "protocol/TransferMachine.h"

namespace fs = std::filesystem;

namespace {

ByteArray Record16(int32_t address, uint8_t fill)
{
    ByteArray r{0x14, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                static_cast<uint8_t>(address), 0x10};
    r.resize(r.size() + 16, fill);
    return r;
}

ByteArray Join(const std::vector<ByteArray>& records)
{
    ByteArray out;
    for (const ByteArray& r : records)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

void WriteFile(const fs::path& path, const ByteArray& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A 16-byte loader: takes the flash command up to its CR, calls `onCommand`, gives the ready
// answer `readyAfterMs` later, then accepts every record frame and keeps the end frame.
struct Loader16 {
    explicit Loader16(PtyDevice& device)
    {
        device.onData = [this](PtyDevice& d) {
            while (!commandDone && !d.received.empty()) {
                command.push_back(d.received.front());
                d.received.erase(d.received.begin());
                if (command.back() != '\r') continue;
                commandDone = true;
                if (onCommand) onCommand();
                QTimer::singleShot(readyAfterMs, &d, [&d] { d.Send({'#', 'F', 'H', '\r'}); });
            }
            while (commandDone && !d.received.empty()) {
                const std::size_t size = d.received[0] == 0x08 ? 8 : 21;
                if (d.received.size() < size) return;
                ByteArray frame(d.received.begin(), d.received.begin() + static_cast<long>(size));
                d.received.erase(d.received.begin(), d.received.begin() + static_cast<long>(size));
                if (size == 8) {
                    endFrame = frame;
                    continue;
                }
                frames.push_back(frame);
                d.Send(AcceptedAnswer());
            }
        };
    }
    ByteArray command;
    bool commandDone = false;
    int readyAfterMs = 200;
    std::function<void()> onCommand;
    std::vector<ByteArray> frames;
    ByteArray endFrame;
};

// The events of a run, one line each.
struct EventLog : RunObserver {
    void OnPhase(RunPhase p) override { lines.push_back(p == RunPhase::Handshake ? "handshake" : "transfer"); }
    void OnMessage(const std::string& text, MsgIcon) override { lines.push_back("message " + text); }
    void OnFrameOut(const std::vector<uint8_t>& frame, FrameKind kind) override
    {
        lines.push_back((kind == FrameKind::End ? "end frame " : "frame ") + std::to_string(frame.size()));
    }
    void OnAccept(int32_t record) override { lines.push_back("accept " + std::to_string(record)); }
    void OnEnd(RunPhase, bool ok) override { lines.push_back(ok ? "end ok" : "end failed"); }
    void OnRunEnd(RunOutcome outcome, const std::string&) override { lines.push_back(OutcomeName(outcome)); }
    std::vector<std::string> lines;
};

struct SessionFixture : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(device.IsOpen());
        char pattern[] = "/tmp/zorvan-session-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        ModelProfile& p = request.profile;
        p.valid = true;
        p.FLASHCMD = "ZV#1";
        p.RAWDATASIZE = 16;
        p.ROMTAIL = 0xFB00;
        p.IAPSTART = 0xF000;
        p.IAPEND = 0xF0F0;
        p.INTSTART = 0xFFE0;
        p.INTEND = 0xFFF0;
        p.loaderProtect = false;
        p.commPort = 0;
        request.imageReady = true;
        request.imagePath = (dir / "tmp.bin").string();
        request.logPath = (dir / "Recv.bin").string();
        request.workFolder = dir.string();
        request.device = device.Path().toStdString();
        request.deviceLockDir = QString::fromStdString(dir.string());
        request.record = false;
    }
    void TearDown() override { fs::remove_all(dir); }

    PtyDevice device;
    fs::path dir;
    RunRequest request;
    RecordingMessenger messenger;
    RunSession session;
};

// Another conversion into the work folder may replace tmp.bin while the loader is getting
// ready. The unit has taken the flash command by then: the run streams what it converted and
// checked before that command, and the unit is programmed with it.
TEST_F(SessionFixture, ImageReplacedWhileTheReadyAnswerIsAwaitedStreamsTheCheckedImage)
{
    const std::vector<ByteArray> converted{Record16(0xE000, 0x11), Record16(0xE010, 0x22), Record16(0xE020, 0x33)};
    request.image = std::make_shared<const ByteArray>(Join(converted));
    WriteFile(request.imagePath, *request.image);

    Loader16 loader(device);
    const ByteArray other = Join({Record16(0xE000, 0x99), Record16(0xE010, 0x98)});
    loader.onCommand = [&] { WriteFile(request.imagePath, other); };
    EventLog first, second;
    session.AddObserver(&first);
    session.AddObserver(&second);

    EXPECT_EQ(session.Run(request, messenger), RunOutcome::Succeeded);
    // Every observer of the session sees the run's events, the engine's included, alike.
    const std::vector<std::string> events{"handshake",
                                          "end ok",
                                          "transfer",
                                          "frame 21",
                                          "accept 0",
                                          "frame 21",
                                          "accept 1",
                                          "frame 21",
                                          "accept 2",
                                          "end frame 8",
                                          "message Programming successfully !",
                                          "end ok",
                                          "succeeded"};
    EXPECT_EQ(first.lines, events);
    EXPECT_EQ(second.lines, events);
    EXPECT_EQ(messenger.Texts(), std::vector<std::string>{"Programming successfully !"});
    ASSERT_EQ(loader.command, (ByteArray{'Z', 'V', '\r'}));
    std::vector<ByteArray> expected;
    for (const ByteArray& r : converted)
        expected.push_back(BuildRecordFrame(request.profile, r.data()));
    EXPECT_EQ(loader.frames, expected);
    // The end frame is read on the device's side after the run has closed the port.
    QElapsedTimer waited;
    waited.start();
    while (loader.endFrame.empty() && waited.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(loader.endFrame, BuildEndFrame(request.profile));
    EXPECT_EQ(session.Figures().Accepted(), 3);
}

// An image on disk that is not the converted one, or none at all, is found before the flash
// command: the unit never leaves its firmware for the loader.
TEST_F(SessionFixture, ImageNotTheConvertedOneIsRefusedBeforeTheFlashCommand)
{
    const ByteArray converted = Join({Record16(0xE000, 0x10), Record16(0xE010, 0x20)});
    ByteArray otherData = converted;
    otherData[7] ^= 0xFF;
    struct Case {
        const char* name;
        std::optional<ByteArray> onDisk;  // unset: no file
        bool converted;                   // the request carries the converted bytes
        const char* message;
        PreFlightRefusal refusal;
    };
    const ByteArray shorter(converted.begin(), converted.begin() + 21);
    const PreFlightRefusal changed = PreFlightRefusal::ImageChanged;
    const Case cases[] = {
        {"another firmware of the same size", otherData, true, kImageChangedMessage, changed},
        {"a shorter image", shorter, true, kImageChangedMessage, changed},
        {"a longer image", Join({converted, Record16(0xE020, 0)}), true, kImageChangedMessage, changed},
        {"no image on disk", std::nullopt, true, kImageChangedMessage, changed},
        {"no image on disk, none converted", std::nullopt, false, "BIN File Read Error !",
         PreFlightRefusal::ImageUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(request.imagePath);
        if (c.onDisk) WriteFile(request.imagePath, *c.onDisk);
        WriteFile(request.logPath, {'o', 'l', 'd'});
        request.image = c.converted ? std::make_shared<const ByteArray>(converted) : nullptr;
        messenger.messages.clear();
        Loader16 loader(device);

        const PreFlightPreview preview = PreviewPreFlight(request);
        EXPECT_EQ(preview.refusal, c.refusal);
        EXPECT_EQ(preview.outcome, RunOutcome::ImageRefused);
        EXPECT_EQ(preview.message, c.message);

        EXPECT_EQ(session.Run(request, messenger), RunOutcome::ImageRefused);
        EXPECT_EQ(session.Refusal(), c.refusal);
        EXPECT_EQ(messenger.Texts(), std::vector<std::string>{c.message});
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_TRUE(loader.command.empty()) << "no flash command";
        std::ifstream log(request.logPath, std::ios::binary);
        EXPECT_EQ(ByteArray(std::istreambuf_iterator<char>(log), {}), (ByteArray{'o', 'l', 'd'}));
    }
}

// Each thing in a run's way is named by its reason, in the run and in its preview alike, and
// the reason gives the outcome.
TEST_F(SessionFixture, RefusalsAreNamedByTheirReason)
{
    const ByteArray image = Join({Record16(0xE000, 0x10)});
    WriteFile(request.imagePath, image);
    request.image = std::make_shared<const ByteArray>(image);
    const RunRequest base = request;
    const FirmwareFinding checksum{FirmwareFinding::Checksum, 3, 0xE000, "line 3: checksum"};
    struct Case {
        const char* name;
        std::function<void(RunRequest&)> change;
        PreFlightRefusal refusal;
        RunOutcome outcome;
    };
    const Case cases[] = {
        {"profile not loaded", [](RunRequest& r) { r.profile.valid = false; }, PreFlightRefusal::NoValidProfile,
         RunOutcome::ProfileRefused},
        {"record size", [](RunRequest& r) { r.profile.RAWDATASIZE = 64; }, PreFlightRefusal::UnsupportedRecordSize,
         RunOutcome::ProfileRefused},
        {"nothing converted", [](RunRequest& r) { r.imageReady = false; }, PreFlightRefusal::NoImage,
         RunOutcome::ImageRefused},
        {"firmware refused by its open",
         [](RunRequest& r) {
             r.imageReady = false;
             r.firmwareRefused = true;
         },
         PreFlightRefusal::FirmwareRefused, RunOutcome::FirmwareRefused},
        {"findings refused", [&](RunRequest& r) { r.findings = {checksum}; }, PreFlightRefusal::FindingsHoldBack,
         RunOutcome::ImageRefused},
        {"another record size", [](RunRequest& r) { r.profile.RAWDATASIZE = 32; }, PreFlightRefusal::ImageMismatch,
         RunOutcome::ImageRefused},
        {"receive log is a folder",
         [this](RunRequest& r) {
             fs::create_directory(dir / "log");
             r.logPath = (dir / "log").string();
         },
         PreFlightRefusal::ReceiveLogRefused, RunOutcome::ImageRefused},
        {"no such device", [this](RunRequest& r) { r.device = (dir / "ttyGone").string(); },
         PreFlightRefusal::PortUnusable, RunOutcome::PortFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        request = base;
        c.change(request);
        const PreFlightPreview preview = PreviewPreFlight(request);
        EXPECT_EQ(preview.refusal, c.refusal);
        EXPECT_EQ(preview.outcome, c.outcome);
        EXPECT_EQ(OutcomeOfRefusal(c.refusal), c.outcome);
        messenger.messages.clear();
        EXPECT_EQ(session.Run(request, messenger), c.outcome);
        EXPECT_EQ(session.Refusal(), c.refusal);
    }

    // What only a run can take: the work folder, and the device under whatever name.
    request = base;
    {
        WorkFolderLock other;
        ASSERT_TRUE(other.Acquire(request.workFolder));
        EXPECT_EQ(session.Run(request, messenger), RunOutcome::FolderBusy);
        EXPECT_EQ(session.Refusal(), PreFlightRefusal::WorkFolderBusy);
    }
    {
        DeviceLock other;
        ASSERT_EQ(other.Acquire(device.Path(), request.deviceLockDir), DeviceLock::Result::Taken);
        EXPECT_EQ(session.Run(request, messenger), RunOutcome::PortFailed);
        EXPECT_EQ(session.Refusal(), PreFlightRefusal::DeviceHeld);
    }

    // Asked about the findings: the preview says a run would ask, the operator's No cancels.
    request = base;
    request.findings = {checksum};
    request.holdBack = SendHoldBack::Ask;
    const PreFlightPreview asking = PreviewPreFlight(request);
    EXPECT_EQ(asking.refusal, PreFlightRefusal::None);
    EXPECT_TRUE(asking.asksFirst);
    messenger.answer = MsgAnswer::No;
    EXPECT_EQ(session.Run(request, messenger), RunOutcome::Cancelled);
    EXPECT_EQ(session.Refusal(), PreFlightRefusal::CancelledAtQuestion);
    EXPECT_FALSE(
        QJsonDocument::fromJson(QByteArray::fromStdString(session.RecordJson())).object().contains("forced"));
    // Yes lets the finding go, and the record keeps what it let go whatever the run met after.
    messenger.answer = MsgAnswer::Yes;
    request.device = (dir / "ttyGone").string();
    EXPECT_EQ(session.Run(request, messenger), RunOutcome::PortFailed);
    const QJsonObject record = QJsonDocument::fromJson(QByteArray::fromStdString(session.RecordJson())).object();
    EXPECT_EQ(record["forced"].toInt(), 1);
    EXPECT_EQ(record["forcedKinds"].toObject(), (QJsonObject{{"checksum", 1}}));
}

// The device a request names, as the run will open it: the path given, else its profile's
// port number, else COM1's (a port number out of range names no other device).
TEST(DeviceOfRequest, PathElsePortNumberElseCom1)
{
    qputenv("ZORVAN_COM1", "/dev/ttyZorvanOne");
    qputenv("ZORVAN_COM3", "/dev/ttyZorvanThree");
    struct Case {
        int commPort;
        const char* device;
        const char* named;
    };
    const Case cases[] = {
        {3, "", "/dev/ttyZorvanThree"},
        {3, "/dev/ttyUSB7", "/dev/ttyUSB7"},
        {0, "", "/dev/ttyZorvanOne"},
        {9, "", "/dev/ttyZorvanOne"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.commPort) + " " + c.device);
        RunRequest request;
        request.profile.commPort = c.commPort;
        request.device = c.device;
        EXPECT_EQ(DeviceOfRequest(request), c.named);
        // A port aimed the same way opens that same device.
        SerialPort port;
        if (*c.device)
            port.SetDevicePath(QString::fromLatin1(c.device));
        else if (c.commPort >= 1 && c.commPort <= 4)
            port.SetPortNumber(c.commPort);
        EXPECT_EQ(port.DevicePath().toStdString(), c.named);
    }
    qunsetenv("ZORVAN_COM1");
    qunsetenv("ZORVAN_COM3");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
