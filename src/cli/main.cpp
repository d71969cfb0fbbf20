// zorvan-cli: the converter and the programming run without a window, for scripts and
// production lines.

#include <cstdio>
#include <cstring>

#include "cli/CliCommand.h"

std::vector<CliCommand>& CliCommands()
{
    static std::vector<CliCommand> commands;
    return commands;
}

static void PrintUsage(std::FILE* out)
{
    std::fprintf(out, "Usage: zorvan-cli COMMAND [OPTIONS]\n\nCommands:\n");
    for (const auto& c : CliCommands()) std::fprintf(out, "  %s\n", c.usage.c_str());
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
    for (const auto& c : CliCommands()) {
        if (c.name == argv[1]) return c.run(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "zorvan-cli: unknown command \"%s\"\n", argv[1]);
    PrintUsage(stderr);
    return kExitUsage;
}
