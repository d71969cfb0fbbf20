/*
 * Runs one device's session in the calling thread and publishes it under the mutex while it runs,
 * so that Stop from other threads reaches it; afterwards it keeps the outcome and the session's
 * messages for the face.
 */
#include "engine/DeviceRun.h"

RunOutcome DeviceRun::Run(const RunRequest& request, Messenger& messenger, const std::vector<RunObserver*>& observers)
{
    RunSession session;
    session.UseFigures(&m_figures);
    for (RunObserver* observer : observers)
        session.AddObserver(observer);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_session = &session;
        // A Stop asked before the session existed is passed on here, under the same lock as Stop.
        if (m_stopAsked) session.Stop();
    }
    const RunOutcome outcome = session.Run(request, messenger);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared before the session goes out of scope, so that a later Stop never reaches it.
        m_session = nullptr;
    }
    m_outcome = outcome;
    m_message = session.Message();
    m_stopNote = session.StopNote();
    m_recordError = session.RecordError();
    m_ended = true;
    return outcome;
}

void DeviceRun::Stop()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stopAsked = true;
    if (m_session) m_session->Stop();
}

void DeviceRun::ClearStop()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stopAsked = false;
}

RunEnd DeviceRun::EndCause() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_session ? m_session->EndCause() : RunEnd::None;
}
