// zorvan-cli: the converter and the programming run without a window, for scripts and
// production lines.

#include <cstdio>
#include <cstring>
#include <exception>

#include "cli/CliCommand.h"
#include "core/RegularFile.h"

std::vector<CliCommand>& CliCommands()
{
    static std::vector<CliCommand> commands;
    return commands;
}

bool CanReadInput(const char* what, const std::string& path, std::size_t limit)
{
    int error = 0;
    const FileRead check = ReadRegularFile(path, limit, nullptr, &error);
    if (check == FileRead::Ok) return true;
    std::fprintf(stderr, "zorvan-cli: cannot open %s \"%s\": %s\n", what, path.c_str(),
                 FileReadProblem(check, limit, error).c_str());
    return false;
}

static void PrintUsage(std::FILE* out)
{
    std::fprintf(out, "Usage: zorvan-cli COMMAND [OPTIONS]\n\nCommands:\n");
    for (const auto& c : CliCommands())
        std::fprintf(out, "  %s\n", c.usage.c_str());
    std::fprintf(out,
                 "\nExit status: 0 success, 1 failure, 2 usage error, "
                 "3 profile not valid (profile) or image not ready (convert).\n");
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
        PrintUsage(stdout);
        return kExitOk;
    }
    // The commands end every failure with a message of their own; this is the last line of
    // defence, so that nothing ends the program with an abort.
    try {
        for (const auto& c : CliCommands()) {
            if (c.name == argv[1]) return c.run(std::vector<std::string>(argv + 2, argv + argc));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorvan-cli: %s\n", e.what());
        return kExitFailed;
    } catch (...) {
        std::fprintf(stderr, "zorvan-cli: unexpected failure\n");
        return kExitFailed;
    }
    std::fprintf(stderr, "zorvan-cli: unknown command \"%s\"\n", argv[1]);
    PrintUsage(stderr);
    return kExitUsage;
}
