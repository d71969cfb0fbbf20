// zorvan-cli send: converts a firmware file as "convert" does and programs it into one device,
// or into several at once, through the same run engine as the window's "Send"; the console
// (or the JSON events) is one more observer of each device's engine.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "CliCommand.h"
#include "base/WorkFiles.h"
#include "ConsoleProgress.h"
#include "JsonEvents.h"
#include "JsonOut.h"
#include "PasswordPrompt.h"
#include "RunTally.h"
#include "SendArgs.h"
#include "convert/FirmwareConverter.h"
#include "base/Messenger.h"
#include "base/WorkFolderLock.h"
#include "engine/RunEngine.h"
#include "engine/RunRecord.h"
#include "port/SerialPort.h"
#include "profile/ModelProfile.h"
#include "protocol/Protocol.h"
#include "protocol/Send.h"
#include "settings/PasswordStore.h"

namespace {

const char* const kSendOptions =
    "  --profile FILE.m08   the model profile (required)\n"
    "  --port PORT          COM1..COM4 (mapped by $ZORVAN_COM<n> or the settings) or a device path;\n"
    "                       give it several times to program several devices at once\n"
    "                       (default: the profile's INTERFACE)\n"
    "  --out DIR            work folder for tmp.bin, tmp.txt and Recv.bin (default: the current one);\n"
    "                       with several ports each device's Recv.bin goes to DIR/<port name>/\n"
    "  --unprotect          ask for the password and send the loader region too\n"
    "  --force              send even when the firmware check finds what holds Send back\n"
    "  --json               one JSON object a line on standard output for every event, no text\n"
    "With several ports the exit status is 0 when every device was programmed, the status all\n"
    "failed devices share when they share one, else 1.\n";

bool CanRead(const char* what, const std::string& path)
{
    const bool profile = std::strcmp(what, "profile") == 0;
    return CanReadInput(what, path, profile ? kProfileFileLimit : kFirmwareFileLimit);
}

// Ctrl+C stops a run the way Stop does (no end frame, the port closed) instead of killing
// the program with the port half-way through a frame.
int g_interruptPipe[2] = {-1, -1};

void OnInterrupt(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_interruptPipe[1], &byte, 1);
}

// What one device's run came to, for scripts: the exit classes of CliCommand.h.
int ExitClass(SendOutcome outcome, RunEnd cause)
{
    switch (outcome) {
    case SendOutcome::Programmed: return kExitOk;
    case SendOutcome::NotValid:
    case SendOutcome::UnsupportedRecordSize: return kExitRefused;
    case SendOutcome::ImageNotReady: return kExitNotReady;
    case SendOutcome::PortFailed: return kExitPort;
    case SendOutcome::NotReady:
    case SendOutcome::TransferFailed: break;
    }
    switch (cause) {
    case RunEnd::Stopped: return kExitStopped;
    case RunEnd::NotReady:
    case RunEnd::BadAnswer:
    case RunEnd::TimeOut: return kExitDeviceSilent;
    case RunEnd::PortFailed:
    case RunEnd::EndFrameNotSent: return kExitPort;
    case RunEnd::RecordRefused: return kExitRecordRefused;
    case RunEnd::None:
    case RunEnd::Success:
    case RunEnd::FileFailed: break;
    }
    return kExitFailed;
}

const char* OutcomeName(SendOutcome outcome, RunEnd cause)
{
    switch (outcome) {
    case SendOutcome::Programmed: return "programmed";
    case SendOutcome::NotValid:
    case SendOutcome::UnsupportedRecordSize: return "profile-refused";
    case SendOutcome::ImageNotReady: return "image-not-ready";
    case SendOutcome::PortFailed: return "port-failed";
    case SendOutcome::NotReady:
    case SendOutcome::TransferFailed: break;
    }
    return RunEndName(cause);
}

// The exit status of several runs: success only when all succeeded; the class every failed
// device shares; 1 when they failed in different ways.
int CombinedExit(const std::vector<int>& exits)
{
    int combined = kExitOk;
    for (const int e : exits) {
        if (e == kExitOk) continue;
        if (combined == kExitOk)
            combined = e;
        else if (combined != e)
            return kExitFailed;
    }
    return combined;
}

