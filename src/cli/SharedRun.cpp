/*
 * Builds a SharedRun once, in order: it asks the password, reads and checks the profile, takes the
 * work folder, then converts and hashes the firmware into it. The profile must be read before the
 * converter is built from it, and the folder must be held before the conversion writes there.
 * MakeRunRequest then copies the shared parts into each device's request, and adds that device's
 * port and log path.
 */
#include "SharedRun.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "CliCommand.h"
#include "CliConversion.h"
#include "JsonMessenger.h"
#include "PasswordPrompt.h"
#include "base/WorkFiles.h"
#include "convert/FirmwareConverter.h"
#include "settings/PasswordStore.h"

namespace {

bool CanRead(const char* what, const std::string& path)
{
    // Only a `what` of exactly "profile" gets the profile limit; any other text gets the firmware
    // limit.
    const bool profile = std::strcmp(what, "profile") == 0;
    return CanReadInput(what, path, profile ? kProfileFileLimit : kFirmwareFileLimit);
}

}  // namespace

int PrepareSharedRun(const SendArgs& a, Messenger& messenger, WorkFolderLock& workFolder, SharedRun& shared)
{
    // The paths are stored first, so a run refused later still names its files.
    shared.firmwarePath = a.firmware;
    shared.profilePath = a.profile;
    if (a.unprotect) {
        if (!CheckProtectZonePassword(QString::fromStdString(ReadPassword()))) {
            messenger.Show("Incorrect password !", MsgIcon::Error, MsgButtons::Ok);
            return kExitFailed;
        }
        // protectZone starts at 1 and is 0 only after the right password.
        shared.protectZone = 0;
        messenger.Show("Protection disabled !", MsgIcon::Information, MsgButtons::Ok);
    }

    // The size and readability check comes before any parsing of the file.
    if (!CanRead("profile", a.profile)) return kExitRefused;
    ModelProfile& profile = shared.profile;
    const bool portNamed = ReadModelProfile(a.profile, profile);
    // The JSON event is printed before the load's messages, even for a profile that is not valid.
    if (a.json)
        PrintJsonLine(QJsonObject{{"event", "profile"},
                                  {"path", QString::fromStdString(a.profile)},
                                  {"valid", profile.valid},
                                  {"recordSize", profile.RAWDATASIZE},
                                  {"commandBaud", profile.commandBaud},
                                  {"programBaud", profile.programBaud},
                                  {"port", profile.commPort}});
    for (const auto& m : ProfileLoadMessages(portNamed, profile))
        messenger.Show(m.text, m.icon, m.buttons);
    // An invalid profile ends before the lock is taken, so the work folder is never held for it.
    if (!profile.valid) return kExitRefused;

    // Held from the conversion to the end of every transfer: nothing else may write this
    // run's image in between.
    if (!workFolder.Acquire(a.outDir)) {
        messenger.Show(WorkFolderLock::InUseMessage(a.outDir), MsgIcon::Error, MsgButtons::Ok);
        return kExitFailed;
    }
    // Converted once; every device streams the same image and keeps its own receive log. The
    // firmware's hash is of the bytes the conversion read, as it read them.
    FirmwareConverter xfer(profile, messenger);
    QCryptographicHash firmwareHash(QCryptographicHash::Sha256);
    // The hash is fed from inside the conversion, so it covers exactly the bytes the converter
    // read.
    xfer.SetFileBytesSeen([&firmwareHash](const char* bytes, std::size_t size) {
        firmwareHash.addData(QByteArrayView(bytes, static_cast<qsizetype>(size)));
    });
    // The && means an unreadable firmware is never converted. converted stays false, yet the
    // result is still kExitOk, so the runs do the refusing.
    shared.converted = CanRead("firmware file", a.firmware) && xfer.Convert(a.firmware, a.outDir);
    // imageReady is taken from the result whether or not Convert succeeded.
    shared.imageReady = xfer.Result().ready;
    // Without a conversion, the image, findings and hash stay empty and holdBack stays Refuse.
    if (shared.converted) {
        shared.image = xfer.Result().imageBytes;
        shared.findings = xfer.Result().findings;
        shared.holdBack = a.force ? SendHoldBack::Force : SendHoldBack::Refuse;
        shared.firmwareSha256 = firmwareHash.result().toHex().toStdString();
    }
    shared.workFolder = a.outDir;
    // The image path is set even with no image, so a request can still name it.
    shared.imagePath = WorkFilePath(a.outDir, kImageFileName);
    return kExitOk;
}

RunRequest MakeRunRequest(const SharedRun& shared, const ModelProfile& profile, const std::string& port,
                          const std::string& logDir)
{
    RunRequest request;
    request.source = "cli";
    request.profile = profile;
    request.profilePath = shared.profilePath;
    request.firmwarePath = shared.firmwarePath;
    request.firmwareSha256 = shared.firmwareSha256;
    request.imageReady = shared.imageReady;
    // An empty image is not copied, which leaves the request's own default.
    if (!shared.image.empty()) request.image = shared.image;
    request.findings = shared.findings;
    request.holdBack = shared.holdBack;
    request.imagePath = shared.imagePath;
    request.logPath = (std::filesystem::path(logDir) / kReceiveLogFileName).string();
    request.workFolder = shared.workFolder;
    // The caller's WorkFolderLock, taken in PrepareSharedRun, is what this flag stands for.
    request.workFolderHeld = true;
    // COM1 to COM4 replace the profile's port number. Any other text, "" included, goes to
    // `device` and leaves commPort as the profile gave it.
    if (const int number = PortNumber(port))
        request.profile.commPort = number;
    else
        request.device = port;
    const int zone = shared.protectZone;
    // The zone is captured by value, so the request does not depend on `shared` living on.
    request.protectZone = [zone] { return zone; };
    request.endWhenIdle = true;
    return request;
}

bool MakeDeviceFolder(const std::string& path, std::string& why)
{
    // EEXIST is accepted, so the folder of an earlier run is reused.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder is refused.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = "it is not a folder";
        return false;
    }
    return true;
}
