// The run engine drives the machines from a real port's signals and its own timers, and its
// sink sees every event in order as the run goes.

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "../port/PtyDevice.h"
#include "base/Messenger.h"
#include "engine/RunEngine.h"
#include "port/SerialPort.h"
#include "protocol/Protocol.h"

namespace fs = std::filesystem;

namespace {

// Writes each event as one line, so a run reads as a transcript.
struct Transcript : RunObserver {
    void OnPhase(RunPhase p) override { lines.push_back(std::string("phase ") + Name(p)); }
    void OnStatus(const std::string& text) override { lines.push_back("status " + text); }
    void OnMessage(const std::string& text, MsgIcon) override { lines.push_back("message " + text); }
    void OnFrameOut(const std::vector<uint8_t>& frame, FrameKind kind) override
    {
        // End frames and all other kinds are told apart, and only the frame's size is kept, so a
        // 21-byte record frame reads "out 21" and the 8-byte end frame "end frame 8".
        lines.push_back((kind == FrameKind::End ? "end frame " : "out ") + std::to_string(frame.size()));
    }
    void OnAnswerIn(const std::vector<uint8_t>& answer) override
    {
        // The answer's bytes become characters as they are, so an accepted answer reads "in A\r"
        // with a real carriage return.
        lines.push_back("in " + std::string(answer.begin(), answer.end()));
    }
    void OnRetry(int32_t record, int32_t retries) override
    {
        lines.push_back("retry " + std::to_string(record) + " " + std::to_string(retries));
    }
    void OnSkip(int32_t record) override { lines.push_back("skip " + std::to_string(record)); }
    void OnProgressRange(int lower, int upper) override
    {
        lines.push_back("range " + std::to_string(lower) + " " + std::to_string(upper));
    }
    void OnPercent(std::optional<int> percent) override
    {
        // An empty optional reads "none", as the transfer's first percent does before the record
        // count is known.
        lines.push_back("percent " + (percent ? std::to_string(*percent) : std::string("none")));
    }
    void OnEnd(RunPhase p, bool ok) override
    {
        lines.push_back(std::string("end ") + Name(p) + (ok ? " ok" : " failed"));
    }
    // Only Handshake is told apart: every other phase is named "transfer".
    static const char* Name(RunPhase p) { return p == RunPhase::Handshake ? "handshake" : "transfer"; }
    std::vector<std::string> lines;
};

// Record16 builds a 21-byte record: the byte 0x14, the address's low three bytes high byte first,
// 0x10, then sixteen bytes of 0x5A; for 0xF000 it begins 14 00 F0 00 10.
ByteArray Record16(int32_t address)
{
    ByteArray r{0x14, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                static_cast<uint8_t>(address), 0x10};
    r.resize(r.size() + 16, 0x5A);
    return r;
}

// Members are built in declaration order, so transcript exists before engine takes it and outlives
// it when the fixture is torn down.
struct EngineFixture : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(device.IsOpen());
        // mkdtemp fills in the X's in place, so pattern holds the new folder's path; TearDown
        // removes it with the Recv.bin a transfer writes there.
        char pattern[] = "/tmp/zorvan-engine-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        profile.RAWDATASIZE = 16;
        profile.ROMTAIL = 0xFB00;
        // The transfer test's record at 0xF000 lies between IAPSTART and IAPEND, and its
        // transcript expects that record skipped with no frame sent.
        profile.IAPSTART = 0xF000;
        profile.IAPEND = 0xF0F0;
        profile.INTSTART = 0xFFE0;
        profile.INTEND = 0xFFF0;
        profile.loaderProtect = false;
        profile.programBaud = 9600;
        port.SetDevicePath(device.Path());
        ASSERT_TRUE(port.SetLineSettings(LineSettings{9600}));
        // Every test starts its phase on an already open port; a failed assert here ends the test
        // before its body runs.
        ASSERT_TRUE(port.Open());
    }
    void TearDown() override
    {
        port.Close();
        fs::remove_all(dir);
    }

    PtyDevice device;
    fs::path dir;
    ModelProfile profile;
    SerialPort port;
    RecordingMessenger messenger;
    Transcript transcript;
    RunEngine engine{transcript};
};

