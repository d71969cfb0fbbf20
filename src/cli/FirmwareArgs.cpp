/*
 * Parses the shared options of the firmware commands in one pass. TakeOptionValue reads valued
 * options in both spellings. ParseFirmwareArgs walks the arguments, accepting only the options the
 * caller's flags allow and a single firmware operand. JobArgsConflict rejects what a job already
 * fixes. The first problem found is returned as text, and success is an empty string.
 */
#include "FirmwareArgs.h"

#include "CliCommand.h"

bool TakeOptionValue(const std::vector<std::string>& args, std::size_t& i, const char* name, const char* needs,
                     std::string& into, std::string& error)
{
    const std::string& a = args[i];
    const std::string prefix = std::string(name) + "=";
    if (a == name) {
        if (i + 1 >= args.size()) {
            error = std::string(name) + " needs " + needs;
            // Returns true with the error set, so the caller reports a missing value instead of
            // treating the name as an unknown option.
            return true;
        }
        into = args[++i];
    } else if (a.rfind(prefix, 0) == 0) {
        into = a.substr(prefix.size());
    } else {
        return false;
    }
    // "--out=" or an empty separate value gets the same error as a missing one.
    if (into.empty()) error = std::string(name) + " needs " + needs;
    return true;
}

std::string JobArgsConflict(bool profile, bool firmware, bool unprotect, bool force)
{
    if (profile) return "--profile cannot go with --job: the job holds its profile";
    if (firmware) return "a firmware file cannot go with --job: the job holds its firmware";
    if (unprotect) return "--unprotect cannot go with --job: the job sets the protect zone";
    if (force) return "--force cannot go with --job: the job records what --force let through when it was made";
    return {};
}

std::string ParseFirmwareArgs(const std::vector<std::string>& args, unsigned options, FirmwareArgs& out)
{
    bool haveOut = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* name, const char* needs, std::string& into, bool& seen, std::string& error) {
            if (!TakeOptionValue(args, i, name, needs, into, error)) return false;
            seen = true;
            return true;
        };
        std::string error;
        // Set afresh for each argument; whether a job was given is read from out.job after the
        // loop.
        bool haveJob = false;
        // A valued option the command's flags leave out falls through to the unknown-option check
        // below.
        if (value("--profile", "a profile file", out.profile, out.haveProfile, error) ||
            ((options & kArgJob) && value("--job", "a job file", out.job, haveJob, error)) ||
            ((options & kArgOut) && value("--out", "a folder", out.outDir, haveOut, error))) {
            if (!error.empty()) return error;
            continue;
        }
        if ((options & kArgUnprotect) && a == "--unprotect") {
            out.unprotect = true;
        } else if ((options & kArgJson) && a == "--json") {
            out.json = true;
        } else if (a == "--") {
            // "--" must be followed by exactly one operand: nothing after it is a missing operand,
            // more is one too many, and a firmware named earlier is also too many.
            if (i + 2 != args.size())
                return i + 1 == args.size() ? MissingOperand(kFirmwareOperand) : OneOperandOnly(kFirmwareOperand);
            if (!out.firmware.empty()) return OneOperandOnly(kFirmwareOperand, args[i + 1]);
            out.firmware = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return UnknownOption(a);
        } else if (a.empty()) {
            return "an empty FIRMWARE.s19 name";
        } else if (!out.firmware.empty()) {
            return OneOperandOnly(kFirmwareOperand, a);
        } else {
            out.firmware = a;
        }
    }
    // With a job only the conflicts are checked, and the firmware and profile rules below do not
    // apply; --force is not an option here, so it is passed as false.
    if (!out.job.empty()) return JobArgsConflict(out.haveProfile, !out.firmware.empty(), out.unprotect, false);
    if ((options & kArgProfileRequired) && !out.haveProfile) return "--profile FILE.m08 is missing";
    if (out.firmware.empty()) return MissingOperand(kFirmwareOperand);
    return {};
}
