/*
 * Runs one programming run from a RunRequest and makes its record. Run resets the per-run state,
 * aims a SerialPort and calls Sequence, which takes the work folder, the job's unit and the
 * device, runs the pre-flight checks, sends the flash command, and then drives a RunEngine through
 * the handshake phase and then the transfer phase. The session is itself the engine's RunObserver
 * and Messenger. It passes each event to the figures (m_fig) and then to the registered observers,
 * and it keeps the last message it presented for the record. After Sequence returns, Run sets the
 * stop or cancel message, writes the run log line and the journal entry, and only then tells
 * observers the run has ended.
 */
#include "engine/RunSession.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <cstdio>

#include "base/CountOf.h"
#include "base/OperatorTexts.h"
#include "base/Version.h"
#include "base/WorkFolderLock.h"
#include "engine/FailureRemedy.h"
#include "engine/PreFlight.h"
#include "engine/RunEngine.h"
#include "engine/RunJournal.h"
#include "engine/RunRecord.h"
#include "port/DeviceLock.h"
#include "port/PortInventory.h"
#include "port/SerialPort.h"
#include "protocol/ImageFitsProfile.h"
#include "protocol/Protocol.h"
#include "protocol/TransferMachine.h"
#include "protocol/TransferPlan.h"

namespace {

// Builds a vector indexed by each planned record's index that holds that record's skip reason.
// Planned records with a negative index are left out. For example, planned indices 0 and 2 give
// three entries, and entry 1 keeps the default reason. An empty image or an unsupported record
// size gives an empty vector, so the figures start with no reasons.
std::vector<SkipReason> SkipReasons(const ModelProfile& profile, const std::vector<uint8_t>& image, int zone)
{
    std::vector<SkipReason> reasons;
    if (image.empty() || !IsSupportedRecordSize(profile.RAWDATASIZE)) return reasons;
    const TransferPlan plan = PlanTransfer(profile, image, zone);
    for (const PlannedRecord& r : plan.records) {
        if (r.index < 0) continue;
        // Plan indices need not arrive in order, so the vector grows to index + 1 whenever a
        // higher index appears.
        if (static_cast<std::size_t>(r.index) >= reasons.size()) reasons.resize(static_cast<std::size_t>(r.index) + 1);
        reasons[static_cast<std::size_t>(r.index)] = r.skip;
    }
    return reasons;
}

// The record keeps only the file name, not its folder; an empty path stays empty instead of being
// passed to QFileInfo.
QString BaseName(const std::string& path)
{
    return path.empty() ? QString() : QFileInfo(QString::fromStdString(path)).fileName();
}

QJsonObject ProfileFields(const ModelProfile& p)
{
    // The keys are the profile file's own keys, so the record's profileFields read the way the
    // profile does.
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
    // Only port numbers 1 to 4 are applied; any other value leaves the port on its own default
    // device.
    if (!request.device.empty())
        port.SetDevicePath(QString::fromStdString(request.device));
    else if (request.profile.commPort >= 1 && request.profile.commPort <= 4)
        port.SetPortNumber(request.profile.commPort);
}

}  // namespace

// m_fig points at the session's own figures until UseFigures hands it others; passing null
// switches back to the session's own.
RunSession::RunSession(QObject* parent) : QObject(parent), m_fig(&m_figures) {}

void RunSession::UseFigures(RunFigures* figures) { m_fig = figures ? figures : &m_figures; }

RunSession::~RunSession() = default;

void RunSession::AddObserver(RunObserver* observer)
{
    // Null observers and observers already in the list are ignored, so each observer hears every
    // event once.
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
    // Iterates over a copy, so an observer that adds or removes observers while handling an event
    // cannot invalidate the loop.
    const std::vector<RunObserver*> observers = m_observers;
    for (RunObserver* observer : observers)
        event(*observer);
}

// Before the first phase, and once Run has reset the engine, this is None.
RunEnd RunSession::EndCause() const { return m_engine ? m_engine->EndCause() : RunEnd::None; }

