#include "protocol/TransferMachine.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/CountOf.h"
#include "base/OperatorTexts.h"
#include "protocol/Protocol.h"

namespace {

// Keeps the progress count, which runs one record past the image, inside 32 bits.
constexpr int64_t kMaxImageLength = INT32_MAX - 2 * kEchoRecordSize;

// Why the receive log at `path` cannot be written, and what to do: the pre-flight and the
// transfer's own open say it alike.
std::string ReceiveLogIsLinkNote(const std::string& path)
{
    return path + " is a symbolic link; the receive log is only written to a plain file. Remove it and send again.";
}

std::string ReceiveLogNotPlainNote(const std::string& path)
{
    return path + " is not a plain file; the receive log is only written to a plain file. Remove it and send again.";
}

std::string ReceiveLogUnwritableNote(const std::string& path, int error)
{
    return path + " cannot be opened for writing (" + std::strerror(error) +
        "). Check the folder and its permissions, and send again.";
}

}  // namespace


bool ReadImageFile(const std::string& path, std::vector<uint8_t>& out)
{
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > kMaxImageLength) {
        ::close(fd);
        return false;
    }
    std::vector<uint8_t> image(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < image.size()) {
        const ssize_t n = ::read(fd, image.data() + got, image.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got == 0) return false;
    image.resize(got);
    out = std::move(image);
    return true;
}

std::string UnfinishedTransferNote(int32_t accepted)
{
    return "The device accepted " + CountOf(accepted, "record", "records") +
        " of this firmware before the transfer ended. Its firmware is incomplete: program it again "
        "before use.";
}

TransferMachine::TransferMachine(const ModelProfile& profile, SerialIO& port, TransferHost& host, Messenger& messenger,
                     std::function<int()> protectZone)
    : m_profile(profile), m_port(port), m_host(host), m_messenger(messenger), m_protectZone(std::move(protectZone))
{
}

TransferMachine::~TransferMachine() { CloseReceiveLog(); }

void TransferMachine::Start(const std::vector<uint8_t>& image, const std::string& logPath)
{
    m_end = RunEnd::None;
    m_retries = 0;
    m_sent = 0;
    m_recordOffset = 0;
    m_accepted = 0;
    m_stoppedMidStream = false;
    m_stopping = false;
    // The host may have shown an earlier run: one that ends before its first record must not show that bar.
    m_host.SetProgressRange(0, 100);
    m_host.SetProgressPos(0);
    m_host.ShowPercent(std::nullopt);

    m_image = &image;
    m_imageLength = 0;
    if (image.empty() || static_cast<int64_t>(image.size()) > kMaxImageLength) {
        Fail(RunEnd::FileFailed, kImageReadErrorMessage);
        return;
    }
    m_imageLength = static_cast<int32_t>(image.size());
    if (!CreateReceiveLog(logPath)) {
        Fail(RunEnd::FileFailed, kCreateReceiveLogErrorMessage, MsgIcon::Warning, m_logRefusal);
        return;
    }
    m_state = SendNext;

    const int size = RecordSize(m_profile.RAWDATASIZE);
    m_host.SetProgressRange(0, m_imageLength / size);
    m_host.ShowPercent(0);
    // The first frame waits one poll period: the loader is still switching its baud rate.
    m_host.StartPollTimer(kPollMs);
}

void TransferMachine::OnTick()
{
    if (m_state != SendNext && m_state != AwaitAnswer && m_state != DrainEnd) return;
    m_host.StopPollTimer();
    if (m_state == SendNext)
        StepSendNext();
    else if (m_state == AwaitAnswer)
        StepAwaitAnswer();
    else
        StepDrainEnd();
    if (m_state != Ended) m_host.StartPollTimer(kPollMs);
}

// An answer is acted on the moment it is complete and the next frame goes out at once; the
// poll timer only catches what this misses.
void TransferMachine::OnBytesArrived()
{
    if (m_state == AwaitAnswer) StepAwaitAnswer();
}

void TransferMachine::OnAnswerTimeout()
{
    if (m_state == AwaitAnswer && m_stopping)
        EndStopped();
    else if (m_state == AwaitAnswer)
        FailMidStream(RunEnd::TimeOut, kTimeOutMessage);
    else if (m_state == DrainEnd)
        Fail(RunEnd::EndFrameNotSent, kEndFrameNotSentMessage);
}

void TransferMachine::OnStop()
{
    if (m_state == Ended) return;
    m_stoppedMidStream = m_state == SendNext || m_state == AwaitAnswer;
    // A frame on the wire is answered before the run ends, within its answer time: the device
    // may take it, and what the run says the device holds must count it.
    if (m_state == AwaitAnswer) {
        m_stopping = true;
        return;
    }
    EndStopped();
}

