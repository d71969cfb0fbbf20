#include "engine/RunSession.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "base/WorkFolderLock.h"
#include "engine/RunEngine.h"
#include "engine/RunRecord.h"
#include "port/DeviceLock.h"
#include "port/PortInventory.h"
#include "port/SerialPort.h"
#include "protocol/Protocol.h"
#include "protocol/Send.h"
#include "protocol/Transfer.h"
#include "protocol/TransferPlan.h"

namespace {

std::vector<SkipReason> SkipReasons(const ModelProfile& profile, const std::vector<uint8_t>& image, int zone)
{
    std::vector<SkipReason> reasons;
    if (image.empty() || !IsSupportedRecordSize(profile.RAWDATASIZE)) return reasons;
    const TransferPlan plan = PlanTransfer(profile, image, zone);
    for (const PlannedRecord& r : plan.records) {
        if (r.index < 0) continue;
        if (static_cast<std::size_t>(r.index) >= reasons.size()) reasons.resize(static_cast<std::size_t>(r.index) + 1);
        reasons[static_cast<std::size_t>(r.index)] = r.skip;
    }
    return reasons;
}

QString BaseName(const std::string& path)
{
    return path.empty() ? QString() : QFileInfo(QString::fromStdString(path)).fileName();
}

QJsonObject ProfileFields(const ModelProfile& p)
{
    return {{"FLASHCMD", QString::fromStdString(p.FLASHCMD)},
            {"RAWDATASIZE", p.RAWDATASIZE},
            {"ROMHEAD", p.ROMHEAD},
            {"ROMTAIL", p.ROMTAIL},
            {"IAPMARK", p.IAPMARK},
            {"IAPSTART", p.IAPSTART},
            {"IAPEND", p.IAPEND},
            {"INTSTART", p.INTSTART},
            {"INTEND", p.INTEND},
            {"PAGESIZE", p.PAGESIZE},
            {"commandBaud", p.commandBaud},
            {"programBaud", p.programBaud},
            {"commPort", p.commPort},
            {"loaderProtect", p.loaderProtect}};
}

// The device given, else the profile's port number; with neither the port keeps its own.
void AimPort(SerialPort& port, const RunRequest& request)
{
    if (!request.device.empty())
        port.SetDevicePath(QString::fromStdString(request.device));
    else if (request.profile.commPort >= 1 && request.profile.commPort <= 4)
        port.SetCommPort(request.profile.commPort);
}

}  // namespace

RunSession::RunSession(QObject* parent) : QObject(parent), m_fig(&m_figures) {}

void RunSession::UseFigures(RunFigures* figures) { m_fig = figures ? figures : &m_figures; }

RunSession::~RunSession() = default;

void RunSession::AddObserver(RunObserver* observer)
{
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void RunSession::RemoveObserver(RunObserver* observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

template <class Event>
void RunSession::Tell(Event event)
{
    const std::vector<RunObserver*> observers = m_observers;
    for (RunObserver* observer : observers)
        event(*observer);
}

RunEnd RunSession::EndCause() const { return m_engine ? m_engine->EndCause() : RunEnd::None; }

bool RunSession::InTransfer() const { return m_engine && m_engine->Transfer(); }

void RunSession::Stop()
{
    m_stopAsked = true;
    if (QThread::currentThread() == thread()) {
        if (m_engine && m_engine->IsRunning()) m_engine->Stop();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_engine && m_engine->IsRunning()) m_engine->Stop();
        },
        Qt::QueuedConnection);
}

RunOutcome RunSession::Run(const RunRequest& request, Messenger& messenger)
{
    m_request = request;
    m_messenger = &messenger;
    m_message.clear();
    m_icon.reset();
    m_stopNote.clear();
    m_recordLine.clear();
    m_recordError.clear();
    m_adapterSerial.clear();
    m_startedUtc = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    m_running = true;
    const ModelProfile& profile = m_request.profile;
    const int zone = m_request.protectZone ? m_request.protectZone() : 1;
    m_fig->Reset(profile.valid ? BuildEndFrame(profile) : std::vector<uint8_t>{},
                    m_request.image ? SkipReasons(profile, *m_request.image, zone) : std::vector<SkipReason>{});

    SerialPort port;
    AimPort(port, m_request);
    if (!m_request.device.empty()) m_request.profile.commPort = 0;
    m_device = QFile::encodeName(port.DevicePath()).toStdString();

    m_outcome = Sequence(port);
    port.SetPortOpen(false);
    m_fig->Finish();
    SetOutcomeMessage();
    if (m_request.record && m_outcome != RunOutcome::ProfileRefused) WriteRecord();
    m_engine.reset();
    // A Stop asked before Run applies to that run (a signal that came first); one asked during
    // it ends with it, and the next run starts afresh.
    m_stopAsked = false;
    m_running = false;
    Tell([this](RunObserver& o) { o.OnRunEnd(m_outcome, m_message); });
    return m_outcome;
}

