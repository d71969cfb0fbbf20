#pragma once
// The arguments of the commands that read a profile and a firmware file ("convert", "plan",
// "check"): one parser, so that they take their options the same way and name what is wrong
// in the same words.

#include <string>
#include <vector>

struct FirmwareArgs {
    std::string profile, outDir, firmware;
    std::string job;  // with kArgJob: a production job in place of the profile and the firmware
    bool haveProfile = false;
    bool unprotect = false;
    bool json = false;
};

// What a command accepts beyond "--profile FILE.m08" and one FIRMWARE.s19.
enum FirmwareArgOptions : unsigned {
    kArgOut = 1,              // --out DIR
    kArgUnprotect = 2,        // --unprotect
    kArgJson = 4,             // --json
    kArgProfileRequired = 8,  // --profile must be given
    kArgJob = 16,             // --job JOB.zjob in place of --profile and FIRMWARE.s19
};

// What is wrong with options given beside --job ("" nothing): the job alone says the profile,
// the firmware, the protect zone and what --force let through.
std::string JobArgsConflict(bool profile, bool firmware, bool unprotect, bool force);

// "--name VALUE" or "--name=VALUE" at args[i]: false when it is not that option. Otherwise the
// value goes into `into` (i moves past a separate value), and `error` gets "<name> needs
// <needs>" when the value is missing or empty.
bool TakeOptionValue(const std::vector<std::string>& args, std::size_t& i, const char* name, const char* needs,
                     std::string& into, std::string& error);

// Empty when the arguments make a command; otherwise what is wrong with them, in words
// for "zorvan-cli COMMAND: <what>".
std::string ParseFirmwareArgs(const std::vector<std::string>& args, unsigned options, FirmwareArgs& out);
