// zorvan-cli station: a production bench. The firmware is converted and checked once; then every
// slot (a port) programs unit after unit on its own, each unit in a run session of its own like
// `send`'s, while the operator's keys and the ports coming and going steer the bench. The logic
// is StationLoop's; this file wires it to the keyboard, the ports, the sessions' threads, the
// screen and the JSON events.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "CliCommand.h"
#include "InterruptSignals.h"
#include "JsonEvents.h"
#include "JsonMessenger.h"
#include "RawKeyboard.h"
#include "SendArgs.h"
#include "SendBench.h"
#include "StationLoop.h"
#include "StationScreen.h"
#include "base/OperatorTexts.h"
#include "convert/FirmwareCheck.h"
#include "engine/Bench.h"
#include "engine/DeviceRun.h"
#include "engine/JobTally.h"
#include "engine/RunFigures.h"
#include "engine/RunJournal.h"
#include "engine/RunRecord.h"
#include "engine/RunSession.h"
#include "port/SerialPort.h"

namespace {

// Option help for the station. The exit numbers are folded in with std::to_string so that the text
// matches the statuses RunStation returns.
const std::string kStationOptions =
    "  --profile FILE.m08   the model profile (required without --job)\n"
    "  --job JOB.zjob       a production job in place of --profile and FIRMWARE.s19, verified before\n"
    "                       the first unit (exit " + std::to_string(kExitRefused) + " when it does not hold); every record names it\n"
    "  --port PORT          a slot: COM1..COM4 (mapped by $ZORVAN_COM<n> or the settings) or a device\n"
    "                       path; up to 9, each with its key 1 to 9 (default: the profile's INTERFACE)\n"
    "  --unit-id prompt|none  prompt: read each unit's serial number (a scanner's Enter ends it)\n"
    "                       after its slot's key, before it is programmed; none (the default): no\n"
    "                       serial numbers\n"
    "  --auto-start         a port plugged in (gone for 1 s, back for 0.5 s) starts its slot's next\n"
    "                       unit without a key; not with --unit-id prompt\n"
    "  --out DIR            work folder for tmp.bin and tmp.txt; each slot's Recv.bin goes to\n"
    "                       DIR/<port name>/ (default: the current folder)\n"
    "  --unprotect          ask for the password and send the loader region too\n"
    "  --force              start even when the firmware check finds what holds Send back\n"
    "  --json               one JSON object a line on standard output: send's events with \"slot\"\n"
    "                       and \"unitId\", a \"station\" event per slot state, a \"summary\"\n"
    "Keys: 1 to 9 (Enter with one slot) the next unit on that slot; r then the slot's key runs its\n"
    "last unit again when that one failed; q ends once the runs under way are over, a second q,\n"
    "Ctrl+C or SIGQUIT stops them (Ctrl+Z and Ctrl+\\ do nothing). Keys faster than a person types\n"
    "are a scanned label: scan after the slot's key. A missing port is waited for; once it is back\n"
    "its slot waits for its key.\n"
    "The run log must take every unit's record: the station does not start when it cannot, and\n"
    "takes no more units once a record could not be written.\n"
    "The exit status is " + std::to_string(kExitOk) + " when q ended the station, " + std::to_string(kExitFailed) +
    " when a record could not be written, " + std::to_string(kExitStopped) + " when\n"
    "runs were stopped or a signal ended it.\n";

// One slot per key 1 to 9; RunStation refuses more ports than this.
constexpr int kMaxSlots = 9;
// Period in milliseconds of the timer that checks whether each idle slot's device path exists.
constexpr int kPortPollMs = 200;


// "--unit-id prompt|none" and "--auto-start" taken out of `args`; the rest are send's. Empty:
// fine.
std::string TakeStationOptions(std::vector<std::string>& args, bool& prompt, bool& autoStart)
{
    // Scanning stops at "--", which stays in args together with everything after it for
    // ParseSendArgs.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") break;
        if (args[i] == "--auto-start") {
            autoStart = true;
            // Erasing shifts the next word into index i. The post-decrement makes the loop's ++i
            // land on that same index again; at i == 0 the unsigned value wraps and ++i brings it
            // back to 0.
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i--));
            continue;
        }
        std::string value;
        if (args[i] == "--unit-id") {
            // "--unit-id" as the last word has no value to take, which is an error.
            if (i + 1 >= args.size()) return "--unit-id needs prompt or none";
            value = args[i + 1];
            // Both the flag and its value are erased, and the --i below makes the word that moved
            // into index i the next one read.
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        } else if (args[i].rfind("--unit-id=", 0) == 0) {
            // Skips the ten characters of "--unit-id=": "--unit-id=none" gives "none". An empty
            // value fails the check below.
            value = args[i].substr(10);
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            continue;
        }
        // Only the exact words are accepted. When --unit-id is given twice, the last one decides.
        if (value != "prompt" && value != "none") return "--unit-id needs prompt or none, not \"" + value + "\"";
        prompt = value == "prompt";
        --i;
    }
    // Checked after the whole scan, so the two options clash in either order.
    if (autoStart && prompt)
        return "--auto-start cannot go with --unit-id prompt: a serial number is read only after its slot's key";
    // An empty string means success; any other text is the usage error to report.
    return {};
}