void RunSession::SetOutcomeMessage()
{
    if (m_outcome == RunOutcome::Stopped) {
        const TransferMachine* transfer = m_engine ? m_engine->Transfer() : nullptr;
        if (transfer && transfer->StoppedMidStream())
            m_stopNote = "Stopped. " + UnfinishedTransferNote(transfer->Accepted());
        m_message = m_stopNote.empty() ? "Stopped before the first record." : m_stopNote;
        m_icon.reset();
    } else if (m_outcome == RunOutcome::Cancelled) {
        m_message = m_fig->Started() ? "Cancelled while waiting for ready." : "Cancelled before the flash command.";
        m_icon.reset();
    }
}

RunOutcome RunSession::PortFailure(SerialPort& port)
{
    Show(port.ErrorText(), MsgIcon::Error, MsgButtons::Ok);
    port.SetPortOpen(false);
    return RunOutcome::PortFailed;
}

namespace {

// The pre-flight's checks, for a run (`preview` false: the firmware check may ask) and for a
// preview (nothing asked; `asksFirst` set where a run would ask).
RunOutcome CheckBeforeSend(const RunRequest& request, const std::string& deviceName, Messenger& messages,
                           bool preview, bool* asksFirst)
{
    const ModelProfile& profile = request.profile;
    // A profile that did not load has told the operator so already.
    if (!profile.valid) return RunOutcome::ProfileRefused;
    if (!IsSupportedRecordSize(profile.RAWDATASIZE)) {
        messages.Show(UnsupportedRecordSizeMessage(profile.RAWDATASIZE), MsgIcon::Warning, MsgButtons::Ok);
        return RunOutcome::ProfileRefused;
    }
    if (!request.imageReady) {
        messages.Show("Please select the flashed file and try again!", MsgIcon::Warning, MsgButtons::Ok);
        return RunOutcome::ImageRefused;
    }
    if (request.image) {
        // Any difference counts, its length included: the device gets what was converted or nothing.
        std::vector<uint8_t> onDisk;
        if (!ReadImageFile(request.imagePath, onDisk) || onDisk != *request.image) {
            messages.Show(kImageChangedMessage, MsgIcon::Warning, MsgButtons::Ok);
            return RunOutcome::ImageRefused;
        }
    }
    const bool holds = std::any_of(request.findings.begin(), request.findings.end(),
                                   [](const FirmwareFinding& f) { return HoldsSendBack(f); });
    if (preview && holds && request.holdBack == SendHoldBack::Ask) {
        if (asksFirst) *asksFirst = true;
    } else if (!FirmwareCheckLetsSend(request.findings, request.holdBack, messages)) {
        return request.holdBack == SendHoldBack::Ask ? RunOutcome::Cancelled : RunOutcome::ImageRefused;
    }
    // The profile chosen after the conversion must carry the image's records rightly; the
    // bytes on disk are the converted ones when those are known.
    if (request.image ? !ImageFitsProfile(*request.image, profile) : !ImageFitsProfile(request.imagePath, profile)) {
        messages.Show(kImageMismatchMessage, MsgIcon::Warning, MsgButtons::Ok);
        return RunOutcome::ImageRefused;
    }
    std::string why;
    if (!ReceiveLogCreatable(request.logPath, why)) {
        messages.ShowWithDetail("Create Recv File Error !", why, MsgIcon::Warning, MsgButtons::Ok);
        return RunOutcome::ImageRefused;
    }
    // The inventory's own test; this process's own holds (another device of the same gang
    // under another name) are the device lock's to tell.
    const QString device = QFile::decodeName(deviceName.c_str());
    PortAccessCheck access = CheckPortAccess(device);
    const int64_t self = ::getpid();
    access.holders.erase(std::remove_if(access.holders.begin(), access.holders.end(),
                                        [self](const PortHolder& h) { return h.pid == self; }),
                         access.holders.end());
    if (access.state == PortAccess::Busy && !access.holders.isEmpty()) {
        messages.Show(PortBusyReason(device, access.holders.front()).toStdString(), MsgIcon::Error, MsgButtons::Ok);
        return RunOutcome::PortFailed;
    }
    // A run learns the rest when it opens the port; a preview says it now, as the open would.
    if (preview && (device.isEmpty() || (access.state != PortAccess::Usable && access.state != PortAccess::Busy))) {
        const QString text = device.isEmpty() ? QStringLiteral("The profile names no port (COM1 to COM4).")
                                              : access.reason;
        messages.Show(text.toStdString(), MsgIcon::Error, MsgButtons::Ok);
        return RunOutcome::PortFailed;
    }
    return RunOutcome::Succeeded;
}

}  // namespace

