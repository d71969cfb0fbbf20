#pragma once
// Start-up command line: the module switches ("/RegServer", "-UnregServer") that end the
// program at once, the document switches and the file name.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Position just after the first character of `text` that occurs in `set`, or nothing.
std::optional<std::size_t> FindOneOf(std::string_view text, std::string_view set);

enum class ModuleSwitch {
    None,
    RegServer,
    UnregServer
};

// Scans the arguments (program name excluded) as one line for "-" or "/" followed by
// "UnregServer" or "RegServer" up to the end of the line, letter case ignored. Only a "-" or
// "/" that starts an argument counts: on Linux "/" also separates path components, and a
// firmware file under a folder named "regserver" must still open as a file.
ModuleSwitch ScanModuleSwitch(const std::vector<std::string>& args);

struct StartupCommand {
    enum class Kind {
        NewDocument,
        OpenFile,
        Embedding,
        RegServer,
        UnregServer,
        Unregister
    };
    Kind kind = Kind::NewDocument;
    std::string file;                  // for OpenFile
    std::vector<std::string> ignored;  // switches that mean nothing here (print, DDE)
};

// The start-up parse: known switches after "/" or "-" (letter case ignored), the first
// other argument is the file to open.
StartupCommand ParseCommandLine(const std::vector<std::string>& args);

bool EqualsNoCase(std::string_view a, std::string_view b);

// "--help" or "--version" as the first argument: the program prints and ends at once, before
// any window or display is needed.
enum class InfoRequest {
    None,
    Help,
    Version
};
InfoRequest FindInfoRequest(const std::vector<std::string>& args);

// What "zorvan-program --help" prints.
std::string ProgramUsage();

// The switch the desktop entry passes: the program then works in a folder of its own.
inline constexpr const char* kDesktopSwitch = "--desktop";
// Takes every kDesktopSwitch out of `args`; true when there was one.
bool TakeDesktopSwitch(std::vector<std::string>& args);
