/*
 * Drives RunSendSequence against a fake port that records every property put as one text line, so
 * each test compares the exact order of port puts, handshake and transfer with an expected list.
 * SendFixture builds a valid 16-byte profile and wires both steps to lambdas that log themselves
 * and return the fixture's ready and programmed flags. The tests cover the full conversation, the
 * refusals made before the port opens, a failure of each port put in turn, and the image checks
 * made by SendEnabled and ImageFitsProfile.
 */
#include <gtest/gtest.h>

#include "protocol/Protocol.h"
#include "protocol/Send.h"

namespace {

// Writes each put as one line, e.g. "PortOpen=1"; the put numbered `failAt` (1-based) fails.
class FakePortControl : public PortControl {
public:
    bool SetCommPort(int port) override { return Log("CommPort=" + std::to_string(port)); }
    bool SetPortOpen(bool open) override { return Log(std::string("PortOpen=") + (open ? "1" : "0")); }
    bool SetSettings(const std::string& s) override { return Log("Settings=" + s); }
    bool SetOutput(const std::vector<uint8_t>& bytes) override
    {
        // Each byte becomes two upper-case hex digits, so an empty output logs as "Output=" and
        // the bytes 0x0A, 0xFF log as "Output=0AFF".
        std::string hex;
        // Room for the two digits and the terminating null that snprintf writes.
        char buf[4];
        for (uint8_t b : bytes) {
            std::snprintf(buf, sizeof buf, "%02X", b);
            hex += buf;
        }
        return Log("Output=" + hex);
    }
    bool SetDTREnable(bool enable) override { return Log(std::string("DTREnable=") + (enable ? "1" : "0")); }
    bool SetInBufferCount(int count) override { return Log("InBufferCount=" + std::to_string(count)); }
    // A fixed text, so a test can require exactly this message after a failed put.
    std::string ErrorText() const override { return "Serial port COM3 (/dev/ttyS2) was not found."; }

