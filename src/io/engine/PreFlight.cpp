#include "engine/PreFlight.h"

#include <QFile>
#include <algorithm>
#include <unistd.h>

#include "base/OperatorTexts.h"
#include "base/WorkFolderLock.h"
#include "engine/FailureRemedy.h"
#include "port/DeviceLock.h"
#include "port/PortInventory.h"
#include "port/SerialPort.h"
#include "protocol/ImageFitsProfile.h"
#include "protocol/TransferMachine.h"
#include "protocol/TransferPlan.h"

namespace {

// The port's part of the checks: the last of them, and the only one that changes while nothing
// is loaded anew.
PreFlightRefusal CheckPort(const std::string& deviceName, Messenger& messages, bool preview)
{
    // The inventory's own test; this process's own holds (another device of the same gang
    // under another name) are the device lock's to tell.
    const QString device = QFile::decodeName(deviceName.c_str());
    PortAccessCheck access = CheckPortAccess(device);
    const int64_t self = ::getpid();
    access.holders.erase(std::remove_if(access.holders.begin(), access.holders.end(),
                                        [self](const PortHolder& h) { return h.pid == self; }),
                         access.holders.end());
    if (access.state == PortAccess::Busy && !access.holders.isEmpty()) {
        messages.Show(PortBusyReason(device, access.holders.front()).toStdString(), MsgIcon::Error,
                      MsgButtons::Ok);
        return PreFlightRefusal::PortBusy;
    }
    // A run learns the rest when it opens the port; a preview says it now, as the open would.
    if (preview && device.isEmpty()) {
        messages.Show("The profile names no port (COM1 to COM4).", MsgIcon::Error, MsgButtons::Ok);
        return PreFlightRefusal::PortNamesNone;
    }
    if (preview && access.state != PortAccess::Usable && access.state != PortAccess::Busy) {
        messages.Show(access.reason.toStdString(), MsgIcon::Error, MsgButtons::Ok);
        return PreFlightRefusal::PortUnusable;
    }
    return PreFlightRefusal::None;
}

// Every refusal here comes before the flash command.
std::string NothingSent() { return UnchangedNote(); }

// The conversion's findings and the skip rules' own on the image as it will be streamed, with
// the protect zone as it stands now: the zone may have changed since the conversion.
std::vector<FirmwareFinding> RunFindings(const RunRequest& request, const std::vector<uint8_t>& image, bool fits)
{
    std::vector<FirmwareFinding> findings = request.findings;
    if (!fits) return findings;
    const int zone = request.protectZone ? request.protectZone() : 1;
    if (auto skipped = SkipRulesFinding(PlanTransfer(request.profile, image, zone))) findings.push_back(*skipped);
    return findings;
}

// The checks from the profile to the port, for a run (`preview` false: the firmware check may
// ask) and for a preview (nothing asked; `asksFirst` set where a run would ask).
PreFlightRefusal Check(const RunRequest& request, const std::string& deviceName, Messenger& messages, bool preview,
                       bool* asksFirst, std::vector<uint8_t>& imageRead, bool readImage = true,
                       std::vector<FirmwareFinding>* forced = nullptr)
{
    const std::vector<uint8_t>* image = nullptr;
    const ModelProfile& profile = request.profile;
    // A profile that did not load has told the operator so already.
    if (!profile.valid) return PreFlightRefusal::NoValidProfile;
    if (!IsSupportedRecordSize(profile.RAWDATASIZE)) {
        messages.Show(UnsupportedRecordSizeMessage(profile.RAWDATASIZE), MsgIcon::Warning, MsgButtons::Ok);
        return PreFlightRefusal::UnsupportedRecordSize;
    }
    if (!request.imageReady) {
        messages.ShowWithDetail(kSelectFirmwareAgainMessage,
                                "No firmware converted for this profile is ready to send: open the firmware file "
                                "made for this UPS model, then send. " + NothingSent(),
                                MsgIcon::Warning, MsgButtons::Ok);
        return request.firmwareRefused ? PreFlightRefusal::FirmwareRefused : PreFlightRefusal::NoImage;
    }
    // Another conversion into the work folder may have replaced the image since this run
    // converted it. Any difference counts, its length included: the device gets what was
    // converted or nothing. A preview that looks again takes the image as it was found.
    if (!readImage && request.image) {
        image = request.image.get();
    } else {
        const bool read = ReadImageFile(request.imagePath, imageRead);
        if (request.image && (!read || imageRead != *request.image)) {
            messages.ShowWithDetail(kImageChangedMessage,
                                    "Another conversion replaced the image in the work folder after this firmware "
                                    "was converted, and a run sends only what was converted. " + NothingSent(),
                                    MsgIcon::Warning, MsgButtons::Ok);
            return PreFlightRefusal::ImageChanged;
        }
        if (!read) {
            messages.ShowWithDetail(kImageReadErrorMessage,
                                    "The image in the work folder could not be read whole. Open the firmware file "
                                    "again, then send. " + NothingSent(),
                                    MsgIcon::Warning, MsgButtons::Ok);
            return PreFlightRefusal::ImageUnreadable;
        }
        image = &imageRead;
    }
    // The profile chosen after the conversion must carry the image's records rightly.
    const bool fits = ImageFitsProfile(*image, profile);
    const std::vector<FirmwareFinding> findings = RunFindings(request, *image, fits);
    const bool holds = std::any_of(findings.begin(), findings.end(),
                                   [](const FirmwareFinding& f) { return HoldsSendBack(f); });
    if (preview && holds && request.holdBack == SendHoldBack::Ask) {
        if (asksFirst) *asksFirst = true;
    } else if (holds && request.findingsTold && request.holdBack == SendHoldBack::Force) {
        // Told once for all the runs: each of them goes on as forced.
    } else if (!FirmwareCheckLetsSend(findings, request.holdBack, messages)) {
        return request.holdBack == SendHoldBack::Ask ? PreFlightRefusal::CancelledAtQuestion
                                                     : PreFlightRefusal::FindingsHoldBack;
    }
    if (forced && holds) *forced = SendHoldingFindings(findings);
    if (!fits) {
        messages.ShowWithDetail(kImageMismatchMessage,
                                "The profile was chosen after the firmware was converted, and its records do not "
                                "fit this profile. Open the firmware again, or choose the profile made for it. " +
                                    NothingSent(),
                                MsgIcon::Warning, MsgButtons::Ok);
        return PreFlightRefusal::ImageMismatch;
    }
    std::string why;
    if (!ReceiveLogCreatable(request.logPath, why)) {
        messages.ShowWithDetail(kCreateReceiveLogErrorMessage, why, MsgIcon::Warning, MsgButtons::Ok);
        return PreFlightRefusal::ReceiveLogRefused;
    }
    return CheckPort(deviceName, messages, preview);
}

}  // namespace

