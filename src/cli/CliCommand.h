#pragma once
// Sub-commands of zorvan-cli register themselves here; main() dispatches on the first word.

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/RegularFile.h"

// Exit classes shared by every sub-command, so a production line's scripts can tell what
// went wrong without reading the text. Listed in --help, the README and the man page.
constexpr int kExitOk = 0;            // success
constexpr int kExitFailed = 1;        // anything else
constexpr int kExitUsage = 2;         // the command line was wrong
constexpr int kExitNotReady = 3;      // converted but not ready; check: findings
constexpr int kExitRefused = 4;       // the profile or the firmware was refused
constexpr int kExitPort = 5;          // port unusable: missing, permission, busy, unplugged
constexpr int kExitDeviceSilent = 6;  // the device was not ready or did not answer
constexpr int kExitRecordRefused = 7; // a record was refused three times
constexpr int kExitStopped = 8;       // stopped (SIGINT, SIGTERM)

using CliHandler = std::function<int(const std::vector<std::string>& args)>;

struct CliCommand {
    std::string name;
    std::string usage;  // "send --profile FILE.m08 ...": the synopsis, then a line saying what it does
    CliHandler run;
    std::string options;  // one line per option, shown by "zorvan-cli COMMAND --help"
};

std::vector<CliCommand>& CliCommands();

struct CliRegistration {
    CliRegistration(std::string name, std::string usage, CliHandler run, std::string options = {})
    {
        CliCommands().push_back({std::move(name), std::move(usage), std::move(run), std::move(options)});
    }
};

// The registered command called `name`, or null.
const CliCommand* FindCommand(const std::string& name);

// Runs `command` with the arguments after argv[1] ("--help" among them shows its help);
// returns its exit status. No exception gets out.
int RunCommand(const CliCommand& command, int argc, char** argv);
// "zorvan-cli --version".
int PrintVersion();

// "Usage: zorvan-cli COMMAND [OPTIONS]", every registered command and the exit statuses.
void PrintUsage(std::FILE* out);

// "zorvan-cli COMMAND --help": usage, options and the exit classes, on standard output.
void PrintCommandHelp(const CliCommand& command);

// A command line that cannot be carried out: "zorvan-cli COMMAND: <what>", then the command's
// usage, on standard error; returns kExitUsage.
int UsageError(const std::string& command, const std::string& what);

// The check the GUI's open makes before it reads an input file: `path` must open for reading,
// be a regular file (a FIFO is refused, not waited on) and hold at most `limit` bytes. Prints
// why not, naming the file as `what` ("profile", "firmware file").
bool CanReadInput(const char* what, const std::string& path, std::size_t limit);
// The line CanReadInput prints when the read of `path` ended as `read` (errno `error`).
void TellUnreadableInput(const char* what, const std::string& path, FileRead read, std::size_t limit, int error);
