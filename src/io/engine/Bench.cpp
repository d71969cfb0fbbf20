#include "engine/Bench.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QThread>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "base/OperatorTexts.h"
#include "base/WorkFiles.h"
#include "convert/S19FileReader.h"
#include "protocol/Protocol.h"

namespace {

std::string AbsolutePath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// The window's words for a file that cannot be read. A profile that is missing or may not be
// read says so in the messages of its load, as one without keys.
bool TellInWindowWords(Messenger& messenger, BenchInput what, const std::string& path, FileRead read)
{
    if (what == BenchInput::Profile) {
        if (read == FileRead::NotRegular || read == FileRead::TooLarge) messenger.Show(ProfileFileRefusal(path, read));
        return true;
    }
    if (read == FileRead::NotRegular || read == FileRead::TooLarge) {
        messenger.Show(FirmwareFileRefusal(path, read));
        return false;
    }
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        messenger.Show(path + " was not found.");
    else
        messenger.Show(kOpenDocumentFailedMessage);
    return false;
}

// Passes every message on and keeps the first: how the open ended, in the words it used.
class FirstMessageKept : public Messenger {
public:
    explicit FirstMessageKept(Messenger& target) : m_target(target) {}
    void WithdrawQuestions() override { m_target.WithdrawQuestions(); }
    const std::string& First() const { return m_first; }

protected:
    MsgAnswer Present(const OperatorMessage& message) override
    {
        if (m_first.empty()) m_first = message.text;
        return m_target.ShowWithDetail(message.text, message.detail, message.icon, message.buttons);
    }

private:
    Messenger& m_target;
    std::string m_first;
};

// The success box of a run gets the run's figures as its detail; the run's end cause, not the
// box's text, says which box that is.
class SuccessWithFigures : public Messenger {
public:
    SuccessWithFigures(Messenger& target, const RunSession& session) : m_target(target), m_session(session) {}
    void WithdrawQuestions() override { m_target.WithdrawQuestions(); }

protected:
    MsgAnswer Present(const OperatorMessage& message) override
    {
        const bool success =
            message.detail.empty() && m_session.InTransfer() && m_session.EndCause() == RunEnd::Success;
        return m_target.ShowWithDetail(message.text, success ? SuccessDetail(m_session.Figures()) : message.detail,
                                       message.icon, message.buttons);
    }

private:
    Messenger& m_target;
    const RunSession& m_session;
};

}  // namespace

Bench::Bench(Messenger& messenger, BenchSettings settings, QObject* parent)
    : QObject(parent), m_messenger(messenger), m_settings(std::move(settings)), m_session(new RunSession(this))
{
    m_inputRefusal = [](Messenger& messenger, BenchInput what, const std::string& path, FileRead read, int) {
        return TellInWindowWords(messenger, what, path, read);
    };
}

Bench::~Bench() = default;

void Bench::Tell(Changes what)
{
    if (what) emit changed(what);
}

void Bench::ClearLastRun(Changes& what)
{
    // The last run speaks of its own pair only.
    if (!m_lastRun) return;
    m_lastRun.reset();
    what |= Change::LastRun;
}

bool Bench::LoadProfile(const std::string& path, bool convertAgain)
{
    int error = 0;
    const FileRead read = ReadRegularFile(path, kProfileFileLimit, nullptr, &error);
    Changes what = Change::Profile;
    ClearLastRun(what);
    m_job = RunJob{};
    m_profilePath = AbsolutePath(path);
    // A file that cannot be read loads as one without keys, unless the face ends the load there.
    if (read != FileRead::Ok && !m_inputRefusal(m_messenger, BenchInput::Profile, path, read, error)) {
        m_profile = ModelProfile{};
        Tell(what);
        return false;
    }
    const bool portNamed = ReadModelProfile(path, m_profile);
    Tell(what);
    for (const auto& m : ProfileLoadMessages(portNamed, m_profile))
        m_messenger.ShowWithDetail(m.text, m.detail, m.icon, m.buttons);
    // The image belongs to the pair: the firmware that is open is converted again for this
    // profile, by the same path as an open.
    if (convertAgain && m_profile.valid && HasFirmware() && !Busy()) {
        const std::string firmware = m_conversion->firmwarePath;  // the open lets the snapshot go
        OpenFirmware(firmware);
    }
    return m_profile.valid;
}