bool RunSession::InTransfer() const { return m_engine && m_engine->Transfer(); }

// Can be called from any thread. The flag is read by Sequence and RunStep, and the engine itself
// is only ever stopped on the session's own thread: directly when called there, otherwise through
// a queued call.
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

// Every per-run member is cleared here, because a session is reused and anything left over would
// leak into the next record or message.
RunOutcome RunSession::Run(const RunRequest& request, Messenger& messenger)
{
    m_request = request;
    m_messenger = &messenger;
    m_message.clear();
    m_icon.reset();
    m_stopNote.clear();
    m_recordLine.clear();
    m_image.clear();
    m_forced.clear();
    m_refusal = PreFlightRefusal::None;
    m_recordError.clear();
    m_journalError.clear();
    m_adapterSerial.clear();
    // A fresh UUID for each run, so the run log line and the journal entry can be matched to the
    // same run.
    m_runId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    m_startedUtc = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    m_running = true;
    const ModelProfile& profile = m_request.profile;
    // The protect zone is read once here to plan the skip reasons; an unset callback counts as on
    // (1).
    const int zone = m_request.protectZone ? m_request.protectZone() : 1;
    m_fig->Reset(m_request.image ? SkipReasons(profile, *m_request.image, zone) : std::vector<SkipReason>{});

    SerialPort port;
    AimPort(port, m_request);
    // When an explicit device path chose the port, the profile's port number is set to 0, and the
    // record's profileFields then show 0.
    if (!m_request.device.empty()) m_request.profile.commPort = 0;
    // The encoded device path is what the pre-flight checks, the device lock and the record all
    // use.
    m_device = QFile::encodeName(port.DevicePath()).toStdString();

    // The port is closed and the figures finished before the message is set, so the record's
    // duration ends where the run did.
    m_outcome = Sequence(port);
    port.Close();
    m_fig->Finish();
    SetOutcomeMessage();
    // A unit of the job's quantity stays held until its record is in the log, where the next
    // count finds it.
    m_unitPlace.ReleaseAfter([this] {
        // The record is written inside ReleaseAfter, so the job unit taken in Sequence is released
        // only once its line is in the log. A profile refusal writes no record, and neither does a
        // request with record off.
        if (m_request.record && m_outcome != RunOutcome::ProfileRefused) WriteRecord();
    });
    // The engine is dropped only after the record is written; SetOutcomeMessage and
    // FailureDetailOf still read it. Assigning a new empty vector releases the image's memory,
    // which clear() would keep.
    m_engine.reset();
    m_image = std::vector<uint8_t>();
    // A Stop asked before Run applies to that run (a signal that came first); one asked during
    // it ends with it, and the next run starts afresh.
    m_stopAsked = false;
    m_running = false;
    Tell([this](RunObserver& o) { o.OnRunEnd(m_outcome, m_message); });
    return m_outcome;
}

// Only Stopped and Cancelled get a message of their own; every other outcome keeps the last
// message Present showed. Their icon is cleared, so the record writes an empty icon.
void RunSession::SetOutcomeMessage()
{
    if (m_outcome == RunOutcome::Stopped) {
        const TransferMachine* transfer = m_engine ? m_engine->Transfer() : nullptr;
        // A note is made only when the transfer stopped mid-stream; it is built from the number of
        // accepted records.
        if (transfer && transfer->StoppedMidStream()) m_stopNote = UnfinishedTransferNote(transfer->Accepted());
        m_message = m_stopNote.empty() ? "Stopped before the first record." : kStoppedNotePrefix + m_stopNote;
        m_icon.reset();
    } else if (m_outcome == RunOutcome::Cancelled) {
        // Started() on the figures tells a cancel that happened while waiting for the ready answer
        // from one that came before the flash command.
        m_message = m_fig->Started() ? "Cancelled while waiting for ready." : "Cancelled before the flash command.";
        m_icon.reset();
    }
}

