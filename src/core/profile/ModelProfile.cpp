#include "profile/ModelProfile.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "base/PrintableText.h"
#include "base/RegularFile.h"

namespace {

std::string Trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

std::string Upper(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Keys of the first "[DEVICE]" section, upper-cased names; the first occurrence of a key wins.
std::map<std::string, std::string> ReadDeviceSection(const std::string& text)
{
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string line;
    bool inDevice = false, seenDevice = false;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (!t.empty() && t.front() == '[') {
            auto close = t.find(']');
            std::string name = Upper(
                Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            if (inDevice) break;
            inDevice = (name == "DEVICE") && !seenDevice;
            seenDevice = seenDevice || inDevice;
            continue;
        }
        if (!inDevice) continue;
        auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Upper(Trim(t.substr(0, eq)));
        if (key.empty()) continue;
        keys.emplace(key, Trim(t.substr(eq + 1)));
    }
    return keys;
}

std::string Text(const std::map<std::string, std::string>& keys, const char* name)
{
    auto it = keys.find(name);
    return it == keys.end() ? std::string() : it->second;
}

int32_t Int(const std::map<std::string, std::string>& keys, const char* name)
{
    auto it = keys.find(name);
    return it == keys.end() ? 0 : ParseProfileInt(it->second);
}

std::string Hex6(int32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%06X", static_cast<unsigned>(v));
    return buf;
}

}  // namespace

int32_t ParseProfileInt(const std::string& text)
{
    std::string t = Trim(text);
    uint32_t value = 0;
    for (char c : t) {
        if (c < '0' || c > '9') break;
        value = value * 10u + static_cast<uint32_t>(c - '0');
    }
    return static_cast<int32_t>(value);
}

std::string ProfileFileRefusal(const std::string& path, FileRead result)
{
    return FileRefusalMessage("Profile File Error", path, result, kProfileFileLimit);
}

bool ReadModelProfile(const std::string& path, ModelProfile& p, std::string* refusal)
{
    // A file that cannot be read, or is refused, reads as one without keys.
    std::string text;
    const FileRead read = ReadRegularFile(path, kProfileFileLimit, &text);
    if (read != FileRead::Ok) text.clear();
    if (refusal) {
        refusal->clear();
        if (read == FileRead::NotRegular || read == FileRead::TooLarge) *refusal = ProfileFileRefusal(path, read);
    }
    const auto keys = ReadDeviceSection(text);
    constexpr int32_t kAddressMask = 0xFFFFF0;

    p.RAWDATASIZE = Int(keys, "RAWDATASIZE");
    p.PAGESIZE = Int(keys, "PAGESIZE");
    p.ROMHEAD = Int(keys, "ROMHEAD") & kAddressMask;
    p.ROMTAIL = Int(keys, "ROMTAIL") & kAddressMask;
    p.IAPMARK = Int(keys, "IAPMARK") & kAddressMask;
    p.IAPSTART = Int(keys, "IAPSTART") & kAddressMask;
    p.IAPEND = Int(keys, "IAPEND") & kAddressMask;
    p.INTSTART = Int(keys, "INTSTART") & kAddressMask;
    p.INTEND = Int(keys, "INTEND") & kAddressMask;
    p.FLASHCMD = Text(keys, "FLASHCMD").substr(0, kFlashCmdMaxLength);
    p.MODEL = Text(keys, "MODEL").substr(0, kModelMaxLength);

    p.valid = p.PAGESIZE != 0 && p.INTEND != 0 && p.INTSTART != 0 && p.IAPEND != 0 && p.IAPSTART != 0 &&
        p.ROMHEAD != 0 && p.ROMTAIL != 0 && p.RAWDATASIZE != 0;

    p.commandBaud = Int(keys, "COMMUNICATEBDRATE") == 1200 ? 1200 : 2400;
    const int32_t programRate = Int(keys, "PROGRAMBDRATE");
    p.programBaud = (programRate == 1200 || programRate == 2400 || programRate == 4800 || programRate == 9600)
        ? programRate
        : 2400;

    bool portNamed = false;
    const std::string iface = Text(keys, "INTERFACE");
    if (iface.compare(0, 3, "COM") == 0) {
        portNamed = true;
        const char fourth = iface.size() > 3 ? iface[3] : '\0';
        p.commPort = (fourth == '2') ? 2 : (fourth == '3') ? 3 : (fourth == '4') ? 4 : 1;
    }

    const std::string protect = Text(keys, "IAPCODEPROTECT");
    // Only "DIS..." lets the loader region be written; "EN..." and anything else protect it.
    p.loaderProtect = protect.compare(0, 3, "DIS") != 0;

    return portNamed;
}

std::vector<RecordedMessage> ProfileLoadMessages(bool portNamed, const ModelProfile& profile)
{
    std::vector<RecordedMessage> out;
    if (!portNamed)
        out.emplace_back("Interface Input Error!", MsgIcon::Warning, MsgButtons::Ok,
                         "INTERFACE in the [DEVICE] section names no port (COM1 to COM4); COM" +
                             std::to_string(profile.commPort) + " will be used.");
    if (!profile.valid) {
        // The keys that make a profile usable, in the order they are read.
        const std::pair<const char*, int32_t> keys[] = {
            {"RAWDATASIZE", profile.RAWDATASIZE}, {"PAGESIZE", profile.PAGESIZE}, {"ROMHEAD", profile.ROMHEAD},
            {"ROMTAIL", profile.ROMTAIL},         {"IAPSTART", profile.IAPSTART}, {"IAPEND", profile.IAPEND},
            {"INTSTART", profile.INTSTART},       {"INTEND", profile.INTEND},
        };
        std::string missing;
        for (const auto& [name, value] : keys) {
            if (value != 0) continue;
            if (!missing.empty()) missing += ", ";
            missing += name;
        }
        out.emplace_back("File Type Error!", MsgIcon::Error, MsgButtons::Ok,
                         "Missing or zero in the [DEVICE] section: " + missing +
                             ". Choose the profile made for this model, or complete these keys.");
    }
    return out;
}

std::string DescribeProfile(const ModelProfile& p)
{
    std::string s;
    auto line = [&s](const char* name, const std::string& value) {
        s += name;
        s += '=';
        s += value;
        s += '\n';
    };
    auto boolText = [](bool b) { return std::string(b ? "true" : "false"); };
    line("FLASHCMD", PrintableText(p.FLASHCMD));
    line("RAWDATASIZE", std::to_string(p.RAWDATASIZE));
    line("ROMHEAD", Hex6(p.ROMHEAD));
    line("ROMTAIL", Hex6(p.ROMTAIL));
    line("IAPMARK", Hex6(p.IAPMARK));
    line("IAPSTART", Hex6(p.IAPSTART));
    line("IAPEND", Hex6(p.IAPEND));
    line("INTSTART", Hex6(p.INTSTART));
    line("INTEND", Hex6(p.INTEND));
    line("PAGESIZE", std::to_string(p.PAGESIZE));
    line("commandBaud", std::to_string(p.commandBaud));
    line("programBaud", std::to_string(p.programBaud));
    line("commPort", std::to_string(p.commPort));
    line("loaderProtect", boolText(p.loaderProtect));
    line("valid", boolText(p.valid));
    return s;
}