// What every device's run shares: made once, read by all.
struct SharedRun {
    std::string firmwarePath;
    std::string profilePath;
    bool imageReady = false;
    std::vector<uint8_t> image;
    std::string imagePath;
    int protectZone = 1;
};

// One device: its port, its own profile copy, messenger, observers and receive log folder.
struct Device {
    std::string port;    // as given; "": the profile's own
    std::string name;    // "" when it is the only device
    std::string logDir;  // where its "Recv.bin" goes
    ModelProfile profile;
    std::unique_ptr<Messenger> messenger;
    std::unique_ptr<RunTally> tally;
    std::unique_ptr<ConsoleProgress> progress;
    std::unique_ptr<JsonEvents> json;
    bool ready = true;  // false: could not be prepared, not run

    std::atomic<bool> stop{false};
    std::mutex engineMutex;
    RunEngine* engine = nullptr;  // while it runs, in its own thread

    SendOutcome outcome = SendOutcome::TransferFailed;
    RunEnd cause = RunEnd::None;
    int exit = kExitFailed;
    int64_t ms = 0;

    // From any thread: the engine stops in its own thread; a phase not yet begun stops at once.
    void Stop()
    {
        stop = true;
        const std::lock_guard<std::mutex> lock(engineMutex);
        if (RunEngine* e = engine) QMetaObject::invokeMethod(e, [e] { e->Stop(); }, Qt::QueuedConnection);
    }
};

// The device's whole Send sequence, in the thread that calls it: the port and the engine live
// and die there, and its event loops serve only this device.
void RunDevice(Device& d, const SharedRun& shared)
{
    QElapsedTimer clock;
    clock.start();
    SerialPort port;
    if (const int number = PortNumber(d.port)) {
        d.profile.commPort = number;
    } else if (!d.port.empty()) {
        port.SetDevicePath(QString::fromStdString(d.port));
        d.profile.commPort = 0;
    }

    // Every device's run is a line of the run log of its own.
    RunRecorder record({"cli", shared.firmwarePath, shared.profilePath, d.profile,
                         shared.image.empty() ? std::nullopt : std::optional(shared.image),
                         DeviceForRun(d.profile, port), shared.protectZone});
    RunRecordMessenger messenger(*d.messenger, record);

    RunEngine engine;
    engine.SetEndWhenIdle(true);
    engine.AddObserver(&record);
    engine.AddObserver(d.tally.get());
    if (d.progress) engine.AddObserver(d.progress.get());
    if (d.json) engine.AddObserver(d.json.get());
    {
        const std::lock_guard<std::mutex> lock(d.engineMutex);
        d.engine = &engine;
    }
    // A stop asked for during an earlier step also stops the next phase at its beginning.
    auto runPhase = [&d, &engine] {
        if (d.stop) engine.Stop();
        return engine.WaitForEnd();
    };

    SendSteps steps;
    steps.runHandshake = [&] {
        engine.StartHandshake(port, d.profile, messenger);
        return runPhase();
    };
    steps.runTransfer = [&] {
        TransferFiles files;
        files.imagePath = shared.imagePath;
        files.logPath = (std::filesystem::path(d.logDir) / kReceiveLogFileName).string();
        files.expectedImage = shared.image;
        const int zone = shared.protectZone;
        engine.StartTransfer(port, d.profile, messenger, [zone] { return zone; }, std::move(files));
        return runPhase();
    };
    steps.imagePath = shared.imagePath;
    d.outcome = RunSendSequence(d.profile, shared.imageReady, port, messenger, steps);
    d.cause = engine.EndCause();
    record.Finish(d.outcome, *d.messenger, d.stop);
    d.exit = ExitClass(d.outcome, d.cause);
    {
        const std::lock_guard<std::mutex> lock(d.engineMutex);
        d.engine = nullptr;
    }
    d.ms = clock.elapsed();
}

// The device's own folder under the work folder, made when missing; never through a link.
bool MakeDeviceFolder(const std::string& path, std::string& why)
{
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = "it is not a folder";
        return false;
    }
    return true;
}