    // Appends first and then compares the new count with failAt, so with failAt 3 only the third
    // put returns false. With failAt 0 nothing fails, because the count is at least 1 after the
    // push. Later puts succeed again, which lets the closing PortOpen=0 after a failure be
    // recorded.
    bool Log(std::string op)
    {
        ops.push_back(std::move(op));
        return static_cast<int>(ops.size()) != failAt;
    }
    std::vector<std::string> ops;
    int failAt = 0;
};

struct SendFixture : ::testing::Test {
    SendFixture()
    {
        profile.valid = true;
        profile.RAWDATASIZE = 16;
        profile.FLASHCMD = "ABC#9";
        profile.commandBaud = 2400;
        profile.programBaud = 9600;
        profile.commPort = 3;
    }
    // Builds fresh steps on every call. The lambdas read ready and programmed only when the step
    // runs, so a test may change those flags between calls.
    SendOutcome Send(bool imageReady = true)
    {
        SendSteps steps;
        steps.runHandshake = [this] {
            port.ops.push_back("handshake");
            return ready;
        };
        steps.runTransfer = [this] {
            port.ops.push_back("transfer");
            return programmed;
        };
        return RunSendSequence(profile, imageReady, port, messenger, steps);
    }
    ModelProfile profile;
    FakePortControl port;
    RecordingMessenger messenger;
    bool ready = true;
    bool programmed = true;
};

// The complete put order for the fixture's profile: port number, open, close, open, input count
// reset, command-rate settings, the flash command's bytes, handshake, program-rate settings, DTR
// off, transfer and close. The two Settings strings carry the profile's 2400 and 9600 baud rates.
const std::vector<std::string> kFullRun = {
    "CommPort=3",          "PortOpen=1",  "PortOpen=0",      "PortOpen=1", "InBufferCount=0",
    "Settings=2400,n,8,1", "Output=4142430D", "handshake",  "Settings=9600,n,8,1",
    "DTREnable=0",         "transfer",        "PortOpen=0"};

// Only the transfer's result changes between the two runs. The second run gives an identical op
// list, which shows the close follows the transfer in both outcomes.
TEST_F(SendFixture, RunsTheConversationInItsOrder)
{
    EXPECT_EQ(Send(), SendOutcome::Programmed);
    EXPECT_EQ(port.ops, kFullRun);
    EXPECT_TRUE(messenger.messages.empty());

    port.ops.clear();
    programmed = false;
    EXPECT_EQ(Send(), SendOutcome::TransferFailed);
    EXPECT_EQ(port.ops, kFullRun) << "the port is closed whatever the transfer's result";
}

// With commPort 0 no CommPort put is made, so every later op moves down one index. Settings is
// found at 4 and Output at 5, instead of 5 and 6 in kFullRun.
TEST_F(SendFixture, PortNumberEchoLoaderAndCommandRate)
{
    profile.commPort = 0;
    profile.RAWDATASIZE = 128;
    profile.commandBaud = 1200;
    EXPECT_EQ(Send(), SendOutcome::Programmed);
    EXPECT_EQ(port.ops[0], "PortOpen=1") << "port 0 keeps the port layer's own";
    EXPECT_EQ(port.ops[4], "Settings=1200,n,8,1");
    EXPECT_EQ(port.ops[5], "Output=") << "an echo loader announces itself";
}

// Each refusal leaves only the CommPort put in the log. The port number is therefore set before
// any check, and the port is not opened.
TEST_F(SendFixture, RefusalsBeforeThePortIsOpened)
{
    profile.valid = false;
    EXPECT_EQ(Send(), SendOutcome::NotValid);
    EXPECT_EQ(port.ops, std::vector<std::string>{"CommPort=3"});
    EXPECT_TRUE(messenger.messages.empty());

    profile.valid = true;
    port.ops.clear();
    EXPECT_EQ(Send(false), SendOutcome::ImageNotReady);
    EXPECT_EQ(port.ops, std::vector<std::string>{"CommPort=3"});
    EXPECT_EQ(messenger.messages,
              (std::vector<RecordedMessage>{
                  {"Please select the flashed file and try again!", MsgIcon::Warning, MsgButtons::Ok}}));

    // Sizes 0, 8, 64 and 129 lie around the accepted 16, 32 and 128. Each one is refused with the
    // same message, which names the size.
    for (int32_t size : {0, 8, 64, 129}) {
        profile.RAWDATASIZE = size;
        port.ops.clear();
        messenger.messages.clear();
        EXPECT_EQ(Send(), SendOutcome::UnsupportedRecordSize) << size;
        EXPECT_EQ(port.ops, std::vector<std::string>{"CommPort=3"}) << size;
        EXPECT_EQ(messenger.Texts(),
                  std::vector<std::string>{"Record Size Error: RAWDATASIZE " + std::to_string(size) +
                                           " is not 16, 32 or 128 !"});
    }
}

TEST_F(SendFixture, DeviceNotReadyClosesThePortAndSkipsTheTransfer)
{
    ready = false;
    EXPECT_EQ(Send(), SendOutcome::NotReady);
    // Ops 0 to 7 end with the handshake. Its false result skips the program-rate settings, DTR and
    // transfer and goes straight to the close.
    const std::vector<std::string> expected(kFullRun.begin(), kFullRun.begin() + 8);
    std::vector<std::string> withClose = expected;
    withClose.push_back("PortOpen=0");
    EXPECT_EQ(port.ops, withClose);
    EXPECT_TRUE(messenger.messages.empty()) << "the handshake has told the operator";
}

TEST_F(SendFixture, AFailingPortOperationShowsItsTextAndTheSequenceEndsClosed)
{
    // Fails each put of the full run in turn. The handshake and transfer are skipped because they
    // are not port puts, and every PortOpen=0 is skipped too.
    for (std::size_t at = 1; at <= kFullRun.size(); ++at) {
        const std::string& op = kFullRun[at - 1];
        if (op == "handshake" || op == "transfer" || op == "PortOpen=0") continue;
        SCOPED_TRACE(op);
        port.ops.clear();
        port.failAt = static_cast<int>(at);
        messenger.messages.clear();
        EXPECT_EQ(Send(), SendOutcome::PortFailed);
        // The log holds the failing put and, from the second put on, one closing PortOpen=0. A
        // failing CommPort is the first put and ends without a close. For example, failAt 5 fails
        // InBufferCount=0 and leaves 6 entries.
        ASSERT_EQ(port.ops.size(), at + (at > 1 ? 1u : 0u));
        EXPECT_EQ(port.ops[at - 1], op);
        if (at > 1) {
            EXPECT_EQ(port.ops.back(), "PortOpen=0");
        }
        EXPECT_EQ(messenger.messages,
                  (std::vector<RecordedMessage>{{port.ErrorText(), MsgIcon::Error, MsgButtons::Ok}}));
    }
}

// Checks all four combinations: the button is enabled only when the profile is valid and the image
// is ready.
TEST(SendEnabled, NeedsAValidProfileAndAReadyImage)
{
    ModelProfile p;
    for (bool valid : {false, true})
        for (bool ready : {false, true}) {
            p.valid = valid;
            EXPECT_EQ(SendEnabled(p, ready), valid && ready);
        }
}

}  // namespace

