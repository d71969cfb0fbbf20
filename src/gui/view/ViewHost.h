#pragma once
// What the form view needs of the application that owns it: the messenger, the profile, the
// image-ready flag and the image the open document converted. An interface, so the view
// does not reach up into the shell.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Messenger.h"
#include "convert/FirmwareCheck.h"
#include "profile/ModelProfile.h"

// The firmware side of the window as the operator last left it.
struct FirmwareState {
    std::string imageFile;     // the file the image in memory was converted from; empty: none
    std::string failedFile;    // the last open, when it failed; empty when it succeeded
    std::string firstMessage;  // the first message the last open showed, if any
};

class ViewHost {
public:
    virtual ~ViewHost() = default;
    virtual Messenger& Messages() = 0;
    virtual const ModelProfile& Profile() const = 0;
    virtual bool IsImageReady() const = 0;
    // The image bytes the open document converted; unset when there is no document.
    virtual std::optional<std::vector<uint8_t>> ConvertedImage() const = 0;
    // The firmware check's findings in the conversion of that image; empty when there is none.
    virtual std::vector<FirmwareFinding> FirmwareFindings() const { return {}; }
    // The open firmware file and the loaded profile file, for the run record; empty when unknown.
    virtual QString FirmwarePath() const { return {}; }
    // The SHA-256 of the firmware bytes that were converted; empty when unknown.
    virtual std::string FirmwareSha256() const { return {}; }
    virtual QString ProfilePath() const { return {}; }
    // The last profile file chosen or dropped; empty while the built-in values hold.
    virtual std::string ProfileFile() const = 0;
    virtual FirmwareState Firmware() const = 0;
};