RunOutcome RunSession::PortFailure(SerialPort& port)
{
    Show(port.ErrorText(), MsgIcon::Error, MsgButtons::Ok);
    port.Close();
    return RunOutcome::PortFailed;
}

// Same as PortFailure, but it also marks the refusal as PortUnusable, which is how Sequence
// reports port trouble that happens before the flash command.
RunOutcome RunSession::Unusable(SerialPort& port)
{
    m_refusal = PreFlightRefusal::PortUnusable;
    return PortFailure(port);
}

// Stores the refusal and maps it to its outcome through OutcomeOfRefusal.
RunOutcome RunSession::Refuse(PreFlightRefusal refusal)
{
    m_refusal = refusal;
    return OutcomeOfRefusal(refusal);
}

RunOutcome RunSession::Sequence(SerialPort& port)
{
    // The work folder lock and, further down, the device lock are locals, so both are held for the
    // whole sequence and released on every return path.
    WorkFolderLock workFolder;
    // A profile that did not load is refused first, by the checks: it has no folder to take.
    if (m_request.profile.valid)
        if (const PreFlightRefusal r = TakeWorkFolder(workFolder, m_request, *this); r != PreFlightRefusal::None)
            return Refuse(r);
    // The last unit of a job's quantity is taken by one run alone, before any byte goes out:
    // a job that is done is told so before anything else about the unit.
    if (const RunJob& job = m_request.job; job.Set() && job.quantity) {
        int64_t passed = 0;
        // Take counts the job's passed units in the run log. When it returns false the quantity is
        // already reached, and `passed` holds the count used in the message.
        if (!m_unitPlace.Take(m_request.runLogPath, job.id, *job.quantity, passed)) {
            Show(QuantityReachedMessage(passed, *job.quantity), MsgIcon::Error, MsgButtons::Ok);
            return Refuse(PreFlightRefusal::QuantityReached);
        }
    }
    if (const PreFlightRefusal r = CheckBeforeSend(m_request, m_device, *this, m_image, &m_forced);
        r != PreFlightRefusal::None)
        return Refuse(r);
    DeviceLock deviceLock;
    if (const PreFlightRefusal r = TakeDevice(deviceLock, m_device, m_request.deviceLockDir, *this);
        r != PreFlightRefusal::None)
        return Refuse(r);
    // A Stop asked at any point up to here cancels the run before the port is opened, so no byte
    // is sent.
    if (m_stopAsked) return RunOutcome::Cancelled;

    // Until the flash command goes out a port that fails is a port the run could not use.
    const ModelProfile& profile = m_request.profile;
    // Open, close and reopen must all succeed; a failure at any of these steps is reported as an
    // unusable port.
    if (!port.Open() || !port.Close() || !port.Open()) return Unusable(port);
    // The adapter's serial number is empty when the device description has none.
    m_adapterSerial = DescribeDevice(QFile::decodeName(m_device.c_str())).serialNumber.toStdString();
    // Bytes left over from an earlier session would be taken for the ready answer.
    if (!port.DiscardInput() || !port.SetLineSettings(CommandLineSettings(profile))) return Unusable(port);
    const std::vector<uint8_t> command = BuildFlashCommand(profile);
    // The figures count the command's bytes and observers see the command before it is written. If
    // the write fails, the outcome is PortFailed, without the PortUnusable refusal.
    m_fig->CommandSent(static_cast<int64_t>(command.size()));
    Tell([&command](RunObserver& o) { o.OnCommandOut(command); });
    if (!port.Write(command)) return PortFailure(port);

    RunObserver& sink = *this;
    // The engine exists only from this point on, so EndCause and InTransfer report None and false
    // for runs that end earlier.
    m_engine = std::make_unique<RunEngine>(sink);
    // Handshake phase. If it fails, the end cause is mapped with transfer = false.
    if (!RunStep(false, port)) {
        port.Close();
        return OutcomeOfEnd(m_engine->EndCause(), false);
    }
    // The line is switched to the program settings, with DTR dropped, before the transfer phase
    // starts.
    if (!port.SetLineSettings(ProgramLineSettings(profile))) return PortFailure(port);
    if (!port.SetDtr(false)) return PortFailure(port);
    const bool programmed = RunStep(true, port);
    port.Close();
    // When the end cause is a refused record, the last refusal is added to the figures before the
    // record is built.
    if (m_engine->EndCause() == RunEnd::RecordRefused) m_fig->FinalRefusal();
    return programmed ? RunOutcome::Succeeded : OutcomeOfEnd(m_engine->EndCause(), true);
}

