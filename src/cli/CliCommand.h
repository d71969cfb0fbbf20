#pragma once
// Sub-commands of zorvan-cli register themselves here; main() dispatches on the first word.

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/RegularFileReader.h"
#include "engine/ExitClass.h"

// The exit statuses of every sub-command: the numbers of the exit classes.
constexpr int kExitOk = ExitStatus(ExitClass::Ok);
constexpr int kExitFailed = ExitStatus(ExitClass::Failed);
constexpr int kExitUsage = ExitStatus(ExitClass::Usage);
constexpr int kExitNotReady = ExitStatus(ExitClass::NotReady);
constexpr int kExitRefused = ExitStatus(ExitClass::Refused);
constexpr int kExitPort = ExitStatus(ExitClass::Port);
constexpr int kExitDeviceSilent = ExitStatus(ExitClass::DeviceSilent);
constexpr int kExitRecordRefused = ExitStatus(ExitClass::RecordRefused);
constexpr int kExitStopped = ExitStatus(ExitClass::Stopped);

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
// The `what` of the usage errors every command can meet, in the same words everywhere:
// "unknown option -x", "unknown argument \"x\"", "FILE.m08 is missing", "one FILE.m08 only" and,
// naming the second one given, "one FILE.m08 only, not also \"b.m08\"".
inline constexpr char kFirmwareOperand[] = "FIRMWARE.s19";
inline constexpr char kProfileOperand[] = "FILE.m08";
std::string UnknownOption(const std::string& option);
std::string UnknownArgument(const std::string& argument);
std::string MissingOperand(const std::string& operand);
std::string OneOperandOnly(const std::string& operand, const std::string& other = {});

// The check the GUI's open makes before it reads an input file: `path` must open for reading,
// be a regular file (a FIFO is refused, not waited on) and hold at most `limit` bytes. Prints
// why not, naming the file as `what` ("profile", "firmware file").
bool CanReadInput(const char* what, const std::string& path, std::size_t limit);
// The line CanReadInput prints when the read of `path` ended as `read` (errno `error`).
void TellUnreadableInput(const char* what, const std::string& path, FileRead read, std::size_t limit, int error);