std::string DeviceOfRequest(const RunRequest& request)
{
    SerialPort port;
    AimPort(port, request);
    return QFile::encodeName(port.DevicePath()).toStdString();
}

PreFlightPreview PreviewPreFlight(const RunRequest& request)
{
    RecordingMessenger messages;
    PreFlightPreview preview;
    preview.device = DeviceOfRequest(request);
    preview.outcome = CheckBeforeSend(request, preview.device, messages, true, &preview.asksFirst);
    if (preview.outcome != RunOutcome::Succeeded && !messages.messages.empty()) {
        preview.message = messages.messages.front().text;
        preview.detail = messages.messages.front().detail;
    }
    return preview;
}

RunOutcome RunSession::PreFlight(SerialPort& /*port*/)
{
    return CheckBeforeSend(m_request, m_device, *this, false, nullptr);
}

RunOutcome RunSession::Sequence(SerialPort& port)
{
    WorkFolderLock workFolder;
    if (m_request.profile.valid && !m_request.workFolderHeld && !workFolder.Acquire(m_request.workFolder)) {
        Show(WorkFolderLock::InUseMessage(m_request.workFolder), MsgIcon::Error, MsgButtons::Ok);
        return RunOutcome::FolderBusy;
    }
    if (const RunOutcome checked = PreFlight(port); checked != RunOutcome::Succeeded) return checked;

    // The device by its number, whatever it was called: a by-id link and its real path, in
    // this gang or in another process, are one device.
    DeviceLock deviceLock;
    switch (deviceLock.Acquire(QFile::decodeName(m_device.c_str()), m_request.deviceLockDir)) {
    case DeviceLock::Result::Taken:
    case DeviceLock::Result::NoDevice: break;  // the open says what is wrong
    case DeviceLock::Result::Held: {
        const QString by = deviceLock.HolderPid() > 0
            ? QStringLiteral(" (pid %1, as %2)").arg(deviceLock.HolderPid()).arg(deviceLock.HolderName())
            : QString();
        Show(QStringLiteral("%1 is being programmed by another run%2. Let that run end, then send again.")
                 .arg(QFile::decodeName(m_device.c_str()), by)
                 .toStdString(),
             MsgIcon::Error, MsgButtons::Ok);
        return RunOutcome::PortFailed;
    }
    case DeviceLock::Result::Failed:
        Show(QStringLiteral("%1 cannot be taken for this run alone: the device lock %2 cannot be made.")
                 .arg(QFile::decodeName(m_device.c_str()), deviceLock.Error())
                 .toStdString(),
             MsgIcon::Error, MsgButtons::Ok);
        return RunOutcome::PortFailed;
    }
    if (m_stopAsked) return RunOutcome::Cancelled;

    const ModelProfile& profile = m_request.profile;
    if (!port.SetPortOpen(true) || !port.SetPortOpen(false) || !port.SetPortOpen(true)) return PortFailure(port);
    m_adapterSerial = DescribeDevice(QFile::decodeName(m_device.c_str())).serialNumber.toStdString();
    // Bytes left over from an earlier session would be taken for the ready answer.
    if (!port.SetInBufferCount(0)) return PortFailure(port);
    if (!port.SetSettings(CommandSettings(profile))) return PortFailure(port);
    const std::vector<uint8_t> command = BuildFlashCommand(profile);
    m_fig->CommandSent(static_cast<int64_t>(command.size()));
    if (!port.SetOutput(command)) return PortFailure(port);

    m_engine = std::make_unique<RunEngine>();
    m_engine->SetEndWhenIdle(m_request.endWhenIdle);
    m_engine->AddObserver(this);
    if (!RunStep(false, port)) {
        port.SetPortOpen(false);
        return OutcomeOfEnd(m_engine->EndCause(), false);
    }
    if (!port.SetSettings(ProgramSettings(profile))) return PortFailure(port);
    if (!port.SetDTREnable(false)) return PortFailure(port);
    const bool programmed = RunStep(true, port);
    port.SetPortOpen(false);
    if (m_engine->EndCause() == RunEnd::RecordRefused) m_fig->FinalRefusal();
    return programmed ? RunOutcome::Succeeded : OutcomeOfEnd(m_engine->EndCause(), true);
}

