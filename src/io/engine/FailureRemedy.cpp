/*
 * Turns a failure's typed cause and the run's figures into what the operator reads. FailureRemedy
 * picks one sentence of cause and checks for each RunEnd, filling in the profile's command and
 * programming rates, the handshake and transfer machines' timing and retry constants, and the
 * address of the record in flight. FailureDetail then joins that remedy, the machine's own detail
 * and a note on what the UPS now holds. Ends that are no failure, or whose cause is told
 * elsewhere, give an empty remedy, and the join skips empty parts so no stray spaces appear.
 */
#include "engine/FailureRemedy.h"

#include <cstdio>

#include "protocol/HandshakeMachine.h"
#include "protocol/Protocol.h"
#include "protocol/TransferMachine.h"

namespace {

std::string Hex(int32_t address, bool wide)
{
    char text[16];
    // Wide addresses get six hex digits and narrow ones four, zero-padded: 0x1A2B shows as
    // "0x001A2B" when wide and "0x1A2B" when not.
    std::snprintf(text, sizeof text, wide ? "0x%06X" : "0x%04X", static_cast<unsigned>(address));
    return text;
}

// An unknown device adds nothing, so the sentence reads without a dangling " on ".
std::string OnDevice(const std::string& device) { return device.empty() ? std::string() : " on " + device; }

// How this model's loader is started, in the words of its profile.
std::string LoaderStart(const ModelProfile& profile)
{
    // The record size alone picks the loader's description: 128 gives the self-announcing text,
    // and every other size is described through the flash command.
    if (profile.RAWDATASIZE == 128)
        return "this model's loader sends its ready answer by itself: start it as its service instructions say "
               "(power the UPS up with the loader selected)";
    // Keeps the command up to its first '#', or all of it when there is none (find gives npos):
    // "ABC#1" becomes "ABC".
    std::string command = profile.FLASHCMD.substr(0, profile.FLASHCMD.find('#'));
    return "the flash command \"" + command + "\" starts this model's loader: the UPS must be running its "
           "firmware or waiting in its loader when Send is pressed";
}

// Integer division truncates, so 2500 ms is told as "2 s".
std::string Seconds(int ms) { return std::to_string(ms / 1000) + " s"; }

}  // namespace

std::string UnchangedNote() { return "The UPS was not changed: no record was sent to it."; }

std::string FailureRemedy(const FailureFacts& f, const ModelProfile& p)
{
    const std::string profileCheck = "that the profile chosen is the one made for this UPS model";
    const std::string cable = "that the cable and the adapter are plugged in firmly at both ends";
    const std::string commandBaud = std::to_string(CommandLineSettings(p).baud) + " baud";
    const std::string programBaud = std::to_string(ProgramLineSettings(p).baud) + " baud";
    // Empty when the transfer does not know the record; the address width follows the profile's
    // 24-bit addressing.
    const std::string at = f.recordAddress ? " at " + Hex(*f.recordAddress, p.Uses24BitAddresses()) : std::string();
    switch (f.cause) {
    case RunEnd::TimeOut:
        // Before the transfer the silence belongs to the handshake, whose whole wait is poll
        // period times tick count: 4500 ms would be told as "4 s".
        if (!f.transfer)
            return "The UPS did not answer within " +
                Seconds(HandshakeMachine::kPollMs * HandshakeMachine::kMaxTicks) + " of the flash command" +
                OnDevice(f.device) + ": its loader did not start, or the line does not reach it. Check " + cable +
                ", that the UPS is powered, that " + LoaderStart(p) + ", and " + profileCheck + " (its command "
                "rate is " + commandBaud + ").";
        // Once records flow, the timeout is blamed on the record in flight and measured by the
        // transfer's own answer wait.
        return "The UPS stopped answering: no answer came within " + Seconds(TransferMachine::kAnswerMs) +
            " of the record" + at + OnDevice(f.device) + ". Check " + cable + ", that the UPS is still powered, "
            "and " + profileCheck + " (its programming rate is " + programBaud + ").";
    case RunEnd::NotReady:
        return "The UPS's loader answered that it is not ready to be programmed: it takes no firmware now. "
               "Check " + profileCheck + " and that the firmware file was made for it, that the UPS is powered, "
               "and that " + LoaderStart(p) + "; then send again.";
    case RunEnd::BadAnswer:
        return "An answer came" + OnDevice(f.device) + ", but not one a loader gives: another device answered, "
               "the line runs at another rate than the profile's " + commandBaud + ", or the line is noisy. Check "
               "that the port leads to this UPS, " + cable + ", and " + profileCheck + ".";
    case RunEnd::RecordRefused:
        // The count comes from the transfer machine's retry limit, so the text follows any change
        // to it.
        return "The UPS refused the record" + at + " " + std::to_string(TransferMachine::kMaxRetries) +
            " times in a row: the record arrived damaged each time (noise, a loose cable, another rate than "
            "the profile's " + programBaud + "), or the loader cannot write that address (firmware or profile "
            "made for another model). Check " + cable + ", keep the cable away from power wiring, and check " +
            profileCheck + ".";
    case RunEnd::EndFrameNotSent:
        return "The end frame that closes the programming did not leave the serial port, so the UPS may not "
               "take the new firmware into use. Check " + cable + ".";
    case RunEnd::LogFailed:
        return "The receive log in the work folder could not be written during the transfer (the disk is "
               "full, or the folder was removed or made read-only). Make room or check the folder.";
    // Before the first record: the machine's own reason (the image, the receive log) says why.
    case RunEnd::FileFailed:
    case RunEnd::None:
    case RunEnd::Success:
    case RunEnd::Stopped:
    // No failure, or a cause the port's own texts already state: no remedy.
    case RunEnd::PortFailed: return {};
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

std::string FailureDetail(const FailureFacts& f, const ModelProfile& p, const std::string& machineDetail)
{
    // Whether any record frame went out decides the note: the unfinished-transfer note with the
    // accepted count, or the unchanged note.
    const std::string state = f.recordsSent ? UnfinishedTransferNote(f.accepted) : UnchangedNote();
    std::string detail = FailureRemedy(f, p);
    // The machine's own note of what the UPS holds is the one said here too, once.
    for (const std::string& part : {machineDetail == state ? std::string() : machineDetail, state}) {
        if (part.empty()) continue;
        // Single spaces only between non-empty parts: an empty remedy with a detail equal to the
        // state yields just the state.
        if (!detail.empty()) detail += ' ';
        detail += part;
    }
    return detail;
}
