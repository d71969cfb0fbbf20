#include <cstdio>
#include <string>

#include "cli/CliCommand.h"
#include "convert/Xfer.h"
#include "core/Messenger.h"
#include "core/WorkFolderLock.h"
#include "profile/ModelProfile.h"

namespace {

const char* const kUsage = "Usage: zorvan-cli convert [--profile FILE.m08] [--out DIR] FIRMWARE.s19\n";

int RunConvert(const std::vector<std::string>& args)
{
    std::string profilePath, outDir, firmware;
    bool haveProfile = false, haveOut = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--profile" || a == "--out") && i + 1 < args.size()) {
            (a == "--profile" ? profilePath : outDir) = args[++i];
            (a == "--profile" ? haveProfile : haveOut) = true;
        } else if (a.rfind("--profile=", 0) == 0) {
            profilePath = a.substr(10);
            haveProfile = true;
        } else if (a.rfind("--out=", 0) == 0) {
            outDir = a.substr(6);
            haveOut = true;
        } else if (a == "--") {
            if (i + 2 != args.size() || !firmware.empty()) {
                std::fputs(kUsage, stderr);
                return kExitUsage;
            }
            firmware = args[++i];
        } else if (!a.empty() && a[0] != '-' && firmware.empty()) {
            firmware = a;
        } else {
            std::fputs(kUsage, stderr);
            return kExitUsage;
        }
    }
    if (firmware.empty() || (haveProfile && profilePath.empty()) || (haveOut && outDir.empty())) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }

    StreamMessenger messenger(stderr);
    ModelProfile profile;  // without --profile: the values a file dropped before any choice gets
    if (haveProfile) {
        if (!CanReadInput("profile", profilePath, kProfileFileLimit)) return kExitFailed;
        const bool portNamed = ReadModelProfile(profilePath, profile);
        for (const auto& m : ProfileLoadMessages(portNamed, profile))
            messenger.Show(m.text, m.icon, m.buttons);
    }
    if (!CanReadInput("firmware file", firmware, kFirmwareFileLimit)) return kExitFailed;

    // A programming run in the same folder is between its conversion and its transfer.
    CWorkFolderLock workFolder;
    if (!workFolder.Acquire(outDir)) {
        messenger.Show(CWorkFolderLock::InUseMessage(outDir), MsgIcon::Error, MsgButtons::Ok);
        return kExitFailed;
    }
    bool imageReady = false;
    CXfer xfer(profile, messenger, imageReady);
    if (!ConvertFirmware(xfer, firmware, outDir)) return kExitFailed;
    return imageReady ? kExitOk : kExitNotReady;
}

CliRegistration reg("convert",
                    "convert [--profile FILE.m08] [--out DIR] FIRMWARE.s19\n"
                    "                      convert firmware into DIR/tmp.txt and DIR/tmp.bin",
                    RunConvert);

}  // namespace
