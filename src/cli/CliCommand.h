#pragma once
// Sub-commands of zorvan-cli register themselves here; main() dispatches on the first word.

#include <cstddef>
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
    std::string usage;  // one line, shown by --help
    CliHandler run;
};

std::vector<CliCommand>& CliCommands();

struct CliRegistration {
    CliRegistration(std::string name, std::string usage, CliHandler run)
    {
        CliCommands().push_back({std::move(name), std::move(usage), std::move(run)});
    }
};

// The check the GUI's open makes before it reads an input file: `path` must open for reading,
// be a regular file (a FIFO is refused, not waited on) and hold at most `limit` bytes. Prints
// why not, naming the file as `what` ("profile", "firmware file").
bool CanReadInput(const char* what, const std::string& path, std::size_t limit);
