#include "cli/SendArgs.h"

const char* const kSendUsage =
    "Usage: zorvan-cli send --profile FILE.m08 [--port PATH|COM1..COM4] [--out DIR] [--unprotect] FIRMWARE.s19\n";

bool ParseSendArgs(const std::vector<std::string>& args, SendArgs& out)
{
    bool haveOut = false, havePort = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* name, std::string& into, bool* seen) {
            const std::string prefix = std::string(name) + "=";
            if (a == name && i + 1 < args.size()) {
                into = args[++i];
            } else if (a.rfind(prefix, 0) == 0) {
                into = a.substr(prefix.size());
            } else {
                return false;
            }
            if (seen) *seen = true;
            return true;
        };
        if (value("--profile", out.profile, nullptr) || value("--port", out.port, &havePort) ||
            value("--out", out.outDir, &haveOut))
            continue;
        if (a == "--unprotect") {
            out.unprotect = true;
        } else if (a == "--" && i + 2 == args.size() && out.firmware.empty()) {
            out.firmware = args[++i];
        } else if (!a.empty() && a[0] != '-' && out.firmware.empty()) {
            out.firmware = a;
        } else {
            return false;
        }
    }
    return !out.profile.empty() && !out.firmware.empty() && !(haveOut && out.outDir.empty()) &&
        !(havePort && out.port.empty());
}

int PortNumber(const std::string& port)
{
    if (port.size() == 4 && (port.rfind("COM", 0) == 0 || port.rfind("com", 0) == 0) && port[3] >= '1' &&
        port[3] <= '4')
        return port[3] - '0';
    return 0;
}

bool LooksLikeBadPortNumber(const std::string& port)
{
    return (port.rfind("COM", 0) == 0 || port.rfind("com", 0) == 0) && PortNumber(port) == 0 &&
        port.find('/') == std::string::npos;
}
