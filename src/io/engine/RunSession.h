#pragma once
// One programming run, from the first check to the run record, whoever starts it: the
// window's Send, `zorvan-cli send`, each device of a gang. The session holds the work-folder
// lock, runs the pre-flight (engine/PreFlight.h), owns the port, the device lock and the one
// engine that drives both phases, keeps the clock and the figures, decides the outcome and
// writes the record. The dialogs, the console, the JSON events and the gang table are
// observers; none of them counts or decides anything of its own.

#include <QJsonObject>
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
#include "engine/JobTally.h"
#include "engine/PreFlight.h"
#include "engine/RunFigures.h"
#include "engine/RunObserver.h"
#include "engine/RunOutcome.h"
#include "engine/RunRequest.h"

class RunEngine;
class SerialPort;

// The detail of the success box: records written, the run's time and rate.
std::string SuccessDetail(const RunFigures& figures);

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
    // Why the run ended before its flash command, when the pre-flight or the port's opening
    // refused it; None when the command went out (or a Stop came first).
    PreFlightRefusal Refusal() const { return m_refusal; }
    // The last message the operator was given in the run; for a Stop or a cancel, what was
    // stopped and, after records went out, the stop note.
    const std::string& Message() const { return m_message; }
    // After a Stop with records under way: what the device holds now, on its own (the message
    // says it after "Stopped. "). Empty otherwise.
    const std::string& StopNote() const { return m_stopNote; }
    // The device the run used (the path the profile's port number stands for, or the one given).
    const std::string& Device() const { return m_device; }
    // The run record as written (empty when none was).
    const std::string& RecordLine() const { return m_recordLine; }
    // Why the run's record could not be written to the run log; empty when it was, or when
    // none was asked for.
    const std::string& RecordError() const { return m_recordError; }

    // The record of this run, as it goes into the run log; as an object, as the journal gets it.
    std::string RecordJson() const;
    QJsonObject RecordObject() const;
    // The id of the run under way, or of the last one: a new random UUID for every run.
    const std::string& RunId() const { return m_runId; }
    // Why the run's record did not reach the systemd journal; empty when it did, when none was
    // asked for, or when the machine runs no journal.
    const std::string& JournalError() const { return m_journalError; }

private:
    RunOutcome Sequence(SerialPort& port);
    RunOutcome Refuse(PreFlightRefusal refusal);
    RunOutcome Unusable(SerialPort& port);
    RunOutcome PortFailure(SerialPort& port);
    bool RunStep(bool transfer, SerialPort& port);
    void WriteRecord();
    void SetOutcomeMessage();
    // The detail a message of the phases is shown with: for a failure, its remedy and what the
    // UPS holds now, from the typed cause and the figures.
    std::string FailureDetailOf(const OperatorMessage& message) const;

    // RunObserver: the engine's one sink. What it reports goes to the figures, then to every
    // observer of the session.
    void OnPhase(::RunPhase phase) override;
    void OnStatus(const std::string& text) override;
    void OnMessage(const std::string& text, MsgIcon icon) override;
    void OnFrameOut(const std::vector<uint8_t>& frame, FrameKind kind) override;
    void OnAnswerIn(const std::vector<uint8_t>& answer) override;
    void OnAccept(int32_t record) override;
    void OnRetry(int32_t record, int32_t retries) override;
    void OnSkip(int32_t record) override;
    void OnProgressRange(int lower, int upper) override;
    void OnProgressPos(int pos) override;
    void OnPercent(std::optional<int> percent) override;
    void OnEnd(::RunPhase phase, bool ok) override;
    // Messenger: every message of the run; the clock stands still while it is shown.
    MsgAnswer Present(const OperatorMessage& message) override;

    template <class Event>
    void Tell(Event event);

    std::vector<RunObserver*> m_observers;
    RunRequest m_request;
    Messenger* m_messenger = nullptr;
    std::unique_ptr<RunEngine> m_engine;
    RunFigures m_figures;
    RunFigures* m_fig;
    RunOutcome m_outcome = RunOutcome::Succeeded;
    PreFlightRefusal m_refusal = PreFlightRefusal::None;
    std::string m_message;
    std::optional<MsgIcon> m_icon;
    std::string m_stopNote;
    std::string m_device;
    std::string m_adapterSerial;
    std::string m_recordLine;
    std::vector<uint8_t> m_image;  // the image the pre-flight checked, which the transfer streams
    JobUnitPlace m_unitPlace;      // a unit of the job's quantity, held until the record is written
    std::vector<FirmwareFinding> m_forced;  // what held Send back and was let go
    std::string m_recordError;
    std::string m_journalError;
    std::string m_runId;
    QString m_startedUtc;
    std::atomic<bool> m_stopAsked{false};
    std::atomic<bool> m_running{false};
};
