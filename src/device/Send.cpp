#include "device/Send.h"

#include "device/Protocol.h"

std::string UnsupportedRecordSizeMessage(int32_t rawDataSize)
{
    return "Record Size Error: RAWDATASIZE " + std::to_string(rawDataSize) + " is not 16, 32 or 128 !";
}

bool SendEnabled(const ModelProfile& profile, bool imageReady)
{
    return profile.valid && imageReady;
}

SendOutcome RunSendSequence(const ModelProfile& profile, bool imageReady, IPortControl& port,
                            IMessenger& messenger, const SendSteps& steps)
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

    mayBeOpen = true;
    if (!port.SetPortOpen(true) || !port.SetPortOpen(false) || !port.SetPortOpen(true)) return failed();
    // Bytes left over from an earlier session would be taken for the ready answer.
    if (!port.SetInBufferCount(0)) return failed();
    if (!port.SetSettings(CommandSettings(profile))) return failed();
    if (!port.SetInputMode(1)) return failed();
    if (!port.SetOutput(command)) return failed();

    if (!steps.runHandshake()) {
        port.SetPortOpen(false);
        return SendOutcome::NotReady;
    }

    if (!port.SetSettings(ProgramSettings(profile))) return failed();
    if (!port.SetDTREnable(false)) return failed();
    if (!port.SetInputMode(1)) return failed();
    const bool programmed = steps.runTransfer();
    port.SetPortOpen(false);
    return programmed ? SendOutcome::Programmed : SendOutcome::TransferFailed;
}
