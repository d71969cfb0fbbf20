/*
 * Runs one phase of a programming run, the handshake or the transfer, inside the Qt event loop.
 * StartHandshake or StartTransfer builds the phase's machine and keeps a deferred start, and Begin
 * wires the port's readyRead and portError to that machine, then queues OnBegin so the start runs
 * on the next loop turn. The machines call back through the private host and Messenger overrides,
 * which forward to the sink. End drops the timers and connections, records the result and leaves a
 * WaitForEnd loop if one is running.
 */
#include "engine/RunEngine.h"

#include <QEventLoop>

#include "port/SerialPort.h"

RunEngine::RunEngine(RunObserver& sink, QObject* parent) : QObject(parent), m_sink(sink)
{
    // Precise timers keep each tick close to the milliseconds the machine asked for.
    m_pollTimer.setTimerType(Qt::PreciseTimer);
    m_answerTimer.setTimerType(Qt::PreciseTimer);
    // Each StartAnswerTimer arms one timeout, and the machine must arm it again for the next
    // answer.
    m_answerTimer.setSingleShot(true);
    // A tick reaches only the machine of the current phase; with no phase or no machine it does
    // nothing.
    connect(&m_pollTimer, &QTimer::timeout, this, [this] {
        if (m_phase == RunPhase::Handshake && m_handshake)
            m_handshake->OnTick();
        else if (m_phase == RunPhase::Transfer && m_transfer)
            m_transfer->OnTick();
    });
    // Only the transfer has an answer timeout, so one firing during the handshake is ignored.
    connect(&m_answerTimer, &QTimer::timeout, this, [this] {
        if (m_phase == RunPhase::Transfer && m_transfer) m_transfer->OnAnswerTimeout();
    });
}

RunEngine::~RunEngine() { Disconnect(); }

void RunEngine::StartHandshake(SerialPort& port, const ModelProfile& profile, Messenger& messenger)
{
    // Inside the class the private bases are reachable, so the machine gets this engine as its
    // host and as its messenger.
    HandshakeHost& host = *this;
    Messenger& reporting = *this;
    m_handshake = std::make_unique<HandshakeMachine>(profile, port, host, reporting);
    m_start = [this] { m_handshake->Start(); };
    Begin(port, RunPhase::Handshake, messenger);
}

void RunEngine::StartTransfer(SerialPort& port, const ModelProfile& profile, Messenger& messenger,
                              std::function<int()> protectZone, const std::vector<uint8_t>& image,
                              std::string logPath)
{
    TransferHost& host = *this;
    Messenger& reporting = *this;
    m_transfer = std::make_unique<TransferMachine>(profile, port, host, reporting, std::move(protectZone));
    // The image is captured by reference, so it must outlive the phase; logPath is moved into the
    // closure.
    m_start = [this, &image, logPath = std::move(logPath)] { m_transfer->Start(image, logPath); };
    Begin(port, RunPhase::Transfer, messenger);
}

void RunEngine::Begin(SerialPort& port, RunPhase phase, Messenger& messenger)
{
    // The previous phase's port connections and timers are dropped first, so nothing left from it
    // reaches the new machine.
    Disconnect();
    m_pollTimer.stop();
    m_answerTimer.stop();
    m_phase = phase;
    m_messenger = &messenger;
    // Resetting these flags lets one engine run a handshake and then a transfer.
    m_begun = false;
    m_ended = false;
    m_ok = false;
    m_stopAtBegin = false;
    m_bytes = connect(&port, &SerialPort::readyRead, this, [this] {
        if (m_phase == RunPhase::Handshake)
            m_handshake->OnBytesArrived();
        else
            m_transfer->OnBytesArrived();
    });
    m_failure = connect(&port, &SerialPort::portError, this, [this](const QString& text) {
        if (m_phase == RunPhase::Handshake)
            m_handshake->OnPortError(text.toStdString());
        else
            m_transfer->OnPortError(text.toStdString());
    });
    // Queued, so an End reached inside the machine's Start still finds the caller's loop, or
    // WaitForEnd's, running.
    QMetaObject::invokeMethod(this, &RunEngine::OnBegin, Qt::QueuedConnection);
}

