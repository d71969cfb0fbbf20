#include "CliConversion.h"
#include "base/WorkFiles.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "CliCommand.h"

std::string HexAddress(int32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(address));
    return text;
}

bool LoadCliProfile(const std::string& path, ModelProfile& profile, Messenger& messenger)
{
    if (!CanReadInput("profile", path, kProfileFileLimit)) return false;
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
    if (!ConvertFirmware(m_xfer, args.firmware, args.outDir))
        return m_xfer.LastFailure() == ConvertFailure::Refused ? kExitRefused : kExitFailed;
    return m_ready ? kExitOk : kExitNotReady;
}

namespace {

struct Span {
    int32_t first = 0, last = -1;
};

Span RecordSpan(const FirmwareConverter& xfer, int32_t recordSize)
{
    Span span;
    const RecordList& records = xfer.m_rawList;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const int32_t a = records.Record(i).address;
        const int32_t end = a + recordSize - 1;
        if (i == 0 || a < span.first) span.first = a;
        if (i == 0 || end > span.last) span.last = end;
    }
    return span;
}

std::string AbsolutePath(const std::string& path)
{
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

}  // namespace

std::string CliConversion::Summary() const
{
    const Span span = RecordSpan(m_xfer, m_profile.RAWDATASIZE);
    const std::size_t n = m_xfer.m_rawList.size();
    return std::to_string(n) + (n == 1 ? " record, " : " records, ") + HexAddress(span.first) + ".." +
        HexAddress(span.last) + (m_ready ? ", ready" : ", not ready");
}

QJsonObject CliConversion::ConvertedEvent() const
{
    const Span span = RecordSpan(m_xfer, m_profile.RAWDATASIZE);
    return {{"event", "converted"},
            {"records", qint64(m_xfer.m_rawList.size())},
            {"first", span.first},
            {"last", span.last},
            {"range", QString::fromStdString(HexAddress(span.first) + ".." + HexAddress(span.last))},
            {"ready", m_ready},
            {"listing", QString::fromStdString(AbsolutePath(m_xfer.OutputPath(kListingFileName)))},
            {"image", QString::fromStdString(AbsolutePath(m_xfer.OutputPath(kImageFileName)))}};
}
