#pragma once
// The one place where a programming run meets the event loop: it drives the handshake and
// transfer machines with timers and the port's readyRead and portError, and tells one sink
// what happens: the run session, which alone keeps the run's observers.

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

class RunEngine : public QObject, private HandshakeHost, private TransferHost, private Messenger {
    Q_OBJECT
public:
    // Every event goes to `sink`, which must outlive the engine.
    explicit RunEngine(RunObserver& sink, QObject* parent = nullptr);
    ~RunEngine() override;

    // Each phase begins at the next turn of the caller's event loop, so an end decided at
    // once still finds that loop running. `profile` must outlive the phase, and so must
    // `image`, the bytes the transfer streams; the receive log is made at `logPath`.
    void StartHandshake(SerialPort& port, const ModelProfile& profile, Messenger& messenger);
    void StartTransfer(SerialPort& port, const ModelProfile& profile, Messenger& messenger,
                       std::function<int()> protectZone, const std::vector<uint8_t>& image,
                       std::string logPath = kReceiveLogFileName);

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

    // HandshakeHost and TransferHost: what the machines ask of their host.
    void StartPollTimer(int ms) override;
    void StopPollTimer() override;
    void StartAnswerTimer(int ms) override;
    void StopAnswerTimer() override;
    void ShowStatus(const std::string& text) override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPos(int pos) override;
    void ShowPercent(std::optional<int> percent) override;
    void FrameWritten(const std::vector<uint8_t>& frame, FrameKind kind) override;
    void AnswerRead(const std::vector<uint8_t>& answer) override;
    void RecordAccepted(int32_t record) override;
    void RecordRefused(int32_t record, int32_t retries) override;
    void RecordSkipped(int32_t record) override;
    void End(bool ok) override;
    // Messenger: the machines' messages reach the sink, then the operator.
    MsgAnswer Present(const OperatorMessage& message) override;

    RunObserver& m_sink;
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
};
