#pragma once
// The ready handshake of the ready wait: after the flash command the loader must
// announce itself with the ready answer. Events come in from the host (timer ticks, bytes
// arrived, cancel, port errors); timer, status and end requests go out to it. The run engine
// is its host, whoever watches the run.

#include <cstdint>
#include <string>
#include <vector>

#include "base/Messenger.h"
#include "profile/ModelProfile.h"
#include "protocol/RunEnd.h"
#include "protocol/SerialIO.h"

class HandshakeHost {
public:
    virtual ~HandshakeHost() = default;
    virtual void StartPollTimer(int ms) = 0;  // repeating
    virtual void StopPollTimer() = 0;
    virtual void ShowStatus(const std::string& text) = 0;
    virtual void End(bool ready) = 0;  // the wait is over; ready: the loader gave its ready answer
    // For hosts that report what came in: the bytes read as the loader's answer.
    virtual void AnswerRead(const std::vector<uint8_t>& /*answer*/) {}
};

class HandshakeMachine {
public:
    static constexpr int kPollMs = 500;
    static constexpr int kMaxTicks = 20;

    HandshakeMachine(const ModelProfile& profile, SerialIO& port, HandshakeHost& host, Messenger& messenger);

    void Start();
    void OnTick();
    void OnBytesArrived();
    void OnCancel();
    void OnPortError(const std::string& text);

    bool IsEnded() const { return m_ended; }
    RunEnd EndCause() const { return m_end; }
    int32_t Ticks() const { return m_ticks; }
    const std::string& Status() const { return m_statusText; }

private:
    void Poll(bool countTick);
    void Finish(RunEnd cause, const char* message, MsgIcon icon);
    void FailOnPort(const std::string& text);

    const ModelProfile& m_profile;
    SerialIO& m_port;
    HandshakeHost& m_host;
    Messenger& m_messenger;
    std::string m_statusText;
    int32_t m_ticks = 0;
    bool m_ended = true;
    RunEnd m_end = RunEnd::None;
};
