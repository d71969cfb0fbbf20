/*
 * Reads the start-up arguments in separate passes that share nothing: ScanModuleSwitch looks for a
 * register or unregister switch at the start of an argument, ParseCommandLine sorts known switches
 * from the first file name, and FindInfoRequest looks at the first argument alone for help or
 * version. TakeDesktopSwitch is the only one that changes the list, removing the desktop switch in
 * place.
 */
#include "shell/CommandLine.h"

#include <algorithm>
#include <cctype>


std::optional<std::size_t> FindOneOf(std::string_view text, std::string_view set)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The result is one past the match, so the caller subtracts 1; with text "a-b" and set
        // "-/" it is 2.
        if (set.find(text[i]) != std::string_view::npos) return i + 1;
    }
    return std::nullopt;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

ModuleSwitch ScanModuleSwitch(const std::vector<std::string>& args)
{
    std::string line;
    // One flag per character of the joined line, true only for the first character of an argument.
    // For {"x", "-RegServer"} the line is "x -RegServer" and only indexes 0 and 2 are true, so the
    // '-' at index 2 counts. An empty argument adds no characters, so it can never hold a switch.
    std::vector<bool> argStart;
    for (const auto& a : args) {
        if (!line.empty()) {
            line += ' ';
            argStart.push_back(false);
        }
        for (std::size_t i = 0; i < a.size(); ++i)
            argStart.push_back(i == 0);
        line += a;
    }
    std::size_t pos = 0;
    while (pos < line.size()) {
        auto next = FindOneOf(std::string_view(line).substr(pos), "-/");
        if (!next) break;
        // Turns the offset from the search back into an index in the whole line.
        std::size_t found = pos + *next - 1;
        pos = found + 1;
        // A '/' inside a path such as "a/RegServer" is not an argument's first character and is
        // skipped.
        if (!argStart[found]) continue;
        std::string_view rest = std::string_view(line).substr(pos);
        // The rest runs to the end of the whole line, so the switch has to be the last argument:
        // "-RegServer x" does not match.
        if (EqualsNoCase(rest, "UnregServer")) return ModuleSwitch::UnregServer;
        if (EqualsNoCase(rest, "RegServer")) return ModuleSwitch::RegServer;
    }
    return ModuleSwitch::None;
}

StartupCommand ParseCommandLine(const std::vector<std::string>& args)
{
    StartupCommand cmd;
    bool embedding = false;
    for (const auto& a : args) {
        // A lone "-" or "/" is too short to be a switch and is taken as a file name.
        if (a.size() > 1 && (a[0] == '/' || a[0] == '-')) {
            std::string_view name = std::string_view(a).substr(1);
            if (EqualsNoCase(name, "Embedding") || EqualsNoCase(name, "Automation")) {
                embedding = true;
                continue;
            }
            if (EqualsNoCase(name, "RegServer")) {
                // Returns at once: later arguments are never looked at.
                cmd.kind = StartupCommand::Kind::RegServer;
                return cmd;
            }
            if (EqualsNoCase(name, "UnregServer")) {
                cmd.kind = StartupCommand::Kind::UnregServer;
                return cmd;
            }
            if (EqualsNoCase(name, "Unregister")) {
                cmd.kind = StartupCommand::Kind::Unregister;
                return cmd;
            }
            if (EqualsNoCase(name, "dde") || EqualsNoCase(name, "p") || EqualsNoCase(name, "pt")) {
                cmd.ignored.push_back(a);
                continue;
            }
            // Anything else after "/" is an absolute path on this platform: a file name.
        }
        // Only the first non-switch argument is kept; later ones are dropped.
        if (cmd.file.empty()) cmd.file = a;
    }
    // Embedding wins over a file: {"-Embedding", "fw.s19"} gives Embedding with no file.
    if (embedding) {
        cmd.kind = StartupCommand::Kind::Embedding;
        cmd.file.clear();
    } else if (!cmd.file.empty()) {
        cmd.kind = StartupCommand::Kind::OpenFile;
    }
    return cmd;
}

InfoRequest FindInfoRequest(const std::vector<std::string>& args)
{
    if (args.empty()) return InfoRequest::None;
    // Only the first argument counts: "fw.s19 --help" is no request.
    if (args[0] == "--help" || args[0] == "-h") return InfoRequest::Help;
    if (args[0] == "--version") return InfoRequest::Version;
    return InfoRequest::None;
}

std::string ProgramUsage()
{
    return "Usage: zorvan-program [FILE.s19]\n"
           "       zorvan-program -RegServer | -UnregServer\n"
           "Writes new firmware into a UPS controller through its serial boot loader.\n"
           "Choose the model profile (.m08) with MCU > Choose MCU Module, open the firmware\n"
           "(.s19) with File > Open... or name it here, then press Send.\n"
           "\n"
           "  FILE.s19        open and convert this firmware file at start\n"
           "  -RegServer      register the program and its document type with the desktop\n"
           "                  for the current user, then end\n"
           "  -UnregServer    take that registration away again, then end\n"
           "  --desktop       started from the desktop menu: work in the program's own work\n"
           "                  folder instead of the current one\n"
           "  --help          show this text and end\n"
           "  --version       show the version and end\n"
           "\n"
           "\"tmp.txt\", \"tmp.bin\" and \"Recv.bin\" are written into the current folder.\n";
}

bool TakeDesktopSwitch(std::vector<std::string>& args)
{
    // Removes every exact, case-sensitive match, not only the first.
    const auto end = std::remove(args.begin(), args.end(), std::string(kDesktopSwitch));
    const bool found = end != args.end();
    args.erase(end, args.end());
    return found;
}
