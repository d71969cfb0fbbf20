/*
 * Exercises TransferMachine, the event-driven record transfer, by feeding it port arrivals, poll
 * ticks, answer timeouts, stops and port errors by hand. Each test then checks what the machine
 * wrote, showed, logged and reported to its host. TransferFixture supplies a 16-byte profile with
 * a loader region and an INT range, a ScriptedPort whose onWrite queues the next scripted answer
 * for each record frame, and a Run loop that stands in for the event loop. Start takes the image
 * and the receive-log path. The machine logs answers to Recv.bin, sends the end frame and waits
 * for it to drain before it reports success. Later tests hold PlanTransfer and RecordCountText to
 * the same runs.
 */
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Fakes.h"
#include "protocol/TransferPlan.h"

namespace fs = std::filesystem;

namespace {

// The one message of a successful run; the success cases compare the messenger's record with it.
const RecordedMessage kSuccess{"Programming successfully !", MsgIcon::Information, MsgButtons::Ok};

// Builds a record: total length size+4, then the address's high, middle and low bytes, then the
// data length, then size bytes counting up from fill. The counting data lets frames of different
// records be told apart. For example, Record(16, 0xE000, 0x10) is 21 bytes whose data runs from
// 0x10 to 0x1F.
ByteArray Record(int32_t size, int32_t address, uint8_t fill)
{
    ByteArray r{static_cast<uint8_t>(size + 4), static_cast<uint8_t>(address >> 16),
                static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), static_cast<uint8_t>(size)};
    for (int i = 0; i < size; ++i)
        r.push_back(static_cast<uint8_t>(fill + i));
    return r;
}

// The 132-byte record of 128-byte loaders: frame length, address bits 15..0, data length, data.
ByteArray EchoRecord(int32_t address, uint8_t fill)
{
    // Only the low 16 address bits are stored, so this form cannot carry a 24-bit address.
    ByteArray r{0x84, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), 0x80};
    for (int i = 0; i < 128; ++i)
        r.push_back(static_cast<uint8_t>(fill + i));
    return r;
}

// Drops the four header bytes and keeps the data. onWrite also applies it to the written frame,
// which for 128-byte loaders equals the record, as the echo test's frame list shows.
ByteArray EchoOf(const ByteArray& record) { return ByteArray(record.begin() + 4, record.end()); }

