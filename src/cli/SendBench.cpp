#include "SendBench.h"

#include <QJsonObject>
#include <QString>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "CliBench.h"
#include "CliCommand.h"
#include "JsonMessenger.h"
#include "PasswordPrompt.h"
#include "base/OperatorTexts.h"
#include "settings/OperatorPolicy.h"
#include "settings/PasswordStore.h"

BenchSettings SendBenchSettings(const SendArgs& args)
{
    BenchSettings settings;
    settings.source = "cli";
    settings.workFolder = args.outDir;
    settings.holdWorkFolder = true;
    settings.holdBack = args.force ? SendHoldBack::Force : SendHoldBack::Refuse;
    return settings;
}

int LoadSendBench(const SendArgs& a, Bench& bench)
{
    Messenger& messenger = bench.Messages();
    // A station in operator mode programs released jobs only: a pair named by hand is refused
    // before anything is read.
    if (a.job.empty() && ReadOperatorPolicy().operatorMode) {
        messenger.Show(kOperatorModeJobsOnlyMessage, MsgIcon::Error, MsgButtons::Ok);
        return kExitRefused;
    }
    if (!a.job.empty()) return LoadJobArg(bench, a.job, a.json);
    if (a.unprotect) {
        if (!CheckProtectZonePassword(QString::fromStdString(ReadPassword()))) {
            messenger.Show(kIncorrectPasswordMessage, MsgIcon::Error, MsgButtons::Ok);
            return kExitFailed;
        }
        bench.SetProtectZone(0);
        messenger.Show(kProtectionDisabledMessage, MsgIcon::Information, MsgButtons::Ok);
    }

    // A profile that cannot be read has no values to tell.
    bool unreadable = false;
    UseCliInputWords(bench, [&unreadable](BenchInput what) { unreadable = unreadable || what == BenchInput::Profile; });
    QMetaObject::Connection profileEvent;
    if (a.json)
        profileEvent = QObject::connect(&bench, &Bench::changed, [&](Bench::Changes what) {
            if (!what.testFlag(Bench::Change::Profile) || unreadable) return;
            const ModelProfile& profile = bench.Profile();
            PrintJsonLine(QJsonObject{{"event", "profile"},
                                      {"path", QString::fromStdString(a.profile)},
                                      {"valid", profile.valid},
                                      {"recordSize", profile.RAWDATASIZE},
                                      {"commandBaud", profile.commandBaud},
                                      {"programBaud", profile.programBaud},
                                      {"port", profile.commPort}});
        });
    const bool valid = bench.LoadProfile(a.profile);
    QObject::disconnect(profileEvent);
    UseCliInputWords(bench);  // the same words from here on, without the flag of this load
    if (!valid) return kExitRefused;

    // Only a work folder held by another run ends the command here: a firmware that could not
    // be read or converted is the runs' to refuse, each in its own words.
    if (bench.OpenFirmware(a.firmware) == OpenEnd::FolderBusy) return kExitFailed;
    return kExitOk;
}

const std::vector<uint8_t>& SentImage(const Bench& bench)
{
    static const std::vector<uint8_t> kNone;
    const auto open = bench.Open();
    return open && open->Converted() && open->image ? *open->image : kNone;
}

RunRequest DeviceRequest(const Bench& bench, const std::string& port, const std::string& logDir)
{
    const int number = PortNumber(port);
    RunRequest request = bench.Request(number ? RunPort{number, {}} : RunPort{0, port}, logDir);
    if (const auto open = bench.Open(); open && request.firmwarePath.empty()) request.firmwarePath = open->firmwarePath;
    return request;
}

bool MakeDeviceFolder(const std::string& path, std::string& why)
{
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = "it is not a folder";
        return false;
    }
    return true;
}