bool RunSession::RunStep(bool transfer, SerialPort& port)
{
    Messenger& messages = *this;
    if (!transfer) {
        m_engine->StartHandshake(port, m_request.profile, messages);
    } else {
        TransferFiles files;
        files.imagePath = m_request.imagePath;
        files.logPath = m_request.logPath;
        files.expectedImage = m_request.image;
        std::function<int()> zone = m_request.protectZone ? m_request.protectZone : [] { return 1; };
        m_engine->StartTransfer(port, m_request.profile, messages, std::move(zone), std::move(files));
    }
    // A stop asked for before this phase stops it as soon as it begins.
    if (m_stopAsked) m_engine->Stop();
    return m_engine->WaitForEnd();
}

std::string RunSession::RecordJson() const
{
    const ModelProfile& p = m_request.profile;
    QJsonObject skippedBy;
    for (const auto& [reason, count] : m_fig->SkippedBy())
        skippedBy.insert(QString::fromStdString(reason), count);
    const char* icon = !m_icon ? ""
        : *m_icon == MsgIcon::Error       ? "error"
        : *m_icon == MsgIcon::Information ? "information"
                                          : "warning";
    QJsonObject record{
        {"time", m_startedUtc},
        {"version", QStringLiteral(ZORVAN_VERSION)},
        {"source", QString::fromStdString(m_request.source)},
        {"firmware", BaseName(m_request.firmwarePath)},
        {"firmwareSha256", QString::fromStdString(m_request.firmwareSha256)},
        {"imageSha256", m_request.image ? QString::fromStdString(Sha256Hex(*m_request.image)) : QString()},
        {"profile", BaseName(m_request.profilePath)},
        {"profileFields", ProfileFields(p)},
        {"device", QString::fromStdString(m_device)},
        {"adapterSerial", QString::fromStdString(m_adapterSerial)},
        {"commandBaud", SettingsBaud(CommandSettings(p))},
        {"programBaud", SettingsBaud(ProgramSettings(p))},
        {"protectZone", m_request.protectZone ? m_request.protectZone() : 1},
        {"recordsAccepted", m_fig->Accepted()},
        {"recordsSkipped", m_fig->Skipped()},
        {"skippedBy", skippedBy},
        {"frames", m_fig->Frames()},
        {"refusals", m_fig->Refusals()},
        {"retries", m_fig->Retries()},
        {"endFrameSent", m_fig->EndFrameSent()},
        {"bytesOut", static_cast<qint64>(m_fig->BytesOut())},
        {"bytesIn", static_cast<qint64>(m_fig->BytesIn())},
        {"durationMs", static_cast<qint64>(m_fig->DurationMs())},
        {"bytesPerSecond", static_cast<qint64>(m_fig->Rate())},
        {"message", QString::fromStdString(m_message)},
        {"icon", QString::fromLatin1(icon)},
        {"outcome", QString::fromLatin1(OutcomeName(m_outcome))},
        {"exit", OutcomeExitClass(m_outcome)},
    };
    if (!m_request.unitId.empty()) record.insert("unitId", QString::fromStdString(m_request.unitId));
    if (!m_request.station.empty()) record.insert("station", QString::fromStdString(m_request.station));
    if (m_request.slot > 0) record.insert("slot", m_request.slot);
    return QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString();
}

