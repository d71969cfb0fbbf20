#include "base/AtomicFileWriter.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// Fuzz builds write thousands of throw-away files a second into memory, where a sync buys
// nothing and costs most of the run. No product build defines this.
#ifdef ZORVAN_FUZZ_NO_FSYNC
constexpr bool kSyncOnCommit = false;
#else
constexpr bool kSyncOnCommit = true;
#endif

// Large outputs go to the disk while the rest is still being formatted: the disk is busy from
// the first megabyte on, and the sync at the end waits only for the last one.
constexpr std::size_t kWritebackStep = std::size_t{1} << 20;

// Removes the second names of two replaced files, the last names of their data, each on a
// thread of its own where one can be had: freeing the blocks of a large file can take as long as
// writing it.
void UnlinkBoth(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty()) {
        if (!a.empty()) ::unlink(a.c_str());
        if (!b.empty()) ::unlink(b.c_str());
        return;
    }
    std::thread beside;
    try {
        beside = std::thread([&a] { ::unlink(a.c_str()); });
    } catch (const std::system_error&) {
        ::unlink(a.c_str());  // no thread to be had: one after the other
    }
    ::unlink(b.c_str());
    if (beside.joinable()) beside.join();
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() { Abort(); }

bool AtomicFileWriter::Open(const std::string& path)
{
    Abort();
    m_path = path;
    m_failed = false;
    m_written = 0;
    m_writebackFrom = 0;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // Rename would replace a read-only file (or a folder's entry) without asking;
        // the operator made it read-only, so it is not ours to replace.
        if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return false;
    }
    m_tempPath = path + ".XXXXXX";
    int fd = ::mkstemp(m_tempPath.data());
    if (fd < 0) {
        m_tempPath.clear();
        return false;
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    m_file = ::fdopen(fd, "wb");
    if (!m_file) {
        ::close(fd);
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
        return false;
    }
    return true;
}

bool AtomicFileWriter::Write(const void* data, std::size_t size)
{
    if (!m_file || m_failed) return false;
    if (size && std::fwrite(data, 1, size, m_file) != size) m_failed = true;
    m_written += size;
    if (!m_failed && m_written - m_writebackFrom >= kWritebackStep) StartWriteback();
    return !m_failed;
}

bool AtomicFileWriter::WriteAt(std::size_t offset, const void* data, std::size_t size) const
{
    if (!m_file || m_failed) return false;
    const int fd = ::fileno(m_file);
    const auto* p = static_cast<const char*>(data);
    const std::size_t from = offset, total = size;
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += static_cast<std::size_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    // Only a hint, as in StartWriteback().
    if (kSyncOnCommit && total > 0)
        ::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(total), SYNC_FILE_RANGE_WRITE);
    return true;
}

void AtomicFileWriter::StartWriteback()
{
    if (!kSyncOnCommit || !m_file || m_failed || m_written == m_writebackFrom) return;
    if (std::fflush(m_file) != 0) {
        m_failed = true;
        return;
    }
    // Only a hint: where the file system cannot, the sync at Commit() does all of it.
    ::sync_file_range(::fileno(m_file), static_cast<off_t>(m_writebackFrom),
                      static_cast<off_t>(m_written - m_writebackFrom), SYNC_FILE_RANGE_WRITE);
    m_writebackFrom = m_written;
}

bool AtomicFileWriter::Finish()
{
    if (!m_file) return !m_tempPath.empty();  // finished already
    if (m_failed) {
        Abort();
        return false;
    }
    bool ok = std::fflush(m_file) == 0 && (!kSyncOnCommit || ::fsync(::fileno(m_file)) == 0);
    ok = (std::fclose(m_file) == 0) && ok;
    m_file = nullptr;
    if (!ok) Abort();
    return ok;
}

bool AtomicFileWriter::Replace()
{
    if (m_file || m_tempPath.empty()) return false;
    if (::rename(m_tempPath.c_str(), m_path.c_str()) == 0) {
        m_tempPath.clear();
        return true;
    }
    Abort();
    return false;
}

bool AtomicFileWriter::Commit() { return Finish() && Replace(); }

// A second name for the target as it stands, "" when there is no target or the file system
// has no hard links.
std::string AtomicFileWriter::LinkToTarget() const
{
    std::string saved = m_path + ".old.XXXXXX";
    const int fd = ::mkstemp(saved.data());
    if (fd < 0) return {};
    ::close(fd);
    ::unlink(saved.c_str());
    if (::link(m_path.c_str(), saved.c_str()) != 0) return {};
    return saved;
}

PairCommit CommitPair(AtomicFileWriter& first, AtomicFileWriter& second)
{
    if (!first.Finish()) {
        second.Abort();
        return PairCommit::FirstFailed;
    }
    if (!second.Finish()) {
        first.Abort();
        return PairCommit::SecondFailed;
    }
    // The first old file is kept to be put back; the second one's name keeps its blocks from
    // being freed by the rename, so that both are freed at once afterwards.
    const std::string saved = first.LinkToTarget();
    const std::string savedSecond = second.LinkToTarget();
    if (!first.Replace()) {
        second.Abort();
        UnlinkBoth(saved, savedSecond);
        return PairCommit::FirstFailed;
    }
    if (!second.Replace()) {
        if (saved.empty() || ::rename(saved.c_str(), first.m_path.c_str()) != 0) {
            ::unlink(first.m_path.c_str());
            if (!saved.empty()) ::unlink(saved.c_str());
        }
        if (!savedSecond.empty()) ::unlink(savedSecond.c_str());
        return PairCommit::SecondFailed;
    }
    UnlinkBoth(saved, savedSecond);
    return PairCommit::Ok;
}

void AtomicFileWriter::Abort()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}
