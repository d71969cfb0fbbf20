#include "protocol/Send.h"

#include <fstream>
#include <iterator>

#include "protocol/Protocol.h"
#include "protocol/Transfer.h"

const char* const kImageMismatchMessage =
    "Image Error: the image was made for another record size or address width, please open the firmware file "
    "again !";

bool ImageFitsProfile(const std::string& imagePath, const ModelProfile& profile)
{
    std::ifstream in(imagePath, std::ios::binary);
    if (!in) return true;
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int32_t n = profile.RAWDATASIZE;
    const auto size = static_cast<std::size_t>(RecordSize(n));
    // The converter writes whole records only: a remainder means another record size.
    if (image.size() % size != 0) return false;
    for (std::size_t at = 0; at + size <= image.size(); at += size) {
        const auto* r = reinterpret_cast<const uint8_t*>(image.data() + at);
        if (n == 128) {
            if (r[0] != kEchoRecordSize || r[3] != kEchoDataLength) return false;
        } else {
            if (r[0] != n + 4 || r[4] != n) return false;
            if (!profile.Uses24BitAddresses() && r[1] != 0) return false;
        }
    }
    return true;
}

bool SendEnabled(const ModelProfile& profile, bool imageReady) { return profile.valid && imageReady; }

SendOutcome RunSendSequence(const ModelProfile& profile, bool imageReady, PortControl& port,
                            Messenger& messenger, const SendSteps& steps)
{
    // A failed put ends the command with the port's own explanation; once the port may be
    // open it is closed as well, or every later Send would find it busy.
    bool mayBeOpen = false;
    auto failed = [&]() {
        messenger.Show(port.ErrorText(), MsgIcon::Error);
        if (mayBeOpen) port.SetPortOpen(false);
        return SendOutcome::PortFailed;
    };

    if (profile.commPort >= 1 && profile.commPort <= 4 && !port.SetCommPort(profile.commPort)) return failed();
    const ByteArray command = BuildFlashCommand(profile);

    if (!profile.valid) return SendOutcome::NotValid;
    if (!imageReady) {
        messenger.Show("Please select the flashed file and try again!");
        return SendOutcome::ImageNotReady;
    }
    if (!IsSupportedRecordSize(profile.RAWDATASIZE)) {
        messenger.Show(UnsupportedRecordSizeMessage(profile.RAWDATASIZE));
        return SendOutcome::UnsupportedRecordSize;
    }
    // "Send" stays enabled when another profile is loaded after the open; an image made for
    // another record layout would put garbage frames on the wire, so it is refused here.
    if (!steps.imagePath.empty() && !ImageFitsProfile(steps.imagePath, profile)) {
        messenger.Show(kImageMismatchMessage);
        return SendOutcome::ImageNotReady;
    }

    mayBeOpen = true;
    if (!port.SetPortOpen(true) || !port.SetPortOpen(false) || !port.SetPortOpen(true)) return failed();
    // Bytes left over from an earlier session would be taken for the ready answer.
    if (!port.SetInBufferCount(0)) return failed();
    if (!port.SetSettings(CommandSettings(profile))) return failed();
    if (!port.SetOutput(command)) return failed();

    if (!steps.runHandshake()) {
        port.SetPortOpen(false);
        return SendOutcome::NotReady;
    }

    if (!port.SetSettings(ProgramSettings(profile))) return failed();
    if (!port.SetDTREnable(false)) return failed();
    const bool programmed = steps.runTransfer();
    port.SetPortOpen(false);
    return programmed ? SendOutcome::Programmed : SendOutcome::TransferFailed;
}