bool RunSession::RunStep(bool transfer, SerialPort& port)
{
    Messenger& messages = *this;
    if (!transfer) {
        m_engine->StartHandshake(port, m_request.profile, messages);
    } else {
        // Unlike Run's one-time read, the transfer receives the callback itself; when it is unset,
        // every record reads the zone as on.
        std::function<int()> zone = m_request.protectZone ? m_request.protectZone : [] { return 1; };
        m_engine->StartTransfer(port, m_request.profile, messages, std::move(zone), m_image, m_request.logPath);
    }
    // A stop asked for before this phase stops it as soon as it begins.
    if (m_stopAsked) m_engine->Stop();
    // Blocks until the phase ends; true only for a successful end.
    return m_engine->WaitForEnd();
}

std::string RunSession::RecordJson() const
{
    // Compact JSON, so the record fits on a single log line.
    return QJsonDocument(RecordObject()).toJson(QJsonDocument::Compact).toStdString();
}

QJsonObject RunSession::RecordObject() const
{
    const ModelProfile& p = m_request.profile;
    QJsonObject skippedBy;
    for (const auto& [reason, count] : m_fig->SkippedBy())
        skippedBy.insert(QString::fromStdString(reason), count);
    // Any icon that is neither Error nor Information is written as "warning"; no icon is written
    // as "".
    const char* icon = !m_icon ? ""
        : *m_icon == MsgIcon::Error       ? "error"
        : *m_icon == MsgIcon::Information ? "information"
                                          : "warning";
    QJsonObject record{
        {RunRecordKey::kTime, m_startedUtc},
        {RunRecordKey::kVersion, QString::fromLatin1(kProgramVersion)},
        {RunRecordKey::kSource, QString::fromStdString(m_request.source)},
        {RunRecordKey::kFirmware, BaseName(m_request.firmwarePath)},
        {RunRecordKey::kFirmwareSha256, QString::fromStdString(m_request.firmwareSha256)},
        {RunRecordKey::kImageSha256,
         m_request.image ? QString::fromStdString(Sha256Hex(*m_request.image)) : QString()},
        {RunRecordKey::kProfile, BaseName(m_request.profilePath)},
        {RunRecordKey::kProfileFields, ProfileFields(p)},
        {RunRecordKey::kDevice, QString::fromStdString(m_device)},
        {RunRecordKey::kAdapterSerial, QString::fromStdString(m_adapterSerial)},
        {RunRecordKey::kCommandBaud, CommandLineSettings(p).baud},
        {RunRecordKey::kProgramBaud, ProgramLineSettings(p).baud},
        {RunRecordKey::kProtectZone, m_request.protectZone ? m_request.protectZone() : 1},
        {RunRecordKey::kRecordsAccepted, m_fig->Accepted()},
        {RunRecordKey::kRecordsSkipped, m_fig->Skipped()},
        {RunRecordKey::kSkippedBy, skippedBy},
        {RunRecordKey::kFrames, m_fig->Frames()},
        {RunRecordKey::kRefusals, m_fig->Refusals()},
        {RunRecordKey::kRetries, m_fig->Retries()},
        {RunRecordKey::kEndFrameSent, m_fig->EndFrameSent()},
        {RunRecordKey::kBytesOut, static_cast<qint64>(m_fig->BytesOut())},
        {RunRecordKey::kBytesIn, static_cast<qint64>(m_fig->BytesIn())},
        {RunRecordKey::kDurationMs, static_cast<qint64>(m_fig->DurationMs())},
        {RunRecordKey::kBytesPerSecond, static_cast<qint64>(m_fig->Rate())},
        {RunRecordKey::kMessage, QString::fromStdString(m_message)},
        {RunRecordKey::kIcon, QString::fromLatin1(icon)},
        {RunRecordKey::kOutcome, QString::fromLatin1(OutcomeName(m_outcome))},
        {RunRecordKey::kExit, OutcomeExitClass(m_outcome)},
    };
    if (!m_request.unitId.empty()) record.insert(RunRecordKey::kUnitId, QString::fromStdString(m_request.unitId));
    if (!m_request.station.empty())
        record.insert(RunRecordKey::kStation, QString::fromStdString(m_request.station));
    if (m_request.slot > 0) record.insert(RunRecordKey::kSlot, m_request.slot);
    // Counts the overridden findings per kind. For example, two findings of one kind and one of
    // another give forced 3 and forcedKinds {first: 2, second: 1}.
    if (!m_forced.empty()) {
        QJsonObject kinds;
        for (const FirmwareFinding& f : m_forced) {
            const QString kind = QString::fromLatin1(FindingName(f.kind));
            kinds.insert(kind, kinds.value(kind).toInt() + 1);
        }
        record.insert(RunRecordKey::kForced, static_cast<qint64>(m_forced.size()));
        record.insert(RunRecordKey::kForcedKinds, kinds);
    }
    // runId is always written; the unit, station, slot, forced and job keys are written only when
    // they are set.
    record.insert(RunRecordKey::kRunId, QString::fromStdString(m_runId));
    if (const RunJob& job = m_request.job; job.Set()) {
        record.insert(RunRecordKey::kJobName, QString::fromStdString(job.name));
        record.insert(RunRecordKey::kJobRevision, QString::fromStdString(job.revision));
        record.insert(RunRecordKey::kJobId, QString::fromStdString(job.id));
        record.insert(RunRecordKey::kJobSigner, QString::fromStdString(job.signer));
    }
    return record;
}

