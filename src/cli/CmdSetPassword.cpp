// zorvan-cli set-password: changes the password that switches the protect zone off.

#include <QString>
#include <cstdio>
#include <unistd.h>

#include "cli/CliCommand.h"
#include "cli/PasswordPrompt.h"
#include "view/PasswordStore.h"

namespace {

int RunSetPassword(const std::vector<std::string>& args)
{
    if (!args.empty()) {
        std::fprintf(stderr, "Usage: zorvan-cli set-password   (reads the new password)\n");
        return kExitUsage;
    }
    const std::string first = ReadPassword("New password: ");
    if (::isatty(STDIN_FILENO)) {
        const std::string second = ReadPassword("Repeat the new password: ");
        if (second != first) {
            std::fprintf(stderr, "The two entries differ; the password is unchanged.\n");
            return kExitFailed;
        }
    }
    if (first.empty()) {
        std::fprintf(stderr, "An empty password is not accepted; the password is unchanged.\n");
        return kExitFailed;
    }
    if (!SetProtectZonePassword(QString::fromStdString(first))) {
        std::fprintf(stderr, "The settings cannot be written; the password is unchanged.\n");
        return kExitFailed;
    }
    std::fprintf(stderr, "Protect-zone password changed.\n");
    return kExitOk;
}

CliRegistration reg("set-password", "set-password        change the protect-zone password (asked twice, not echoed)",
                    RunSetPassword);

}  // namespace