void RunEngine::OnBegin()
{
    // If Begin ran twice before the loop turned, two OnBegin calls are queued; only the first
    // starts the phase.
    if (m_begun || m_ended || !m_phase) return;
    m_begun = true;
    const RunPhase phase = *m_phase;
    m_sink.OnPhase(phase);
    m_start();
    // A Stop asked before the beginning reaches the machine only after its Start.
    if (m_stopAtBegin) Stop();
}

void RunEngine::Stop()
{
    if (!m_phase) return;
    if (!m_begun) {
        m_stopAtBegin = true;
        return;
    }
    if (*m_phase == RunPhase::Handshake)
        m_handshake->OnCancel();
    else
        m_transfer->OnStop();
}

// Unlike End, this neither marks the phase ended nor tells the sink.
void RunEngine::Halt()
{
    m_pollTimer.stop();
    m_answerTimer.stop();
    Disconnect();
}

bool RunEngine::IsRunning() const
{
    if (!m_phase || !m_begun) return false;
    if (*m_phase == RunPhase::Handshake) return !m_handshake->IsEnded();
    return m_transfer->State() != TransferMachine::Ended;
}

RunEnd RunEngine::EndCause() const
{
    if (m_phase == RunPhase::Handshake && m_handshake) return m_handshake->EndCause();
    if (m_phase == RunPhase::Transfer && m_transfer) return m_transfer->EndCause();
    return RunEnd::None;
}

bool RunEngine::WaitForEnd()
{
    if (!m_phase) return false;
    // If End already ran, no loop is needed; otherwise End's exit() ends this local loop.
    if (!m_ended) {
        QEventLoop loop;
        m_loop = &loop;
        loop.exec();
        m_loop = nullptr;
    }
    return m_ok;
}

// Disconnecting a connection that is invalid or already dropped does nothing, so this may be
// called at any time.
void RunEngine::Disconnect()
{
    disconnect(m_bytes);
    disconnect(m_failure);
}

void RunEngine::StartPollTimer(int ms) { m_pollTimer.start(ms); }

void RunEngine::StopPollTimer() { m_pollTimer.stop(); }

void RunEngine::StartAnswerTimer(int ms) { m_answerTimer.start(ms); }

void RunEngine::StopAnswerTimer() { m_answerTimer.stop(); }

void RunEngine::ShowStatus(const std::string& text) { m_sink.OnStatus(text); }

void RunEngine::SetProgressRange(int lower, int upper) { m_sink.OnProgressRange(lower, upper); }

void RunEngine::SetProgressPos(int pos) { m_sink.OnProgressPos(pos); }

void RunEngine::ShowPercent(std::optional<int> percent) { m_sink.OnPercent(percent); }

void RunEngine::FrameWritten(const std::vector<uint8_t>& frame, FrameKind kind) { m_sink.OnFrameOut(frame, kind); }

void RunEngine::AnswerRead(const std::vector<uint8_t>& answer) { m_sink.OnAnswerIn(answer); }

void RunEngine::RecordAccepted(int32_t record) { m_sink.OnAccept(record); }

void RunEngine::RecordRefused(int32_t record, int32_t retries) { m_sink.OnRetry(record, retries); }

void RunEngine::RecordSkipped(int32_t record) { m_sink.OnSkip(record); }

void RunEngine::End(bool ok)
{
    // Halting first means no tick or bytes reach a machine after it has ended.
    Halt();
    m_ended = true;
    m_ok = ok;
    const RunPhase phase = m_phase.value_or(RunPhase::Handshake);
    m_sink.OnEnd(phase, ok);
    // The loop is left only while WaitForEnd is running one.
    if (m_loop) m_loop->exit();
}

MsgAnswer RunEngine::Present(const OperatorMessage& message)
{
    m_sink.OnMessage(message.text, message.icon);
    // The answer comes from the Messenger given to Begin, so this is called only after a phase has
    // begun.
    return m_messenger->ShowWithDetail(message.text, message.detail, message.icon, message.buttons);
}
