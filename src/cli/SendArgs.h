#pragma once
// The arguments of "zorvan-cli send".

#include <string>
#include <vector>

extern const char* const kSendUsage;

struct SendArgs {
    std::string profile, port, outDir, firmware;
    bool unprotect = false;
};

// False when the arguments do not make a send (the usage is then shown).
bool ParseSendArgs(const std::vector<std::string>& args, SendArgs& out);

// "COM1" to "COM4" name a port number; anything else is a device path; 0: not a number.
int PortNumber(const std::string& port);

// "COM7", "com0": meant as a port number, but not one of ours.
bool LooksLikeBadPortNumber(const std::string& port);
