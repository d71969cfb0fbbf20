#include "protocol/HandshakeMachine.h"

#include <cstdio>

#include "base/OperatorTexts.h"
#include "protocol/Protocol.h"

HandshakeMachine::HandshakeMachine(const ModelProfile& profile, SerialIO& port, HandshakeHost& host, Messenger& messenger)
    : m_profile(profile), m_port(port), m_host(host), m_messenger(messenger)
{
}

void HandshakeMachine::Start()
{
    m_ended = false;
    m_end = RunEnd::None;
    m_ticks = 0;
    m_host.StartPollTimer(kPollMs);
    m_statusText = "Parsing... 00";
    m_host.ShowStatus(m_statusText);
}

void HandshakeMachine::OnTick()
{
    if (!m_ended) Poll(true);
}

// The answer is often complete long before the next tick; deciding at once saves up to half
// a second per run without changing what is decided.
void HandshakeMachine::OnBytesArrived()
{
    if (!m_ended) Poll(false);
}

void HandshakeMachine::OnCancel()
{
    if (!m_ended) Finish(RunEnd::Stopped, nullptr, MsgIcon::Warning);
}

void HandshakeMachine::OnPortError(const std::string& text)
{
    if (!m_ended) FailOnPort(text);
}

void HandshakeMachine::Poll(bool countTick)
{
    const int32_t size = m_profile.RAWDATASIZE;
    const int waiting = m_port.BytesWaiting();
    if (waiting < 0) {
        FailOnPort(m_port.ErrorText());
        return;
    }
    if (waiting >= ReadyAnswerLength(size)) {
        m_host.StopPollTimer();
        const ByteArray answer = m_port.ReadAll();
        m_host.AnswerRead(answer);
        if (answer == ReadyAnswer(size))
            Finish(RunEnd::Success, nullptr, MsgIcon::Warning);
        else if (answer == NotReadyAnswer(size))
            Finish(RunEnd::NotReady, kSystemNotReadyMessage, MsgIcon::Error);
        else
            Finish(RunEnd::BadAnswer, kResponseErrorMessage, MsgIcon::Error);
        return;
    }
    if (!countTick) return;
    m_ticks += 1;
    if (m_ticks >= kMaxTicks) {
        Finish(RunEnd::TimeOut, kTimeOutMessage, MsgIcon::Warning);
        return;
    }
    // Whole seconds of the wait so far, as the "S" says; a poll comes every kPollMs.
    char text[32];
    std::snprintf(text, sizeof text, "Parsing... %2d S", static_cast<int>(m_ticks * kPollMs / 1000));
    m_statusText = text;
    m_host.ShowStatus(m_statusText);
}

// The machine counts as ended before any message box opens: the box's own event loop may
// deliver more ticks and bytes, and they must find nothing left to do.
void HandshakeMachine::Finish(RunEnd cause, const char* message, MsgIcon icon)
{
    m_ended = true;
    m_end = cause;
    m_host.StopPollTimer();
    if (message) m_messenger.Show(message, icon);
    m_host.End(cause == RunEnd::Success);
}

void HandshakeMachine::FailOnPort(const std::string& text)
{
    m_ended = true;
    m_end = RunEnd::PortFailed;
    m_host.StopPollTimer();
    m_port.CloseAtOnce();
    m_messenger.Show(text, MsgIcon::Error);
    m_host.End(false);
}
