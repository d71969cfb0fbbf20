#include <gtest/gtest.h>

#include "Fakes.h"

namespace {

const char* const kNotReady = "System Not Ready. Please check the file type is correct or not !.";
const char* const kResponseError = "Response Error. Please Check Total System!";

struct HandshakeFixture : ::testing::Test {
    void Make(int32_t size)
    {
        profile.RAWDATASIZE = size;
        machine = std::make_unique<HandshakeMachine>(profile, port, host, messenger);
        machine->Start();
    }
    ModelProfile profile;
    ScriptedPort port;
    RecordingHost host;
    ReentrantMessenger messenger;
    std::unique_ptr<HandshakeMachine> machine;
};

ByteArray Concat(ByteArray a, const ByteArray& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(HandshakeFixture, StartsPollingAndShowsParsing)
{
    Make(16);
    EXPECT_TRUE(host.pollRunning);
    EXPECT_EQ(host.pollMs, 500);
    EXPECT_EQ(host.statuses, std::vector<std::string>{"Parsing... 00"});
    EXPECT_TRUE(port.written.empty());
}

TEST_F(HandshakeFixture, AnswersAtATickDecideWhole)
{
    struct Case {
        int32_t size;
        ByteArray answer;
        bool ready;
        const char* message;
    };
    const Case cases[] = {
        {16, ReadyAnswer(16), true, nullptr},
        {32, NotReadyAnswer(32), false, kNotReady},
        {16, Concat(ReadyAnswer(16), {0x00}), false, kResponseError},  // one byte too many
        {32, {'#', 'F', 'H', 'X'}, false, kResponseError},
        {128, ReadyAnswer(128), true, nullptr},
        {128, NotReadyAnswer(128), false, kNotReady},
        {128, Concat(ReadyAnswer(16), ReadyAnswer(16)), false, kResponseError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size << " answer bytes " << c.answer.size());
        port = ScriptedPort();
        host = RecordingHost();
        messenger.messages.clear();
        Make(c.size);
        port.Feed(c.answer);
        machine->OnTick();
        EXPECT_EQ(host.ends, 1);
        EXPECT_EQ(host.result, c.ready);
        EXPECT_FALSE(host.pollRunning);
        EXPECT_TRUE(port.input.empty()) << "every waiting byte is taken";
        if (c.message) {
            ASSERT_EQ(messenger.messages.size(), 1u);
            EXPECT_EQ(messenger.messages[0], (RecordedMessage{c.message, MsgIcon::Error, MsgButtons::Ok}));
        } else {
            EXPECT_TRUE(messenger.messages.empty());
            EXPECT_EQ(host.statuses.back(), "Parsing... 00");
        }
    }
}

TEST_F(HandshakeFixture, SilenceCountsTicksThenTimesOutAtTheTwentieth)
{
    Make(16);
    port.Feed({0x23, 0x46, 0x48});  // three of four bytes: never complete
    for (int i = 1; i <= 19; ++i) {
        machine->OnTick();
        char expected[32];
        std::snprintf(expected, sizeof expected, "Parsing... %2d S", i / 2);  // whole seconds
        ASSERT_EQ(host.statuses.back(), expected);
        ASSERT_EQ(host.ends, 0);
    }
    EXPECT_EQ(host.statuses[1], "Parsing...  0 S");
    EXPECT_EQ(host.statuses[2], "Parsing...  1 S");
    machine->OnTick();
    EXPECT_EQ(host.ends, 1);
    EXPECT_FALSE(host.result);
    EXPECT_FALSE(host.pollRunning);
    EXPECT_EQ(messenger.messages,
              (std::vector<RecordedMessage>{{"Time out !", MsgIcon::Warning, MsgButtons::Ok}}));
    EXPECT_EQ(host.statuses.back(), "Parsing...  9 S");
}

TEST_F(HandshakeFixture, EchoLoaderWaitsForAllEightBytes)
{
    Make(128);
    port.Feed(ReadyAnswer(16));
    machine->OnBytesArrived();
    machine->OnTick();
    EXPECT_EQ(host.ends, 0);
    EXPECT_EQ(machine->Ticks(), 1);
}

TEST_F(HandshakeFixture, BytesArrivedDecideAtOnceWithoutCountingATick)
{
    Make(16);
    machine->OnTick();
    machine->OnTick();
    port.Feed({0x23, 0x46});
    machine->OnBytesArrived();
    EXPECT_EQ(host.ends, 0);
    EXPECT_EQ(machine->Ticks(), 2);
    EXPECT_EQ(port.reads, 0) << "a partial answer stays waiting";
    port.Feed({0x48, 0x0D});
    machine->OnBytesArrived();
    EXPECT_EQ(host.ends, 1);
    EXPECT_TRUE(host.result);
    EXPECT_EQ(machine->Ticks(), 2);
}

TEST_F(HandshakeFixture, CancelEndsSilentlyAndLaterEventsAreIgnored)
{
    Make(16);
    machine->OnCancel();
    port.Feed(ReadyAnswer(16));
    machine->OnTick();
    machine->OnBytesArrived();
    machine->OnCancel();
    EXPECT_EQ(host.ends, 1);
    EXPECT_FALSE(host.result);
    EXPECT_TRUE(messenger.messages.empty());
    EXPECT_EQ(port.reads, 0);
}

TEST_F(HandshakeFixture, EventsDuringTheMessageBoxAreIgnored)
{
    Make(32);
    messenger.whileOpen = [&] {
        port.Feed(ReadyAnswer(32));
        machine->OnBytesArrived();
        for (int i = 0; i < 25; ++i)
            machine->OnTick();
        machine->OnCancel();
    };
    port.Feed(NotReadyAnswer(32));
    machine->OnTick();
    EXPECT_EQ(host.ends, 1);
    EXPECT_FALSE(host.result);
    EXPECT_EQ(messenger.messages.size(), 1u);
    EXPECT_EQ(port.reads, 1);
}

TEST_F(HandshakeFixture, PortFailureEndsOnceWithThePortsExplanation)
{
    Make(16);
    port.failed = true;
    messenger.whileOpen = [&] {
        machine->OnPortError("again");
        machine->OnTick();
    };
    machine->OnTick();
    EXPECT_EQ(host.ends, 1);
    EXPECT_FALSE(host.result);
    EXPECT_EQ(port.closes, 1);
    EXPECT_EQ(messenger.messages,
              (std::vector<RecordedMessage>{{port.errorText, MsgIcon::Error, MsgButtons::Ok}}));

    port = ScriptedPort();
    host = RecordingHost();
    messenger.messages.clear();
    messenger.whileOpen = nullptr;
    Make(16);
    machine->OnPortError("Serial port COM2 (/dev/ttyUSB0): the device went away.");
    EXPECT_EQ(host.ends, 1);
    EXPECT_EQ(port.closes, 1);
    EXPECT_EQ(messenger.Texts(),
              std::vector<std::string>{"Serial port COM2 (/dev/ttyUSB0): the device went away."});
}

}  // namespace