void TransferMachine::EndStopped()
{
    m_end = RunEnd::Stopped;
    m_state = Ended;
    StopTimers();
    EndTransfer(false);
}

void TransferMachine::OnPortError(const std::string& text)
{
    if (m_state == DrainEnd)
        FailEndFrame(text);
    else if (m_state != Ended)
        FailOnPort(text);
}

void TransferMachine::StepSendNext()
{
    const int size = RecordSize(m_profile.RAWDATASIZE);
    for (;;) {
        m_sent += size;
        if (m_sent > m_imageLength) {
            // A trailing part shorter than a record is never sent.
            SendEndFrame();
            return;
        }

        const int64_t done = static_cast<int64_t>(m_sent) * 100 / m_imageLength;
        m_host.SetProgressPos(m_sent / size);
        m_host.ShowPercent(static_cast<int>(done));

        const uint8_t* record = m_image->data() + m_recordOffset;
        if (IsRecordSkipped(m_profile, m_protectZone ? m_protectZone() : 1, record)) {
            m_host.RecordSkipped(m_recordOffset / size);
            m_recordOffset += size;
            continue;
        }
        if (!WriteFrame(BuildRecordFrame(m_profile, record), FrameKind::Record)) {
            FailOnPort(m_port.ErrorText());
            return;
        }
        m_state = AwaitAnswer;
        m_host.StartAnswerTimer(kAnswerMs);
        return;
    }
}

void TransferMachine::StepAwaitAnswer()
{
    const bool echo = m_profile.RAWDATASIZE == 128;
    const int waiting = m_port.BytesWaiting();
    if (waiting < 0) {
        FailOnPort(m_port.ErrorText());
        return;
    }
    if (waiting < AnswerLength(m_profile.RAWDATASIZE)) return;

    m_host.StopAnswerTimer();
    const ByteArray answer = m_port.ReadAll();
    m_host.AnswerRead(answer);
    const int size = RecordSize(m_profile.RAWDATASIZE);
    bool accepted = false;
    if (echo) {
        const uint8_t* data = m_image->data() + m_recordOffset + kEchoDataOffset;
        accepted = answer == ByteArray(data, data + kEchoDataLength);
    } else {
        accepted = answer == AcceptedAnswer();
    }
    if (!AppendAnswer(answer, echo ? kEchoDataLength : 1)) {
        // The device has answered whether or not its answer reaches the log: what it took
        // counts, and the run ends for the log, not for the image.
        if (accepted) {
            m_accepted += 1;
            m_host.RecordAccepted(m_recordOffset / size);
            m_recordOffset += size;
        }
        FailMidStream(RunEnd::LogFailed, kReceiveLogSaveErrorMessage);
        return;
    }

    if (m_stopping) {
        // The answer to the frame that was on the wire when Stop came: counted, then the end.
        if (accepted) {
            m_accepted += 1;
            m_host.RecordAccepted(m_recordOffset / size);
            m_recordOffset += size;
        } else if (echo || answer == RefusedAnswer()) {
            m_host.RecordRefused(m_recordOffset / size, m_retries + 1);
        }
        EndStopped();
        return;
    }

    if (!echo && !accepted && answer != RefusedAnswer()) {
        // Neither answer: logged, and a new answer is awaited within a fresh time limit so a
        // device that has gone quiet still ends the run.
        m_host.StartAnswerTimer(kAnswerMs);
        return;
    }

    m_state = SendNext;
    if (accepted) {
        m_retries = 0;
        m_accepted += 1;
        m_host.RecordAccepted(m_recordOffset / size);
        m_recordOffset += size;
    } else {
        m_retries += 1;
        m_sent -= size;
        if (m_retries >= kMaxRetries) {
            FailMidStream(RunEnd::RecordRefused, kReceiveErrorMessage);
            return;
        }
        m_host.RecordRefused(m_recordOffset / size, m_retries);
    }
    StepSendNext();
}

// The run has succeeded only once the end frame is on the line: the port is closed right
// after, and closing puts back the line settings found at open, which garbles bytes still
// queued. The wait polls on the timer, so the GUI thread never blocks.
void TransferMachine::SendEndFrame()
{
    StopTimers();
    if (!WriteFrame(BuildEndFrame(m_profile), FrameKind::End)) {
        FailOnPort(m_port.ErrorText());
        return;
    }
    const int queued = m_port.OutputQueued();
    if (queued < 0) {
        FailEndFrame(m_port.ErrorText());
        return;
    }
    if (queued == 0) {
        Succeed();
        return;
    }
    const int64_t baud = m_profile.programBaud > 0 ? m_profile.programBaud : 1200;
    const int64_t lineMs = static_cast<int64_t>(queued) * 10 * 1000 / baud;
    m_state = DrainEnd;
    m_host.StartAnswerTimer(static_cast<int>(std::min<int64_t>(kDrainAllowanceMs + 2 * lineMs, INT32_MAX)));
    m_host.StartPollTimer(kPollMs);
}

