/*
 * Reads the arguments of send one by one into SendArgs, then checks that they make a send as a
 * whole. Ports are COM1 to COM4 by number, or any device path. Each port also gets a folder name,
 * made unique across the ports given.
 */
#include "SendArgs.h"

#include "FirmwareArgs.h"
#include "CliCommand.h"

#include <algorithm>
#include <cctype>

#include "FirmwareArgs.h"

bool ParseSendArgs(const std::vector<std::string>& args, SendArgs& out, std::string& error)
{
    bool haveOut = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A match stores the value in `into`; an error it reports ends the parse at the checks
        // after the chain.
        auto value = [&](const char* name, std::string& into) {
            return TakeOptionValue(args, i, name, "a value", into, error);
        };
        std::string port;
        // The value is already stored, so nothing is left to do.
        if (value("--profile", out.profile) || value("--job", out.job)) {
        } else if (value("--out", out.outDir)) {
            haveOut = true;
        } else if (value("--port", port)) {
            // The check comes before the port is tested, so a missing value is reported as such
            // and not as a bad port.
            if (!error.empty()) return false;
            if (LooksLikeBadPortNumber(port)) {
                error = port + " is not a port name: use COM1..COM4 or a device path";
                return false;
            }
            if (std::find(out.ports.begin(), out.ports.end(), port) != out.ports.end()) {
                error = "port " + port + " is given twice";
                return false;
            }
            out.ports.push_back(port);
        } else if (a == "--unprotect") {
            out.unprotect = true;
        } else if (a == "--force") {
            out.force = true;
        } else if (a == "--json") {
            out.json = true;
        } else if (a == "--" && i + 2 == args.size() && out.firmware.empty()) {
            out.firmware = args[++i];
        } else if (!a.empty() && a[0] != '-') {
            if (!out.firmware.empty()) {
                error = "one firmware file only, not also " + a;
                return false;
            }
            out.firmware = a;
        } else {
            error = UnknownOption(a);
            return false;
        }
        if (!error.empty()) return false;
    }
    // A job brings its own profile and firmware, so JobArgsConflict alone decides. Without a job,
    // only the first missing piece is reported.
    if (!out.job.empty())
        error = JobArgsConflict(!out.profile.empty(), !out.firmware.empty(), out.unprotect, out.force);
    else if (out.profile.empty())
        error = "no profile: give --profile FILE.m08";
    else if (out.firmware.empty())
        error = "no firmware file";
    else if (haveOut && out.outDir.empty())
        error = "--out needs a value";
    return error.empty();
}

int PortNumber(const std::string& port)
{
    // "COM3" gives 3 and "com2" gives 2. "Com1" gives 0 for its mixed case, and "COM10" gives 0
    // for its length.
    if (port.size() == 4 && (port.rfind("COM", 0) == 0 || port.rfind("com", 0) == 0) && port[3] >= '1' &&
        port[3] <= '4')
        return port[3] - '0';
    return 0;
}

bool LooksLikeBadPortNumber(const std::string& port)
{
    // "COM7" and "com0" are true. "COM/x" holds a slash and so counts as a device path, false.
    return (port.rfind("COM", 0) == 0 || port.rfind("com", 0) == 0) && PortNumber(port) == 0 &&
        port.find('/') == std::string::npos;
}

std::string DeviceFolderName(const std::string& port)
{
    std::string name = port;
    // Trailing slashes are dropped, but a lone "/" is kept so the name is never emptied here.
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    // "/dev/pts/3" becomes "pts/3" and then "pts-3".
    if (name.rfind("/dev/", 0) == 0) {
        name.erase(0, 5);
        std::replace(name.begin(), name.end(), '/', '-');
    } else if (const auto slash = name.rfind('/'); slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    // Any other byte, UTF-8 ones included, becomes '_'.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') c = '_';
    // "" becomes "port" and ".." becomes "port..", so the name can never climb out of the work
    // folder.
    if (name.empty() || name.find_first_not_of('.') == std::string::npos) name = "port" + name;
    return name;
}

std::vector<std::string> DeviceFolderNames(const std::vector<std::string>& ports)
{
    std::vector<std::string> names;
    for (const std::string& port : ports) {
        const std::string base = DeviceFolderName(port);
        std::string name = base;
        // Example: "/dev/ttyUSB0", "ttyUSB0" and "x/ttyUSB0" give "ttyUSB0", "ttyUSB0-2" and
        // "ttyUSB0-3". The counter climbs past any name already taken.
        for (int n = 2; std::find(names.begin(), names.end(), name) != names.end(); ++n)
            name = base + "-" + std::to_string(n);
        names.push_back(name);
    }
    return names;
}
