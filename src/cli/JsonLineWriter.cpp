#include "JsonLineWriter.h"

#include <cerrno>
#include <unistd.h>

namespace {

// False once the output is gone (a closed pipe): nothing more can be written to it.
bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The event that tells how many lines were dropped.
std::string DroppedEvent(uint64_t count)
{
    return R"({"event":"dropped","events":)" + std::to_string(count) + "}\n";
}

}  // namespace

JsonLineWriter::JsonLineWriter(int fd, std::size_t behind)
    : m_fd(fd), m_behind(behind), m_thread([this] { Run(); })
{
}

JsonLineWriter::~JsonLineWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void JsonLineWriter::Write(std::string line, bool droppable)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failed) return;
        if (droppable && m_lines.size() >= m_behind) {
            ++m_dropped;
            ++m_untold;
            return;
        }
        // Told in order: just before the first line written after the lines dropped.
        if (m_untold > 0) {
            m_lines.push_back(DroppedEvent(m_untold));
            m_untold = 0;
        }
        m_lines.push_back(std::move(line));
    }
    m_wake.notify_one();
}

void JsonLineWriter::Flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_untold > 0 && !m_failed) {
        m_lines.push_back(DroppedEvent(m_untold));
        m_untold = 0;
        m_wake.notify_one();
    }
    m_idle.wait(lock, [this] { return m_failed || (m_lines.empty() && !m_writing); });
}

uint64_t JsonLineWriter::Dropped() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

void JsonLineWriter::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_ending || !m_lines.empty(); });
        if (m_lines.empty()) {
            if (!m_ending) continue;
            if (m_untold == 0 || m_failed) break;
            m_lines.push_back(DroppedEvent(m_untold));
            m_untold = 0;
        }
        std::string line = std::move(m_lines.front());
        m_lines.pop_front();
        m_writing = true;
        lock.unlock();
        const bool written = WriteAll(m_fd, line);
        lock.lock();
        m_writing = false;
        if (!written) {
            m_failed = true;
            m_lines.clear();
        }
        if (m_failed || m_lines.empty()) m_idle.notify_all();
    }
    m_idle.notify_all();
}

JsonLineWriter& JsonLineWriter::StandardOutput()
{
    // Made at the first line and ended after main returns, when every kept line is out.
    static JsonLineWriter writer(STDOUT_FILENO);
    return writer;
}
