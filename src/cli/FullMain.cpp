// zorvan-cli's full program: every command, the programming run and the port tools among them.
// zorvan-cli runs it for everything but the converter commands.

#include <cstdio>
#include <cstring>

#include "CliCommand.h"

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
    if (!std::strcmp(argv[1], "--version")) return PrintVersion();
    if (const CliCommand* c = FindCommand(argv[1])) return RunCommand(*c, argc, argv);
    std::fprintf(stderr, "zorvan-cli: unknown command \"%s\"\n\n", argv[1]);
    PrintUsage(stderr);
    return kExitUsage;
}
