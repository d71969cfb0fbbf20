#pragma once
// One programming run, from the first check to the run record, whoever starts it: the
// window's Send, `zorvan-cli send`, each device of a gang. The session holds the work-folder
// lock, runs the pre-flight, owns the port, the device lock and the one engine that drives
// both phases, keeps the clock and the figures, decides the outcome and writes the record.
// The dialogs, the console, the JSON events and the gang table are observers; none of them
// counts or decides anything of its own.
//
// The pre-flight, in this order, before a single byte goes to the device:
//   the profile is valid (and its record size one the loader knows);
//   the work folder is this run's;
//   the image is converted and unchanged on disk;
//   the firmware check holds nothing back, or the operator or --force lets it go;
//   the image fits the profile;
//   the receive log can be made a plain file of its own (nothing is created or changed);
//   the port exists, is a serial device, is usable by this user and is held by no other
//   program (the inventory's own test);
//   the device is this run's alone (TIOCEXCL, and a lock keyed by its device number).

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Messenger.h"
#include "base/WorkFiles.h"
#include "convert/FirmwareCheck.h"
#include "engine/RunFigures.h"
#include "engine/RunObserver.h"
#include "engine/RunOutcome.h"
#include "profile/ModelProfile.h"

class RunEngine;
class SerialPort;

struct RunRequest {
    std::string source = "cli";  // "window" or "cli", for the run record
    ModelProfile profile;        // its port number names the device unless `device` is set
    std::string profilePath;
    std::string firmwarePath;
    std::string firmwareSha256;  // of the firmware bytes the conversion read
    bool imageReady = false;     // converted, and nothing holds Send back
    std::optional<std::vector<uint8_t>> image;  // the bytes converted for this run
    std::vector<FirmwareFinding> findings;       // the firmware check's, in that conversion
    // What the findings that hold Send back do to the run: refuse it (image-refused), ask
    // the operator (No: cancelled) or let it go with a word.
    SendHoldBack holdBack = SendHoldBack::Refuse;
    std::string imagePath = kImageFileName;
    std::string logPath = kReceiveLogFileName;
    std::string workFolder;      // "" is the current directory
    bool workFolderHeld = false; // the caller holds it already, since its conversion
    std::string device;          // a device path; empty: the profile's port number
    // Asked at every record; unset: on.
    std::function<int()> protectZone;
    // A run without a Stop button: a transfer that cannot read its image ends at once.
    bool endWhenIdle = false;
    bool record = true;          // append the run record to the run log
    QString runLogPath;          // empty: DefaultRunLogPath()
    QString deviceLockDir;       // empty: DeviceLock::DefaultDir()
    // A production station's unit: its serial number, the station's host name and the slot
    // (from 1). Each goes into the run record only when set.
    std::string unitId;
    std::string station;
    int slot = 0;
};

// The detail of the success box: records written, the run's time and rate.
std::string SuccessDetail(const RunFigures& figures);

// The device a run of `request` uses: the path given, else the one its profile's port number
// stands for, else the port layer's own (COM1's).
std::string DeviceOfRequest(const RunRequest& request);

// What a run of `request` would meet if it started now: the pre-flight's own checks in its
// order, with nothing created, taken, asked or sent. The work folder and the device lock are
// left out (only a run can take them); the port is looked at as the inventory sees it.
struct PreFlightPreview {
    RunOutcome outcome = RunOutcome::Succeeded;  // Succeeded: the run would go to the device
    std::string message;  // what the run would tell the operator; empty when it goes ahead
    std::string detail;
    std::string device;
    bool asksFirst = false;  // the firmware check would ask before anything is sent
};
PreFlightPreview PreviewPreFlight(const RunRequest& request);

class RunSession : public QObject, private RunObserver, private Messenger {
    Q_OBJECT
public:
    explicit RunSession(QObject* parent = nullptr);
    ~RunSession() override;

    // Observers are told in the order they were added, after the figures; they must outlive
    // the runs they watch.
    void AddObserver(RunObserver* observer);
    void RemoveObserver(RunObserver* observer);

    // The whole run, in the calling thread (event loops of its own while the phases run);
    // messages go to `messenger`.
    RunOutcome Run(const RunRequest& request, Messenger& messenger);

    // Stop or Escape, or a signal; from any thread. Before the flash command nothing goes to
    // the device; during the wait it is cancelled; during the transfer it stops between frames.
    void Stop();
    bool StopAsked() const { return m_stopAsked; }
    bool IsRunning() const { return m_running; }

    const RunFigures& Figures() const { return *m_fig; }
    // Keeps the figures in `figures` (which must outlive the session's runs) instead of its
    // own, for observers made before the session; null: its own again.
    void UseFigures(RunFigures* figures);
    // Why the phase last run ended; None before the flash command.
    RunEnd EndCause() const;
    // The transfer has begun (it may be over).
    bool InTransfer() const;
    RunOutcome Outcome() const { return m_outcome; }
    // The last message the operator was given in the run; for a Stop or a cancel, the note
    // of what the device holds.
    const std::string& Message() const { return m_message; }
    // After a Stop with records under way: what the device holds now. Empty otherwise.
    const std::string& StopNote() const { return m_stopNote; }
    // The device the run used (the path the profile's port number stands for, or the one given).
    const std::string& Device() const { return m_device; }
    // The run record as written (empty when none was).
    const std::string& RecordLine() const { return m_recordLine; }
    // Why the run's record could not be written to the run log; empty when it was, or when
    // none was asked for.
    const std::string& RecordError() const { return m_recordError; }

    // The record of this run, as it goes into the run log.
    std::string RecordJson() const;

private:
    RunOutcome Sequence(SerialPort& port);
    RunOutcome PreFlight(SerialPort& port);
    RunOutcome PortFailure(SerialPort& port);
    bool RunStep(bool transfer, SerialPort& port);
    void WriteRecord();
    void SetOutcomeMessage();

    // RunObserver: what the engine reports goes to the figures, then to every observer.
    void OnPhase(::RunPhase phase) override;
    void OnStatus(const std::string& text) override;
    void OnMessage(const std::string& text, MsgIcon icon) override;
    void OnFrameOut(const std::vector<uint8_t>& frame) override;
    void OnAnswerIn(const std::vector<uint8_t>& answer) override;
    void OnAccept(int32_t record) override;
    void OnRetry(int32_t record, int32_t retries) override;
    void OnSkip(int32_t record) override;
    void OnProgressRange(int lower, int upper) override;
    void OnProgressPos(int pos) override;
    void OnPercent(const std::string& text) override;
    void OnEnd(::RunPhase phase, bool ok) override;
    // Messenger: every message of the run; the clock stands still while it is shown.
    MsgAnswer Show(const std::string& text, MsgIcon icon, MsgButtons buttons) override;
    MsgAnswer ShowWithDetail(const std::string& text, const std::string& detail, MsgIcon icon,
                             MsgButtons buttons) override;

    template <class Event>
    void Tell(Event event);

    std::vector<RunObserver*> m_observers;
    RunRequest m_request;
    Messenger* m_messenger = nullptr;
    std::unique_ptr<RunEngine> m_engine;
    RunFigures m_figures;
    RunFigures* m_fig;
    RunOutcome m_outcome = RunOutcome::Succeeded;
    std::string m_message;
    std::optional<MsgIcon> m_icon;
    std::string m_stopNote;
    std::string m_device;
    std::string m_adapterSerial;
    std::string m_recordLine;
    std::string m_recordError;
    QString m_startedUtc;
    std::atomic<bool> m_stopAsked{false};
    std::atomic<bool> m_running{false};
};
