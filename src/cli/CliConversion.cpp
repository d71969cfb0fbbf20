/*
 * Runs the profile load and the firmware conversion that convert and plan share, and formats the
 * result as text or JSON. Run checks and loads the profile into m_profile, checks the firmware
 * file, takes the work-folder lock, and then lets the converter write its files. The converter was
 * built over that same m_profile and messenger. The exit class comes from the converter's result,
 * which HexAddress, FindingEvent, Summary and ConvertedEvent only read.
 */
#include "CliConversion.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "CliCommand.h"

std::string HexAddress(int32_t address)
{
    char text[16];
    // Six zero-padded hex digits: for example, 56320 prints as 0x00DC00. Wider values print all
    // their digits, and the cast shows a negative value in its unsigned form.
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(address));
    return text;
}

bool LoadCliProfile(const std::string& path, ModelProfile& profile, Messenger& messenger)
{
    if (!CanReadInput("profile", path, kProfileFileLimit)) return false;
    // The return value says whether the profile named a port. The messages that follow depend on
    // it and on whether the profile is valid.
    const bool portNamed = ReadModelProfile(path, profile);
    for (const auto& m : ProfileLoadMessages(portNamed, profile))
        messenger.ShowWithDetail(m.text, m.detail, m.icon, m.buttons);
    // The window's "Open..." stays disabled after such a load.
    return profile.valid;
}

int CliConversion::Run(const FirmwareArgs& args)
{
    if (args.haveProfile && !LoadCliProfile(args.profile, m_profile, m_messenger)) return kExitRefused;
    if (!CanReadInput("firmware file", args.firmware, kFirmwareFileLimit)) return kExitRefused;

    // A programming run in the same folder is between its conversion and its transfer.
    if (!m_workFolder.Acquire(args.outDir)) {
        m_messenger.Show(WorkFolderLock::InUseMessage(args.outDir), MsgIcon::Error, MsgButtons::Ok);
        return kExitFailed;
    }
    if (!m_converter.Convert(args.firmware, args.outDir))
        return m_converter.Result().failure == ConvertFailure::Refused ? kExitRefused : kExitFailed;
    return m_converter.Result().ready ? kExitOk : kExitNotReady;
}

namespace {

std::string AbsolutePath(const std::string& path)
{
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    // If the absolute form cannot be built, the path is reported as given rather than failing the
    // event.
    return error ? path : absolute.lexically_normal().string();
}

}  // namespace

QJsonObject FindingEvent(const FirmwareFinding& f)
{
    QJsonObject event{{"event", "finding"}, {"kind", FindingName(f.kind)}, {"text", QString::fromStdString(f.text)}};
    // A line of 0 or a negative address means the finding has none, and the key is left out of the
    // event.
    if (f.line) event.insert("line", qint64(f.line));
    if (f.address >= 0) event.insert("address", f.address);
    return event;
}

std::string CliConversion::Summary() const
{
    const ConversionResult& r = m_converter.Result();
    return std::to_string(r.records) + (r.records == 1 ? " record, " : " records, ") + HexAddress(r.firstAddress) +
        ".." + HexAddress(r.lastAddress) + (r.ready ? ", ready" : ", not ready");
}

QJsonObject CliConversion::ConvertedEvent() const
{
    const ConversionResult& r = m_converter.Result();
    return {{"event", "converted"},
            {"records", qint64(r.records)},
            {"first", r.firstAddress},
            {"last", r.lastAddress},
            {"range", QString::fromStdString(HexAddress(r.firstAddress) + ".." + HexAddress(r.lastAddress))},
            {"ready", r.ready},
            {"listing", QString::fromStdString(AbsolutePath(r.listingPath))},
            {"image", QString::fromStdString(AbsolutePath(r.imagePath))}};
}
