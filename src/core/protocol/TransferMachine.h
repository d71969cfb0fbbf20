#pragma once
// The record transfer of the progress window: takes the image bytes the run checked,
// keeps the receive log, streams the records stop-and-wait and ends with the end frame. Events come in
// from the host (timer ticks, bytes arrived, answer time-out, Stop, port errors); timers,
// progress and the end go out to it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Messenger.h"
#include "base/OperatorTexts.h"
#include "base/WorkFiles.h"
#include "profile/ModelProfile.h"
#include "protocol/Protocol.h"
#include "protocol/RunEnd.h"
#include "protocol/SerialIO.h"

class TransferHost {
public:
    virtual ~TransferHost() = default;
    virtual void StartPollTimer(int ms) = 0;  // repeating; restarts a running one
    virtual void StopPollTimer() = 0;
    virtual void StartAnswerTimer(int ms) = 0;  // single shot; restarts a running one
    virtual void StopAnswerTimer() = 0;
    virtual void SetProgressRange(int lower, int upper) = 0;
    virtual void SetProgressPos(int pos) = 0;
    // The share of the image handled so far, in whole percent; none before the image is
    // loaded (or when it could not be).
    virtual void ShowPercent(std::optional<int> percent) = 0;
    virtual void End(bool ok) = 0;  // the transfer is over; ok: the end frame left, the device is programmed
    // For hosts that report what happens on the line; empty unless overridden.
    // Every frame that went out, with what it carries.
    virtual void FrameWritten(const std::vector<uint8_t>& /*frame*/, FrameKind /*kind*/) {}
    virtual void AnswerRead(const std::vector<uint8_t>& /*answer*/) {}      // every answer read whole
    virtual void RecordAccepted(int32_t /*record*/) {}                      // the device took it
    virtual void RecordRefused(int32_t /*record*/, int32_t /*retries*/) {}  // goes out again
    virtual void RecordSkipped(int32_t /*record*/) {}                       // protected, not sent
};

// What the device holds after a transfer that began streaming and did not end: the detail
// under the message that ended it, and the status line after Stop.
std::string UnfinishedTransferNote(int32_t accepted);

// Whether the receive log at `path` could be made a plain file of its own, judged without
// creating or changing anything: an existing one must be a plain file (never a link, a folder
// or a device) this user may write, a missing one needs a folder it may write in. False with
// `why` set to the words CreateReceiveLog would give.
bool ReceiveLogCreatable(const std::string& path, std::string& why);

// The whole regular file at `path`, bounded in size (a transfer's progress counts stay in 32
// bits); false when it cannot be read, is empty or is larger.
bool ReadImageFile(const std::string& path, std::vector<uint8_t>& out);

class TransferMachine {
public:
    static constexpr int kPollMs = 30;
    static constexpr int kAnswerMs = 10000;
    static constexpr int kMaxRetries = 3;
    // Time the port gets to send the end frame: a fixed allowance for adapters and drivers,
    // plus twice the line time of what is queued.
    static constexpr int kDrainAllowanceMs = 2000;

    enum State : int32_t {
        SendNext = 0,     // the next step sends or skips a record
        AwaitAnswer = 1,  // a frame is out, its answer is awaited
        Ended = 3,
        DrainEnd = 4,  // the end frame is written; waiting until it has left the port
    };

    // `protectZone` is asked at every record rather than copied: the operator's option stays
    // with its owner, and a run never holds a second value of it.
    TransferMachine(const ModelProfile& profile, SerialIO& port, TransferHost& host, Messenger& messenger,
              std::function<int()> protectZone);
    ~TransferMachine();
    TransferMachine(const TransferMachine&) = delete;
    TransferMachine& operator=(const TransferMachine&) = delete;

    // Opening of the run: receive log, progress, first tick after kPollMs. `image` is what
    // goes to the device, the bytes the run checked before its flash command; it must stay as
    // it is until the transfer ends. An empty image ends the run at once, nothing sent.
    void Start(const std::vector<uint8_t>& image, const std::string& logPath = kReceiveLogFileName);
    void OnTick();
    void OnBytesArrived();
    void OnAnswerTimeout();
    // Between frames the run ends at once; while a frame's answer is awaited it ends once that
    // answer is in (counted as any other) or its answer time is up, and nothing more goes out.
    void OnStop();
    void OnPortError(const std::string& text);

    // Creates the file empty and holds it exclusively; false when it cannot be created, is not
    // a regular file (a link is never followed) or another process holds it.
    bool CreateReceiveLog(const std::string& path);
    // The first `count` bytes of `answer` (all when shorter) onto the receive log.
    bool AppendAnswer(const std::vector<uint8_t>& answer, std::size_t count);
    void EndTransfer(bool ok);

    int32_t State() const { return m_state; }
    RunEnd EndCause() const { return m_end; }
    int32_t Retries() const { return m_retries; }
    int32_t Record() const { return m_recordOffset; }
    int32_t Sent() const { return m_sent; }
    // Records the device has taken in this run: what it holds of the new firmware.
    int32_t Accepted() const { return m_accepted; }
    int32_t ImageLength() const { return m_imageLength; }
    // The image is held (from Start to the end of the transfer).
    bool HasImage() const { return m_image != nullptr; }
    bool HasReceiveLog() const { return m_receiveLog >= 0; }
    // The operator stopped the run after records had begun to go out.
    bool StoppedMidStream() const { return m_stoppedMidStream; }

private:
    void StepSendNext();
    void StepAwaitAnswer();
    void SendEndFrame();
    void StepDrainEnd();
    void FailEndFrame(const std::string& portText);
    void Succeed();
    void EndStopped();
    void Fail(RunEnd cause, const std::string& message, MsgIcon icon = MsgIcon::Warning,
              const std::string& detail = {});
    // A failure after records began to go out: the device must be programmed again.
    void FailMidStream(RunEnd cause, const std::string& message);
    void FailOnPort(const std::string& text);
    void StopTimers();
    bool WriteFrame(const std::vector<uint8_t>& frame, FrameKind kind);
    void CloseReceiveLog();

    const ModelProfile& m_profile;
    SerialIO& m_port;
    TransferHost& m_host;
    Messenger& m_messenger;
    std::function<int()> m_protectZone;

    int32_t m_retries = 0;
    int32_t m_state = Ended;
    RunEnd m_end = RunEnd::None;
    int32_t m_recordOffset = 0;
    int32_t m_sent = 0;
    int32_t m_accepted = 0;
    int m_receiveLog = -1;  // file descriptor, locked while held
    int32_t m_imageLength = 0;
    const std::vector<uint8_t>* m_image = nullptr;
    bool m_stoppedMidStream = false;
    bool m_stopping = false;   // Stop came while a frame was on the wire: its answer ends the run
    std::string m_logRefusal;  // why the receive log was refused, when it is not the log's lock
};