RunOutcome OutcomeOfRefusal(PreFlightRefusal refusal)
{
    switch (refusal) {
    case PreFlightRefusal::None: return RunOutcome::Succeeded;
    case PreFlightRefusal::NoValidProfile:
    case PreFlightRefusal::UnsupportedRecordSize: return RunOutcome::ProfileRefused;
    case PreFlightRefusal::WorkFolderBusy: return RunOutcome::FolderBusy;
    case PreFlightRefusal::NoImage:
    case PreFlightRefusal::ImageUnreadable:
    case PreFlightRefusal::ImageChanged:
    case PreFlightRefusal::FindingsHoldBack:
    case PreFlightRefusal::ImageMismatch:
    case PreFlightRefusal::ReceiveLogRefused: return RunOutcome::ImageRefused;
    case PreFlightRefusal::FirmwareRefused: return RunOutcome::FirmwareRefused;
    case PreFlightRefusal::CancelledAtQuestion: return RunOutcome::Cancelled;
    case PreFlightRefusal::QuantityReached: return RunOutcome::QuantityReached;
    case PreFlightRefusal::PortNamesNone:
    case PreFlightRefusal::PortUnusable:
    case PreFlightRefusal::PortBusy:
    case PreFlightRefusal::DeviceHeld:
    case PreFlightRefusal::DeviceLockFailed: break;
    }
    return RunOutcome::PortFailed;
}

