// zorvan-cli send: converts a firmware file as "convert" does and programs it into one device,
// or into several at once, each in a run session like the window's "Send"; the console (or
// the JSON events) and the gang table only watch the sessions.

#include <QCoreApplication>
#include <QCryptographicHash>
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
#include "SendArgs.h"
#include "convert/FirmwareConverter.h"
#include "base/Messenger.h"
#include "base/WorkFolderLock.h"
#include "engine/RunRecord.h"
#include "engine/RunSession.h"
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

// Ctrl+C, SIGTERM and SIGHUP (a closed terminal or SSH session) stop a run the way Stop does
// (no end frame, the port closed, the record written) instead of killing the program with the
// port half-way through a frame.
int g_interruptPipe[2] = {-1, -1};

void OnInterrupt(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_interruptPipe[1], &byte, 1);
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
    std::string firmwareSha256;
    std::string profilePath;
    bool imageReady = false;
    std::vector<uint8_t> image;
    std::vector<FirmwareFinding> findings;  // of the conversion; those that hold Send back refuse the run
    SendHoldBack holdBack = SendHoldBack::Refuse;
    std::string imagePath;
    std::string workFolder;
    int protectZone = 1;
};

// One device: its port, its own profile copy, messenger, observers and receive log folder.
struct Device {
    std::string port;    // as given; "": the profile's own
    std::string name;    // "" when it is the only device
    std::string logDir;  // where its "Recv.bin" goes
    ModelProfile profile;
    std::unique_ptr<Messenger> messenger;
    std::unique_ptr<ConsoleProgress> progress;
    std::unique_ptr<JsonEvents> json;
    bool ready = true;  // false: could not be prepared, not run

    std::mutex sessionMutex;
    RunSession* session = nullptr;  // while it runs, in its own thread
    bool stop = false;              // asked before the session was there

    RunOutcome outcome = RunOutcome::PortFailed;
    std::string message;
    std::string stopNote;
    int exit = kExitFailed;
    // The session's figures: its observers read them while it runs, the table after.
    RunFigures figures;

    // From any thread.
    void Stop()
    {
        const std::lock_guard<std::mutex> lock(sessionMutex);
        stop = true;
        if (session) session->Stop();
    }
};

// The device's whole run, in the thread that calls it: the session, its port and its engine
// live and die there, and its event loops serve only this device.
void RunDevice(Device& d, const SharedRun& shared)
{
    RunRequest request;
    request.source = "cli";
    request.profile = d.profile;
    request.profilePath = shared.profilePath;
    request.firmwarePath = shared.firmwarePath;
    request.firmwareSha256 = shared.firmwareSha256;
    request.imageReady = shared.imageReady;
    if (!shared.image.empty()) request.image = shared.image;
    request.findings = shared.findings;
    request.holdBack = shared.holdBack;
    request.imagePath = shared.imagePath;
    request.logPath = (std::filesystem::path(d.logDir) / kReceiveLogFileName).string();
    request.workFolder = shared.workFolder;
    request.workFolderHeld = true;
    if (const int number = PortNumber(d.port))
        request.profile.commPort = number;
    else
        request.device = d.port;
    const int zone = shared.protectZone;
    request.protectZone = [zone] { return zone; };
    request.endWhenIdle = true;

    RunSession session;
    session.UseFigures(&d.figures);
    if (d.progress) session.AddObserver(d.progress.get());
    if (d.json) session.AddObserver(d.json.get());
    {
        const std::lock_guard<std::mutex> lock(d.sessionMutex);
        d.session = &session;
        if (d.stop) session.Stop();
    }
    d.outcome = session.Run(request, *d.messenger);
    {
        const std::lock_guard<std::mutex> lock(d.sessionMutex);
        d.session = nullptr;
    }
    d.message = session.Message();
    d.stopNote = session.StopNote();
    d.exit = OutcomeExitClass(d.outcome);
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
    console.Line(Padded("Device", width) +
                 "  Outcome          Exit  Accepted  Skipped  Frames  Refusals  Retries  Bytes out  Bytes in  Time");
    for (const auto& d : devices) {
        const RunFigures& f = d->figures;
        char row[200];
        std::snprintf(row, sizeof row, "  %-15s  %4d  %8d  %7d  %6d  %8d  %7d  %9lld  %8lld  %s", OutcomeName(d->outcome),
                      d->exit, f.Accepted(), f.Skipped(), f.Frames(), f.Refusals(), f.Retries(),
                      static_cast<long long>(f.BytesOut()), static_cast<long long>(f.BytesIn()),
                      RunFigures::Duration(f.DurationMs()).c_str());
        console.Line(Padded(d->name, width) + row);
    }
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
    // Converted once; every device streams the same image and keeps its own receive log. The
    // firmware's hash is of the bytes the conversion read, as it read them.
    FirmwareConverter xfer(profile, *messenger);
    QCryptographicHash firmwareHash(QCryptographicHash::Sha256);
    xfer.SetFileBytesSeen([&firmwareHash](const char* bytes, std::size_t size) {
        firmwareHash.addData(QByteArrayView(bytes, static_cast<qsizetype>(size)));
    });
    const bool converted = CanRead("firmware file", a.firmware) && xfer.Convert(a.firmware, a.outDir);
    shared.imageReady = xfer.Result().ready;
    if (converted) {
        shared.image = xfer.Result().imageBytes;
        shared.findings = xfer.Result().findings;
        shared.holdBack = a.force ? SendHoldBack::Force : SendHoldBack::Refuse;
        shared.firmwareSha256 = firmwareHash.result().toHex().toStdString();
    }
    shared.workFolder = a.outDir;
    shared.imagePath = WorkFilePath(a.outDir, kImageFileName);

    const std::vector<std::string> names = DeviceFolderNames(a.ports);
    std::vector<std::unique_ptr<Device>> devices;
    for (std::size_t i = 0; i < a.ports.size(); ++i) {
        auto d = std::make_unique<Device>();
        d->port = a.ports[i];
        d->name = gang ? names[i] : std::string();
        d->profile = profile;
        d->logDir = gang ? (std::filesystem::path(a.outDir.empty() ? "." : a.outDir) / names[i]).string() : a.outDir;
        if (a.json) {
            d->messenger = std::make_unique<JsonMessenger>(d->name);
            Device* self = d.get();
            d->json = std::make_unique<JsonEvents>(d->name, d->profile, shared.image, d->figures, [self] {
                const std::lock_guard<std::mutex> lock(self->sessionMutex);
                return self->session ? self->session->EndCause() : RunEnd::None;
            });
        } else {
            const std::string prefix = gang ? d->name + ": " : std::string();
            d->messenger = std::make_unique<ConsoleMessenger>(console, prefix);
            d->progress = std::make_unique<ConsoleProgress>(console, d->figures, static_cast<int>(i), prefix);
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
    ::sigaction(SIGHUP, &action, nullptr);
    // A closed pipe on standard output (send ... | head -1) fails the write quietly; the run
    // goes on and ends as it would.
    ::signal(SIGPIPE, SIG_IGN);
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
        if (d->outcome == RunOutcome::ImageRefused && !converted) d->exit = kExitRefused;
        exits.push_back(d->exit);
        if (a.json) {
            QJsonObject result = d->json->Result(d->outcome, d->message);
            result["exit"] = d->exit;
            PrintJsonLine(result);
        } else if (d->progress) {
            d->progress->PrintSummary();
        }
        // A stopped unit is not left for programmed by mistake.
        if (!a.json && !d->stopNote.empty())
            console.Message((gang ? d->name + ": " : std::string()) + d->stopNote.substr(std::string("Stopped. ").size()));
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
