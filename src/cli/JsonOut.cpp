#include "JsonOut.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at `at`, or 0 when its first byte does not
// start one: no overlong form, no surrogate, nothing above U+10FFFF, nothing cut short.
std::size_t SequenceLength(const std::string& text, std::size_t at)
{
    const auto b = static_cast<unsigned char>(text[at]);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - at < n) return 0;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (!IsContinuation(static_cast<unsigned char>(text[at + i]))) return 0;
    return n;
}

// A double the way the tool has always written one: a whole number up to 2^53 as an integer
// ("100000", "0" for -0); else the fewest digits that read back as the same number,
// in decimal or exponent form whichever is shorter ("0.001", "1e-05", "1.5e+20"). Infinity
// and NaN have no JSON form and are written as null.
std::string DoubleText(double value)
{
    if (!std::isfinite(value)) return "null";
    constexpr double kExactEnd = 9007199254740992.0;  // 2^53: every whole number up to it is exact
    if (std::trunc(value) == value && std::fabs(value) <= kExactEnd)
        return std::to_string(static_cast<std::int64_t>(value));
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (error != std::errc()) return "null";
    // "-d.ddde+XX": the significant digits, then the exponent.
    const std::string scientific(buffer, end);
    const std::size_t e = scientific.find('e');
    const bool negative = scientific[0] == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (scientific[i] != '.') digits += scientific[i];
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    const int point = exponent + 1;  // digits before the decimal point
    const auto count = static_cast<int>(digits.size());

    // The exponent form costs "e", its sign and two digits at least; a decimal point that
    // one form needs and the other not counts as well.
    int bias = 4;
    if (count <= point && count > 1)
        ++bias;
    else if (count == 1 && point <= 0)
        --bias;
    const bool decimal = point <= 0 ? 1 - point <= bias : point <= count ? 0 <= bias : point <= count + bias;

    std::string text = negative ? "-" : "";
    if (decimal) {
        if (point <= 0) {
            text += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        } else if (point >= count) {
            text += digits + std::string(static_cast<std::size_t>(point - count), '0');
        } else {
            text += digits.substr(0, static_cast<std::size_t>(point)) + "." +
                digits.substr(static_cast<std::size_t>(point));
        }
        return text;
    }
    text += digits.substr(0, 1);
    if (count > 1) text += "." + digits.substr(1);
    char power[16];
    std::snprintf(power, sizeof power, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return text + power;
}

void AppendString(std::string& out, const std::string& text)
{
    // The text is valid UTF-8 by now; the handler only keeps a slip from throwing.
    out += nlohmann::json(ValidUtf8(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Append(std::string& out, const nlohmann::json& value)
{
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ',';
            first = false;
            AppendString(out, key);
            out += ':';
            Append(out, member);
        }
        out += '}';
        return;
    }
    case Type::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            Append(out, element);
        }
        out += ']';
        return;
    }
    case Type::string: AppendString(out, value.get_ref<const std::string&>()); return;
    case Type::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Type::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
    case Type::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
    case Type::number_float: out += DoubleText(value.get<double>()); return;
    case Type::null:
    case Type::binary:
    case Type::discarded: break;
    }
    out += "null";
}

}  // namespace

std::string ValidUtf8(const std::string& text)
{
    std::string valid;
    valid.reserve(text.size());
    const bool marked = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    for (std::size_t at = marked ? 3 : 0; at < text.size();) {
        if (const std::size_t n = SequenceLength(text, at)) {
            valid.append(text, at, n);
            at += n;
        } else {
            valid += "\xEF\xBF\xBD";
            ++at;
        }
    }
    return valid;
}

std::string JsonText(const nlohmann::json& value)
{
    std::string text;
    Append(text, value);
    return text;
}

void PrintJsonLine(const nlohmann::json& event)
{
    std::string line = JsonText(event);
    line += '\n';
    // Several devices report from their own threads: a line is written whole under the
    // stream's lock, never interleaved with another.
    flockfile(stdout);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    funlockfile(stdout);
}

const char* IconName(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Error: return "error";
    case MsgIcon::Information: return "information";
    case MsgIcon::Warning: break;
    }
    return "warning";
}

MsgAnswer JsonMessenger::Show(const std::string& text, MsgIcon icon, MsgButtons buttons)
{
    return ShowWithDetail(text, std::string(), icon, buttons);
}

MsgAnswer JsonMessenger::ShowWithDetail(const std::string& text, const std::string& detail, MsgIcon icon,
                                        MsgButtons buttons)
{
    JsonObject event{{"event", "message"}, {"text", text}, {"icon", IconName(icon)}};
    if (!detail.empty()) event["detail"] = detail;
    if (!m_device.empty()) event["device"] = m_device;
    PrintJsonLine(event);
    return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
}