std::string DeviceOfRequest(const RunRequest& request)
{
    return QFile::encodeName(PortDevicePath(request.profile.commPort, QString::fromStdString(request.device)))
        .toStdString();
}

PreFlightRefusal CheckBeforeSend(const RunRequest& request, const std::string& device, Messenger& messages,
                                 std::vector<uint8_t>& image, std::vector<FirmwareFinding>* forced)
{
    return Check(request, device, messages, false, nullptr, image, true, forced);
}

PreFlightRefusal TakeWorkFolder(WorkFolderLock& lock, const RunRequest& request, Messenger& messages)
{
    if (request.workFolderHeld || lock.Acquire(request.workFolder)) return PreFlightRefusal::None;
    messages.Show(WorkFolderLock::InUseMessage(request.workFolder), MsgIcon::Error, MsgButtons::Ok);
    return PreFlightRefusal::WorkFolderBusy;
}

PreFlightRefusal TakeDevice(DeviceLock& lock, const std::string& device, const QString& lockDir,
                            Messenger& messages)
{
    const QString path = QFile::decodeName(device.c_str());
    switch (lock.Acquire(path, lockDir)) {
    case DeviceLock::Result::Taken:
    case DeviceLock::Result::NoDevice: break;
    case DeviceLock::Result::Held: {
        const QString by = lock.HolderPid() > 0
            ? QStringLiteral(" (pid %1, as %2)").arg(lock.HolderPid()).arg(lock.HolderName())
            : QString();
        messages.Show(QStringLiteral("%1 is being programmed by another run%2. Let that run end, then send again.")
                          .arg(path, by)
                          .toStdString(),
                      MsgIcon::Error, MsgButtons::Ok);
        return PreFlightRefusal::DeviceHeld;
    }
    case DeviceLock::Result::Failed:
        messages.Show(QStringLiteral("%1 cannot be taken for this run alone: the device lock %2 cannot be made.")
                          .arg(path, lock.Error())
                          .toStdString(),
                      MsgIcon::Error, MsgButtons::Ok);
        return PreFlightRefusal::DeviceLockFailed;
    }
    return PreFlightRefusal::None;
}

namespace {

void KeepFirstMessage(PreFlightPreview& preview, const RecordingMessenger& messages)
{
    preview.message.clear();
    preview.detail.clear();
    if (preview.refusal != PreFlightRefusal::None && !messages.messages.empty()) {
        preview.message = messages.messages.front().text;
        preview.detail = messages.messages.front().detail;
    }
}

bool IsDecidedByWhatIsLoaded(PreFlightRefusal refusal)
{
    switch (refusal) {
    case PreFlightRefusal::NoValidProfile:
    case PreFlightRefusal::UnsupportedRecordSize:
    case PreFlightRefusal::NoImage:
    case PreFlightRefusal::FirmwareRefused:
    case PreFlightRefusal::ImageUnreadable:
    case PreFlightRefusal::ImageChanged: return true;
    default: return false;
    }
}

}  // namespace

PreFlightPreview PreviewAgain(const RunRequest& request, const PreFlightPreview& earlier)
{
    // What was loaded, or the image as the first look found it, holds the run back: nothing
    // looked at again can change that.
    if (IsDecidedByWhatIsLoaded(earlier.refusal)) return earlier;
    RecordingMessenger messages;
    PreFlightPreview preview;
    preview.device = DeviceOfRequest(request);
    std::vector<uint8_t> unread;
    preview.refusal = Check(request, preview.device, messages, true, &preview.asksFirst, unread, false);
    preview.outcome = OutcomeOfRefusal(preview.refusal);
    KeepFirstMessage(preview, messages);
    return preview;
}

PreFlightPreview PreviewPreFlight(const RunRequest& request)
{
    RecordingMessenger messages;
    PreFlightPreview preview;
    preview.device = DeviceOfRequest(request);
    std::vector<uint8_t> image;
    preview.refusal = Check(request, preview.device, messages, true, &preview.asksFirst, image);
    preview.outcome = OutcomeOfRefusal(preview.refusal);
    KeepFirstMessage(preview, messages);
    return preview;
}
