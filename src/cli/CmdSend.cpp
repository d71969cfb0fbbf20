// zorvan-cli send: converts a firmware file as "convert" does and programs it into one device,
// or into several at once, each in a run session like the window's "Send"; the console (or
// the JSON events) and the gang table only watch the sessions.

#include <QCoreApplication>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "base/OperatorTexts.h"
#include "base/WorkFiles.h"
#include "Console.h"
#include "LineMessenger.h"
#include "ConsoleProgress.h"
#include "InterruptSignals.h"
#include "JsonEvents.h"
#include "JsonMessenger.h"
#include "SendArgs.h"
#include "SendBench.h"
#include "base/Messenger.h"
#include "engine/Bench.h"
#include "engine/DeviceRun.h"
#include "engine/RunOutcome.h"
#include "engine/RunSession.h"

namespace {

const std::string kSendOptions =
    "  --profile FILE.m08   the model profile (required without --job)\n"
    "  --job JOB.zjob       a production job in place of --profile and FIRMWARE.s19: its profile,\n"
    "                       firmware and protect zone, the job verified before any byte (exit " + std::to_string(kExitRefused) + "\n"
    "                       when its firmware, profile, image or signature does not hold)\n"
    "  --port PORT          COM1..COM4 (mapped by $ZORVAN_COM<n> or the settings) or a device path;\n"
    "                       give it several times to program several devices at once\n"
    "                       (default: the profile's INTERFACE)\n"
    "  --out DIR            work folder for tmp.bin, tmp.txt and Recv.bin (default: the current one);\n"
    "                       with several ports each device's Recv.bin goes to DIR/<port name>/\n"
    "  --unprotect          ask for the password and send the loader region too\n"
    "  --force              send even when the firmware check finds what holds Send back\n"
    "  --json               one JSON object a line on standard output for every event, no text\n"
    "With several ports the exit status is " + std::to_string(kExitOk) +
    " when every device was programmed, the status all\n"
    "failed devices share when they share one, else " + std::to_string(kExitFailed) + ".\n";


// The exit status of several runs: success only when all succeeded; the class every failed
// device shares; kExitFailed when they failed in different ways.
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

// One device: its port, messenger, observers, receive log folder and run.
struct Device {
    std::string port;    // as given; "": the profile's own
    std::string name;    // "" when it is the only device
    std::string logDir;  // where its "Recv.bin" goes
    std::unique_ptr<Messenger> messenger;
    std::unique_ptr<ConsoleProgress> progress;
    std::unique_ptr<JsonEvents> json;
    bool ready = true;  // false: could not be prepared, not run

    RunRequest request;  // built from the bench before the device's thread starts
    // In a thread of its own: the session, its port and its engine live and die there, and
    // its event loops serve only this device.
    DeviceRun run;
    int exit = kExitFailed;
};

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
        const RunFigures& f = d->run.Figures();
        char row[200];
        std::snprintf(row, sizeof row, "  %-15s  %4d  %8d  %7d  %6d  %8d  %7d  %9lld  %8lld  %s",
                      OutcomeName(d->run.Outcome()), d->exit, f.Accepted(), f.Skipped(), f.Frames(), f.Refusals(), f.Retries(),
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
        messenger = std::make_unique<LineMessenger<Console>>(console);

    Bench bench(*messenger, SendBenchSettings(a));
    if (const int failed = LoadSendBench(a, bench); failed != kExitOk) return failed;
    const auto conversion = bench.Open();

    const std::vector<std::string> names = DeviceFolderNames(a.ports);
    std::vector<std::unique_ptr<Device>> devices;
    for (std::size_t i = 0; i < a.ports.size(); ++i) {
        auto d = std::make_unique<Device>();
        d->port = a.ports[i];
        d->name = gang ? names[i] : std::string();
        d->logDir = gang ? (std::filesystem::path(a.outDir.empty() ? "." : a.outDir) / names[i]).string() : a.outDir;
        d->request = DeviceRequest(bench, d->port, d->logDir);
        if (a.json) {
            d->messenger = std::make_unique<JsonMessenger>(d->name);
            const DeviceRun* run = &d->run;
            d->json = std::make_unique<JsonEvents>(d->name, bench.Profile(), SentImage(bench), d->run.Figures(),
                                                   [run] { return run->EndCause(); });
        } else {
            const std::string prefix = gang ? d->name + ": " : std::string();
            d->messenger = std::make_unique<LineMessenger<Console>>(console, prefix);
            d->progress = std::make_unique<ConsoleProgress>(console, d->run.Figures(), static_cast<int>(i), prefix);
        }
        std::string why;
        if (gang && conversion && conversion->Ready() && !MakeDeviceFolder(d->logDir, why)) {
            d->messenger->Show("Cannot make the folder " + d->logDir + " for the device's receive log: " + why,
                               MsgIcon::Error, MsgButtons::Ok);
            d->ready = false;
        }
        devices.push_back(std::move(d));
    }

    InterruptSignals interrupted;
    if (!interrupted.Install([&devices] {
            for (auto& d : devices)
                d->run.Stop();
        }))
        return kExitFailed;

    // Every device in a thread of its own, so that one slow or silent device never holds up
    // another; this thread only waits and passes Ctrl+C on.
    std::vector<std::unique_ptr<QThread>> threads;
    int running = 0;
    for (auto& d : devices) {
        if (!d->ready) continue;
        Device* device = d.get();
        threads.emplace_back(QThread::create([device] {
            std::vector<RunObserver*> observers;
            if (device->progress) observers.push_back(device->progress.get());
            if (device->json) observers.push_back(device->json.get());
            device->run.Run(device->request, *device->messenger, observers);
        }));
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
        if (d->run.Ended()) d->exit = d->run.ExitClass();
        exits.push_back(d->exit);
        if (a.json) {
            QJsonObject result = d->json->Result(d->run.Outcome(), d->run.Message());
            result["exit"] = d->exit;
            PrintJsonLine(result);
        } else if (d->progress) {
            d->progress->PrintSummary();
        }
        // A stopped unit is not left for programmed by mistake.
        if (!a.json && !d->run.StopNote().empty())
            console.Message((gang ? d->name + ": " : std::string()) + d->run.StopNote());
    }
    if (gang && !a.json) PrintGangTable(console, devices);
    const int exit = CombinedExit(exits);
    if (a.json)
        PrintJsonLine(QJsonObject{{"event", "exit"}, {"exit", exit}, {"stopped", interrupted.Interrupted()}});
    else if (interrupted.Interrupted())
        std::fputs("zorvan-cli: stopped\n", stderr);
    return exit;
}

CliRegistration reg("send",
                    "send --profile FILE.m08 [--port PATH|COM1..COM4]... [--out DIR] [--unprotect] [--force] [--json] "
                    "FIRMWARE.s19\n"
                    "       send --job JOB.zjob [--port PATH|COM1..COM4]... [--out DIR] [--json]\n"
                    "                      convert the firmware and program it into one device or several",
                    RunSend, kSendOptions);

}  // namespace