TEST_F(EngineFixture, HandshakeEndsOnTheReadyAnswerFromThePort)
{
    engine.StartHandshake(port, profile, messenger);
    // The loader's side speaks only after the handshake has started, so the answer arrives while
    // the engine is waiting for it.
    device.Send(ReadyAnswer(16));
    EXPECT_TRUE(engine.WaitForEnd());
    const std::vector<std::string> expected{"phase handshake", "status Parsing... 00",
                                            "in " + std::string(ReadyAnswer(16).begin(), ReadyAnswer(16).end()),
                                            "end handshake ok"};
    EXPECT_EQ(transcript.lines, expected);
    EXPECT_TRUE(messenger.messages.empty());
}

TEST_F(EngineFixture, TransferReportsFramesAnswersRetriesSkipsProgressAndTheEnd)
{
    // Three records of 21 bytes, 63 in all, with the middle one at 0xF000.
    const ByteArray image = [] {
        ByteArray out;
        for (int32_t a : {0xE000, 0xF000, 0xE010}) {
            const ByteArray r = Record16(a);
            out.insert(out.end(), r.begin(), r.end());
        }
        return out;
    }();
    // The loader refuses the first record frame once and accepts everything after.
    int frames = 0;
    // A frame whose first byte is 0x08 counts as the 8-byte end frame, any other as a 21-byte
    // record frame; a partial frame stays in received until more bytes arrive, and only record
    // frames are answered.
    device.onData = [&frames](PtyDevice& d) {
        while (d.received.size() >= 8) {
            const std::size_t size = d.received[0] == 0x08 ? 8 : 21;
            if (d.received.size() < size) return;
            d.received.erase(d.received.begin(), d.received.begin() + static_cast<long>(size));
            // The first record frame gets RefusedAnswer and every later one AcceptedAnswer, which
            // yields the single "retry 0 1" line.
            if (size == 21) d.Send(++frames == 1 ? RefusedAnswer() : AcceptedAnswer());
        }
    };
    engine.StartTransfer(
        port, profile, messenger, [] { return 1; }, image, (dir / "Recv.bin").string());
    EXPECT_TRUE(engine.WaitForEnd());

    // Percents follow records done out of three, rounded down: 1 of 3 gives 33, 2 gives 66, 3
    // gives 100; the refusal repeats 33, and the skipped record moves to 66 with no frame.
    const std::vector<std::string> expected{"phase transfer",
                                            "range 0 100",
                                            "percent none",
                                            "range 0 3",
                                            "percent 0",
                                            "percent 33",
                                            "out 21",
                                            "in N\r",
                                            "retry 0 1",
                                            "percent 33",
                                            "out 21",
                                            "in A\r",
                                            "percent 66",
                                            "skip 1",
                                            "percent 100",
                                            "out 21",
                                            "in A\r",
                                            "end frame 8",
                                            "message Programming successfully !",
                                            "end transfer ok"};
    EXPECT_EQ(transcript.lines, expected);
    // The success text reaches both the messenger and the sink's message line.
    ASSERT_EQ(messenger.messages.size(), 1u);
    EXPECT_EQ(messenger.messages[0].text, "Programming successfully !");
    EXPECT_FALSE(engine.IsRunning());
}

// Ctrl+C may come before the phase has begun: it is carried out right after the beginning,
// and a handshake cancelled so ends without a message.
TEST_F(EngineFixture, StopBeforeTheBeginningEndsThePhaseAsSoonAsItBegins)
{
    engine.StartHandshake(port, profile, messenger);
    // Right after StartHandshake the phase has not begun yet, so Stop lands before the beginning.
    EXPECT_FALSE(engine.IsRunning());
    engine.Stop();
    // WaitForEnd is false here because the handshake ends failed.
    EXPECT_FALSE(engine.WaitForEnd());
    EXPECT_EQ(transcript.lines,
              std::vector<std::string>({"phase handshake", "status Parsing... 00", "end handshake failed"}));
    EXPECT_TRUE(messenger.messages.empty());
    EXPECT_TRUE(port.IsOpen()) << "the sequence, not the engine, closes the port";
}

}  // namespace

int main(int argc, char** argv)
{
    // A QCoreApplication has to exist for the Qt event loop that carries the port's signals and
    // the engine's timers.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
