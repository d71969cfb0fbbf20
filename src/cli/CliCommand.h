#pragma once
// Sub-commands of zorvan-cli register themselves here; main() dispatches on the first word.

#include <functional>
#include <string>
#include <vector>

// Exit codes shared by every sub-command.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotReady = 3;

using CliHandler = std::function<int(const std::vector<std::string>& args)>;

struct CliCommand {
    std::string name;
    std::string usage;    // one line, shown by --help
    CliHandler run;
};

std::vector<CliCommand>& CliCommands();

struct CliRegistration {
    CliRegistration(std::string name, std::string usage, CliHandler run)
    {
        CliCommands().push_back({std::move(name), std::move(usage), std::move(run)});
    }
};
