#pragma once
// What every device's run of one command shares, made once before the first run: the profile
// read, the protect-zone password asked, the work folder held, the firmware converted and
// hashed. `send` (one device or a gang) and `station` (unit after unit on every slot) build
// their run sessions' requests from it.

#include <cstdint>
#include <string>
#include <vector>

#include "SendArgs.h"
#include "base/Messenger.h"
#include "base/WorkFolderLock.h"
#include "convert/FirmwareCheck.h"
#include "engine/RunSession.h"
#include "profile/ModelProfile.h"

struct SharedRun {
    ModelProfile profile;
    bool converted = false;  // the firmware was read and converted (ready or not)
    std::string firmwarePath;
    std::string firmwareSha256;
    std::string profilePath;
    bool imageReady = false;
    std::vector<uint8_t> image;
    std::vector<FirmwareFinding> findings;  // of the conversion; those that hold Send back refuse the run
    SendHoldBack holdBack = SendHoldBack::Refuse;
    std::string imagePath;
    std::string workFolder;
    int protectZone = 1;
};

// Asks the password for --unprotect, reads the profile (with --json its "profile" event),
// takes the work folder into `workFolder` and converts the firmware into it, telling
// `messenger` what goes wrong. kExitOk to go on (a firmware that could not be converted
// included: the runs refuse it), else the exit status to end with.
int PrepareSharedRun(const SendArgs& args, Messenger& messenger, WorkFolderLock& workFolder, SharedRun& shared);

// A run session's request for one device of `shared`: `port` as given ("" for the profile's
// own), its receive log in `logDir`.
RunRequest MakeRunRequest(const SharedRun& shared, const ModelProfile& profile, const std::string& port,
                          const std::string& logDir);

// A device's own folder under the work folder, made when missing; never through a link.
bool MakeDeviceFolder(const std::string& path, std::string& why);