void RunSession::WriteRecord()
{
    const QString path = m_request.runLogPath.isEmpty() ? DefaultRunLogPath() : m_request.runLogPath;
    const std::string line = RecordJson();
    Messenger& outer = *m_messenger;
    if (path.isEmpty()) {
        m_recordError = "neither XDG_DATA_HOME nor HOME is set, so the run log has no place";
        WarnOnce(QString(), outer,
                 "No run record is written: neither XDG_DATA_HOME nor HOME is set, so the run log has no place.");
        return;
    }
    QString error;
    if (AppendRunLogLine(path, QByteArray::fromStdString(line), &error)) {
        m_recordLine = line;
        return;
    }
    m_recordError = QStringLiteral("%1: %2").arg(path, error).toStdString();
    WarnOnce(path, outer,
             QStringLiteral("The record of this run could not be added to the run log %1 (%2). "
                            "The run itself is not affected; check that folder.")
                 .arg(path, error)
                 .toStdString());
}

void RunSession::OnPhase(::RunPhase phase)
{
    m_fig->OnPhase(phase);
    Tell([phase](RunObserver& o) { o.OnPhase(phase); });
}

void RunSession::OnStatus(const std::string& text)
{
    Tell([&text](RunObserver& o) { o.OnStatus(text); });
}

void RunSession::OnMessage(const std::string& /*text*/, MsgIcon /*icon*/) {}

void RunSession::OnFrameOut(const std::vector<uint8_t>& frame)
{
    m_fig->OnFrameOut(frame);
    Tell([&frame](RunObserver& o) { o.OnFrameOut(frame); });
}

void RunSession::OnAnswerIn(const std::vector<uint8_t>& answer)
{
    m_fig->OnAnswerIn(answer);
    Tell([&answer](RunObserver& o) { o.OnAnswerIn(answer); });
}

void RunSession::OnAccept(int32_t record)
{
    m_fig->OnAccept(record);
    Tell([record](RunObserver& o) { o.OnAccept(record); });
}

void RunSession::OnRetry(int32_t record, int32_t retries)
{
    m_fig->OnRetry(record, retries);
    Tell([record, retries](RunObserver& o) { o.OnRetry(record, retries); });
}

void RunSession::OnSkip(int32_t record)
{
    m_fig->OnSkip(record);
    Tell([record](RunObserver& o) { o.OnSkip(record); });
}

void RunSession::OnProgressRange(int lower, int upper)
{
    m_fig->OnProgressRange(lower, upper);
    Tell([lower, upper](RunObserver& o) { o.OnProgressRange(lower, upper); });
}

void RunSession::OnProgressPos(int pos)
{
    m_fig->OnProgressPos(pos);
    Tell([pos](RunObserver& o) { o.OnProgressPos(pos); });
}

void RunSession::OnPercent(const std::string& text)
{
    Tell([&text](RunObserver& o) { o.OnPercent(text); });
}

void RunSession::OnEnd(::RunPhase phase, bool ok)
{
    Tell([phase, ok](RunObserver& o) { o.OnEnd(phase, ok); });
}

std::string SuccessDetail(const RunFigures& figures)
{
    const double seconds = static_cast<double>(figures.DurationMs()) / 1000.0;
    char text[200];
    std::snprintf(text, sizeof text, "%d %s written in %.1f s (%lld bytes/s); %d skipped, %d retried.",
                  figures.Accepted(), figures.Accepted() == 1 ? "record" : "records", seconds,
                  static_cast<long long>(figures.Rate()), figures.Skipped(), figures.Retries());
    return text;
}

MsgAnswer RunSession::Show(const std::string& text, MsgIcon icon, MsgButtons buttons)
{
    return ShowWithDetail(text, std::string(), icon, buttons);
}

MsgAnswer RunSession::ShowWithDetail(const std::string& text, const std::string& detail, MsgIcon icon,
                                     MsgButtons buttons)
{
    m_message = text;
    m_icon = icon;
    Tell([&text, icon](RunObserver& o) { o.OnMessage(text, icon); });
    m_fig->PauseClock();
    const MsgAnswer answer = m_messenger->ShowWithDetail(text, detail, icon, buttons);
    m_fig->ResumeClock();
    return answer;
}
