// zorvan-cli: the converter and the programming run without a window, for scripts and
// production lines. Every command is here, on the core and io parts: QtCore and QtSerialPort,
// no graphical library.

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
