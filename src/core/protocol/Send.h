#pragma once
// The "Send" command's conversation with the device, in its fixed order: port number, open at
// the command rate, flash command, ready handshake, programming rate, DTR low, transfer,
// close. The two modal runs are handed in, so the GUI (dialogs) and the command-line tool
// (event loops) share the order and the refusals.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "convert/RecordLayout.h"
#include "base/Messenger.h"
#include "profile/ModelProfile.h"
#include "protocol/SerialIO.h"

enum class SendOutcome {
    NotValid,       // no usable profile: nothing happens
    ImageNotReady,  // "Please select the flashed file and try again!"
    UnsupportedRecordSize,
    PortFailed,      // a port operation failed; its text was shown
    NotReady,        // the handshake ended without the ready answer
    TransferFailed,  // the transfer ended without "Programming successfully !"
    Programmed,
};

struct SendSteps {
    std::function<bool()> runHandshake;  // modal; true when the device is ready
    std::function<bool()> runTransfer;   // modal; true after "Programming successfully !"
    std::string imagePath;               // the image the transfer will stream; checked first
};

// Shown when the image on disk was made for another record size or address width than the
// profile now chosen (a profile loaded after the firmware was opened).
extern const char* const kImageMismatchMessage;

// False when a readable image does not consist of whole records that the profile's frames
// carry rightly: a length that is no multiple of the record size, another count or length
// byte, or (16-bit addresses) an address above 0xFFFF. A missing or
// empty image passes: the transfer itself reports it.
bool ImageFitsProfile(const std::string& imagePath, const ModelProfile& profile);

// The command is enabled exactly while a valid profile and a converted image are there.
bool SendEnabled(const ModelProfile& profile, bool imageReady);

// Runs the whole sequence. The port is closed whenever it ends after opening, a failed port
// operation included.
SendOutcome RunSendSequence(const ModelProfile& profile, bool imageReady, PortControl& port,
                            Messenger& messenger, const SendSteps& steps);
