#include "profile/ModelProfile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/OperatorTexts.h"
#include "base/PrintableText.h"
#include "base/RegularFileReader.h"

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

struct Key {
    std::string value;
    long long line = 0;
};

struct DeviceSection {
    std::map<std::string, Key> keys;  // upper-cased names; the first occurrence of a key wins
    std::vector<std::pair<std::string, long long>> again;  // a key given again, and its line
    long long secondSection = 0;  // line of a later "[DEVICE]" header, which is not read
};

// The first "[DEVICE]" section; later ones are noted, not read.
DeviceSection ReadDeviceSection(const std::string& text)
{
    DeviceSection section;
    std::istringstream in(text);
    std::string line;
    long long number = 0;
    bool inDevice = false, seenDevice = false;
    while (std::getline(in, line)) {
        ++number;
        std::string t = Trim(line);
        if (!t.empty() && t.front() == '[') {
            auto close = t.find(']');
            std::string name = Upper(
                Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            if (name == "DEVICE" && seenDevice && section.secondSection == 0) section.secondSection = number;
            inDevice = (name == "DEVICE") && !seenDevice;
            seenDevice = seenDevice || inDevice;
            continue;
        }
        if (!inDevice) continue;
        auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Upper(Trim(t.substr(0, eq)));
        if (key.empty()) continue;
        if (!section.keys.emplace(key, Key{Trim(t.substr(eq + 1)), number}).second)
            section.again.emplace_back(key, number);
    }
    return section;
}

std::string Text(const DeviceSection& section, const char* name)
{
    auto it = section.keys.find(name);
    return it == section.keys.end() ? std::string() : it->second.value;
}

std::string Hex6(int32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%06X", static_cast<unsigned>(v));
    return buf;
}

// A value from the file inside a sentence: quoted, control characters shown, cut when long.
std::string Quoted(const std::string& value)
{
    constexpr std::size_t kShown = 32;
    const std::string shown = PrintableText(value.substr(0, kShown));
    return "\"" + shown + (value.size() > kShown ? "...\"" : "\"");
}

// The keys the reader takes a value from: a second occurrence of one of them is ignored.
bool IsReadKey(const std::string& key)
{
    static const char* const kRead[] = {"MODEL",     "INTERFACE", "FLASHCMD", "IAPCODEPROTECT",    "RAWDATASIZE",
                                        "ROMHEAD",   "ROMTAIL",   "IAPMARK",  "IAPSTART",          "IAPEND",
                                        "INTSTART",  "INTEND",    "PAGESIZE", "COMMUNICATEBDRATE", "PROGRAMBDRATE"};
    for (const char* k : kRead)
        if (key == k) return true;
    return false;
}

// The integer keys: their values as the reader takes them, and what the file wrote.
class Numbers {
public:
    Numbers(const DeviceSection& section, ModelProfile& profile) : m_section(section), m_profile(profile) {}

    // The value the reader takes; a number too large or with a sign is a problem, characters
    // after the digits or a value without digits a warning.
    int32_t Read(const char* name)
    {
        auto it = m_section.keys.find(name);
        if (it == m_section.keys.end()) return 0;
        const std::string& text = it->second.value;
        const ProfileNumber n = ReadProfileNumber(text);
        const std::string written = n.digits.size() > 20 ? n.digits.substr(0, 20) + "..." : n.digits;
        if (n.sign) {
            m_profile.problems.push_back(std::string(name) + " " + Quoted(text) + " carries a sign");
        } else if (n.tooLarge) {
            m_profile.problems.push_back(std::string(name) + " " + written + " does not fit 32 bits");
        } else if (n.digits.empty() && !text.empty()) {
            m_profile.warnings.push_back(std::string(name) + " " + Quoted(text) +
                                         " begins with no digit and is read as 0");
        } else if (!n.rest.empty()) {
            m_profile.warnings.push_back(std::string(name) + " " + Quoted(text) + " is read as " +
                                         std::to_string(n.value) + ": what follows the digits is ignored");
        }
        return n.value;
    }

    // A baud rate outside its set falls back to 2400; a number that is a problem already is
    // not told twice.
    int32_t Baud(const char* name, std::initializer_list<int32_t> accepted, const char* acceptedText)
    {
        const std::size_t problemsBefore = m_profile.problems.size();
        const int32_t value = Read(name);
        for (int32_t a : accepted)
            if (value == a) return value;
        auto it = m_section.keys.find(name);
        if (it != m_section.keys.end() && !it->second.value.empty() && m_profile.problems.size() == problemsBefore)
            m_profile.warnings.push_back(std::string(name) + " " + std::to_string(value) + " is not " + acceptedText +
                                         ": 2400 is used");
        return 2400;
    }

private:
    const DeviceSection& m_section;
    ModelProfile& m_profile;
};

// The problems and warnings of the ranges, on the values as stored.
void CheckRanges(ModelProfile& p)
{
    const std::pair<const char*, int32_t> ordered[][2] = {
        {{"ROMHEAD", p.ROMHEAD}, {"ROMTAIL", p.ROMTAIL}},
        {{"IAPSTART", p.IAPSTART}, {"IAPEND", p.IAPEND}},
        {{"INTSTART", p.INTSTART}, {"INTEND", p.INTEND}},
    };
    // A bound that is 0 is missing, and told so by the load's message.
    for (const auto& pair : ordered) {
        const auto& [firstName, first] = pair[0];
        const auto& [lastName, last] = pair[1];
        if (first != 0 && last != 0 && first > last)
            p.problems.push_back(std::string(firstName) + " " + Hex6(first) + " lies above " + lastName + " " +
                                 Hex6(last));
    }
    const int32_t top = p.TopAddress();
    char width[96];
    std::snprintf(width, sizeof width, "0x%X, the top of the %d-bit addresses that ROMTAIL %s selects", top,
                  p.Uses24BitAddresses() ? 24 : 16, Hex6(p.ROMTAIL).c_str());
    const std::pair<const char*, int32_t> inside[] = {
        {"IAPSTART", p.IAPSTART}, {"IAPEND", p.IAPEND}, {"INTSTART", p.INTSTART}, {"INTEND", p.INTEND}};
    for (const auto& [name, value] : inside)
        if (value > top) p.problems.push_back(std::string(name) + " " + Hex6(value) + " lies above " + width);
    if (p.IAPMARK > top)
        p.warnings.push_back("IAPMARK " + Hex6(p.IAPMARK) + " lies above " + width +
                             ": no record can be at it, so no image becomes ready");

    // A range the transfer keeps off the wire that covers much of the application ROM is
    // likely a typo in one of its bounds (a digit left out): the unit would get little of its
    // firmware, or none. Each range ends with its last record's 16 bytes. 128-byte loaders
    // keep neither range off the wire (their protect zone is pages 251 to 253).
    if (p.RAWDATASIZE == 128 || p.ROMHEAD == 0 || p.ROMTAIL == 0 || p.ROMHEAD > p.ROMTAIL) return;
    const int64_t romFirst = p.ROMHEAD, romEnd = static_cast<int64_t>(p.ROMTAIL) + 16;
    struct KeptOff {
        const char *firstName, *lastName;
        int32_t first, last;
        const char* what;
    };
    const KeptOff keptOff[] = {
        {"INTSTART", "INTEND", p.INTSTART, p.INTEND, "the INT range is never sent"},
        {"IAPSTART", "IAPEND", p.IAPSTART, p.IAPEND, "the loader region is not sent while it is protected"},
    };
    for (const KeptOff& k : keptOff) {
        if (k.first == 0 || k.last == 0 || k.first > k.last) continue;
        const int64_t covered = std::min<int64_t>(romEnd, static_cast<int64_t>(k.last) + 16) -
            std::max<int64_t>(romFirst, k.first);
        if (covered * 4 <= romEnd - romFirst) continue;
        p.warnings.push_back(std::string(k.firstName) + " " + Hex6(k.first) + " to " + k.lastName + " " +
                             Hex6(k.last) + " covers " + std::to_string(covered * 100 / (romEnd - romFirst)) +
                             " % of ROMHEAD " + Hex6(p.ROMHEAD) + " to ROMTAIL " + Hex6(p.ROMTAIL) + ": " +
                             k.what + "; check both for a typo");
    }
}

// A FLASHCMD longer than the loader's command is cut; cut before its "#" the command sent is
// another than the one meant.
void CheckFlashCommand(ModelProfile& p, const std::string& written)
{
    if (written.size() <= kFlashCmdMaxLength) return;
    std::string warning = "FLASHCMD " + Quoted(written) + " is longer than " + std::to_string(kFlashCmdMaxLength) +
        " characters: " + Quoted(p.FLASHCMD) + " is used";
    if (written.find('#') != std::string::npos && p.FLASHCMD.find('#') == std::string::npos)
        warning += ", without the \"#\" that ends the command";
    p.warnings.push_back(std::move(warning));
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

ProfileNumber ReadProfileNumber(const std::string& text)
{
    ProfileNumber n;
    n.value = ParseProfileInt(text);
    const std::string t = Trim(text);
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t at = 0;
    if (t.size() > 1 && (t[0] == '+' || t[0] == '-') && isDigit(t[1])) {
        n.sign = true;
        at = 1;
    }
    std::size_t end = at;
    while (end < t.size() && isDigit(t[end]))
        ++end;
    n.digits = t.substr(at, end - at);
    n.rest = t.substr(end);
    // Leading zeros aside, more than ten digits are always above 0xFFFFFFFF.
    const std::size_t nonZero = std::min(n.digits.find_first_not_of('0'), n.digits.size());
    const std::string significant = n.digits.substr(nonZero);
    n.tooLarge = significant.size() > 10 || (significant.size() == 10 && significant > "4294967295");
    return n;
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
    const DeviceSection section = ReadDeviceSection(text);
    constexpr int32_t kAddressMask = 0xFFFFF0;

    p.problems.clear();
    p.warnings.clear();
    for (const auto& [key, line] : section.again) {
        if (!IsReadKey(key)) continue;
        p.warnings.push_back(key + " is given again on line " + std::to_string(line) + ": the first value, on line " +
                             std::to_string(section.keys.at(key).line) + ", is used");
    }
    if (section.secondSection != 0)
        p.warnings.push_back("a second [DEVICE] section, on line " + std::to_string(section.secondSection) +
                             ", is not read");

    Numbers numbers(section, p);
    p.RAWDATASIZE = numbers.Read("RAWDATASIZE");
    p.PAGESIZE = numbers.Read("PAGESIZE");
    p.ROMHEAD = numbers.Read("ROMHEAD") & kAddressMask;
    p.ROMTAIL = numbers.Read("ROMTAIL") & kAddressMask;
    p.IAPMARK = numbers.Read("IAPMARK") & kAddressMask;
    p.IAPSTART = numbers.Read("IAPSTART") & kAddressMask;
    p.IAPEND = numbers.Read("IAPEND") & kAddressMask;
    p.INTSTART = numbers.Read("INTSTART") & kAddressMask;
    p.INTEND = numbers.Read("INTEND") & kAddressMask;
    const std::string flashCommand = Text(section, "FLASHCMD");
    p.FLASHCMD = flashCommand.substr(0, kFlashCmdMaxLength);
    p.MODEL = Text(section, "MODEL").substr(0, kModelMaxLength);

    // Baud rates, recomputed on every load whatever an earlier profile chose.
    p.commandBaud = numbers.Baud("COMMUNICATEBDRATE", {1200, 2400}, "1200 or 2400");
    p.programBaud = numbers.Baud("PROGRAMBDRATE", {1200, 2400, 4800, 9600}, "1200, 2400, 4800 or 9600");

    CheckFlashCommand(p, flashCommand);
    CheckRanges(p);
    p.valid = p.PAGESIZE != 0 && p.INTEND != 0 && p.INTSTART != 0 && p.IAPEND != 0 && p.IAPSTART != 0 &&
        p.ROMHEAD != 0 && p.ROMTAIL != 0 && p.RAWDATASIZE != 0 && p.problems.empty();

    bool portNamed = false;
    const std::string iface = Text(section, "INTERFACE");
    if (iface.compare(0, 3, "COM") == 0) {
        portNamed = true;
        const char fourth = iface.size() > 3 ? iface[3] : '\0';
        p.commPort = (fourth == '2') ? 2 : (fourth == '3') ? 3 : (fourth == '4') ? 4 : 1;
    }

    const std::string protect = Text(section, "IAPCODEPROTECT");
    // Only "DIS..." lets the loader region be written; "EN..." and anything else protect it.
    p.loaderProtect = protect.compare(0, 3, "DIS") != 0;

    return portNamed;
}

std::vector<RecordedMessage> ProfileLoadMessages(bool portNamed, const ModelProfile& profile)
{
    std::vector<RecordedMessage> out;
    if (!portNamed)
        out.emplace_back(kInterfaceInputErrorMessage, MsgIcon::Warning, MsgButtons::Ok,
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
        std::string detail;
        if (!missing.empty()) detail = "Missing or zero in the [DEVICE] section: " + missing + ". ";
        for (const std::string& problem : profile.problems)
            detail += problem + ". ";
        detail += "Choose the profile made for this model, or ";
        detail += missing.empty() ? "correct these values." : profile.problems.empty() ? "complete these keys."
                                                                                      : "complete and correct these keys.";
        out.emplace_back(kFileTypeErrorMessage, MsgIcon::Error, MsgButtons::Ok, detail);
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
