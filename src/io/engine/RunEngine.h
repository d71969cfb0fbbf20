#pragma once
// The one place where a programming run meets the event loop: it drives the handshake and
// transfer machines with timers and the port's readyRead and portError, and tells its
// observers what happens. The dialogs and the command-line tool only watch it and pass Stop.

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Messenger.h"
#include "base/WorkFiles.h"
#include "engine/RunObserver.h"
#include "profile/ModelProfile.h"
#include "protocol/HandshakeMachine.h"
#include "protocol/TransferMachine.h"

class SerialPort;
class QEventLoop;

// The files of one transfer and the image they must hold.
struct TransferFiles {
    std::string imagePath = kImageFileName;
    std::string logPath = kReceiveLogFileName;
    // The bytes the image must hold (the ones converted for this run); unset: no check.
    std::optional<std::vector<uint8_t>> expectedImage;
};

class RunEngine : public QObject, private HandshakeHost, private TransferHost, private Messenger {
    Q_OBJECT
public:
    explicit RunEngine(QObject* parent = nullptr);
    ~RunEngine() override;

    // Observers are told in the order they were added; they must outlive the runs they watch.
    void AddObserver(RunObserver* observer);
    void RemoveObserver(RunObserver* observer);

    // A headless run has no Stop button: a transfer that cannot read its image ends at once
    // instead of waiting for one.
    void SetEndWhenIdle(bool end) { m_endWhenIdle = end; }

    // Each phase begins at the next turn of the caller's event loop, so an end decided at
    // once still finds that loop running. `profile` must outlive the phase.
    void StartHandshake(SerialPort& port, const ModelProfile& profile, Messenger& messenger);
    void StartTransfer(SerialPort& port, const ModelProfile& profile, Messenger& messenger,
                       std::function<int()> protectZone, TransferFiles files);

    // Stop or Escape: cancels the handshake, stops the transfer. Asked before the phase has
    // begun, it is carried out right after the beginning.
    void Stop();
    // Stops driving the phase without ending it: no more timers or port signals reach its
    // machine. For a host whose own loop ended first.
    void Halt();
    // A phase has begun and not yet ended.
    bool IsRunning() const;
    // A phase was started (it may be over).
    bool HasRun() const { return m_phase.has_value(); }

    // For hosts without a loop of their own: runs one until the phase ends; true when it
    // succeeded.
    bool WaitForEnd();

    // Why the phase last run ended; None while it runs.
    RunEnd EndCause() const;

    const HandshakeMachine* Handshake() const { return m_handshake.get(); }
    const TransferMachine* Transfer() const { return m_transfer.get(); }

private:
    void Begin(SerialPort& port, RunPhase phase, Messenger& messenger);
    void OnBegin();
    void Disconnect();
    template <class Event>
    void Tell(Event event);

    // HandshakeHost and TransferHost: what the machines ask of their host.
    void StartPollTimer(int ms) override;
    void StopPollTimer() override;
    void StartAnswerTimer(int ms) override;
    void StopAnswerTimer() override;
    void ShowStatus(const std::string& text) override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPos(int pos) override;
    void ShowPercent(const std::string& text) override;
    void FrameWritten(const std::vector<uint8_t>& frame) override;
    void AnswerRead(const std::vector<uint8_t>& answer) override;
    void RecordAccepted(int32_t record) override;
    void RecordRefused(int32_t record, int32_t retries) override;
    void RecordSkipped(int32_t record) override;
    void End(bool ok) override;
    // Messenger: the machines' messages reach the observers, then the operator.
    MsgAnswer Show(const std::string& text, MsgIcon icon, MsgButtons buttons) override;
    MsgAnswer ShowWithDetail(const std::string& text, const std::string& detail, MsgIcon icon,
                             MsgButtons buttons) override;

    std::vector<RunObserver*> m_observers;
    std::optional<RunPhase> m_phase;
    std::unique_ptr<HandshakeMachine> m_handshake;
    std::unique_ptr<TransferMachine> m_transfer;
    std::function<void()> m_start;
    Messenger* m_messenger = nullptr;
    QTimer m_pollTimer;
    QTimer m_answerTimer;
    QMetaObject::Connection m_bytes;
    QMetaObject::Connection m_failure;
    QEventLoop* m_loop = nullptr;
    bool m_begun = false;
    bool m_ended = false;
    bool m_ok = false;
    bool m_stopAtBegin = false;
    bool m_endWhenIdle = false;
};