// One slot: its port, folders, and the run under way in a thread of its own.
struct Slot {
    // Zero-based. The screen, the JSON events and each record show it plus one, matching its key.
    int index = 0;
    std::string port;        // as given, or COMn for the profile's own
    std::string name;        // the port's folder name, shown on its line
    // For a COMn port this is the mapped device path, otherwise the port as given. PortPresent
    // tests this path.
    std::string devicePath;  // what must exist for the port to be there
    std::string logDir;
    // Holds the current or the last unit's thread. It stays until the next StartRun waits on it
    // and replaces it.
    std::unique_ptr<QThread> thread;
    DeviceRun run;
    // The last tenth of progress printed in log mode. Each StartRun resets it to -1 so that the
    // first known percent of a new unit prints.
    int decile = -1;  // the log's last progress line
};

// Percent and time left of a slot's run, passed to the station in the main thread.
class SlotProgress : public RunObserver {
public:
    // Called on the slot's own thread. m_post is what carries each value to the main thread.
    SlotProgress(const RunFigures& figures, std::function<void(int, int64_t)> post)
        : m_figures(figures), m_post(std::move(post))
    {
    }
    void OnPercent(std::optional<int> percent) override
    {
        // An unknown percent or a repeated one is skipped: 40, 40, 41 posts 40 and then 41.
        if (!percent || percent == m_last) return;
        m_last = percent;
        // The time left is read from the same figures at the moment the percent changes.
        m_post(*percent, m_figures.RemainingMs());
    }

private:
    // A reference to the run's figures, which must outlive this observer; they belong to the
    // slot's DeviceRun.
    const RunFigures& m_figures;
    std::function<void(int, int64_t)> m_post;
    std::optional<int> m_last;
};