std::string Padded(std::string text, std::size_t width)
{
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

void PrintGangTable(Console& console, const std::vector<std::unique_ptr<Device>>& devices)
{
    std::size_t width = 6;
    for (const auto& d : devices)
        width = std::max(width, d->name.size());
    console.Line(Padded("Device", width) + "  Outcome             Exit  Records  Skipped  Retries  Time");
    for (const auto& d : devices) {
        char row[160];
        std::snprintf(row, sizeof row, "  %-18s  %4d  %7d  %7d  %7d  %s", OutcomeName(d->outcome, d->cause), d->exit,
                      d->tally->Sent(), d->tally->Skipped(), d->tally->Retries(), ClockText(d->ms).c_str());
        console.Line(Padded(d->name, width) + row);
    }
}

QJsonObject ResultEvent(const Device& d)
{
    return {{"event", "result"},
            {"outcome", OutcomeName(d.outcome, d.cause)},
            {"exit", d.exit},
            {"sent", d.tally->Sent()},
            {"skipped", d.tally->Skipped()},
            {"retries", d.tally->Retries()},
            {"frames", qint64(d.tally->Frames())},
            {"wireBytes", qint64(d.tally->WireBytes())},
            {"ms", qint64(d.ms)}};
}

int RunSend(const std::vector<std::string>& args)
{
    SendArgs a;
    std::string wrong;
    if (!ParseSendArgs(args, a, wrong)) return UsageError("send", wrong);
    if (a.ports.empty()) a.ports.emplace_back();  // the profile's own port
    const bool gang = a.ports.size() > 1;

    static int argc = 1;
    static char name[] = "zorvan-cli";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    Console console(static_cast<int>(a.ports.size()));
    std::unique_ptr<Messenger> messenger;
    if (a.json)
        messenger = std::make_unique<JsonMessenger>();
    else
        messenger = std::make_unique<ConsoleMessenger>(console);

    SharedRun shared;
    shared.firmwarePath = a.firmware;
    shared.profilePath = a.profile;
    if (a.unprotect) {
        if (!CheckProtectZonePassword(QString::fromStdString(ReadPassword()))) {
            messenger->Show("Incorrect password !", MsgIcon::Error, MsgButtons::Ok);
            return kExitFailed;
        }
        shared.protectZone = 0;
        messenger->Show("Protection disabled !", MsgIcon::Information, MsgButtons::Ok);
    }

    if (!CanRead("profile", a.profile)) return kExitRefused;
    ModelProfile profile;
    const bool portNamed = ReadModelProfile(a.profile, profile);
    if (a.json)
        PrintJsonLine(QJsonObject{{"event", "profile"},
                                  {"path", QString::fromStdString(a.profile)},
                                  {"valid", profile.valid},
                                  {"recordSize", profile.RAWDATASIZE},
                                  {"commandBaud", profile.commandBaud},
                                  {"programBaud", profile.programBaud},
                                  {"port", profile.commPort}});
    for (const auto& m : ProfileLoadMessages(portNamed, profile))
        messenger->Show(m.text, m.icon, m.buttons);
    if (!profile.valid) return kExitRefused;

    // Held from the conversion to the end of every transfer: nothing else may write this
    // run's image in between.
    WorkFolderLock workFolder;
    if (!workFolder.Acquire(a.outDir)) {
        messenger->Show(WorkFolderLock::InUseMessage(a.outDir), MsgIcon::Error, MsgButtons::Ok);
        return kExitFailed;
    }
    // Converted once; every device streams the same image and keeps its own receive log.
    FirmwareConverter xfer(profile, *messenger);
    const bool converted = CanRead("firmware file", a.firmware) && xfer.Convert(a.firmware, a.outDir);
    shared.imageReady = xfer.Result().ready;
    if (converted) shared.image = xfer.Result().imageBytes;
    if (converted && !FirmwareCheckLetsSend(xfer.Result().findings, a.force ? SendHoldBack::Force : SendHoldBack::Refuse,
                                            *messenger))
        return kExitNotReady;
    shared.imagePath = WorkFilePath(a.outDir, kImageFileName);

    const std::vector<std::string> names = DeviceFolderNames(a.ports);
    std::vector<std::unique_ptr<Device>> devices;
    const std::vector<uint8_t> endFrame = BuildEndFrame(profile);
    for (std::size_t i = 0; i < a.ports.size(); ++i) {
        auto d = std::make_unique<Device>();
        d->port = a.ports[i];
        d->name = gang ? names[i] : std::string();
        d->profile = profile;
        d->logDir = gang ? (std::filesystem::path(a.outDir.empty() ? "." : a.outDir) / names[i]).string() : a.outDir;
        d->tally = std::make_unique<RunTally>(endFrame);
        if (a.json) {
            d->messenger = std::make_unique<JsonMessenger>(d->name);
            Device* self = d.get();
            d->json = std::make_unique<JsonEvents>(d->name, d->profile, shared.image, *d->tally, [self] {
                const std::lock_guard<std::mutex> lock(self->engineMutex);
                return self->engine ? self->engine->EndCause() : RunEnd::None;
            });
        } else {
            const std::string prefix = gang ? d->name + ": " : std::string();
            d->messenger = std::make_unique<ConsoleMessenger>(console, prefix);
            d->progress = std::make_unique<ConsoleProgress>(console, *d->tally, RecordSize(profile.RAWDATASIZE),
                                                             static_cast<int>(i), prefix);
        }
        std::string why;
        if (gang && shared.imageReady && !MakeDeviceFolder(d->logDir, why)) {
            d->messenger->Show("Cannot make the folder " + d->logDir + " for the device's receive log: " + why,
                               MsgIcon::Error, MsgButtons::Ok);
            d->ready = false;
        }
        devices.push_back(std::move(d));
    }

    if (::pipe2(g_interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) return kExitFailed;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    std::atomic<bool> interrupted{false};
    QSocketNotifier interrupt(g_interruptPipe[0], QSocketNotifier::Read);
    QObject::connect(&interrupt, &QSocketNotifier::activated, [&interrupted, &devices] {
        char drain[16];
        [[maybe_unused]] const ssize_t n = ::read(g_interruptPipe[0], drain, sizeof drain);
        interrupted = true;
        for (auto& d : devices)
            d->Stop();
    });

    // Every device in a thread of its own, so that one slow or silent device never holds up
    // another; this thread only waits and passes Ctrl+C on.
    std::vector<std::unique_ptr<QThread>> threads;
    int running = 0;
    for (auto& d : devices) {
        if (!d->ready) continue;
        Device* device = d.get();
        threads.emplace_back(QThread::create([device, &shared] { RunDevice(*device, shared); }));
        QObject::connect(threads.back().get(), &QThread::finished, &app, [&running, &app] {
            if (--running == 0) app.quit();
        });
        ++running;
        threads.back()->start();
    }
    if (running > 0) app.exec();
    for (auto& t : threads)
        t->wait();

    std::vector<int> exits;
    for (auto& d : devices) {
        // A firmware that could not be read or converted is refused, not merely not ready.
        if (d->outcome == SendOutcome::ImageNotReady && !converted) d->exit = kExitRefused;
        exits.push_back(d->exit);
        if (a.json) d->json->Print(ResultEvent(*d));
        else if (d->progress) d->progress->PrintSummary();
    }
    if (gang && !a.json) PrintGangTable(console, devices);
    const int exit = CombinedExit(exits);
    if (a.json)
        PrintJsonLine(QJsonObject{{"event", "exit"}, {"exit", exit}, {"stopped", interrupted.load()}});
    else if (interrupted)
        std::fputs("zorvan-cli: stopped\n", stderr);
    return exit;
}

CliRegistration reg("send",
                    "send --profile FILE.m08 [--port PATH|COM1..COM4]... [--out DIR] [--unprotect] [--force] [--json] "
                    "FIRMWARE.s19\n"
                    "                      convert the firmware and program it into one device or several",
                    RunSend, kSendOptions);

}  // namespace