void Bench::UseProfile(const ModelProfile& profile, const std::string& path)
{
    Changes what = Change::Profile;
    ClearLastRun(what);
    m_job = RunJob{};
    m_profile = profile;
    m_profilePath = AbsolutePath(path);
    Tell(what);
}

void Bench::InvalidateProfile()
{
    m_profile.valid = false;
    Tell(Change::Profile);
}

void Bench::SetJob(RunJob job)
{
    m_job = std::move(job);
    Tell(Change::Firmware);
}

void Bench::SetProtectZone(int zone)
{
    if (m_protectZone == zone) return;
    m_protectZone = zone;
    Tell(Change::ProtectZone);
}

OpenEnd Bench::OpenFirmware(const std::string& path)
{
    // The converter is not re-entrant; a message box shown during a conversion runs a nested
    // event loop in which a dropped or handed-over file could otherwise start a second one.
    if (m_converting) return OpenEnd::Failed;
    // A programming run in this folder (another window, the command-line tool) must not have
    // its image replaced between its conversion and its transfer.
    WorkFolderLock forThisOpen;
    WorkFolderLock& folder = m_settings.holdWorkFolder ? m_workFolder : forThisOpen;
    if (!folder.Held() && !folder.Acquire(m_settings.workFolder)) {
        m_messenger.Show(WorkFolderLock::InUseMessage(m_settings.workFolder), MsgIcon::Error);
        return OpenEnd::FolderBusy;
    }

    auto conversion = std::make_shared<Conversion>();
    conversion->firmwarePath = AbsolutePath(path);
    Changes what = Change::Firmware;
    ClearLastRun(what);
    m_job = RunJob{};
    // Nothing of the firmware opened before stays while this one is opened: whatever the end
    // of this open, no earlier image can come back.
    m_conversion.reset();
    m_converting = true;
    Tell(what | Change::Busy);

    FirstMessageKept messages(m_messenger);
    int error = 0;
    // Looked at without opening it for reading: a FIFO without a writer would hold the caller.
    const FileRead read = ReadRegularFile(path, kFirmwareFileLimit, nullptr, &error);
    if (read != FileRead::Ok) {
        conversion->end = read == FileRead::NotRegular || read == FileRead::TooLarge ? OpenEnd::Refused
                                                                                    : OpenEnd::Unreadable;
        // The refusal's words are the face's; its first message is kept as any other.
        m_inputRefusal(messages, BenchInput::Firmware, path, read, error);
    } else {
        conversion->end = Convert(path, *conversion, messages);
    }
    conversion->firstMessage = messages.First();
    if (!conversion->Converted()) conversion->result.imageBytes.clear();
    m_conversion = std::move(conversion);
    m_converting = false;
    Tell(Change::Firmware | Change::Busy);
    return m_conversion->end;
}

OpenEnd Bench::Convert(const std::string& path, Conversion& into, Messenger& messenger)
{
    // The converter works with the profile as it stood when the open began; its messages are
    // held until it ends, then shown in order in the calling thread.
    const ModelProfile profile = m_profile;
    RecordingMessenger held;
    FirmwareConverter converter(profile, held);
    converter.KeepImageBytes(m_settings.keepImage);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (m_settings.hashFirmware)
        converter.SetFileBytesSeen([&hash](const char* bytes, std::size_t size) {
            hash.addData(QByteArrayView(bytes, static_cast<qsizetype>(size)));
        });
    bool ok = false;
    const bool background = m_settings.convertInBackground && QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread();
    if (!background) {
        ok = converter.Convert(path, m_settings.workFolder);
    } else {
        QEventLoop loop;
        auto run = [&] {
            ok = converter.Convert(path, m_settings.workFolder);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        };
        std::thread worker;
        try {
            worker = std::thread(run);
        } catch (const std::system_error&) {
            run();  // no thread to be had: converted here, the caller waits
        }
        // Input stays queued: the converter is not re-entrant, and commands see its result.
        if (worker.joinable()) loop.exec(QEventLoop::ExcludeUserInputEvents);
        // The loop also ends when the application quits; the conversion still ends first.
        if (worker.joinable()) worker.join();
    }
    into.result = converter.TakeResult();
    if (ok) {
        if (m_settings.hashFirmware) into.firmwareSha256 = hash.result().toHex().toStdString();
        into.image = std::make_shared<const std::vector<uint8_t>>(std::move(into.result.imageBytes));
        into.result.imageBytes.clear();
    }
    for (const RecordedMessage& m : held.messages)
        messenger.ShowWithDetail(m.text, m.detail, m.icon, m.buttons);
    if (ok) return OpenEnd::Converted;
    return into.result.failure == ConvertFailure::Refused ? OpenEnd::Refused : OpenEnd::Failed;
}

