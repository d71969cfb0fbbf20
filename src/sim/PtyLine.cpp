#include "PtyLine.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

// Slices in which the waits look at the line's speed and at stop requests.
constexpr int kSliceMs = 5;

int SpeedToBaud(speed_t s)
{
    switch (s) {
    case B50: return 50;
    case B75: return 75;
    case B110: return 110;
    case B134: return 134;
    case B150: return 150;
    case B200: return 200;
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B1800: return 1800;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B500000: return 500000;
    case B576000: return 576000;
    case B921600: return 921600;
    case B1000000: return 1000000;
    default: return 0;
    }
}

void SetRawSentinel(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return;
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B38400);
    ::cfsetospeed(&t, B38400);
    ::tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

void PtyLine::RequestStop() { g_stop = 1; }
bool PtyLine::StopRequested() { return g_stop != 0; }

PtyLine::~PtyLine() { Hangup(); }

bool PtyLine::Open(std::string& error)
{
    // Raw from the very first byte: with the default line discipline, bytes such as 0x03 and
    // 0x13 that the loader sends before the host has opened the port would flush the line or
    // stop output.
    termios raw{};
    ::cfmakeraw(&raw);
    ::cfsetispeed(&raw, B38400);
    ::cfsetospeed(&raw, B38400);
    char name[128] = {};
    if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    m_slavePath = name;
    return true;
}

void PtyLine::ResetForSession()
{
    SetRawSentinel(m_slave);
    ::ioctl(m_slave, TIOCNXCL);
    m_hostSeen = false;
    m_watchHost = false;
}

int PtyLine::Baud() const
{
    termios t{};
    if (m_slave < 0 || ::tcgetattr(m_slave, &t) != 0) return 0;
    return SpeedToBaud(::cfgetospeed(&t));
}

PtyLine::Clock::duration PtyLine::ByteTime() const
{
    const int baud = Baud();
    if (!m_wireTime || baud <= 0) return Clock::duration::zero();
    // 8N1: a start bit, eight data bits and a stop bit.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(10'000'000'000LL / baud));
}

int PtyLine::CheckEvents()
{
    if (StopRequested()) return kStopped;
    const int baud = Baud();
    if (baud != kSentinelBaud && baud != 0) {
        m_hostSeen = true;
    } else if (m_watchHost && m_hostSeen) {
        return kHostGone;
    }
    return 0;
}

int PtyLine::ReadAvailable(int waitMs)
{
    pollfd p{m_master, POLLIN, 0};
    int n = ::poll(&p, 1, waitMs);
    if (n < 0 && errno != EINTR) return kHostGone;
    if (n <= 0 || !(p.revents & POLLIN)) return 0;
    std::uint8_t buf[4096];
    ssize_t got = ::read(m_master, buf, sizeof buf);
    if (got <= 0) return 0;
    // A host sets its rate and writes at once, often between two looks at the line: its bytes
    // are the first sign of it, and without noting it here a host that leaves right after
    // would never be seen going.
    if (const int baud = Baud(); baud != kSentinelBaud && baud != 0) m_hostSeen = true;
    const auto now = Clock::now();
    const auto byteTime = ByteTime();
    for (ssize_t i = 0; i < got; ++i) {
        auto due = std::max(now, m_lastDue) + byteTime;
        if (byteTime == Clock::duration::zero()) due = now;
        m_lastDue = due;
        m_input.push_back({buf[i], due});
    }
    return 1;
}

int PtyLine::Fill(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (int e = CheckEvents()) {
            // The host may write its last bytes (the end frame) and close at once; what it wrote
            // before closing is still waiting and must be taken before the session ends.
            if (e == kHostGone && ReadAvailable(0) > 0) return 1;
            return e;
        }
        int slice = kSliceMs;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return 0;
            slice = static_cast<int>(std::min<long long>(slice, left));
        }
        int r = ReadAvailable(slice);
        if (r != 0) return r;
    }
}

int PtyLine::ReadByte(int timeoutMs)
{
    if (m_input.empty()) {
        int r = Fill(timeoutMs);
        if (r == 0) return kTimeout;
        if (r < 0) return r;
    }
    // With wire time a byte is only there once the line has had the time to carry it.
    while (Clock::now() < m_input.front().due) {
        if (StopRequested()) return kStopped;
        auto left = m_input.front().due - Clock::now();
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(kSliceMs)));
    }
    const std::uint8_t b = m_input.front().byte;
    m_input.pop_front();
    return b;
}

int PtyLine::Idle(int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return CheckEvents();
        int r = Fill(static_cast<int>(left));
        if (r < 0) return r;
        if (r == 0) return 0;
    }
}

int PtyLine::DiscardUntilQuiet(int quietMs)
{
    m_input.clear();
    for (;;) {
        int r = Fill(quietMs);
        if (r < 0) return r;
        if (r == 0) return 0;
        m_input.clear();
    }
}

int PtyLine::Sleep(int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        if (StopRequested()) return kStopped;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(deadline - Clock::now(), std::chrono::milliseconds(kSliceMs)));
    }
    return 0;
}

static bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool PtyLine::Write(const sim::Bytes& bytes, int splitMs, int gapMs)
{
    if (m_master < 0) return false;
    std::size_t i = 0;
    auto next = Clock::now();
    while (i < bytes.size()) {
        const int pause = i == 0 ? 0 : gapMs > 0 ? gapMs : i == 1 ? splitMs : 0;
        if (pause > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            next = Clock::now();
        }
        const auto byteTime = ByteTime();
        if (byteTime == Clock::duration::zero()) {
            // Everything up to the next pause, or the rest, in one write.
            const bool alone = gapMs > 0 || (i == 0 && splitMs > 0);
            const std::size_t end = alone ? i + 1 : bytes.size();
            if (!WriteAll(m_master, bytes.data() + i, end - i)) return false;
            i = end;
            continue;
        }
        if (!WriteAll(m_master, bytes.data() + i, 1)) return false;
        ++i;
        next += byteTime;
        std::this_thread::sleep_until(next);
    }
    return true;
}

void PtyLine::Hangup()
{
    if (m_master >= 0) ::close(m_master);
    if (m_slave >= 0) ::close(m_slave);
    m_master = m_slave = -1;
    m_input.clear();
}
