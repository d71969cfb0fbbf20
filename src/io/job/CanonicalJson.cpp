/*
 * Writes a QJsonValue as canonical JSON text by a recursive walk. CanonicalJson starts Append with
 * a success flag, Append picks the output by the value's type and recurses into array elements and
 * object members, and AppendString escapes strings and keys. A number with no canonical form
 * writes null and clears the flag, but the walk carries on, so the caller always gets a whole,
 * well-formed string and must check the flag.
 */
#include "job/CanonicalJson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

// Past this magnitude not every integer has an exact double, so a larger value may already differ
// from the number the text held.
constexpr double kLargestExactInteger = 9007199254740992.0;  // 2^53

void AppendString(std::string& out, const QString& text)
{
    static const char* const kHex = "0123456789abcdef";
    out += '"';
    // Works on the UTF-8 bytes; the switch tests the possibly signed char, and u keeps bytes of
    // multibyte sequences (0x80 and up) out of the control test so they pass through unchanged.
    for (const char c : text.toStdString()) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (u < 0x20) {
                out += "\\u00";
                out += kHex[u >> 4];
                out += kHex[u & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void Append(std::string& out, const QJsonValue& value, bool& ok)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: out += "null"; return;
    case QJsonValue::Bool: out += value.toBool() ? "true" : "false"; return;
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Refused cases: NaN or infinity, 3.5 (not equal to its truncation) and 1e300 (an integer,
        // but above 2^53); exactly 2^53 is still accepted.
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > kLargestExactInteger) {
            ok = false;
            out += "null";
            return;
        }
        // The cast is exact because the magnitude is at most 2^53, well within long long; -0.0
        // comes out as "0".
        out += std::to_string(static_cast<long long>(d));
        return;
    }
    case QJsonValue::String: AppendString(out, value.toString()); return;
    case QJsonValue::Array: {
        out += '[';
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i > 0) out += ',';
            // The same flag goes down every level, so one bad number anywhere clears it for the
            // whole value.
            Append(out, array.at(i), ok);
        }
        out += ']';
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        // Sorted by UTF-16 code units, as RFC 8785 sorts them.
        QStringList keys = object.keys();
        // Keys of a QJsonObject are unique, so the order is strict and never depends on the sort's
        // stability.
        std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                [](QChar x, QChar y) { return x.unicode() < y.unicode(); });
        });
        out += '{';
        bool first = true;
        for (const QString& key : keys) {
            if (!first) out += ',';
            first = false;
            AppendString(out, key);
            out += ':';
            Append(out, object.value(key), ok);
        }
        out += '}';
        return;
    }
    }
}

}  // namespace

std::string CanonicalJson(const QJsonValue& value, bool* ok)
{
    std::string out;
    bool fine = true;
    Append(out, value, fine);
    // The flag is written only when asked for; the text is returned either way.
    if (ok) *ok = fine;
    return out;
}