void TransferMachine::StepDrainEnd()
{
    const int queued = m_port.OutputQueued();
    if (queued < 0)
        FailEndFrame(m_port.ErrorText());
    else if (queued == 0)
        Succeed();
}

void TransferMachine::Succeed()
{
    m_state = Ended;
    m_end = RunEnd::Success;
    StopTimers();
    m_messenger.Show(kProgrammingSucceededMessage, MsgIcon::Information);
    EndTransfer(true);
}

void TransferMachine::FailEndFrame(const std::string& portText)
{
    m_state = Ended;
    m_end = RunEnd::EndFrameNotSent;
    StopTimers();
    m_port.CloseAtOnce();
    m_messenger.Show(portText.empty() ? std::string(kEndFrameNotSentMessage)
                                      : std::string(kEndFrameNotSentMessage) + "\n" + portText,
                     MsgIcon::Error);
    EndTransfer(false);
}

// Every failure path marks the run ended before its message box opens, whose event loop may
// deliver more ticks, bytes or time-outs: they must all find the run over.
void TransferMachine::Fail(RunEnd cause, const std::string& message, MsgIcon icon, const std::string& detail)
{
    m_state = Ended;
    m_end = cause;
    StopTimers();
    m_messenger.ShowWithDetail(message, detail, icon);
    EndTransfer(false);
}

void TransferMachine::FailMidStream(RunEnd cause, const std::string& message)
{
    Fail(cause, message, MsgIcon::Warning, UnfinishedTransferNote(m_accepted));
}

void TransferMachine::FailOnPort(const std::string& text)
{
    // Once records go out the device may hold part of the new firmware.
    const bool streaming = m_state == SendNext || m_state == AwaitAnswer || m_state == DrainEnd;
    m_state = Ended;
    m_end = RunEnd::PortFailed;
    StopTimers();
    m_port.CloseAtOnce();
    m_messenger.ShowWithDetail(text, streaming ? UnfinishedTransferNote(m_accepted) : std::string(),
                               MsgIcon::Error);
    EndTransfer(false);
}

void TransferMachine::StopTimers()
{
    m_host.StopPollTimer();
    m_host.StopAnswerTimer();
}

bool TransferMachine::WriteFrame(const std::vector<uint8_t>& frame, FrameKind kind)
{
    if (!m_port.Write(frame)) return false;
    m_host.FrameWritten(frame, kind);
    return true;
}

void TransferMachine::EndTransfer(bool ok)
{
    m_image = nullptr;
    CloseReceiveLog();
    m_state = Ended;
    m_host.End(ok);
}

bool ReceiveLogCreatable(const std::string& path, std::string& why)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            why = ReceiveLogIsLinkNote(path);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            why = ReceiveLogNotPlainNote(path);
            return false;
        }
        if (::access(path.c_str(), W_OK) != 0) {
            why = ReceiveLogUnwritableNote(path, errno);
            return false;
        }
        return true;
    }
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat dir {};
    errno = 0;
    if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || ::access(folder.c_str(), W_OK | X_OK) != 0) {
        why = ReceiveLogUnwritableNote(path, errno ? errno : ENOTDIR);
        return false;
    }
    return true;
}

bool TransferMachine::CreateReceiveLog(const std::string& path)
{
    CloseReceiveLog();
    m_logRefusal.clear();
    // Never through a link (as root it would truncate any file it points to), and never a
    // device or FIFO: O_NONBLOCK keeps a FIFO from blocking the open, fstat refuses it after.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ELOOP) {
        m_logRefusal = ReceiveLogIsLinkNote(path);
        return false;
    }
    if (fd < 0) {
        m_logRefusal = ReceiveLogUnwritableNote(path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_logRefusal = ReceiveLogNotPlainNote(path);
        ::close(fd);
        return false;
    }
    // The lock comes before the truncation: a log that another run still holds keeps its
    // contents.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_logRefusal = path + " is held by another run or program. Let it end, or close it, and send again.";
        ::close(fd);
        return false;
    }
    if (::ftruncate(fd, 0) != 0) {
        m_logRefusal = path + " cannot be emptied (" + std::strerror(errno) + "). Send again.";
        ::close(fd);
        return false;
    }
    m_receiveLog = fd;
    return true;
}

bool TransferMachine::AppendAnswer(const std::vector<uint8_t>& answer, std::size_t count)
{
    if (m_receiveLog < 0) return false;
    if (count > answer.size()) count = answer.size();
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_receiveLog, answer.data() + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void TransferMachine::CloseReceiveLog()
{
    if (m_receiveLog < 0) return;
    ::close(m_receiveLog);
    m_receiveLog = -1;
}
