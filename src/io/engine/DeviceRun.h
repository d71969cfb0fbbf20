#pragma once
// One device's run as a face that programs several devices at once sees it: each device of a
// gang, each slot of a production station. The run session lives in the thread that runs it
// and dies with the run; Stop may come from any thread, before the session is there or while
// it runs. What the run ended with stays for the face to show once the thread is over.

#include <mutex>
#include <string>
#include <vector>

#include "base/Messenger.h"
#include "engine/RunFigures.h"
#include "engine/RunObserver.h"
#include "engine/RunOutcome.h"
#include "engine/RunSession.h"
#include "protocol/RunEnd.h"

class DeviceRun {
public:
    // The run of `request` on a session of its own, in the calling thread; `observers` watch
    // it in their order, after the figures; its messages go to `messenger`.
    RunOutcome Run(const RunRequest& request, Messenger& messenger, const std::vector<RunObserver*>& observers);

    // From any thread: the run under way stops as Stop does; asked before a run begins, that
    // run stops before anything reaches the device.
    void Stop();
    // The next run begins without the Stop asked before it.
    void ClearStop();
    // Why the phase of the run under way last ended; None while no run is under way. From the
    // run's own thread (its observers): the session is not for other threads to read.
    RunEnd EndCause() const;

    // The session's figures, made before it so that observers made first can read them: the
    // run under way's, then the last run's.
    const RunFigures& Figures() const { return m_figures; }

    // Of the last run. Until one has ended, a device is taken as one whose port was never
    // reached.
    bool Ended() const { return m_ended; }
    RunOutcome Outcome() const { return m_outcome; }
    const std::string& Message() const { return m_message; }
    // What the device holds after a Stop with records under way, for the operator; else empty.
    const std::string& StopNote() const { return m_stopNote; }
    // Why the run's record is not in the run log; empty when it was written (or none was due).
    const std::string& RecordError() const { return m_recordError; }
    int ExitClass() const { return OutcomeExitClass(m_outcome); }

private:
    mutable std::mutex m_mutex;
    RunSession* m_session = nullptr;  // while a run is under way
    bool m_stopAsked = false;

    RunFigures m_figures;
    bool m_ended = false;
    RunOutcome m_outcome = RunOutcome::PortFailed;
    std::string m_message;
    std::string m_stopNote;
    std::string m_recordError;
};
