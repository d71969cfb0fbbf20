// The detail under a failure of the device or the line: a remedy for each device failure,
// naming what the run knows (the device, the record's address, the rates), and one note of
// what the UPS holds, never two.

#include <gtest/gtest.h>

#include "engine/FailureRemedy.h"
#include "protocol/TransferMachine.h"

namespace {

ModelProfile Profile()
{
    ModelProfile p;
    p.RAWDATASIZE = 16;
    p.ROMTAIL = 0xFFF0;
    p.FLASHCMD = "ZVFLASH#1";
    p.commandBaud = 2400;
    p.programBaud = 9600;
    return p;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

TEST(FailureRemedy, EachDeviceFailureSaysWhyWhatToCheckAndWhatTheUpsHolds)
{
    const struct {
        const char* name;
        FailureFacts facts;
        const char* opening;   // the remedy's first words; "": none (the message says it)
        const char* mentions;  // a figure the run knows, named in the remedy
    } cases[] = {
        {"handshake time-out", {RunEnd::TimeOut, false, 0, false, {}, "/dev/ttyUSB0"},
         "The UPS did not answer within 10 s of the flash command on /dev/ttyUSB0", "\"ZVFLASH\""},
        {"not ready", {RunEnd::NotReady, false, 0, false, {}, "/dev/ttyUSB0"},
         "The UPS's loader answered that it is not ready", "profile chosen"},
        {"another answer", {RunEnd::BadAnswer, false, 0, false, {}, "/dev/ttyUSB0"},
         "An answer came on /dev/ttyUSB0, but not one a loader gives", "2400 baud"},
        {"silent mid-transfer", {RunEnd::TimeOut, true, 4, true, 0xE040, "/dev/ttyUSB0"},
         "The UPS stopped answering: no answer came within 10 s of the record at 0xE040", "9600 baud"},
        {"refused three times", {RunEnd::RecordRefused, true, 4, true, 0xE040, ""},
         "The UPS refused the record at 0xE040 3 times in a row", "9600 baud"},
        {"end frame", {RunEnd::EndFrameNotSent, true, 138, true, {}, ""}, "The end frame that closes", "cable"},
        {"receive log mid-transfer", {RunEnd::LogFailed, true, 4, true, {}, ""}, "The receive log", "Make room"},
        {"port lost", {RunEnd::PortFailed, true, 4, true, {}, ""}, "", ""},
    };
    for (const auto& c : cases) {
        const std::string detail = FailureDetail(c.facts, Profile(), {});
        EXPECT_EQ(detail.rfind(c.opening, 0), 0U) << c.name << ": " << detail;
        EXPECT_NE(detail.find(c.mentions), std::string::npos) << c.name << ": " << detail;
        const std::string state =
            c.facts.recordsSent ? UnfinishedTransferNote(c.facts.accepted) : UnchangedNote();
        EXPECT_TRUE(EndsWith(detail, state)) << c.name << ": " << detail;
    }
}

TEST(FailureRemedy, TheMachinesOwnNoteIsKeptOnce)
{
    const FailureFacts refused{RunEnd::RecordRefused, true, 4, true, 0xE040, ""};
    const std::string note = UnfinishedTransferNote(4);
    const std::string detail = FailureDetail(refused, Profile(), note);
    EXPECT_EQ(detail.find(note), detail.rfind(note)) << detail;
    EXPECT_TRUE(EndsWith(detail, note)) << detail;

    // Why a file could not be made comes before the note that nothing was sent.
    const FailureFacts log{RunEnd::FileFailed, true, 0, false, {}, ""};
    const std::string why = "Recv.bin is a symbolic link; the receive log is only written to a plain file.";
    EXPECT_EQ(FailureDetail(log, Profile(), why), why + " " + UnchangedNote());
}