void RunSession::WriteRecord()
{
    // An empty log path in the request means DefaultRunLogPath, which is itself empty when neither
    // XDG_DATA_HOME nor HOME gives a place.
    const QString path = m_request.runLogPath.isEmpty() ? DefaultRunLogPath() : m_request.runLogPath;
    const QJsonObject record = RecordObject();
    const std::string line = QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString();
    Messenger& outer = *m_messenger;
    // The plant's copy: the run log stays the local truth, whatever the journal does.
    if (const JournalSend sent = SendRunToJournal(record, &m_journalError); sent == JournalSend::Failed)
        WarnOnce(QStringLiteral("journal"), outer,
                 "The record of this run could not be sent to the systemd journal (" + m_journalError +
                     "). The run log keeps it.");
    if (path.isEmpty()) {
        m_recordError = "neither XDG_DATA_HOME nor HOME is set, so the run log has no place";
        // Warned once per process under the empty key; m_recordError still records the reason for
        // every run.
        WarnOnce(QString(), outer,
                 "No run record is written: neither XDG_DATA_HOME nor HOME is set, so the run log has no place.");
        return;
    }
    QString error;
    if (AppendRunLogLine(path, QByteArray::fromStdString(line), &error)) {
        // m_recordLine is set only when the append succeeded, so it holds exactly what the log
        // received.
        m_recordLine = line;
        return;
    }
    m_recordError = QStringLiteral("%1: %2").arg(path, error).toStdString();
    // Keyed by the path, so each log that fails is warned about once per process.
    WarnOnce(path, outer,
             QStringLiteral("The record of this run could not be added to the run log %1 (%2). "
                            "The run itself is not affected; check that folder.")
                 .arg(path, error)
                 .toStdString());
}

void RunSession::OnPhase(::RunPhase phase)
{
    // Each forwarder updates the figures before telling observers, so any observer that reads the
    // figures finds this event already counted.
    m_fig->OnPhase(phase);
    Tell([phase](RunObserver& o) { o.OnPhase(phase); });
}