// An image made under one profile and sent under another would carry every record in the
// wrong frame; the sequence refuses it before the port is touched.
TEST(ImageFitsProfile, RecordLayoutMustMatch)
{
    // Each case rewrites the same temporary file with a single record before asking whether it
    // fits.
    const std::string path = ::testing::TempDir() + "zorvan-fit.bin";
    auto write = [&path](std::vector<uint8_t> bytes) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    // Uses the transfer tests' record layout: total length n+4, three address bytes high first,
    // data length n, then n bytes of 0xFF.
    auto record = [](int n, int address) {
        std::vector<uint8_t> r = {uint8_t(n + 4), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address),
                                  uint8_t(n)};
        r.resize(r.size() + n, 0xFF);
        return r;
    };
    ModelProfile p16;
    p16.RAWDATASIZE = 16;  // ROMTAIL 0xFB00: 16-bit addresses
    ModelProfile p32 = p16;
    p32.RAWDATASIZE = 32;
    ModelProfile p32wide = p32;
    p32wide.ROMTAIL = 0x1FFF0;

    write(record(16, 0xDC00));
    EXPECT_TRUE(ImageFitsProfile(path, p16));
    EXPECT_FALSE(ImageFitsProfile(path, p32));

    // Address 0x12000 needs its top byte. It fits p32wide, whose ROMTAIL is 0x1FFF0, but not p32
    // with the default ROMTAIL.
    auto wide = record(32, 0x12000);
    write(wide);
    EXPECT_TRUE(ImageFitsProfile(path, p32wide));
    EXPECT_FALSE(ImageFitsProfile(path, p32)) << "a 24-bit address cannot go in a 16-bit frame";

    // A record in the 132-byte form: length byte 0x84, two address bytes, data length 0x80, then
    // 128 data bytes. It fits only the 128-byte profile.
    std::vector<uint8_t> echo = {0x84, 0xE0, 0x00, 0x80};
    echo.resize(132, 0xFF);
    write(echo);
    ModelProfile p128 = p16;
    p128.RAWDATASIZE = 128;
    EXPECT_TRUE(ImageFitsProfile(path, p128));
    EXPECT_FALSE(ImageFitsProfile(path, p16));

    EXPECT_TRUE(ImageFitsProfile(path + ".missing", p16)) << "the transfer reports a missing image itself";
    std::remove(path.c_str());
}

// Unlike Send(), this test sets steps.imagePath, here to a record with 32 data bytes while the
// profile's RAWDATASIZE is 16. The run ends as ImageNotReady with kImageMismatchMessage as its
// only message. The log holds just the CommPort put.
TEST_F(SendFixture, ImageForAnotherProfileIsRefusedBeforeThePortOpens)
{
    const std::string path = ::testing::TempDir() + "zorvan-mismatch.bin";
    std::vector<uint8_t> r32 = {0x24, 0x00, 0xDC, 0x00, 0x20};
    r32.resize(37, 0xFF);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(r32.data(), 1, r32.size(), f);
    std::fclose(f);

    SendSteps steps;
    steps.runHandshake = [this] {
        port.ops.push_back("handshake");
        return true;
    };
    steps.runTransfer = [this] {
        port.ops.push_back("transfer");
        return true;
    };
    steps.imagePath = path;
    EXPECT_EQ(RunSendSequence(profile, true, port, messenger, steps), SendOutcome::ImageNotReady);
    EXPECT_EQ(port.ops, std::vector<std::string>({"CommPort=3"}));
    ASSERT_EQ(messenger.messages.size(), 1u);
    EXPECT_EQ(messenger.messages[0].text, kImageMismatchMessage);
    std::remove(path.c_str());
}
