/*
 * Builds the text and JSON that report a conversion: the summary line, the converted and finding
 * events, and the hex form of addresses. The listing and image paths are made absolute in the
 * event.
 */
#include "ConversionReport.h"

#include <QString>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "CliCommand.h"
#include "base/CountOf.h"

namespace {

std::string AbsolutePath(const std::string& path)
{
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    // A path that cannot be made absolute is reported as given; otherwise its "." and ".." parts
    // are folded away.
    return error ? path : absolute.lexically_normal().string();
}

}  // namespace

std::string HexAddress(int32_t address)
{
    char text[16];
    // Six uppercase hex digits padded with zeros: 56320 gives 0x00DC00; a negative address prints
    // as its unsigned value, wider than six digits.
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(address));
    return text;
}

QJsonObject FindingEvent(const FirmwareFinding& f)
{
    QJsonObject event{{"event", "finding"}, {"kind", FindingName(f.kind)}, {"text", QString::fromStdString(f.text)}};
    // A line of 0 and a negative address count as absent and are left out of the event.
    if (f.line) event.insert("line", qint64(f.line));
    if (f.address >= 0) event.insert("address", f.address);
    return event;
}

std::string Summary(const ConversionResult& r)
{
    return CountOf(r.records, "record", "records") + ", " + HexAddress(r.firstAddress) + ".." +
        HexAddress(r.lastAddress) + (r.ready ? ", ready" : ", not ready");
}

QJsonObject ConvertedEvent(const ConversionResult& r)
{
    return {{"event", "converted"},
            {"records", qint64(r.records)},
            {"first", r.firstAddress},
            {"last", r.lastAddress},
            {"range", QString::fromStdString(HexAddress(r.firstAddress) + ".." + HexAddress(r.lastAddress))},
            {"ready", r.ready},
            {"listing", QString::fromStdString(AbsolutePath(r.listingPath))},
            {"image", QString::fromStdString(AbsolutePath(r.imagePath))}};
}
