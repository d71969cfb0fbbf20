#pragma once
// The arguments of "zorvan-cli send".

#include <string>
#include <vector>

struct SendArgs {
    std::string profile, outDir, firmware;
    std::string job;  // a production job: the profile, firmware and protect zone come from it
    std::vector<std::string> ports;  // one device per port, in the order given
    bool unprotect = false;
    bool force = false;  // send even when the firmware check holds Send back
    bool json = false;
};

// False, with what was wrong in `error`, when the arguments do not make a send.
bool ParseSendArgs(const std::vector<std::string>& args, SendArgs& out, std::string& error);

// "COM1" to "COM4" name a port number; anything else is a device path; 0: not a number.
int PortNumber(const std::string& port);

// "COM7", "com0": meant as a port number, but not one of ours.
bool LooksLikeBadPortNumber(const std::string& port);

// A folder name for the device behind `port`, safe to make under the work folder: "COM1",
// "ttyUSB0" for /dev/ttyUSB0, "pts-3" for /dev/pts/3, the last part of any other path; only
// letters, digits, ".", "_" and "-", never "." or "..".
std::string DeviceFolderName(const std::string& port);

// DeviceFolderName for every port; a name that two ports would share gets "-2", "-3", ...
std::vector<std::string> DeviceFolderNames(const std::vector<std::string>& ports);
