#include "engine/RunEngine.h"

#include <QEventLoop>
#include <algorithm>

#include "port/MSComm.h"

CRunEngine::CRunEngine(QObject* parent) : QObject(parent)
{
    m_pollTimer.setTimerType(Qt::PreciseTimer);
    m_answerTimer.setTimerType(Qt::PreciseTimer);
    m_answerTimer.setSingleShot(true);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] {
        if (m_phase == RunPhase::Handshake && m_handshake)
            m_handshake->OnTick();
        else if (m_phase == RunPhase::Transfer && m_transfer)
            m_transfer->OnTick();
    });
    connect(&m_answerTimer, &QTimer::timeout, this, [this] {
        if (m_phase == RunPhase::Transfer && m_transfer) m_transfer->OnAnswerTimeout();
    });
}

CRunEngine::~CRunEngine() { Disconnect(); }

void CRunEngine::AddObserver(IRunObserver* observer)
{
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void CRunEngine::RemoveObserver(IRunObserver* observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

template <class Event>
void CRunEngine::Tell(Event event)
{
    // A copy: an observer may stop watching from inside its own event.
    const std::vector<IRunObserver*> observers = m_observers;
    for (IRunObserver* observer : observers)
        event(*observer);
}

void CRunEngine::StartHandshake(CMSComm& port, const ModelProfile& profile, IMessenger& messenger)
{
    IHandshakeHost& host = *this;
    IMessenger& reporting = *this;
    m_handshake = std::make_unique<CHandshake>(profile, port, host, reporting);
    m_start = [this] { m_handshake->Start(); };
    Begin(port, RunPhase::Handshake, messenger);
}

void CRunEngine::StartTransfer(CMSComm& port, const ModelProfile& profile, IMessenger& messenger,
                               std::function<int()> protectZone, TransferFiles files)
{
    ITransferHost& host = *this;
    IMessenger& reporting = *this;
    m_transfer = std::make_unique<CTransfer>(profile, port, host, reporting, std::move(protectZone));
    m_start = [this, files = std::move(files)] {
        m_transfer->Start(files.imagePath, files.logPath, files.expectedImage ? &*files.expectedImage : nullptr);
        if (m_bEndWhenIdle && m_transfer->State() == CTransfer::Idle) m_transfer->OnStop();
    };
    Begin(port, RunPhase::Transfer, messenger);
}

void CRunEngine::Begin(CMSComm& port, RunPhase phase, IMessenger& messenger)
{
    Disconnect();
    m_pollTimer.stop();
    m_answerTimer.stop();
    m_phase = phase;
    m_pMessenger = &messenger;
    m_bBegun = false;
    m_bEnded = false;
    m_bOk = false;
    m_bStopAtBegin = false;
    m_bytes = connect(&port, &CMSComm::readyRead, this, [this] {
        if (m_phase == RunPhase::Handshake)
            m_handshake->OnBytesArrived();
        else
            m_transfer->OnBytesArrived();
    });
    m_failure = connect(&port, &CMSComm::portError, this, [this](const QString& text) {
        if (m_phase == RunPhase::Handshake)
            m_handshake->OnPortError(text.toStdString());
        else
            m_transfer->OnPortError(text.toStdString());
    });
    QMetaObject::invokeMethod(this, &CRunEngine::OnBegin, Qt::QueuedConnection);
}

void CRunEngine::OnBegin()
{
    if (m_bBegun || m_bEnded || !m_phase) return;
    m_bBegun = true;
    const RunPhase phase = *m_phase;
    Tell([phase](IRunObserver& o) { o.OnPhase(phase); });
    m_start();
    if (m_bStopAtBegin) Stop();
}

void CRunEngine::Stop()
{
    if (!m_phase) return;
    if (!m_bBegun) {
        m_bStopAtBegin = true;
        return;
    }
    if (*m_phase == RunPhase::Handshake)
        m_handshake->OnCancel();
    else
        m_transfer->OnStop();
}

void CRunEngine::Halt()
{
    m_pollTimer.stop();
    m_answerTimer.stop();
    Disconnect();
}

bool CRunEngine::IsRunning() const
{
    if (!m_phase || !m_bBegun) return false;
    if (*m_phase == RunPhase::Handshake) return !m_handshake->IsEnded();
    return m_transfer->State() != CTransfer::Ended;
}

RunEnd CRunEngine::EndCause() const
{
    if (m_phase == RunPhase::Handshake && m_handshake) return m_handshake->EndCause();
    if (m_phase == RunPhase::Transfer && m_transfer) return m_transfer->EndCause();
    return RunEnd::None;
}

bool CRunEngine::WaitForEnd()
{
    if (!m_phase) return false;
    if (!m_bEnded) {
        QEventLoop loop;
        m_pLoop = &loop;
        loop.exec();
        m_pLoop = nullptr;
    }
    return m_bOk;
}

void CRunEngine::Disconnect()
{
    disconnect(m_bytes);
    disconnect(m_failure);
}

void CRunEngine::StartPollTimer(int ms) { m_pollTimer.start(ms); }

void CRunEngine::StopPollTimer() { m_pollTimer.stop(); }

void CRunEngine::StartAnswerTimer(int ms) { m_answerTimer.start(ms); }

void CRunEngine::StopAnswerTimer() { m_answerTimer.stop(); }

void CRunEngine::ShowStatus(const std::string& text)
{
    Tell([&text](IRunObserver& o) { o.OnStatus(text); });
}

void CRunEngine::SetProgressRange(int lower, int upper)
{
    Tell([lower, upper](IRunObserver& o) { o.OnProgressRange(lower, upper); });
}

void CRunEngine::SetProgressPos(int pos)
{
    Tell([pos](IRunObserver& o) { o.OnProgressPos(pos); });
}

void CRunEngine::ShowPercent(const std::string& text)
{
    Tell([&text](IRunObserver& o) { o.OnPercent(text); });
}

void CRunEngine::FrameWritten(const std::vector<uint8_t>& frame)
{
    Tell([&frame](IRunObserver& o) { o.OnFrameOut(frame); });
}

void CRunEngine::AnswerRead(const std::vector<uint8_t>& answer)
{
    Tell([&answer](IRunObserver& o) { o.OnAnswerIn(answer); });
}

void CRunEngine::RecordAccepted(int32_t record)
{
    Tell([record](IRunObserver& o) { o.OnAccept(record); });
}

void CRunEngine::RecordRefused(int32_t record, int32_t retries)
{
    Tell([record, retries](IRunObserver& o) { o.OnRetry(record, retries); });
}

void CRunEngine::RecordSkipped(int32_t record)
{
    Tell([record](IRunObserver& o) { o.OnSkip(record); });
}

void CRunEngine::End(bool ok)
{
    Halt();
    m_bEnded = true;
    m_bOk = ok;
    const RunPhase phase = m_phase.value_or(RunPhase::Handshake);
    Tell([phase, ok](IRunObserver& o) { o.OnEnd(phase, ok); });
    if (m_pLoop) m_pLoop->exit();
}

MsgAnswer CRunEngine::Show(const std::string& text, MsgIcon icon, MsgButtons buttons)
{
    return ShowWithDetail(text, std::string(), icon, buttons);
}

MsgAnswer CRunEngine::ShowWithDetail(const std::string& text, const std::string& detail, MsgIcon icon,
                                     MsgButtons buttons)
{
    Tell([&text, icon](IRunObserver& o) { o.OnMessage(text, icon); });
    return m_pMessenger->ShowWithDetail(text, detail, icon, buttons);
}
