#include "device/Transfer.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/Protocol.h"

namespace {

// Keeps the progress count, which runs one record past the image, inside 32 bits.
constexpr int64_t kMaxImageLength = INT32_MAX - 2 * kEchoRecordSize;

}  // namespace

CTransfer::CTransfer(const ModelProfile& profile, ISerialIO& port, ITransferHost& host, IMessenger& messenger,
                     std::function<int()> protectZone)
    : m_profile(profile), m_port(port), m_host(host), m_messenger(messenger), m_protectZone(std::move(protectZone))
{
}

CTransfer::~CTransfer()
{
    CloseReceiveLog();
}

void CTransfer::Start(const std::string& imagePath, const std::string& logPath)
{
    m_nState = Idle;
    m_nRetries = 0;
    m_nSent = 0;
    m_nRecord = 0;
    m_host.ShowPercent("");

    m_nImageLength = LoadImage(imagePath);
    if (m_nImageLength == -1) {
        // No timer runs: the dialog stays open until the operator stops it.
        m_messenger.Show("BIN File Read Error !");
        return;
    }
    if (!CreateReceiveLog(logPath)) {
        Fail("Create Recv File Error !");
        return;
    }
    m_nState = SendNext;

    const int size = RecordSize(m_profile.RAWDATASIZE);
    m_host.SetProgressRange(0, m_nImageLength / size);
    m_host.SetProgressPos(0);
    m_host.ShowPercent("0 %");
    // The first frame waits one poll period: the loader is still switching its baud rate.
    m_host.StartPollTimer(kPollMs);
}

void CTransfer::OnTick()
{
    if (m_nState != SendNext && m_nState != AwaitAnswer) return;
    m_host.StopPollTimer();
    if (m_nState == SendNext)
        StepSendNext();
    else
        StepAwaitAnswer();
    if (m_nState != Ended) m_host.StartPollTimer(kPollMs);
}

// An answer is acted on the moment it is complete and the next frame goes out at once; the
// poll timer only catches what this misses.
void CTransfer::OnBytesArrived()
{
    if (m_nState == AwaitAnswer) StepAwaitAnswer();
}

void CTransfer::OnAnswerTimeout()
{
    if (m_nState == AwaitAnswer) Fail("Time out !");
}

void CTransfer::OnStop()
{
    if (m_nState == Ended) return;
    m_nState = Ended;
    StopTimers();
    EndTransfer(false);
}

void CTransfer::OnPortError(const std::string& text)
{
    if (m_nState != Ended) FailOnPort(text);
}

void CTransfer::StepSendNext()
{
    const int size = RecordSize(m_profile.RAWDATASIZE);
    for (;;) {
        m_nSent += size;
        if (m_nSent > m_nImageLength) {
            // A trailing part shorter than a record is never sent.
            m_nState = Ended;
            StopTimers();
            if (!WriteFrame(BuildEndFrame(m_profile))) {
                FailOnPort(m_port.ErrorText());
                return;
            }
            m_messenger.Show("Programming successfully !", MsgIcon::Information);
            EndTransfer(true);
            return;
        }

        char percent[16];
        const int64_t done = static_cast<int64_t>(m_nSent) * 100 / m_nImageLength;
        std::snprintf(percent, sizeof percent, "%d %%", static_cast<int>(done));
        m_host.SetProgressPos(m_nSent / size);
        m_host.ShowPercent(percent);

        const uint8_t* record = m_pImage.data() + m_nRecord;
        if (IsRecordSkipped(m_profile, m_protectZone ? m_protectZone() : 1, record)) {
            m_nRecord += size;
            continue;
        }
        if (!WriteFrame(BuildRecordFrame(m_profile, record))) {
            FailOnPort(m_port.ErrorText());
            return;
        }
        m_nState = AwaitAnswer;
        m_host.StartAnswerTimer(kAnswerMs);
        return;
    }
}

void CTransfer::StepAwaitAnswer()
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
    if (!AppendAnswer(answer, echo ? kEchoDataLength : 1)) {
        Fail("Save to receive file error !");
        return;
    }

    bool accepted = false;
    if (echo) {
        const uint8_t* data = m_pImage.data() + m_nRecord + kEchoDataOffset;
        accepted = answer == ByteArray(data, data + kEchoDataLength);
    } else if (answer == AcceptedAnswer()) {
        accepted = true;
    } else if (answer != RefusedAnswer()) {
        // Neither answer: logged, and a new answer is awaited within a fresh time limit so a
        // device that has gone quiet still ends the run.
        m_host.StartAnswerTimer(kAnswerMs);
        return;
    }

    const int size = RecordSize(m_profile.RAWDATASIZE);
    m_nState = SendNext;
    if (accepted) {
        m_nRetries = 0;
        m_nRecord += size;
    } else {
        m_nRetries += 1;
        m_nSent -= size;
        if (m_nRetries >= kMaxRetries) {
            Fail("Receive Error !");
            return;
        }
    }
    StepSendNext();
}

// Every failure path marks the run ended before its message box opens, whose event loop may
// deliver more ticks, bytes or time-outs: they must all find the run over.
void CTransfer::Fail(const std::string& message, MsgIcon icon)
{
    m_nState = Ended;
    StopTimers();
    m_messenger.Show(message, icon);
    EndTransfer(false);
}

void CTransfer::FailOnPort(const std::string& text)
{
    m_nState = Ended;
    StopTimers();
    m_port.Close();
    m_messenger.Show(text, MsgIcon::Error);
    EndTransfer(false);
}

void CTransfer::StopTimers()
{
    m_host.StopPollTimer();
    m_host.StopAnswerTimer();
}

bool CTransfer::WriteFrame(const std::vector<uint8_t>& frame)
{
    if (!m_port.Write(frame)) return false;
    m_host.FrameWritten(frame.size());
    return true;
}

void CTransfer::EndTransfer(bool ok)
{
    m_pImage.clear();
    m_pImage.shrink_to_fit();
    m_bImageLoaded = false;
    CloseReceiveLog();
    m_nState = Ended;
    m_host.End(ok);
}

int32_t CTransfer::LoadImage(const std::string& path)
{
    m_pImage.clear();
    m_bImageLoaded = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > kMaxImageLength) {
        ::close(fd);
        return -1;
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
    if (got == 0) return -1;
    image.resize(got);
    m_pImage = std::move(image);
    m_bImageLoaded = true;
    return static_cast<int32_t>(m_pImage.size());
}

bool CTransfer::CreateReceiveLog(const std::string& path)
{
    CloseReceiveLog();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // The lock comes before the truncation: a log that another run still holds keeps its
    // contents.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    m_nReceiveLog = fd;
    return true;
}

bool CTransfer::AppendAnswer(const std::vector<uint8_t>& answer, std::size_t count)
{
    if (m_nReceiveLog < 0) return false;
    if (count > answer.size()) count = answer.size();
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_nReceiveLog, answer.data() + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void CTransfer::CloseReceiveLog()
{
    if (m_nReceiveLog < 0) return;
    ::close(m_nReceiveLog);
    m_nReceiveLog = -1;
}
