#pragma once
// A scripted port and a host that records what the machines ask of it.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/HandshakeMachine.h"
#include "protocol/Protocol.h"
#include "protocol/TransferMachine.h"

// Bytes the test queues with Feed() are waiting at the port at once; bytes the device script
// answers to a frame are waiting only after Deliver() (they are "on the wire").
class ScriptedPort : public SerialIO {
public:
    bool Write(const std::vector<uint8_t>& bytes) override
    {
        if (failWrites) return false;
        written.push_back(bytes);
        if (onWrite) onWrite(bytes);
        return true;
    }
    int BytesWaiting() override { return failed ? -1 : static_cast<int>(input.size()); }
    std::vector<uint8_t> ReadAll() override
    {
        ++reads;
        std::vector<uint8_t> out;
        out.swap(input);
        return out;
    }
    // What is still queued for sending, one scripted value per question, then `queuedAfter`.
    int OutputQueued() override
    {
        ++queueChecks;
        if (outputQueue.empty()) return queuedAfter;
        const int n = outputQueue.front();
        outputQueue.pop_front();
        return n;
    }
    void CloseAtOnce() override { ++closes; }
    std::string ErrorText() const override { return errorText; }

    void Feed(const std::vector<uint8_t>& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }
    bool Deliver()
    {
        if (inFlight.empty()) return false;
        Feed(inFlight.front());
        inFlight.pop_front();
        return true;
    }

    std::vector<std::vector<uint8_t>> written;
    std::vector<uint8_t> input;
    std::deque<std::vector<uint8_t>> inFlight;
    std::function<void(const std::vector<uint8_t>&)> onWrite;
    std::deque<int> outputQueue;
    int queuedAfter = 0;
    int queueChecks = 0;
    bool failWrites = false;
    bool failed = false;
    int closes = 0;
    int reads = 0;
    std::string errorText = "Serial port COM1 (/dev/ttyS0): the device went away.";
};

struct RecordingHost : HandshakeHost, TransferHost {
    void StartPollTimer(int ms) override
    {
        pollMs = ms;
        pollRunning = true;
    }
    void StopPollTimer() override { pollRunning = false; }
    void StartAnswerTimer(int ms) override
    {
        answerMs = ms;
        answerRunning = true;
        ++answerStarts;
    }
    void StopAnswerTimer() override { answerRunning = false; }
    void ShowStatus(const std::string& text) override { statuses.push_back(text); }
    void SetProgressRange(int lower, int upper) override { range = {lower, upper}; }
    void SetProgressPos(int p) override { positions.push_back(p); }
    void ShowPercent(std::optional<int> percent) override { percents.push_back(percent); }
    void End(bool ok) override
    {
        ++ends;
        result = ok;
    }
    void FrameWritten(const std::vector<uint8_t>& frame, FrameKind kind) override
    {
        bytesWritten += frame.size();
        kinds.push_back(kind);
    }
    void AnswerRead(const std::vector<uint8_t>& answer) override { answers.push_back(answer); }
    void RecordAccepted(int32_t record) override { accepted.push_back(record); }
    void RecordRefused(int32_t record, int32_t retries) override { refusals.emplace_back(record, retries); }
    void RecordSkipped(int32_t record) override { skipped.push_back(record); }

    bool pollRunning = false;
    bool answerRunning = false;
    int pollMs = 0;
    int answerMs = 0;
    int answerStarts = 0;
    std::vector<std::string> statuses;
    std::pair<int, int> range{-1, -1};
    std::vector<int> positions;
    std::vector<std::optional<int>> percents;
    int ends = 0;
    bool result = false;
    std::size_t bytesWritten = 0;
    std::vector<FrameKind> kinds;  // of every frame written, in order
    std::vector<std::vector<uint8_t>> answers;
    std::vector<int32_t> accepted;
    std::vector<std::pair<int32_t, int32_t>> refusals;  // record, retries so far
    std::vector<int32_t> skipped;
};

// A messenger that runs code while its box would be open, as a nested event loop does.
class ReentrantMessenger : public RecordingMessenger {
public:
    std::function<void()> whileOpen;

protected:
    MsgAnswer Present(const OperatorMessage& message) override
    {
        RecordingMessenger::Present(message);
        if (whileOpen) whileOpen();
        return MsgAnswer::Ok;
    }
};
