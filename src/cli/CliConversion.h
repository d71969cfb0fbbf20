#pragma once
// The profile load and firmware conversion that "convert" and "plan" share: the same steps
// as the window's "Choose MCU Module" and "Open...", ending in an exit class.

#include <QJsonObject>
#include <string>

#include "FirmwareArgs.h"
#include "base/Messenger.h"
#include "base/WorkFolderLock.h"
#include "convert/FirmwareConverter.h"
#include "profile/ModelProfile.h"

class CliConversion {
public:
    explicit CliConversion(Messenger& messenger) : m_messenger(messenger) {}

    // Loads args.profile (when given; else the initial values) and converts args.firmware into
    // args.outDir. kExitOk: ready; kExitNotReady: written, not ready; kExitRefused: the profile
    // or the firmware was refused; kExitFailed: anything else. The work folder stays held.
    int Run(const FirmwareArgs& args);

    // The conversion ends with its files: the image need not stay in memory as well.
    void LeaveImageOnDisk() { m_converter.KeepImageBytes(false); }

    const ModelProfile& Profile() const { return m_profile; }
    const ConversionResult& Result() const { return m_converter.Result(); }
    bool Ready() const { return m_converter.Result().ready; }

    // "140 records, 0x00DC00..0x00FAFF, ready" (or "not ready").
    std::string Summary() const;
    // The "converted" event: records, range, ready, the paths of "tmp.txt" and "tmp.bin".
    QJsonObject ConvertedEvent() const;

private:
    Messenger& m_messenger;
    ModelProfile m_profile;  // without --profile: the values a file dropped before any choice gets
    FirmwareConverter m_converter{m_profile, m_messenger};
    WorkFolderLock m_workFolder;
};

// Loads the profile at `path` as "Choose MCU Module" does, its messages told; false when it
// cannot be read or is not valid.
bool LoadCliProfile(const std::string& path, ModelProfile& profile, Messenger& messenger);

// A "finding" event: kind, line and address when it has them, text.
QJsonObject FindingEvent(const FirmwareFinding& finding);

// "0x00DC00": the way addresses are shown in text and in events.
std::string HexAddress(int32_t address);