void RunSession::OnStatus(const std::string& text)
{
    Tell([&text](RunObserver& o) { o.OnStatus(text); });
}

// Left empty: Present tells observers of every message it shows, which covers messages from the
// engine as well.
void RunSession::OnMessage(const std::string& /*text*/, MsgIcon /*icon*/) {}

void RunSession::OnFrameOut(const std::vector<uint8_t>& frame, FrameKind kind)
{
    m_fig->OnFrameOut(frame, kind);
    Tell([&frame, kind](RunObserver& o) { o.OnFrameOut(frame, kind); });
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

void RunSession::OnPercent(std::optional<int> percent)
{
    Tell([percent](RunObserver& o) { o.OnPercent(percent); });
}

void RunSession::OnEnd(::RunPhase phase, bool ok)
{
    Tell([phase, ok](RunObserver& o) { o.OnEnd(phase, ok); });
}

std::string SuccessDetail(const RunFigures& figures)
{
    // Milliseconds are converted to seconds and printed with one decimal; for example, 3460 ms
    // becomes "3.5 s". Text longer than the 200-byte buffer is cut off by snprintf.
    const double seconds = static_cast<double>(figures.DurationMs()) / 1000.0;
    char text[200];
    std::snprintf(text, sizeof text, "%s written in %.1f s (%lld bytes/s); %d skipped, %d retried.",
                  CountOf(figures.Accepted(), "record", "records").c_str(), seconds,
                  static_cast<long long>(figures.Rate()), figures.Skipped(), figures.Retries());
    return text;
}

std::string RunSession::FailureDetailOf(const OperatorMessage& message) const
{
    // Only the phases' own failures: the pre-flight's messages carry their remedies already,
    // and a question is no failure.
    if (!m_engine || message.buttons != MsgButtons::Ok) return message.detail;
    const RunEnd cause = m_engine->EndCause();
    // Successful, stopped or not-yet-ended phases are not failures, so their detail is returned
    // unchanged.
    if (cause == RunEnd::None || cause == RunEnd::Success || cause == RunEnd::Stopped) return message.detail;
    FailureFacts facts;
    facts.cause = cause;
    const TransferMachine* transfer = m_engine->Transfer();
    facts.transfer = transfer != nullptr;
    facts.accepted = m_fig->Accepted();
    facts.recordsSent = transfer && m_fig->Frames() > 0;
    facts.device = m_device;
    const int size = RecordSize(m_request.profile.RAWDATASIZE);
    // The transfer's current Record() is used as a byte offset into the image, and the address is
    // read only when a whole record fits from that offset.
    if (transfer && size > 0 && transfer->Record() >= 0 &&
        static_cast<std::size_t>(transfer->Record()) + static_cast<std::size_t>(size) <= m_image.size()) {
        const uint8_t* record = m_image.data() + transfer->Record();
        // For 128-byte records, the address is bytes 1 and 2 of the record, high byte first. For
        // example, the bytes 0x12 and 0x34 give 0x1234.
        facts.recordAddress = m_request.profile.RAWDATASIZE == 128 ? (record[1] << 8 | record[2])
                                                                   : RecordAddress(record);
    }
    return FailureDetail(facts, m_request.profile, message.detail);
}

MsgAnswer RunSession::Present(const OperatorMessage& message)
{
    // The text and icon become the run's last message, which the record keeps unless
    // SetOutcomeMessage replaces it.
    m_message = message.text;
    m_icon = message.icon;
    Tell([&message](RunObserver& o) { o.OnMessage(message.text, message.icon); });
    const std::string detail = FailureDetailOf(message);
    // The figures' clock is paused while the operator reads and answers, so the run's duration and
    // rate leave out that waiting time.
    m_fig->PauseClock();
    const MsgAnswer answer = m_messenger->ShowWithDetail(message.text, detail, message.icon, message.buttons);
    m_fig->ResumeClock();
    return answer;
}
