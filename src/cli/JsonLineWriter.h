#pragma once
// The lines of --json go to standard output from a thread of their own: a reader that falls
// behind (a full pipe, a plant bridge that stalls) holds up that thread, never a transfer. While
// more lines wait than a reader that keeps up ever leaves, the lines that may go (progress of
// a run) are dropped and counted; the next line written after them is a "dropped" event with
// their number. Every other line (messages, results, the exit) is kept and written in order.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class JsonLineWriter {
public:
    // Lines waiting beyond which progress is dropped.
    static constexpr std::size_t kBehind = 256;

    // Writes to `fd`, which stays the caller's.
    explicit JsonLineWriter(int fd, std::size_t behind = kBehind);
    // Writes what is kept, then ends its thread.
    ~JsonLineWriter();
    JsonLineWriter(const JsonLineWriter&) = delete;
    JsonLineWriter& operator=(const JsonLineWriter&) = delete;

    // `line` ends with its newline. A `droppable` line is dropped while the reader is behind.
    void Write(std::string line, bool droppable);
    // Returns once every line given so far is written, or the output has failed.
    void Flush();
    // Lines dropped so far.
    uint64_t Dropped() const;

    // The one writer of standard output.
    static JsonLineWriter& StandardOutput();

private:
    void Run();

    const int m_fd;
    const std::size_t m_behind;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<std::string> m_lines;
    uint64_t m_dropped = 0, m_untold = 0;
    bool m_writing = false, m_failed = false, m_ending = false;
    std::thread m_thread;
};
