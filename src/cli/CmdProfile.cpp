#include <cstdio>

#include "cli/CliCommand.h"
#include "core/Messenger.h"
#include "profile/ModelProfile.h"

namespace {

int RunProfile(const std::vector<std::string>& args)
{
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
        std::fprintf(stderr, "Usage: zorvan-cli profile FILE.m08\n");
        return kExitUsage;
    }
    ModelProfile profile;
    const bool portNamed = ReadModelProfile(args[0], profile);
    StreamMessenger messenger(stderr);
    for (const auto& m : ProfileLoadMessages(portNamed, profile))
        messenger.Show(m.text, m.icon, m.buttons);
    std::fputs(DescribeProfile(profile).c_str(), stdout);
    return profile.valid ? kExitOk : kExitNotReady;
}

CliRegistration reg("profile", "profile FILE.m08    read a model profile and print its values", RunProfile);

}  // namespace
