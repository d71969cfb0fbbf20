#pragma once
// The record transfer behind "Program progress...": loads the transfer image, keeps the
// receive log, streams the records stop-and-wait and ends with the end frame. Events come in
// from the host (timer ticks, bytes arrived, answer time-out, Stop, port errors); timers,
// progress and the end go out to it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/Messenger.h"
#include "base/WorkFiles.h"
#include "profile/ModelProfile.h"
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
    virtual void ShowPercent(const std::string& text) = 0;
    // The phase is over: ok when every record went out, the end frame after them.
    virtual void End(bool ok) = 0;
    // For hosts that report what happens on the line; empty unless overridden.
    virtual void FrameWritten(const std::vector<uint8_t>& /*frame*/) {}     // every frame that went out
    virtual void AnswerRead(const std::vector<uint8_t>& /*answer*/) {}      // every answer read whole
    virtual void RecordAccepted(int32_t /*record*/) {}                      // the device took it
    virtual void RecordRefused(int32_t /*record*/, int32_t /*retries*/) {}  // goes out again
    virtual void RecordSkipped(int32_t /*record*/) {}                       // protected, not sent
};

// The refusal of an image that is no longer the one converted for this run.
extern const char* const kImageChangedMessage;
// The end of a run whose end frame was written but never reported gone from the port.
extern const char* const kEndFrameNotSentMessage;

// What the device holds after a transfer that began streaming and did not end: the detail
// under the message that ended it, and the status line after Stop.
std::string UnfinishedTransferNote(int32_t accepted);

// Whether the receive log at `path` could be made a plain file of its own, judged without
// creating or changing anything: an existing one must be a plain file (never a link, a folder
// or a device) this user may write, a missing one needs a folder it may write in. False with
// `why` set to the words CreateReceiveLog would give.
bool ReceiveLogCreatable(const std::string& path, std::string& why);

// The whole regular file at `path`, bounded in size; false when it cannot be read or is empty.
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
        Idle = 2,         // the image could not be read: waiting for Stop
        Ended = 3,
        DrainEnd = 4,  // the end frame is written; waiting until it has left the port
    };

    // `protectZone` is asked at every record: the operator may not change it mid-run, but the
    // caller, not the machine, keeps it.
    TransferMachine(const ModelProfile& profile, SerialIO& port, TransferHost& host, Messenger& messenger,
              std::function<int()> protectZone);
    ~TransferMachine();
    TransferMachine(const TransferMachine&) = delete;
    TransferMachine& operator=(const TransferMachine&) = delete;

    // Opening of the run: image, receive log, progress, first tick after kPollMs. With
    // `expectedImage`, the image on disk must be exactly those bytes (the ones this run
    // converted), or nothing is sent.
    void Start(const std::string& imagePath = kImageFileName, const std::string& logPath = kReceiveLogFileName,
               const std::vector<uint8_t>* expectedImage = nullptr);
    void OnTick();
    void OnBytesArrived();
    void OnAnswerTimeout();
    void OnStop();
    void OnPortError(const std::string& text);

    // Whole file at `path` into the image buffer; its length, or -1 (nothing kept) when it
    // cannot be read or is empty, or -2 (nothing kept) when it differs from `expected`.
    int32_t LoadImage(const std::string& path, const std::vector<uint8_t>* expected = nullptr);
    static constexpr int32_t kImageChanged = -2;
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
    bool HasImage() const { return m_imageLoaded; }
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
    void Fail(RunEnd cause, const std::string& message, MsgIcon icon = MsgIcon::Warning,
              const std::string& detail = {});
    // A failure after records began to go out: the device must be programmed again.
    void FailMidStream(RunEnd cause, const std::string& message);
    void FailOnPort(const std::string& text);
    void StopTimers();
    bool WriteFrame(const std::vector<uint8_t>& frame);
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
    std::vector<uint8_t> m_image;
    bool m_imageLoaded = false;
    bool m_stoppedMidStream = false;
    std::string m_logRefusal;  // why the receive log was refused, when it is not the log's lock
};
