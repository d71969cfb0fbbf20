/*
 * Reads one model profile named as the only operand and prints what it holds as KEY=value lines on
 * standard output, with load messages on standard error. RunProfile checks the arguments, checks
 * that the file can be read within kProfileFileLimit, and then lets ReadModelProfile fill a
 * ModelProfile. Its problems and warnings become problem= and warning= lines. The status is
 * kExitRefused for an unreadable file or an invalid profile.
 */
#include <cstdio>

#include "CliCommand.h"
#include "base/Messenger.h"
#include "base/PrintableText.h"
#include "port/SerialPort.h"
#include "profile/ModelProfile.h"

namespace {

int RunProfile(const std::vector<std::string>& args)
{
    std::string path;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // "--" ends the options only when exactly one word follows it and no path was taken yet,
        // so "profile -- -x.m08" names a file that starts with a dash.
        if (a == "--" && i + 2 == args.size() && path.empty()) {
            path = args[++i];
        } else if (a == "--") {
            // Any other "--" is an error: as the last word it means a missing operand, and
            // otherwise a second operand.
            return UsageError("profile", i + 1 == args.size() ? MissingOperand(kProfileOperand)
                                                              : OneOperandOnly(kProfileOperand));
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError("profile", UnknownOption(a));
        } else if (a.empty()) {
            return UsageError("profile", "an empty FILE.m08 name");
        } else if (!path.empty()) {
            return UsageError("profile", OneOperandOnly(kProfileOperand, a));
        } else {
            path = a;
        }
    }
    if (path.empty()) return UsageError("profile", MissingOperand(kProfileOperand));
    if (!CanReadInput("profile", path, kProfileFileLimit)) return kExitRefused;

    ModelProfile profile;
    // The value ReadModelProfile returns is passed to ProfileLoadMessages along with the profile
    // to choose the messages shown.
    const bool portNamed = ReadModelProfile(path, profile);
    StreamMessenger messenger(stderr);
    for (const auto& m : ProfileLoadMessages(portNamed, profile))
        messenger.ShowWithDetail(m.text, m.detail, m.icon, m.buttons);
    // MODEL goes through PrintableText before it is printed.
    std::printf("MODEL=%s\n", PrintableText(profile.MODEL).c_str());
    std::fputs(DescribeProfile(profile).c_str(), stdout);
    // Where a run with this profile would open its port, with the map of this user and run.
    if (profile.commPort >= 1 && profile.commPort <= 4)
        std::printf("device=%s\n", SerialPort::DevicePathFor(profile.commPort).toStdString().c_str());
    else
        std::printf("device=\n");
    // Why the profile is not valid, and what it takes without refusing it.
    for (const std::string& problem : profile.problems)
        std::printf("problem=%s\n", problem.c_str());
    for (const std::string& warning : profile.warnings)
        std::printf("warning=%s\n", warning.c_str());
    // Problems make the profile invalid, so they decide the status; warnings alone still give
    // kExitOk.
    return profile.valid ? kExitOk : kExitRefused;
}

CliRegistration reg("profile",
                    "profile FILE.m08\n"
                    "                      read a model profile and print its values",
                    RunProfile,
                    "  (none)              MODEL, every value as it is used, and device: the serial port\n"
                    "                      the profile's COMn opens (ZORVAN_COMn, the settings' Ports/COMn,\n"
                    "                      else /dev/ttyS<n-1>); then a problem= line for each reason the\n"
                    "                      profile is not valid and a warning= line for each value taken as\n"
                    "                      read though the file likely meant otherwise\n");

}  // namespace
