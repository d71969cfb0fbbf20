#include "CliBench.h"

#include <utility>

#include "CliCommand.h"
#include "convert/S19FileReader.h"
#include "profile/ModelProfile.h"

void UseCliInputWords(Bench& bench, std::function<void(BenchInput what)> told)
{
    bench.SetInputRefusal([told = std::move(told)](Messenger&, BenchInput what, const std::string& path, FileRead read,
                                                   int error) {
        const bool profile = what == BenchInput::Profile;
        TellUnreadableInput(profile ? "profile" : "firmware file", path, read,
                            profile ? kProfileFileLimit : kFirmwareFileLimit, error);
        if (told) told(what);
        return false;
    });
}

int OpenExitClass(const Bench& bench)
{
    const auto open = bench.Open();
    if (!open) return kExitFailed;
    switch (open->end) {
    case OpenEnd::Converted: return open->Ready() ? kExitOk : kExitNotReady;
    case OpenEnd::Refused:
    case OpenEnd::Unreadable: return kExitRefused;
    case OpenEnd::Failed:
    case OpenEnd::FolderBusy: return kExitFailed;
    }
    return kExitFailed;
}

int OpenFirmwareArgs(Bench& bench, const FirmwareArgs& args)
{
    // The window's "Open..." stays disabled after a profile that is not valid.
    if (args.haveProfile && !bench.LoadProfile(args.profile)) return kExitRefused;
    bench.OpenFirmware(args.firmware);
    return OpenExitClass(bench);
}