bool PortPresent(const std::string& path)
{
    // An empty path counts as absent without calling stat. stat follows symbolic links, so a by-id
    // link whose target is gone also counts as absent.
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// Carries out what StationLoop decides: it starts a unit's thread, stops runs, draws slot lines
// and emits events. Its overrides are called on the main thread. m_loop is dereferenced without a
// check, so SetLoop must come before the loop calls back.
class Station : public StationActions {
public:
    Station(QCoreApplication& app, const Bench& bench, std::vector<std::unique_ptr<Slot>>& allSlots,
            StationScreen& screen, bool json, std::string host)
        : m_app(app), m_bench(bench), m_slots(allSlots), m_screen(screen), m_json(json), m_host(std::move(host))
    {
    }
    void SetLoop(StationLoop* loop) { m_loop = loop; }

    // The slot's previous thread is waited for first, and ClearStop keeps a stop meant for the
    // last unit from ending this one. Each unit gets a fresh request from the bench.
    void StartRun(int index, const std::string& unitId) override
    {
        Slot& slot = *m_slots.at(static_cast<std::size_t>(index));
        if (slot.thread) slot.thread->wait();
        slot.run.ClearStop();
        slot.decile = -1;
        RunRequest request = DeviceRequest(m_bench, slot.port, slot.logDir);
        // The station told the findings once, before its first unit; each record keeps them.
        request.findingsTold = true;
        request.unitId = unitId;
        request.station = m_host;
        // Records and events number slots from 1.
        request.slot = slot.index + 1;
        slot.thread.reset(
            QThread::create([this, &slot, request = std::move(request)] { RunUnit(slot, request); }));
        // finished is delivered on the main thread through m_app. The wait makes sure the thread
        // is really done before the counts are redone from the run log and the loop hears the
        // outcome, message and record error.
        QObject::connect(slot.thread.get(), &QThread::finished, &m_app, [this, &slot] {
            slot.thread->wait();
            CountJobUnitsAgain();
            m_loop->RunEnded(slot.index, StationRunEnd{slot.run.Outcome(), slot.run.Message(), slot.run.RecordError()});
        });
        slot.thread->start();
    }

    // Calls Stop on every slot's run, whether or not a unit is under way there.
    void StopRuns() override
    {
        for (auto& slot : m_slots)
            slot->run.Stop();
    }

    // In JSON, only state changes make an event, so progress alone prints nothing. On a terminal,
    // every slot line, the job line and the key hint are redrawn together. In a log, a line is
    // printed as follows.
    void SlotChanged(int index, bool stateChanged) override
    {
        const StationLoop& loop = *m_loop;
        if (m_json) {
            if (stateChanged) PrintJsonLine(StationEvent(index));
            return;
        }
        if (m_screen.IsTerminal()) {
            std::vector<std::string> rows;
            rows.reserve(static_cast<std::size_t>(loop.SlotCount()) + 2);
            for (int i = 0; i < loop.SlotCount(); ++i)
                rows.push_back(loop.SlotLine(i));
            if (!m_jobLine.empty()) rows.push_back(m_jobLine);
            rows.push_back(loop.KeyHint());
            m_screen.Draw(rows);
            return;
        }
        // A log: a line per state, and per tenth of a run.
        Slot& slot = *m_slots.at(static_cast<std::size_t>(index));
        if (!stateChanged) {
            // A change that is progress only prints only while programming with a known percent,
            // and only when the tenth changes: 37 gives decile 3, 38 prints nothing, and 40
            // prints.
            if (loop.State(index) != SlotState::Programming || loop.Percent(index) < 0) return;
            const int decile = loop.Percent(index) / 10;
            if (decile == slot.decile) return;
            slot.decile = decile;
        }
        m_screen.Line(loop.SlotLine(index));
    }

    // The job's units as the run log counts them, on its own line under the slots'; empty
    // for a station without a job.
    void CountJobUnitsAgain()
    {
        // Called once before the loop starts and again after every run ends. A station without a
        // job returns here, so m_jobLine stays empty.
        const RunJob& job = m_bench.Job();
        if (!job.Set()) return;
        // The counts are taken by the job's id and quantity from what the run log holds.
        const JobUnits units = CountJobUnits({}, job.id, job.quantity);
        std::string line = "job " + job.name + " " + job.revision + " (" + job.id + "): " +
            std::to_string(units.passed) + " passed, " + std::to_string(units.failed) + " failed";
        // The remaining part appears only when CountJobUnits gives one, as in "job J B (7): 12
        // passed, 1 failed, 37 of 50 remaining".
        if (units.remaining)
            line += ", " + std::to_string(*units.remaining) + " of " + std::to_string(*job.quantity) + " remaining";
        // An unchanged line prints and emits nothing, so a run that leaves the counts as they were
        // adds no output.
        if (line == m_jobLine) return;
        m_jobLine = line;
        // A log gets the line when it changes; a terminal draws it with the slots'.
        if (m_json) {
            QJsonObject event{{"event", "units"},
                              {"jobId", QString::fromStdString(job.id)},
                              {"passed", static_cast<qint64>(units.passed)},
                              {"failed", static_cast<qint64>(units.failed)}};
            if (units.remaining) event.insert("remaining", static_cast<qint64>(*units.remaining));
            PrintJsonLine(event);
        } else if (!m_screen.IsTerminal()) {
            m_screen.Line(m_jobLine);
        }
    }

    // The quit is queued, so it takes effect in the event loop after the current call returns
    // rather than inside StationLoop's own call.
    void Ended() override { QMetaObject::invokeMethod(&m_app, &QCoreApplication::quit, Qt::QueuedConnection); }

    // unitId is left out while the slot is in the UnitId state and the label is still being read.
    // reason appears only for a failed slot, and unrecorded and advice only when they are not
    // empty.
    QJsonObject StationEvent(int index) const
    {
        const StationLoop& loop = *m_loop;
        QJsonObject event{{"event", "station"},
                          {"slot", index + 1},
                          {"device", QString::fromStdString(loop.SlotName(index))},
                          {"state", SlotStateName(loop.State(index))},
                          {"passed", loop.Passed(index)},
                          {"failed", loop.Failed(index)},
                          {"unitsPerHour", static_cast<qint64>(loop.UnitsPerHour(index))}};
        const std::string unit = loop.UnitLabel(index);
        if (loop.State(index) != SlotState::UnitId && !unit.empty())
            event.insert("unitId", QString::fromStdString(unit));
        if (loop.State(index) == SlotState::Failed) event.insert("reason", QString::fromStdString(loop.Reason(index)));
        if (!loop.Unrecorded(index).empty())
            event.insert("unrecorded", QString::fromStdString(loop.Unrecorded(index)));
        const std::string advice = loop.Advice(index);
        if (!advice.empty()) event.insert("advice", QString::fromStdString(advice));
        return event;
    }

private:
    // The unit's whole run, in its slot's thread: the session, its port and engine live there.
    void RunUnit(Slot& slot, const RunRequest& request)
    {
        // slot and unitId are added to every JSON line of this unit, so lines from slots that run
        // side by side can be told apart.
        const QJsonObject extra{{"slot", slot.index + 1}, {"unitId", QString::fromStdString(request.unitId)}};
        std::unique_ptr<Messenger> messenger;
        std::unique_ptr<JsonEvents> json;
        std::vector<RunObserver*> observers;
        if (m_json) {
            messenger = std::make_unique<JsonMessenger>(slot.name, extra);
            const DeviceRun* run = &slot.run;
            json = std::make_unique<JsonEvents>(slot.name, m_bench.Profile(), SentImage(m_bench), slot.run.Figures(),
                                                [run] { return run->EndCause(); });
            json->SetExtra(extra);
            observers.push_back(json.get());
        } else {
            // In text mode, each message of this unit starts with "slot N (name): ", with N
            // counted from 1.
            messenger = std::make_unique<StationMessenger>(m_screen, "slot " + std::to_string(slot.index + 1) + " (" +
                                                                         slot.name + "): ");
        }
        // Copies of the loop pointer, app and index are captured, so the posted call needs neither
        // the slot nor this thread's locals. StationLoop::Progress then runs on the main thread
        // through the queued connection.
        StationLoop* loop = m_loop;
        QCoreApplication* app = &m_app;
        const int index = slot.index;
        SlotProgress progress(slot.run.Figures(), [loop, app, index](int percent, int64_t leftMs) {
            QMetaObject::invokeMethod(
                app, [loop, index, percent, leftMs] { loop->Progress(index, percent, leftMs); }, Qt::QueuedConnection);
        });
        // progress lives on this thread's stack until the function returns.
        observers.push_back(&progress);
        slot.run.Run(request, *messenger, observers);
        // The JSON result, with the run's exit class, is printed from the slot's thread once its
        // run is over.
        if (m_json) {
            QJsonObject result = json->Result(slot.run.Outcome(), slot.run.Message());
            result["exit"] = slot.run.ExitClass();
            PrintJsonLine(result);
        } else if (!slot.run.StopNote().empty()) {
            // A stopped unit is not left for programmed by mistake.
            messenger->Show(slot.run.StopNote(), MsgIcon::Warning, MsgButtons::Ok);
        }
    }

    QCoreApplication& m_app;
    const Bench& m_bench;
    std::vector<std::unique_ptr<Slot>>& m_slots;
    StationScreen& m_screen;
    bool m_json;
    std::string m_host;
    StationLoop* m_loop = nullptr;
    std::string m_jobLine;
};

// Lists the units that ran at least once, by loop.UnitName, that have `passed` equal to the value
// asked for: true for the passed list, false for the failed list.
QJsonArray Names(const StationLoop& loop, bool passed)
{
    QJsonArray names;
    for (const StationUnit& unit : loop.Units())
        if (unit.runs > 0 && unit.passed == passed) names.append(QString::fromStdString(loop.UnitName(unit)));
    return names;
}

// Steps in order: options, bench and firmware check, run log, slot folders, then the event loop
// until StationLoop ends, then the summary. Every refusal before the event loop returns before any
// unit is programmed.
int RunStation(const std::vector<std::string>& given)
{
    std::vector<std::string> args = given;
    bool promptUnitId = false;
    bool autoStart = false;
    // The station's own options are taken out first; what is left must parse as send's arguments.
    if (const std::string wrong = TakeStationOptions(args, promptUnitId, autoStart); !wrong.empty())
        return UsageError("station", wrong);
    SendArgs a;
    std::string wrong;
    if (!ParseSendArgs(args, a, wrong)) return UsageError("station", wrong);
    if (static_cast<int>(a.ports.size()) > kMaxSlots)
        return UsageError("station", "at most " + std::to_string(kMaxSlots) + " ports, one for each key 1 to 9");

    // Static because QCoreApplication keeps references to argc and argv, which must outlive it.
    static int argc = 1;
    static char name[] = "zorvan-cli";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    StationScreen screen;
    std::unique_ptr<Messenger> messenger;
    if (a.json)
        messenger = std::make_unique<JsonMessenger>();
    else
        messenger = std::make_unique<StationMessenger>(screen);

    Bench bench(*messenger, SendBenchSettings(a));
    if (const int failed = LoadSendBench(a, bench); failed != kExitOk) return failed;
    // Without firmware the station returns kExitRefused with no message of its own here.
    if (!bench.HasFirmware()) return kExitRefused;
    const auto conversion = bench.Open();
    // A conversion that is not ready shows the message to select the firmware again and ends with
    // kExitNotReady.
    if (!conversion->Ready()) {
        messenger->Show(kSelectFirmwareAgainMessage, MsgIcon::Warning, MsgButtons::Ok);
        return kExitNotReady;
    }
    // Once for the whole station: a unit's run never asks again.
    if (!FirmwareCheckLetsSend(bench.Findings(), bench.Settings().holdBack, *messenger)) return kExitNotReady;

    // Every unit leaves a record, or the station takes none: a shift whose runs cannot be
    // traced afterwards is not started.
    const QString runLog = DefaultRunLogPath();
    // Without a path the reason is that no place exists. Otherwise the writability error gets the
    // path in front, giving "<path>: <error>".
    QString logError = runLog.isEmpty()
        ? QStringLiteral("neither XDG_DATA_HOME nor HOME is set, so the run log has no place")
        : QString();
    if (!runLog.isEmpty() && !RunLogWritable(runLog, &logError)) logError = runLog + QStringLiteral(": ") + logError;
    if (!logError.isEmpty()) {
        messenger->Show("The station does not start: the run log cannot be written (" + logError.toStdString() +
                            "). Every unit must leave a record: fix that, then start the station again.",
                        MsgIcon::Error, MsgButtons::Ok);
        return kExitFailed;
    }

    // The plant gathers the records from the journal; without one they stay here alone.
    if (!JournalAvailable()) messenger->Show(kNoJournalNote, MsgIcon::Information, MsgButtons::Ok);

    // With no --port, the only slot is named after the profile's port: commPort 2 gives "COM2", so
    // it gets key 1 and a folder of its own.
    if (a.ports.empty()) a.ports.push_back("COM" + std::to_string(bench.Profile().commPort));
    const std::vector<std::string> names = DeviceFolderNames(a.ports);
    std::vector<std::unique_ptr<Slot>> allSlots;
    for (std::size_t i = 0; i < a.ports.size(); ++i) {
        auto slot = std::make_unique<Slot>();
        slot->index = static_cast<int>(i);
        slot->port = a.ports[i];
        slot->name = names[i];
        // A nonzero PortNumber means a COMn name; its mapped path is converted with
        // QFile::encodeName to the local file name encoding. Any other port is used as its path.
        const int number = PortNumber(slot->port);
        slot->devicePath = number ? QFile::encodeName(SerialPort::DevicePathFor(number)).toStdString() : slot->port;
        // Every slot gets its own folder, even when it is the only one.
        slot->logDir = (std::filesystem::path(a.outDir.empty() ? "." : a.outDir) / names[i]).string();
        std::string why;
        // One folder that cannot be made ends the station before any unit.
        if (!MakeDeviceFolder(slot->logDir, why)) {
            messenger->Show("Cannot make the folder " + slot->logDir + " for the slot's receive log: " + why,
                            MsgIcon::Error, MsgButtons::Ok);
            return kExitFailed;
        }
        allSlots.push_back(std::move(slot));
    }


    // The loop's time source: milliseconds since this point.
    QElapsedTimer clock;
    clock.start();
    // The host name goes into each unit's request as its station.
    Station station(app, bench, allSlots, screen, a.json, QSysInfo::machineHostName().toStdString());
    std::vector<std::string> slotNames;
    slotNames.reserve(allSlots.size());
    for (const auto& slot : allSlots)
        slotNames.push_back(slot->name);
    StationLoop loop(slotNames, promptUnitId, autoStart, station, *messenger, [&clock] { return clock.elapsed(); });
    // Must come before anything that can call back into the station, which dereferences the loop.
    station.SetLoop(&loop);
    // Gives the job line before the first drawing, so the counts show even before any unit ends.
    station.CountJobUnitsAgain();

    // Ctrl+C, SIGQUIT, SIGTERM and SIGHUP end the station, stopping the runs under way as
    // `send` does.
    InterruptSignals interrupted;
    // If the handlers cannot be installed, the station ends with kExitFailed before any unit.
    if (!interrupted.Install([&loop] { loop.Interrupt(); })) return kExitFailed;

    // Keys without blocking the event loop: what is there is read when the notifier says so.
    const RawKeyboard keyboard;
    // Reads stdin only when the notifier reports data, so reading keys never blocks the event
    // loop.
    QSocketNotifier keys(STDIN_FILENO, QSocketNotifier::Read);
    // Keys held to tell a person's from a scanner's are judged once none followed them.
    QTimer settle;
    settle.setSingleShot(true);
    // One-shot timer. After each tick it is armed again for the next due time, and a negative due
    // time leaves it off.
    QObject::connect(&settle, &QTimer::timeout, [&settle, &loop] {
        loop.Tick();
        // One millisecond is added so that the timer fires after the due time rather than just
        // before it: a due time of 0 starts it for 1 ms.
        if (const int64_t due = loop.TickDueInMs(); due >= 0) settle.start(static_cast<int>(due) + 1);
    });
    QObject::connect(&keys, &QSocketNotifier::activated, [&keys, &loop, &settle] {
        char buffer[256];
        // Up to 256 bytes at a time, each handed to the loop as its own key in order.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // An interrupted or empty read is ignored; the notifier fires again when data arrives.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        // At end of input or on a read error the notifier is switched off, so it does not keep
        // firing, and the loop is told that input ended.
        if (n <= 0) {
            keys.setEnabled(false);
            loop.InputEnded();
            return;
        }
        for (ssize_t i = 0; i < n; ++i)
            loop.Key(buffer[i]);
        if (const int64_t due = loop.TickDueInMs(); due >= 0) settle.start(static_cast<int>(due) + 1);
    });

    // A port that is not programming is looked for: an adapter unplugged, or plugged in.
    QTimer poll;
    // Slots that are programming are skipped, since their port is in use by the run.
    QObject::connect(&poll, &QTimer::timeout, [&allSlots, &loop] {
        for (const auto& slot : allSlots)
            if (loop.State(slot->index) != SlotState::Programming)
                loop.PortSeen(slot->index, PortPresent(slot->devicePath));
    });
    // Every 200 ms, kPortPollMs, presence is reported for each idle slot.
    poll.start(kPortPollMs);

    // Presence is sampled once so that the loop starts from each slot's actual state.
    std::vector<bool> present;
    present.reserve(allSlots.size());
    for (const auto& slot : allSlots)
        present.push_back(PortPresent(slot->devicePath));
    loop.Start(present);
    // The loop can already be over after Start, in which case exec is skipped; otherwise Ended's
    // queued quit ends exec.
    if (!loop.IsOver()) app.exec();
    poll.stop();
    keys.setEnabled(false);
    // Every slot thread is waited for, so no run still uses its Slot or the bench when they go out
    // of scope.
    for (auto& slot : allSlots)
        if (slot->thread) slot->thread->wait();

    const bool stopped = interrupted.Interrupted() || loop.Stopped();
    // Precedence: stopped gives kExitStopped, then halted gives kExitFailed, else kExitOk.
    const int exit = stopped ? kExitStopped : loop.Halted() ? kExitFailed : kExitOk;
    if (a.json) {
        int runs = 0;
        // Counts every run, re-runs of a failed unit included, so runs can exceed the number of
        // units.
        for (const StationUnit& unit : loop.Units())
            runs += unit.runs;
        PrintJsonLine(QJsonObject{{"event", "summary"},
                                  {"passed", Names(loop, true)},
                                  {"failed", Names(loop, false)},
                                  {"runs", runs},
                                  {"shiftMs", static_cast<qint64>(loop.ShiftMs())}});
        PrintJsonLine(QJsonObject{{"event", "exit"}, {"exit", exit}, {"stopped", stopped}});
    } else {
        // The screen is closed before the summary, so the summary lines follow what it drew.
        screen.Close();
        for (const std::string& line : loop.Summary())
            screen.Line(line);
        if (stopped) screen.Message("zorvan-cli: stopped");
    }
    return exit;
}

CliRegistration reg("station",
                    "station --profile FILE.m08 [--port PATH|COM1..COM4]... [--unit-id prompt|none] [--auto-start] [--out DIR] "
                    "[--unprotect] [--force] [--json] FIRMWARE.s19\n"
                    "       station --job JOB.zjob [--port PATH|COM1..COM4]... [--unit-id prompt|none] [--auto-start] [--out DIR] [--json]\n"
                    "                      a production bench: program unit after unit on every port",
                    RunStation, kStationOptions);

}  // namespace
