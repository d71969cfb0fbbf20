// zorvan-cli: the converter and the programming run without a window, for scripts and
// production lines.
//
// This program holds the converter commands ("convert", "check", "plan"): plain C++, so that
// they start at once and stay small. Every other command line is the full program's, which
// links Qt for the ports and the run; it replaces this process with the same arguments, so
// its exit status, signals and streams are the command's own.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "CliCommand.h"

namespace {

// The folder that holds this program's own file. /proc/self/exe, not argv[0] or PATH: a link
// to zorvan-cli, or a caller's argv[0], must not decide which program gets run.
bool OwnFolder(std::string& folder)
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return false;
    folder.assign(path, static_cast<std::size_t>(n));
    folder.erase(folder.rfind('/'));  // the kernel's path is absolute: there is a '/'
    return true;
}

int RunFullProgram(char** argv)
{
    std::string folder;
    if (!OwnFolder(folder)) {
        std::fprintf(stderr, "zorvan-cli: cannot find where zorvan-cli is installed (/proc/self/exe: %s); "
                             "reinstall the zorvan-cli package\n", std::strerror(errno));
        return kExitFailed;
    }
    // Installed: bin/zorvan-cli beside libexec/zorvan-program/; in a build tree, side by side.
    const std::string prefix = folder.substr(0, folder.rfind('/'));
    const std::string places[] = {prefix + "/libexec/zorvan-program/" ZORVAN_CLI_FULL,
                                  folder + "/" ZORVAN_CLI_FULL};
    for (const std::string& place : places) {
        ::execv(place.c_str(), argv);
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR) {
            std::fprintf(stderr, "zorvan-cli: cannot run %s: %s; reinstall the zorvan-cli package\n",
                         place.c_str(), std::strerror(error));
            return kExitFailed;
        }
    }
    std::fprintf(stderr, "zorvan-cli: %s is missing (neither %s nor %s exists); reinstall the zorvan-cli package\n",
                 ZORVAN_CLI_FULL, places[0].c_str(), places[1].c_str());
    return kExitFailed;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2) {
        if (!std::strcmp(argv[1], "--version")) return PrintVersion();
        if (const CliCommand* c = FindCommand(argv[1])) return RunCommand(*c, argc, argv);
    }
    return RunFullProgram(argv);
}