void Bench::CloseFirmware()
{
    Changes what = Change::Firmware;
    ClearLastRun(what);
    m_job = RunJob{};
    m_conversion.reset();
    Tell(what);
}

FirmwareCheck Bench::CheckFirmwareFile(const std::string& path)
{
    int error = 0;
    const FileRead read = ReadRegularFile(path, kFirmwareFileLimit, nullptr, &error);
    if (read != FileRead::Ok) {
        m_inputRefusal(m_messenger, BenchInput::Firmware, path, read, error);
        FirmwareCheck refused;
        refused.refused = true;
        return refused;
    }
    FirmwareCheck check = CheckFirmware(m_profile, path, m_messenger);
    if (!check.refused)
        if (auto skipped = SkipRulesFinding(m_profile, m_protectZone, check.recordAddresses))
            check.findings.push_back(std::move(*skipped));
    return check;
}

TransferPlan Bench::Plan() const
{
    if (!HasFirmware() || !m_conversion->image || m_conversion->image->empty()) return {};
    return PlanTransfer(m_profile, *m_conversion->image, m_protectZone);
}

std::vector<FirmwareFinding> Bench::Findings() const
{
    if (!HasFirmware()) return {};
    std::vector<FirmwareFinding> findings = m_conversion->result.findings;
    if (auto skipped = SkipRulesFinding(Plan())) findings.push_back(std::move(*skipped));
    return findings;
}

RunRequest Bench::Request(const RunPort& port, const std::string& logDir) const
{
    RunRequest request;
    request.source = m_settings.source;
    request.profile = m_profile;
    request.profilePath = m_profilePath;
    request.holdBack = m_settings.holdBack;
    request.job = m_job;
    request.workFolder = m_settings.workFolder;
    request.workFolderHeld = m_settings.holdWorkFolder && m_workFolder.Held();
    request.imagePath = WorkFilePath(m_settings.workFolder, kImageFileName);
    request.logPath = WorkFilePath(logDir.empty() ? m_settings.workFolder : logDir, kReceiveLogFileName);
    if (m_conversion && !m_conversion->Converted()) request.firmwareRefused = true;
    if (const Conversion* c = m_conversion.get(); c && c->Converted()) {
        request.firmwarePath = c->firmwarePath;
        request.firmwareSha256 = c->firmwareSha256;
        request.imageReady = c->Ready();
        if (c->image && !c->image->empty()) request.image = c->image;
        request.findings = c->result.findings;
    }
    if (port.number != 0)
        request.profile.commPort = port.number;
    else
        request.device = port.device;
    const std::atomic<int>* zone = &m_protectZone;
    request.protectZone = [zone] { return zone->load(); };
    return request;
}

PreFlightPreview Bench::Preview() const { return PreviewPreFlight(Request()); }

PreFlightPreview Bench::PreviewAgain(const PreFlightPreview& earlier) const
{
    return ::PreviewAgain(Request(), earlier);
}

RunOutcome Bench::Send()
{
    if (m_running || m_converting) return RunOutcome::Cancelled;
    m_running = true;
    Tell(Change::Busy);
    LastRun last;
    last.plan = Plan();
    SuccessWithFigures success(m_messenger, *m_session);
    Messenger& messages = m_settings.successDetail ? static_cast<Messenger&>(success) : m_messenger;
    last.outcome = m_session->Run(Request(), messages);
    last.message = m_session->Message();
    last.figures = m_session->Figures();
    m_lastRun = std::move(last);
    m_running = false;
    Tell(Change::LastRun | Change::Busy);
    return m_lastRun->outcome;
}
