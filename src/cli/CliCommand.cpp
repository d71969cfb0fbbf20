/*
 * Holds the command registry and the shared text the CLI prints: the usage list, per-command help,
 * usage errors and the line for an unreadable input. Commands add themselves to the vector
 * returned by CliCommands while static objects are being constructed. FindCommand and PrintUsage
 * read that vector afterwards. RunCommand drops the program name and the command word, answers
 * --help itself, and otherwise calls the handler inside a catch-all.
 */
#include "CliCommand.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>

#include "base/RegularFileReader.h"
#include "base/Version.h"

std::vector<CliCommand>& CliCommands()
{
    // A function-local static, so registrations made by static objects in other files find the
    // vector already constructed, whatever order the files are initialised in.
    static std::vector<CliCommand> commands;
    return commands;
}

bool CanReadInput(const char* what, const std::string& path, std::size_t limit)
{
    int error = 0;
    // Any result other than FileRead::Ok, such as a file that is too large or not regular, is
    // printed with its reason and refuses the input.
    const FileRead check = ReadRegularFile(path, limit, nullptr, &error);
    if (check == FileRead::Ok) return true;
    TellUnreadableInput(what, path, check, limit, error);
    return false;
}

void TellUnreadableInput(const char* what, const std::string& path, FileRead read, std::size_t limit, int error)
{
    std::fprintf(stderr, "zorvan-cli: cannot open %s \"%s\": %s\n", what, path.c_str(),
                 FileReadProblem(read, limit, error).c_str());
}

namespace {

const char* ExitClassMeaning(ExitClass exitClass)
{
    switch (exitClass) {
    case ExitClass::Ok: return "success";
    case ExitClass::Failed: return "any other failure";
    case ExitClass::Usage: return "usage error";
    case ExitClass::NotReady: return "converted but not ready; check: findings";
    case ExitClass::Refused: return "profile or firmware refused";
    case ExitClass::Port: return "port unusable (missing, permission, busy, unplugged)";
    case ExitClass::DeviceSilent: return "device not ready or silent (handshake failed, answer time-out)";
    case ExitClass::RecordRefused: return "a record refused three times";
    case ExitClass::Stopped: return "stopped or cancelled (SIGINT, SIGQUIT, SIGTERM, SIGHUP)";
    }
    // Reached only for a value outside the listed enumerators; the line then shows an empty
    // meaning.
    return "";
}

// "Exit status:", then a line for each class: its number and what it means.
std::string ExitClassesHelp()
{
    std::string out = "Exit status:\n";
    // Each number comes from ExitStatus, so the listing follows any renumbering of the classes.
    for (const ExitClass c : kAllExitClasses)
        out += "  " + std::to_string(ExitStatus(c)) + "  " + ExitClassMeaning(c) + "\n";
    return out;
}

}  // namespace

void PrintUsage(std::FILE* out)
{
    // The commands register themselves in whatever order the linker puts them; the list keeps
    // one order of its own, kept stable for the scripts that read it.
    static const char* const kOrder[] = {"profile", "convert", "send", "set-password", "plan", "check", "ports", "history", "station", "job"};
    auto rank = [](const CliCommand& c) {
        // A name missing from kOrder ranks one past the end, so unlisted commands come last.
        // stable_sort keeps them in registration order among themselves.
        const auto at = std::find(std::begin(kOrder), std::end(kOrder), c.name);
        return at - std::begin(kOrder);
    };
    std::vector<const CliCommand*> commands;
    for (const auto& c : CliCommands())
        commands.push_back(&c);
    std::stable_sort(commands.begin(), commands.end(),
                     [&rank](const CliCommand* a, const CliCommand* b) { return rank(*a) < rank(*b); });
    // The command list and the exit statuses go to whichever stream the caller passes, for example
    // standard error after a bad command line.
    std::fprintf(out, "Usage: zorvan-cli COMMAND [OPTIONS]\n       zorvan-cli --version\n\nCommands:\n");
    for (const CliCommand* c : commands)
        std::fprintf(out, "  %s\n", c->usage.c_str());
    std::fprintf(out, "\n\"zorvan-cli COMMAND --help\" lists a command's options.\n\n%s", ExitClassesHelp().c_str());
}

const CliCommand* FindCommand(const std::string& name)
{
    for (const auto& c : CliCommands())
        if (c.name == name) return &c;
    return nullptr;
}

namespace {

// "--help" or "-h" among a command's options (not after "--", where it is a file name).
bool AsksForHelp(const std::vector<std::string>& args)
{
    for (const auto& a : args) {
        // Everything after "--" is an operand, so a file literally named --help is not taken as a
        // request for help.
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

std::string Synopsis(const CliCommand& command)
{
    const std::string& usage = command.usage;
    // For a one-line usage, find returns npos and substr up to npos takes the whole string.
    return "zorvan-cli " + usage.substr(0, usage.find('\n'));
}

}  // namespace

void PrintCommandHelp(const CliCommand& command)
{
    std::printf("Usage: %s\n", Synopsis(command).c_str());
    const std::string& usage = command.usage;
    if (const auto nl = usage.find('\n'); nl != std::string::npos) {
        std::string what = usage.substr(nl + 1);
        // The description line is indented to line up under the synopsis in the general list; here
        // those leading blanks are dropped. If the rest is all blanks, find_first_not_of gives
        // npos and erase clears the whole string.
        what.erase(0, what.find_first_not_of(' '));
        std::printf("\n%s\n", what.c_str());
    }
    if (!command.options.empty()) std::printf("\nOptions:\n%s", command.options.c_str());
    std::printf("\n%s", ExitClassesHelp().c_str());
}

int UsageError(const std::string& command, const std::string& what)
{
    std::fprintf(stderr, "zorvan-cli %s: %s\n", command.c_str(), what.c_str());
    // An unknown command name gets no synopsis line but is still pointed to --help.
    if (const CliCommand* c = FindCommand(command))
        std::fprintf(stderr, "Usage: %s\n", Synopsis(*c).c_str());
    std::fprintf(stderr, "\"zorvan-cli %s --help\" lists its options.\n", command.c_str());
    return kExitUsage;
}

std::string UnknownOption(const std::string& option) { return "unknown option " + option; }

std::string UnknownArgument(const std::string& argument) { return "unknown argument \"" + argument + "\""; }

std::string MissingOperand(const std::string& operand) { return operand + " is missing"; }

std::string OneOperandOnly(const std::string& operand, const std::string& other)
{
    // With `other` empty the text stops at "only". For example, ("FILE.m08", "b.m08") gives: one
    // FILE.m08 only, not also "b.m08".
    return "one " + operand + " only" + (other.empty() ? std::string() : ", not also \"" + other + "\"");
}

int RunCommand(const CliCommand& command, int argc, char** argv)
{
    // The commands end every failure with a message of their own; this is the last line of
    // defence, so that nothing ends the program with an abort.
    try {
        // argv[0] is the program and argv[1] the command word, so the arguments start at argv + 2.
        // This needs argc to be at least 2.
        const std::vector<std::string> args(argv + 2, argv + argc);
        if (AsksForHelp(args)) {
            PrintCommandHelp(command);
            return kExitOk;
        }
        return command.run(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorvan-cli: %s\n", e.what());
        return kExitFailed;
    } catch (...) {
        std::fprintf(stderr, "zorvan-cli: unexpected failure\n");
        return kExitFailed;
    }
}

int PrintVersion()
{
    std::printf("zorvan-cli %s\n", kProgramVersion);
    return kExitOk;
}
