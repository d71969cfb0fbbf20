// zorvan-cli set-password: changes the password that switches the protect zone off. Whoever
// may change it must know it, as whoever may switch the zone off in the window must.

#include <QString>
#include <cstdio>
#include <unistd.h>

#include "CliCommand.h"
#include "PasswordPrompt.h"
#include "base/Messenger.h"
#include "base/OperatorTexts.h"
#include "settings/PasswordStore.h"

namespace {

// One entry; false, with the reason told, when there is nothing usable to go on with.
bool Ask(const char* prompt, std::string& text, Messenger& messenger)
{
    // Only Typed lets the caller go on; NoInput and TooLong each say why, and the caller then
    // returns kExitFailed with the password unchanged.
    switch (ReadPassword(prompt, text)) {
    case PasswordEntry::Typed: return true;
    case PasswordEntry::NoInput:
        messenger.Show("No password was entered; the password is unchanged.");
        return false;
    case PasswordEntry::TooLong:
        messenger.Show("The password is longer than " + std::to_string(kMaxPasswordBytes) +
                       " bytes; the password is unchanged.");
        return false;
    }
    // Reached only for a value with no case above, which counts as a failed entry.
    return false;
}

int RunSetPassword(const std::vector<std::string>& args)
{
    StreamMessenger onStandardError(stderr);
    Messenger& messenger = onStandardError;
    // Any argument is refused. A dash-led word longer than one character is reported as an unknown
    // option, and anything else is quoted back.
    if (!args.empty())
        return UsageError("set-password", args[0].size() > 1 && args[0][0] == '-' ? UnknownOption(args[0])
                                                                                 : "takes no arguments: \"" + args[0] + "\"");
    std::string current;
    if (!Ask("Current password: ", current, messenger)) return kExitFailed;
    // The current password must check out before a new one is asked for, so only someone who knows
    // it can change it.
    if (!CheckProtectZonePassword(QString::fromStdString(current))) {
        messenger.Show(kIncorrectPasswordMessage, MsgIcon::Error);
        return kExitFailed;
    }
    std::string first;
    if (!Ask("New password: ", first, messenger)) return kExitFailed;
    // The repeat is asked only on a terminal. Piped input gives just two lines, the current
    // password and then the new one, with no confirmation.
    if (::isatty(STDIN_FILENO)) {
        std::string second;
        if (!Ask("Repeat the new password: ", second, messenger)) return kExitFailed;
        if (second != first) {
            messenger.Show("The two entries differ; the password is unchanged.");
            return kExitFailed;
        }
    }
    // Empty is tested after the repeat, so two empty entries are refused here rather than passing
    // as a match.
    if (first.empty()) {
        messenger.Show("An empty password is not accepted; the password is unchanged.");
        return kExitFailed;
    }
    // A false return from SetProtectZonePassword means the settings could not be written; the
    // message says the old password still holds.
    if (!SetProtectZonePassword(QString::fromStdString(first))) {
        messenger.Show("The settings cannot be written; the password is unchanged.");
        return kExitFailed;
    }
    messenger.Show("Protect-zone password changed.", MsgIcon::Information);
    return kExitOk;
}

CliRegistration reg("set-password",
                    "set-password\n"
                    "                      change the protect-zone password (the current one first; not echoed)",
                    RunSetPassword,
                    "  (none)              on a terminal the passwords are asked for without echo and the new\n"
                    "                      one twice; otherwise standard input gives the current password on\n"
                    "                      one line and the new one on the next\n");

}  // namespace
