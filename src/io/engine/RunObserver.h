#pragma once
// What a programming run reports while the engine drives it. The progress dialogs and the
// command-line tool's console watch the same events, so they can never disagree about what
// happened; a further way to watch a run (JSON events, run records) is a further observer,
// never a second copy of the wiring. Every event has an empty default: an observer takes
// only what it shows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Messenger.h"
#include "engine/RunOutcome.h"
#include "protocol/Protocol.h"

enum class RunPhase {
    Handshake,  // kWaitingForReadyTitle
    Transfer,   // kProgramProgressTitle
};

class RunObserver {
public:
    virtual ~RunObserver() = default;
    // The phase starts now; its machine's first step follows.
    virtual void OnPhase(RunPhase /*phase*/) {}
    // The handshake's status line ("Parsing... 00", ...).
    virtual void OnStatus(const std::string& /*text*/) {}
    // A message for the operator, reported before it is shown.
    virtual void OnMessage(const std::string& /*text*/, MsgIcon /*icon*/) {}
    // The flash command, as it goes to the port at the command baud rate.
    virtual void OnCommandOut(const std::vector<uint8_t>& /*command*/) {}
    // A frame written to the port: a record's frame, or the end frame.
    virtual void OnFrameOut(const std::vector<uint8_t>& /*frame*/, FrameKind /*kind*/) {}
    // Bytes read as one answer (the ready answer, a record's answer or echo).
    virtual void OnAnswerIn(const std::vector<uint8_t>& /*answer*/) {}
    // Record number `record` (from 0) was accepted by the device.
    virtual void OnAccept(int32_t /*record*/) {}
    // Record number `record` (from 0) was refused and goes out again; `retries` so far.
    virtual void OnRetry(int32_t /*record*/, int32_t /*retries*/) {}
    // Record number `record` lies in a protected range and is not sent.
    virtual void OnSkip(int32_t /*record*/) {}
    // Progress of the transfer: the range in records, the records done, the share of the
    // image done in whole percent (none before the image is loaded, or when it could not be).
    virtual void OnProgressRange(int /*lower*/, int /*upper*/) {}
    virtual void OnProgressPos(int /*pos*/) {}
    virtual void OnPercent(std::optional<int> /*percent*/) {}
    // The phase is over: ok is the ready answer, or kProgrammingSucceededMessage.
    virtual void OnEnd(RunPhase /*phase*/, bool /*ok*/) {}
    // The whole run is over (port closed, figures final, record written): its outcome and
    // the last message the operator was given.
    virtual void OnRunEnd(RunOutcome /*outcome*/, const std::string& /*message*/) {}
};