ByteArray Join(std::initializer_list<ByteArray> parts)
{
    ByteArray out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// In these tests, "A" then CR accepts a record and "N" then CR refuses it.
const ByteArray kA{'A', '\r'};
const ByteArray kN{'N', '\r'};

struct TransferFixture : ::testing::Test {
    void SetUp() override
    {
        // mkdtemp rewrites the X's in place, so afterwards pattern holds the new directory's path.
        // Each test gets a Recv.bin of its own.
        char pattern[] = "/tmp/zorvan-transfer-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        // Records at 0xF000 to 0xF0F0 lie in the loader region and those at 0xFFE0 to 0xFFF0 in
        // the INT range. Both ends count as inside, as the protected-records test shows.
        profile.RAWDATASIZE = 16;
        profile.ROMTAIL = 0xFB00;
        profile.IAPSTART = 0xF000;
        profile.IAPEND = 0xF0F0;
        profile.INTSTART = 0xFFE0;
        profile.INTEND = 0xFFF0;
        profile.loaderProtect = false;
        // The device answers each record frame with the next scripted answer (nothing: silence);
        // once the script is used up it accepts.
        port.onWrite = [this](const ByteArray& frame) {
            // The end frame gets no answer and uses up no script entry, so the script feeds record
            // frames only.
            if (frame == BuildEndFrame(profile)) return;
            std::optional<ByteArray> answer;
            if (!script.empty()) {
                answer = script.front();
                script.pop_front();
            } else {
                // RAWDATASIZE is read when the frame is written, so a test that sets it to 128
                // before Begin gets echoes instead of "A".
                answer = profile.RAWDATASIZE == 128 ? EchoOf(frame) : kA;
            }
            if (answer) port.inFlight.push_back(*answer);
        };
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Path(const char* name) const { return (dir / name).string(); }
    // The image the run checked, which the next Begin streams.
    void UseImage(const ByteArray& bytes) { image = bytes; }
    void Begin()
    {
        // Makes a new machine for each Begin. The zone lambda returns protectZone whenever the
        // machine asks, so a test sets it before Begin.
        machine = std::make_unique<TransferMachine>(profile, port, host, messenger, [this] { return protectZone; });
        machine->Start(image, Path("Recv.bin"));
    }
    // An event loop in miniature: answers on the wire arrive first, otherwise the poll timer
    // fires; it stops when the run ends, waits for an answer that never comes, or waits for
    // the end frame to leave the port.
    void Run()
    {
        // Capped at 100000 steps so that a machine that never ends cannot hang the test. A pending
        // delivery is always handled before a tick.
        for (int i = 0; i < 100000 && host.ends == 0; ++i) {
            if (port.Deliver()) {
                machine->OnBytesArrived();
            } else if (host.pollRunning) {
                // Read before the tick. If the machine was already waiting, one tick is allowed
                // and then the loop returns, leaving the test to feed bytes or fire the timeout
                // itself.
                const bool waiting = machine->State() == TransferMachine::AwaitAnswer ||
                    machine->State() == TransferMachine::DrainEnd;
                ++ticks;
                machine->OnTick();
                if (waiting) return;
            } else {
                return;
            }
        }
    }
    // Reads the whole receive log. A missing file yields an empty array.
    ByteArray Log() const
    {
        std::ifstream in(Path("Recv.bin"), std::ios::binary);
        return ByteArray(std::istreambuf_iterator<char>(in), {});
    }
    // All frames written so far except end frames, in write order.
    std::vector<ByteArray> RecordFrames() const
    {
        std::vector<ByteArray> out;
        for (const auto& f : port.written)
            if (f != BuildEndFrame(profile)) out.push_back(f);
        return out;
    }
    bool EndFrameSent() const { return !port.written.empty() && port.written.back() == BuildEndFrame(profile); }

    fs::path dir;
    ModelProfile profile;
    ByteArray image;
    ScriptedPort port;
    RecordingHost host;
    ReentrantMessenger messenger;
    // Answers in order, one per record frame; an empty optional means the device stays silent for
    // that frame.
    std::deque<std::optional<ByteArray>> script;
    int protectZone = 1;
    int ticks = 0;
    std::unique_ptr<TransferMachine> machine;
};

TEST_F(TransferFixture, ThreeRecordsAcceptedStreamAtOnceAndEndWithTheEndFrame)
{
    const ByteArray r0 = Record(16, 0xE000, 0x10), r1 = Record(16, 0xE010, 0x20), r2 = Record(16, 0xE020, 0x30);
    UseImage(Join({r0, r1, r2}));
    Begin();
    EXPECT_TRUE(port.written.empty()) << "the first frame waits for the first tick";
    // A 30 ms poll timer, and a bar ranging over the three records.
    EXPECT_EQ(host.pollMs, 30);
    EXPECT_EQ(host.range, std::make_pair(0, 3));
    Run();

    // Only the first frame waits for a tick. Each complete "A" answer sends the next frame at
    // once, and the last answer sends the end frame.
    EXPECT_EQ(ticks, 1) << "answers drive the transfer, not the poll timer";
    ASSERT_EQ(port.written.size(), 4u);
    EXPECT_EQ(port.written[0], BuildRecordFrame(profile, r0.data()));
    EXPECT_EQ(port.written[2], BuildRecordFrame(profile, r2.data()));
    // The eight-byte end frame used with 16-bit addresses; the 24-bit test expects a nine-byte
    // form.
    EXPECT_EQ(port.written[3], (ByteArray{0x08, 0x03, 0x00, 0x00, 0x45, 0x4F, 0x46, 0x47}));
    EXPECT_EQ(host.kinds,
              (std::vector<FrameKind>{FrameKind::Record, FrameKind::Record, FrameKind::Record, FrameKind::End}));
    // The first entry empties the bar. The others are whole bytes sent over the image's 63 bytes,
    // rounded down: 21 of 63 gives 33 and 42 of 63 gives 66.
    EXPECT_EQ(host.percents, (std::vector<std::optional<int>>{std::nullopt, 0, 33, 66, 100}));
    EXPECT_EQ(host.positions, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(messenger.messages, std::vector<RecordedMessage>{kSuccess});
    EXPECT_EQ(host.ends, 1);
    EXPECT_TRUE(host.result);
    // Each "A\r" answer adds one byte to the log.
    EXPECT_EQ(Log(), (ByteArray{0x41, 0x41, 0x41}));
    EXPECT_FALSE(machine->HasImage());
    EXPECT_FALSE(machine->HasReceiveLog());
    EXPECT_FALSE(host.pollRunning);
    EXPECT_FALSE(host.answerRunning);
}

// Two refusals and then an accept send frame 0 three times and reset the retry count. In the
// second run record 1 is refused three times, so four frames go out and no end frame follows. The
// note counts the one record already taken.
TEST_F(TransferFixture, RefusalsResendTheSameFrameAndTheThirdInARowEnds)
{
    const ByteArray r0 = Record(16, 0xE000, 0x10), r1 = Record(16, 0xE010, 0x20);
    UseImage(Join({r0, r1}));

    script = {kN, kN, kA};
    Begin();
    Run();
    ASSERT_EQ(RecordFrames().size(), 4u);
    EXPECT_EQ(RecordFrames()[2], BuildRecordFrame(profile, r0.data()));
    EXPECT_EQ(RecordFrames()[3], BuildRecordFrame(profile, r1.data()));
    EXPECT_TRUE(EndFrameSent());
    EXPECT_EQ(machine->Retries(), 0);
    EXPECT_EQ(Log(), (ByteArray{0x4E, 0x4E, 0x41, 0x41}));
    EXPECT_TRUE(host.result);

    port.written.clear();
    // Assigning a new host restarts its counters and records; port.written was cleared just above.
    host = RecordingHost();
    messenger.messages.clear();
    script = {kA, kN, kN, kN};
    Begin();
    Run();
    ASSERT_EQ(port.written.size(), 4u);
    EXPECT_EQ(port.written[1], port.written[3]);
    EXPECT_FALSE(EndFrameSent());
    EXPECT_EQ(messenger.Texts(), std::vector<std::string>{"Receive Error !"});
    EXPECT_EQ(messenger.messages[0].detail, UnfinishedTransferNote(1)) << "one record taken before the refusals";
    EXPECT_EQ(host.ends, 1);
    EXPECT_FALSE(host.result);
    EXPECT_EQ(Log(), (ByteArray{0x41, 0x4E, 0x4E, 0x4E}));
    EXPECT_FALSE(machine->HasReceiveLog());
}

TEST_F(TransferFixture, PartialAnswerWaitsAndForeignAnswersAreLoggedUnderAFreshTimeLimit)
{
    UseImage(Join({Record(16, 0xE000, 0), Record(16, 0xE010, 0)}));
    // Silence for both frames: the bytes are fed by hand below.
    script = {std::nullopt, std::nullopt};
    Begin();
    Run();
    ASSERT_EQ(port.written.size(), 1u);
    EXPECT_TRUE(host.answerRunning);
    EXPECT_EQ(host.answerMs, 10000);

    port.Feed({'A'});
    machine->OnBytesArrived();
    machine->OnTick();
    // Half an answer stays in the port, so nothing is read even after a tick.
    EXPECT_EQ(port.reads, 0) << "one byte is not an answer yet";
    port.Feed({'\r'});
    machine->OnBytesArrived();
    ASSERT_EQ(port.written.size(), 2u) << "the next frame goes out as soon as the answer is complete";

    const int timerStarts = host.answerStarts;
    // Four bytes that arrive together are not one answer. Nothing is sent, the answer timer
    // restarts, and the log gains one byte.
    port.Feed({'A', '\r', 'A', '\r'});  // read at once: neither answer
    machine->OnBytesArrived();
    EXPECT_EQ(machine->State(), TransferMachine::AwaitAnswer);
    EXPECT_EQ(port.written.size(), 2u);
    EXPECT_TRUE(host.answerRunning);
    EXPECT_EQ(host.answerStarts, timerStarts + 1);
    EXPECT_EQ(Log(), (ByteArray{0x41, 0x41}));

    port.Feed({'?', '\r'});
    machine->OnBytesArrived();
    EXPECT_EQ(Log(), (ByteArray{0x41, 0x41, 0x3F}));
    // The timeout that follows a foreign answer is reported as "Time out !" with a warning icon.
    // Its note counts the one accepted record.
    machine->OnAnswerTimeout();
    EXPECT_EQ(messenger.Texts(), std::vector<std::string>{"Time out !"});
    EXPECT_EQ(messenger.messages[0].icon, MsgIcon::Warning);
    EXPECT_EQ(messenger.messages[0].detail, UnfinishedTransferNote(1));
    EXPECT_FALSE(host.result);
    EXPECT_FALSE(EndFrameSent());
}

TEST_F(TransferFixture, SilenceTimesOutAndNothingRunsAfterTheEnd)
{
    // After the timeout ends the run, each later event leaves it as it was: one end, one message,
    // one frame, and the port still open.
    UseImage(Record(16, 0xE000, 0));
    script = {std::nullopt};
    Begin();
    Run();
    ASSERT_TRUE(host.answerRunning);
    machine->OnAnswerTimeout();
    port.Feed(kA);
    machine->OnBytesArrived();
    machine->OnTick();
    machine->OnAnswerTimeout();
    machine->OnStop();
    machine->OnPortError("gone");
    EXPECT_EQ(host.ends, 1);
    EXPECT_EQ(messenger.Texts(), std::vector<std::string>{"Time out !"});
    EXPECT_EQ(port.written.size(), 1u);
    EXPECT_EQ(port.closes, 0);
    EXPECT_FALSE(host.pollRunning);
    EXPECT_FALSE(host.answerRunning);
}

TEST_F(TransferFixture, ProtectedRecordsAreSkippedInOneStepAndStillCounted)
{
    // Seven records chosen to land on both ends of the loader region and of the INT range, with
    // ordinary addresses on either side.
    const int32_t addresses[] = {0xEFF0, 0xF000, 0xF0F0, 0xF100, 0xFFE0, 0xFFF0, 0xE000};
    ByteArray image;
    for (int32_t a : addresses)
        image = Join({image, Record(16, a, 0)});
    UseImage(image);

    struct Case {
        int zone;
        bool loaderProtect;
        std::vector<int32_t> sent;
    };
    // With zone 1 the loader region and the INT range are kept off. With zone 0 the loader region
    // goes out unless the profile's loaderProtect is set. The INT range is kept off in all three
    // cases.
    const Case cases[] = {
        {1, false, {0xEFF0, 0xF100, 0xE000}},
        {0, false, {0xEFF0, 0xF000, 0xF0F0, 0xF100, 0xE000}},
        {0, true, {0xEFF0, 0xF100, 0xE000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "zone " << c.zone << " loaderProtect " << c.loaderProtect);
        port.written.clear();
        host = RecordingHost();
        messenger.messages.clear();
        ticks = 0;
        protectZone = c.zone;
        profile.loaderProtect = c.loaderProtect;
        Begin();
        Run();
        std::vector<int32_t> sent;
        for (const auto& f : RecordFrames())
            sent.push_back(f[2] * 256 + f[3]);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(ticks, 1);
        // Two entries at the start (empty bar, then 0), plus one for each of the seven records,
        // whether sent or skipped.
        EXPECT_EQ(host.percents.size(), 2u + 7u) << "skipped records show their progress too";
        EXPECT_EQ(host.percents.back(), 100);
        EXPECT_TRUE(EndFrameSent());
        EXPECT_TRUE(host.result);
    }
}

// What the run engine passes on to its observers: each answer as read, each refusal with its
// record and count, each skipped record; a record that ends the run on its third refusal is
// not reported as going out again.
TEST_F(TransferFixture, AnswersRefusalsAndSkipsReachTheHostAsTheyHappen)
{
    UseImage(Join({Record(16, 0xE000, 0), Record(16, 0xF000, 0), Record(16, 0xE010, 0), Record(16, 0xE020, 0)}));
    // Record 0 is refused once and then accepted. Record 1 at 0xF000 is skipped in zone 1. Record
    // 2 is refused twice and then accepted. Record 3 is refused three times, which ends the run.
    script = {kN, kA, kN, kN, kA, kN, kN, kN};
    Begin();
    Run();
    EXPECT_EQ(host.skipped, std::vector<int32_t>({1}));
    // Each pair holds a record index and that record's refusal count so far. Record 3's third
    // refusal ends the run and adds no pair.
    EXPECT_EQ(host.refusals, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {2, 1}, {2, 2}, {3, 1}, {3, 2}}));
    EXPECT_EQ(host.accepted, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(machine->Accepted(), 2);
    EXPECT_EQ(messenger.messages.back().detail, UnfinishedTransferNote(2));
    EXPECT_EQ(host.answers, std::vector<ByteArray>({kN, kA, kN, kN, kA, kN, kN, kN}));
    EXPECT_EQ(host.ends, 1);
    EXPECT_FALSE(host.result);
    EXPECT_EQ(messenger.messages.back().text, "Receive Error !");
}

TEST_F(TransferFixture, EveryRecordSkippedStillEndsWithTheEndFrame)
{
    UseImage(Join({Record(16, 0xFFE0, 0), Record(16, 0xFFF0, 0)}));
    protectZone = 0;
    Begin();
    Run();
    // Both records lie in the INT range, which is kept off even in zone 0. Only the end frame goes
    // out, and the log is created but stays empty.
    EXPECT_EQ(port.written, std::vector<ByteArray>{BuildEndFrame(profile)});
    EXPECT_EQ(messenger.messages, std::vector<RecordedMessage>{kSuccess});
    EXPECT_EQ(Log(), ByteArray{});
}

TEST_F(TransferFixture, TrailingPartialRecordIsNeverSent)
{
    const ByteArray r0 = Record(16, 0xE000, 0), r1 = Record(16, 0xE010, 0);
    ByteArray image = Join({r0, r1});
    // Twenty bytes of a 21-byte record, one byte short of whole.
    image.insert(image.end(), r0.begin(), r0.begin() + 20);
    UseImage(image);
    Begin();
    // The bar's range counts whole records only, while the percent is taken over all 62 image
    // bytes. A finished run therefore ends at 67, since 4200/62 is 67.7 rounded down.
    EXPECT_EQ(host.range, std::make_pair(0, 2));
    Run();
    EXPECT_EQ(RecordFrames().size(), 2u);
    EXPECT_TRUE(EndFrameSent());
    EXPECT_EQ(host.percents.back(), 67);  // 42 of 62 bytes
    EXPECT_TRUE(host.result);
}

TEST_F(TransferFixture, TwentyFourBitAddressesUseTheLongForms)
{
    // A 32-byte record at 0x12000 needs the address's top byte. ROMTAIL 0x1FFF0 lets the profile
    // reach it.
    profile.RAWDATASIZE = 32;
    profile.ROMTAIL = 0x1FFF0;
    const ByteArray r0 = Record(32, 0x12000, 0x40);
    UseImage(r0);
    Begin();
    Run();
    ASSERT_EQ(port.written.size(), 2u);
    EXPECT_EQ(port.written[0].size(), 38u);
    // The frame is 38 bytes long, and its first byte, 0x26, is that length. Three address bytes
    // 0x01, 0x20, 0x00 follow, then the data length 0x20.
    EXPECT_EQ(ByteArray(port.written[0].begin(), port.written[0].begin() + 5),
              (ByteArray{0x26, 0x01, 0x20, 0x00, 0x20}));
    EXPECT_EQ(port.written[1], (ByteArray{0x09, 0x00, 0x00, 0x00, 0x04, 0x45, 0x4F, 0x46, 0x47}));
}

TEST_F(TransferFixture, EchoRecordsGoOutWholeAndTheEchoIsComparedWhole)
{
    profile.RAWDATASIZE = 128;
    // Records at 0xFA00, 0xFB00 and 0xE000 with distinct fills. ROMTAIL is still the fixture's
    // 0xFB00.
    const ByteArray r0 = EchoRecord(0xFA00, 1), r1 = EchoRecord(0xFB00, 2), r2 = EchoRecord(0xE000, 3);
    UseImage(Join({r0, r1, r2}));
    ByteArray longEcho = EchoOf(r0);
    longEcho.push_back(0x00);
    ByteArray wrongEcho = EchoOf(r0);
    wrongEcho[127] ^= 1;
    // Two bad echoes for frame 0: one a byte too long and one with its last byte flipped. Neither
    // is accepted, so r0 goes out three times before the automatic echo accepts it.
    script = {longEcho, wrongEcho};
    Begin();
    EXPECT_EQ(host.range, std::make_pair(0, 3));
    Run();

    EXPECT_EQ(RecordFrames(), (std::vector<ByteArray>{r0, r0, r0, r2})) << "page 0xFB is protected";
    EXPECT_TRUE(EndFrameSent());
    EXPECT_EQ(host.positions.back(), 3);
    EXPECT_EQ(Log(), Join({EchoOf(r0), wrongEcho, EchoOf(r0), EchoOf(r2)}));
    EXPECT_TRUE(host.result);
}

TEST_F(TransferFixture, EchoShorterThanTheDataIsNotYetAnAnswer)
{
    profile.RAWDATASIZE = 128;
    const ByteArray r0 = EchoRecord(0xE000, 0);
    UseImage(r0);
    script = {std::nullopt};
    Begin();
    Run();
    const ByteArray echo = EchoOf(r0);
    // 127 of the 128 echo bytes. Nothing is read until the last byte comes, after which the whole
    // echo is taken as the answer.
    port.Feed(ByteArray(echo.begin(), echo.end() - 1));
    machine->OnBytesArrived();
    EXPECT_EQ(port.reads, 0);
    port.Feed({echo.back()});
    machine->OnBytesArrived();
    EXPECT_TRUE(host.result);
}

TEST_F(TransferFixture, ReceiveLogHeldElsewhereIsRefusedAndKeepsItsContents)
{
    UseImage(Record(16, 0xE000, 0));
    {
        // The braces close the stream, so "old" is on disk before the lock is taken.
        std::ofstream(Path("Recv.bin"), std::ios::binary) << "old";
    }
    // An exclusive flock held on another descriptor stands in for another run that holds the log.
    const int holder = ::open(Path("Recv.bin").c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    Begin();
    EXPECT_EQ(messenger.Texts(), std::vector<std::string>{"Create Recv File Error !"});
    EXPECT_NE(messenger.messages[0].detail.find("held by another run"), std::string::npos);
    EXPECT_EQ(host.ends, 1);
    EXPECT_FALSE(host.result);
    EXPECT_TRUE(port.written.empty());
    // The refusal comes before the log is truncated, so the earlier content survives.
    EXPECT_EQ(Log(), (ByteArray{'o', 'l', 'd'}));
    ::close(holder);

    host = RecordingHost();
    Begin();
    EXPECT_TRUE(machine->HasReceiveLog());
    // Begin runs again after the lock is released and truncates the log to empty.
    EXPECT_EQ(Log(), ByteArray{}) << "created empty once it is free";
    // While this run holds the log, a second run cannot take it.
    RecordingHost otherHost;
    RecordingMessenger otherMessenger;
    // A second machine aimed at the same path, while the fixture's machine still holds the log, is
    // refused with the same message.
    TransferMachine other(profile, port, otherHost, otherMessenger, [] { return 1; });
    other.Start(image, Path("Recv.bin"));
    EXPECT_EQ(otherMessenger.Texts(), std::vector<std::string>{"Create Recv File Error !"});
}

// An answer that cannot be logged (the disk full, the file's size limit reached) ends the run
// for the log, never as a refusal of the image: the device answered, and what it took counts.
TEST_F(TransferFixture, AnswerThatCannotBeLoggedEndsTheRunWithWhatTheDeviceTook)
{
    struct Case {
        const char* name;
        std::vector<std::optional<ByteArray>> script;
        std::vector<int32_t> accepted;
    };
    // The answer that cannot be logged is an accept in one case and a refusal in the other. Only
    // the accept counts toward what the device took.
    const Case cases[] = {
        {"accepted", {kA}, {0}},
        {"refused", {kN}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = RecordingHost();
        messenger.messages.clear();
        port.written.clear();
        UseImage(Join({Record(16, 0xE000, 0), Record(16, 0xE010, 0)}));
        script.assign(c.script.begin(), c.script.end());
        Begin();
        // The log is already open and empty at this point, so its first write is the first to hit
        // the limit.
        ASSERT_TRUE(machine->HasReceiveLog());
        // No byte more may be written to a file: the log's first answer fails.
        rlimit was{};
        // A soft RLIMIT_FSIZE of 0 makes any write that would grow a file fail. SIGXFSZ, which
        // would otherwise end the process, is ignored so that the write just returns an error.
        // Both settings are restored after Run.
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = was;
        none.rlim_cur = 0;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
        Run();
        ::setrlimit(RLIMIT_FSIZE, &was);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(machine->EndCause(), RunEnd::LogFailed);
        EXPECT_EQ(messenger.Texts(), std::vector<std::string>{"Save to receive file error !"});
        EXPECT_EQ(host.accepted, c.accepted);
        EXPECT_EQ(machine->Accepted(), static_cast<int32_t>(c.accepted.size()));
        EXPECT_EQ(messenger.messages[0].detail, UnfinishedTransferNote(static_cast<int32_t>(c.accepted.size())));
        // The first frame's answer was the one that could not be logged, so the second record
        // never goes out.
        EXPECT_EQ(port.written.size(), 1u) << "nothing more goes out";
        EXPECT_FALSE(machine->HasReceiveLog());
    }
}

// The run hands over the image it checked; one with nothing in it ends the transfer before
// the receive log is touched or a byte goes out.
TEST_F(TransferFixture, EmptyImageEndsTheRunAtOnce)
{
    {
        std::ofstream(Path("Recv.bin"), std::ios::binary) << "old";
    }
    // The image is empty, while Recv.bin still holds the previous run's content.
    UseImage({});
    Begin();
    EXPECT_EQ(messenger.Texts(), std::vector<std::string>{"BIN File Read Error !"});
    EXPECT_EQ(host.ends, 1);
    EXPECT_FALSE(host.result);
    EXPECT_EQ(machine->EndCause(), RunEnd::FileFailed);
    EXPECT_EQ(machine->State(), TransferMachine::Ended);
    EXPECT_FALSE(machine->StoppedMidStream()) << "nothing went out: the device is as it was";
    EXPECT_TRUE(port.written.empty());
    EXPECT_FALSE(host.pollRunning);
    EXPECT_FALSE(machine->HasReceiveLog());
    EXPECT_EQ(Log(), (ByteArray{'o', 'l', 'd'})) << "the last run's log is left as it was";
    // A stop after the run has ended adds no second end.
    machine->OnStop();
    EXPECT_EQ(host.ends, 1);
}

// Stop while a frame is on the wire waits for that frame's answer (at most its answer time),
// so what the run says the device took is what it took; nothing more goes out after it.
TEST_F(TransferFixture, StopMidTransferWaitsForTheFrameOnTheWireAndReleasesTheLog)
{
    struct Case {
        const char* name;
        std::optional<ByteArray> answer;  // to the frame on the wire when Stop comes; none: silence
        int32_t accepted;
        ByteArray log;
    };
    const Case cases[] = {
        {"accepted", kA, 2, {0x41, 0x41}},
        {"refused", kN, 1, {0x41, 0x4E}},
        {"silent", std::nullopt, 1, {0x41}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = RecordingHost();
        port.written.clear();
        UseImage(Join({Record(16, 0xE000, 0), Record(16, 0xE010, 0), Record(16, 0xE020, 0)}));
        // Record 0 is accepted and record 1 meets silence. After Run, the second frame is on the
        // wire when Stop comes.
        script = {kA, std::nullopt};
        Begin();
        Run();
        ASSERT_EQ(port.written.size(), 2u);
        // Stop does not end the run while frame 1 awaits its answer. The answer or the timeout
        // then ends it as Stopped, with no message. An accept still counts, making two taken; a
        // refusal or silence leaves one.
        machine->OnStop();
        EXPECT_EQ(host.ends, 0) << "the answer to the frame on the wire is still awaited";
        EXPECT_TRUE(host.answerRunning) << "within its answer time";
        if (c.answer) {
            port.Feed(*c.answer);
            machine->OnBytesArrived();
        } else {
            machine->OnAnswerTimeout();
        }
        EXPECT_EQ(host.ends, 1);
        EXPECT_FALSE(host.result);
        EXPECT_EQ(machine->EndCause(), RunEnd::Stopped);
        EXPECT_EQ(port.written.size(), 2u) << "no frame after the stop, and no end frame";
        EXPECT_TRUE(messenger.messages.empty());
        EXPECT_EQ(Log(), c.log);
        EXPECT_TRUE(machine->StoppedMidStream());
        EXPECT_EQ(machine->Accepted(), c.accepted);
        EXPECT_FALSE(machine->HasReceiveLog());
    }

    // Between frames nothing is on the wire: the run ends at once.
    host = RecordingHost();
    port.written.clear();
    script = {kA, kA, kA};
    Begin();
    // Right after Begin no frame has gone out, because the first waits for a tick. Stop therefore
    // ends the run at once.
    machine->OnStop();
    EXPECT_EQ(host.ends, 1);
    EXPECT_TRUE(port.written.empty());

    // A fresh Begin after a stopped run takes the log as usual and sends all three records.
    host = RecordingHost();
    Begin();
    Run();
    EXPECT_TRUE(host.result) << "the next transfer takes the log normally";
    EXPECT_FALSE(machine->StoppedMidStream());
    EXPECT_EQ(machine->Accepted(), 3);
}

TEST_F(TransferFixture, PortFailuresEndOnceClosedWithThePortsExplanation)
{
    UseImage(Join({Record(16, 0xE000, 0), Record(16, 0xE010, 0)}));
    // Each failure comes while records go out: the device is left half programmed.
    const std::vector<RecordedMessage> oneError{
        {port.errorText, MsgIcon::Error, MsgButtons::Ok, UnfinishedTransferNote(0)}};
    enum How {
        WriteFails,
        CountFails,
        ErrorReported
    };
    // The write of the first frame fails; or the first tick sends it and the next tick finds the
    // port failed; or an error is reported while it waits. Each ends with a single error message
    // carrying the port's text and a note of 0 accepted.
    for (How how : {WriteFails, CountFails, ErrorReported}) {
        SCOPED_TRACE(how);
        port = ScriptedPort();
        // No automatic answers: the first frame stays unanswered, so the failure comes while it
        // waits.
        port.onWrite = nullptr;
        host = RecordingHost();
        messenger.messages.clear();
        // Re-enters the machine with more failures while the error is showing. The test requires
        // that these add no second message, close or end.
        messenger.whileOpen = [&] {
            machine->OnPortError(port.errorText);
            machine->OnTick();
            machine->OnAnswerTimeout();
        };
        Begin();
        if (how == WriteFails) port.failWrites = true;
        machine->OnTick();
        if (how == CountFails) {
            port.failed = true;
            machine->OnTick();
        } else if (how == ErrorReported) {
            machine->OnPortError(port.errorText);
        }
        EXPECT_EQ(messenger.messages, oneError);
        EXPECT_EQ(port.closes, 1);
        EXPECT_EQ(host.ends, 1);
        EXPECT_FALSE(host.result);
        EXPECT_FALSE(machine->HasReceiveLog());
        EXPECT_FALSE(host.pollRunning);
        EXPECT_FALSE(host.answerRunning);
    }
}

TEST_F(TransferFixture, EventsWhileAFinalMessageIsOpenAreIgnored)
{
    UseImage(Join({Record(16, 0xE000, 0), Record(16, 0xE010, 0)}));
    std::size_t writesAtMessage = 0;
    // Records how many frames had been written when the final message appeared, then fires every
    // kind of event. None of them may write, close or end again.
    messenger.whileOpen = [&] {
        writesAtMessage = port.written.size();
        port.Feed(kA);
        machine->OnBytesArrived();
        machine->OnTick();
        machine->OnAnswerTimeout();
        machine->OnStop();
        machine->OnPortError("gone");
    };
    // An empty script ends in success. Three "N" answers end the run on the first record's third
    // refusal.
    for (const auto& answers : {std::deque<std::optional<ByteArray>>{}, {kN, kN, kN}}) {
        port.written.clear();
        port.input.clear();
        host = RecordingHost();
        messenger.messages.clear();
        script = answers;
        Begin();
        Run();
        EXPECT_EQ(messenger.messages.size(), 1u);
        EXPECT_EQ(host.ends, 1);
        EXPECT_EQ(port.written.size(), writesAtMessage);
        EXPECT_EQ(port.closes, 0);
    }
}

// The end frame is written; whether it has left the port is known only from the port's queue.
// Success waits for an empty queue, polling on the timer; a queue that never empties, or a port
// that fails meanwhile, ends the run as a failure that says so.
TEST_F(TransferFixture, SuccessWaitsUntilTheEndFrameHasLeftThePort)
{
    const ByteArray r0 = Record(16, 0xE000, 0);
    const std::string lost = kEndFrameNotSentMessage;
    enum End {
        Drained,
        DeadlinePassed,
        PortFails,
        PortErrorReported
    };
    struct Case {
        const char* name;
        // The port's successive reports of queued output bytes, with -1 meaning the port fails.
        // queuedAfter is the report once the list is used up.
        std::deque<int> queue;
        int queuedAfter;
        End end;
        std::vector<std::string> messages;
        bool closed;
    };
    const Case cases[] = {
        {"on the line at once", {}, 0, Drained, {"Programming successfully !"}, false},
        {"drains over two polls", {8, 8, 3}, 0, Drained, {"Programming successfully !"}, false},
        {"never drains", {8}, 8, DeadlinePassed, {lost}, false},
        {"port fails at once", {-1}, 0, PortFails, {lost + "\n" + port.errorText}, true},
        {"port fails while draining", {8, 8}, -1, PortFails, {lost + "\n" + port.errorText}, true},
        {"device gone while draining", {8}, 8, PortErrorReported, {lost + "\ngone"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseImage(r0);
        port.written.clear();
        port.closes = 0;
        port.outputQueue = c.queue;
        port.queuedAfter = c.queuedAfter;
        host = RecordingHost();
        messenger.messages.clear();
        Begin();
        Run();
        ASSERT_TRUE(EndFrameSent());
        // Up to five more ticks to let the drain finish. The loop stops early once the run ends or
        // polling stops.
        for (int i = 0; i < 5 && host.ends == 0 && host.pollRunning; ++i)
            machine->OnTick();
        if (c.end == DeadlinePassed) {
            EXPECT_TRUE(messenger.messages.empty()) << "no verdict while the frame is still queued";
            EXPECT_TRUE(host.answerRunning);
            EXPECT_EQ(host.ends, 0);
            // When the queue never empties, only the answer timeout gives the verdict, with the
            // lost-end-frame message and the port left open.
            machine->OnAnswerTimeout();
        } else if (c.end == PortErrorReported) {
            machine->OnPortError("gone");
        }
        EXPECT_EQ(messenger.Texts(), c.messages);
        EXPECT_EQ(host.ends, 1);
        EXPECT_EQ(host.result, c.end == Drained);
        EXPECT_EQ(port.closes, c.closed ? 1 : 0);
        EXPECT_TRUE(port.outputQueue.empty()) << "every scripted answer of the port was asked for";
        EXPECT_FALSE(host.pollRunning);
        EXPECT_FALSE(host.answerRunning);
        EXPECT_FALSE(machine->HasReceiveLog());
    }
}

TEST_F(TransferFixture, TimeAllowedForTheEndFrameGrowsWithWhatIsQueued)
{
    UseImage(Record(16, 0xE000, 0));
    // Set low so the time on the line is large next to fixed allowances.
    profile.programBaud = 1200;
    std::vector<int> allowed;
    for (int queued : {8, 4000}) {
        port.written.clear();
        port.queuedAfter = queued;
        host = RecordingHost();
        Begin();
        Run();
        ASSERT_EQ(machine->State(), TransferMachine::DrainEnd);
        allowed.push_back(host.answerMs);
        // Ten bits per byte at 1200 baud: 8 queued bytes take 66 ms and 4000 take 33333 ms. The
        // allowed time must exceed each of these and grow with the queue.
        EXPECT_GT(host.answerMs, queued * 10 * 1000 / profile.programBaud) << "more than the line time";
        machine->OnStop();
        EXPECT_FALSE(host.result);
    }
    EXPECT_GT(allowed[1], allowed[0]);
}

// The dialog is reused from run to run: one that ends before its first record starts from an
// empty bar and no percent, not from where the last run ended.
TEST_F(TransferFixture, EveryRunStartsFromAnEmptyBar)
{
    // A full run leaves the reused host's bar at 3 of 3 before the empty-image run starts.
    UseImage(Join({Record(16, 0xE000, 0), Record(16, 0xE010, 0), Record(16, 0xE020, 0)}));
    Begin();
    Run();
    ASSERT_TRUE(host.result);
    ASSERT_EQ(host.positions.back(), 3);

    UseImage({});
    messenger.messages.clear();
    Begin();
    EXPECT_EQ(messenger.Texts(), std::vector<std::string>{"BIN File Read Error !"});
    // The empty-image run resets the bar to position 0 and sends an empty percent before its
    // error.
    EXPECT_EQ(host.positions.back(), 0);
    EXPECT_EQ(host.percents.back(), std::nullopt);
    EXPECT_LT(host.positions.back(), host.range.second) << "an empty bar, not a full or busy one";
    EXPECT_EQ(host.range.first, 0);
}

// "Recv.bin" is created where the operator works, often as root: a link planted there must not
// make the run truncate the file it points to, and a FIFO or device is no log either.
TEST(UnfinishedTransferNote, SaysHowManyRecordsAndThatTheDeviceNeedsProgramming)
{
    // "accepted 1 record " with its trailing space requires the singular with no s. Both 0 and 250
    // take the plural.
    for (const auto& [accepted, count] : {std::pair{0, "accepted 0 records"}, std::pair{1, "accepted 1 record "},
                                          std::pair{250, "accepted 250 records"}}) {
        const std::string note = UnfinishedTransferNote(accepted);
        EXPECT_NE(note.find(count), std::string::npos) << note;
        EXPECT_NE(note.find("program it again before use"), std::string::npos) << note;
    }
}

TEST_F(TransferFixture, ReceiveLogIsOnlyEverAPlainFileOfItsOwn)
{
    UseImage(Record(16, 0xE000, 0));
    const fs::path victim = dir / "victim";
    enum Kind {
        LinkToFile,
        DanglingLink,
        Fifo,
        Folder
    };
    // Four things planted at Recv.bin: a link to a file, a link to nothing, a FIFO and a
    // directory. Each is refused before any frame is sent, with the log's path in the message
    // detail.
    for (Kind kind : {LinkToFile, DanglingLink, Fifo, Folder}) {
        SCOPED_TRACE(kind);
        // remove_all, since the Folder case leaves a directory at this path for the next case.
        fs::remove_all(Path("Recv.bin"));
        fs::remove(victim);
        if (kind == LinkToFile) {
            std::ofstream(victim) << "precious";
        }
        switch (kind) {
        case LinkToFile:
        case DanglingLink: fs::create_symlink(victim, Path("Recv.bin")); break;
        case Fifo: ASSERT_EQ(::mkfifo(Path("Recv.bin").c_str(), 0600), 0); break;
        case Folder: fs::create_directory(Path("Recv.bin")); break;
        }
        port.written.clear();
        host = RecordingHost();
        messenger.messages.clear();
        Begin();
        ASSERT_EQ(messenger.messages.size(), 1u);
        // The message as it stands; why this file is refused is said under it.
        EXPECT_EQ(messenger.messages[0].text, "Create Recv File Error !");
        EXPECT_NE(messenger.messages[0].detail.find(Path("Recv.bin")), std::string::npos)
            << messenger.messages[0].detail;
        EXPECT_EQ(host.ends, 1);
        EXPECT_FALSE(host.result);
        EXPECT_TRUE(port.written.empty());
        if (kind == LinkToFile) {
            std::ifstream in(victim);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
        }
        if (kind == DanglingLink) {
            EXPECT_FALSE(fs::exists(victim)) << "nothing created through the link";
        }
    }
}

}  // namespace

// The plan of an image is what the transfer then does with it: the same records go out, the
// same are skipped, and the bytes each way are those on the line.
TEST_F(TransferFixture, PlanAgreesWithTheRunItForetells)
{
    // One case per profile shape. trailing is the number of 0xFF bytes added after the whole
    // records, and the plan's trailingBytes must match it.
    struct Case {
        const char* name;
        int32_t size;
        int32_t romTail;
        int zone;
        bool loaderProtect;
        std::vector<int32_t> addresses;
        int trailing;
    };
    const Case cases[] = {
        {"16, zone on", 16, 0xFB00, 1, false, {0xEFF0, 0xF000, 0xF0F0, 0xF100, 0xFFE0, 0xE000}, 0},
        {"16, zone off", 16, 0xFB00, 0, false, {0xEFF0, 0xF000, 0xF0F0, 0xF100, 0xFFE0, 0xE000}, 0},
        {"16, profile protects", 16, 0xFB00, 0, true, {0xF000, 0xE000, 0xFFF0}, 7},
        {"32, 24-bit", 32, 0x1FFF0, 1, false, {0x12000, 0xF000, 0x12020}, 0},
        {"128, pages 251..253", 128, 0xFFFF, 1, false, {0xFA00, 0xFB00, 0xFD80, 0xFE00}, 0},
        {"128, zone off", 128, 0xFFFF, 0, false, {0xFA00, 0xFB00, 0xFD80, 0xFE00}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        profile.RAWDATASIZE = c.size;
        profile.ROMTAIL = c.romTail;
        profile.loaderProtect = c.loaderProtect;
        protectZone = c.zone;
        port.written.clear();
        host = RecordingHost();
        ByteArray image;
        for (int32_t a : c.addresses)
            image = Join({image, c.size == 128 ? EchoRecord(a, 0x10) : Record(c.size, a, 0x10)});
        image.insert(image.end(), static_cast<std::size_t>(c.trailing), 0xFF);
        UseImage(image);

        // The plan is made from the same image and zone before the run, so any difference is
        // between plan and run alone.
        const TransferPlan plan = PlanTransfer(profile, image, c.zone);
        Begin();
        Run();
        ASSERT_TRUE(host.result);

        std::vector<ByteArray> planned;
        std::vector<int32_t> skipped;
        for (const auto& r : plan.records) {
            // A plan record is found at its index times the record size, so plan indexes count
            // every whole record, skipped ones included.
            const uint8_t* bytes = image.data() + static_cast<std::ptrdiff_t>(r.index) * RecordSize(c.size);
            if (r.skip == SkipReason::None)
                planned.push_back(BuildRecordFrame(profile, bytes));
            else
                skipped.push_back(r.index);
        }
        EXPECT_EQ(planned, RecordFrames());
        EXPECT_EQ(skipped, host.skipped);
        EXPECT_EQ(plan.recordsSent, static_cast<int32_t>(RecordFrames().size()));
        EXPECT_EQ(plan.trailingBytes, c.trailing);
        // Bytes out are summed over every written frame, end frame included, and bytes in over
        // every answer the host saw.
        int64_t out = 0, in = 0;
        for (const auto& f : port.written)
            out += static_cast<int64_t>(f.size());
        for (const auto& a : host.answers)
            in += static_cast<int64_t>(a.size());
        EXPECT_EQ(plan.programBytesOut, out);
        EXPECT_EQ(plan.programBytesIn, in);
    }
}

TEST(TransferPlan, SaysWhyEachRecordStaysOffTheWireAndHowLongTheLineTakes)
{
    ModelProfile profile;
    profile.RAWDATASIZE = 16;
    profile.FLASHCMD = "ZVFLASH#";
    profile.IAPSTART = 0xF000;
    profile.IAPEND = 0xF0F0;
    profile.INTSTART = 0xFFE0;
    // INTEND 0xFFFC places the record at 0xFFF0 inside the INT range.
    profile.INTEND = 0xFFFC;
    profile.commandBaud = 1200;
    profile.programBaud = 9600;
    ByteArray image = Join({Record(16, 0xE000, 0), Record(16, 0xF000, 0), Record(16, 0xFFF0, 0)});
    ByteArray filler = Record(16, 0xE010, 0);
    // Keeps the 0xE010 header and sets all 16 data bytes to 0xFF, making the record the plan's
    // filler. It is put first in the image.
    std::fill(filler.begin() + 5, filler.end(), 0xFF);
    image = Join({filler, image});

    struct Case {
        int zone;
        bool loaderProtect;
        std::vector<SkipReason> reasons;
    };
    // The 0xF000 record is kept off by the zone, or by the profile when loaderProtect is set; with
    // neither, it is sent. The 0xFFF0 record is kept off by the INT range in all three cases.
    const Case cases[] = {
        {1, false, {SkipReason::None, SkipReason::None, SkipReason::ProtectZone, SkipReason::IntRange}},
        {0, false, {SkipReason::None, SkipReason::None, SkipReason::None, SkipReason::IntRange}},
        {1, true, {SkipReason::None, SkipReason::None, SkipReason::LoaderProfile, SkipReason::IntRange}},
    };
    for (const auto& c : cases) {
        profile.loaderProtect = c.loaderProtect;
        const TransferPlan plan = PlanTransfer(profile, image, c.zone);
        std::vector<SkipReason> reasons;
        for (const auto& r : plan.records)
            reasons.push_back(r.skip);
        EXPECT_EQ(reasons, c.reasons);
    }
    const TransferPlan plan = PlanTransfer(profile, image, 1);
    ASSERT_EQ(plan.records.size(), 4u);
    EXPECT_TRUE(plan.records[0].filler);
    EXPECT_FALSE(plan.records[1].filler);
    EXPECT_EQ(plan.records[0].address, 0xE010);
    EXPECT_EQ(plan.records[3].address, 0xFFF0);
    // The filler is flagged yet still sent: the two records sent are the filler and the record at
    // 0xE000.
    EXPECT_EQ(plan.recordsSent, 2);
    EXPECT_EQ(plan.recordsSkipped, 2);
    // "ZVFLASH\r" and "#FH\r" at 1200 baud; two 21-byte frames, two "A\r" and the 8-byte end
    // frame at 9600 baud.
    EXPECT_EQ(plan.commandBytesOut, 8);
    EXPECT_EQ(plan.commandBytesIn, 4);
    EXPECT_EQ(plan.programBytesOut, 2 * 21 + 8);
    EXPECT_EQ(plan.programBytesIn, 4);
    // 12 command bytes (8 out, 4 in) at 1200 baud, and 54 program bytes (50 out, 4 in) at 9600, at
    // ten bits per byte.
    EXPECT_DOUBLE_EQ(plan.seconds, 12 * 10 / 1200.0 + 54 * 10 / 9600.0);
    // The plan's own count: what Send writes, and what the others are.
    EXPECT_EQ(RecordCountText(plan), "2 records, 2 kept off: 1 loader region, protected by the profile; 1 INT range");
}

// One rule counts records for every face: the records sent, then those kept off by reason;
// one reason needs no count of its own.
TEST(TransferPlan, RecordCountSaysWhatTheRestAre)
{
    using R = SkipReason;
    struct Case {
        int32_t sent;
        std::vector<SkipReason> skipped;
        const char* text;
    };
    // With nothing kept off, only the sent count appears, in the singular for 1. A single reason
    // is named without its own count. Several reasons are each counted and joined by "; ", with
    // the loader reason first even when an INT range record comes first. None entries are not kept
    // off.
    const Case cases[] = {
        {138, {R::ProtectZone, R::ProtectZone}, "138 records, 2 kept off: loader region, protect zone on"},
        {1, {}, "1 record"},
        {0, {R::IntRange}, "0 records, 1 kept off: INT range"},
        {5, {R::IntRange, R::LoaderProfile, R::IntRange},
         "5 records, 3 kept off: 1 loader region, protected by the profile; 2 INT range"},
        {7, {R::None}, "7 records"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordCountText(c.sent, c.skipped), c.text) << c.text;
}
