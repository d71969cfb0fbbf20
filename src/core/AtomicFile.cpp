#include "core/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fuzz builds write thousands of throw-away files a second into memory, where a sync buys
// nothing and costs most of the run. No product build defines this.
#ifdef ZORVAN_FUZZ_NO_FSYNC
constexpr bool kSyncOnCommit = false;
#else
constexpr bool kSyncOnCommit = true;
#endif

}  // namespace

AtomicFileWriter::~AtomicFileWriter() { Abort(); }

bool AtomicFileWriter::Open(const std::string& path)
{
    Abort();
    m_path = path;
    m_failed = false;
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        // Rename would replace a read-only file (or a folder's entry) without asking;
        // the operator made it read-only, so it is not ours to replace.
        if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return false;
    }
    m_tempPath = path + ".XXXXXX";
    int fd = ::mkstemp(m_tempPath.data());
    if (fd < 0) { m_tempPath.clear(); return false; }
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
    return !m_failed;
}

bool AtomicFileWriter::Commit()
{
    if (!m_file || m_failed) { Abort(); return false; }
    bool ok = std::fflush(m_file) == 0 && (!kSyncOnCommit || ::fsync(::fileno(m_file)) == 0);
    ok = (std::fclose(m_file) == 0) && ok;
    m_file = nullptr;
    if (ok && ::rename(m_tempPath.c_str(), m_path.c_str()) == 0) {
        m_tempPath.clear();
        return true;
    }
    ::unlink(m_tempPath.c_str());
    m_tempPath.clear();
    return false;
}

void AtomicFileWriter::Abort()
{
    if (m_file) { std::fclose(m_file); m_file = nullptr; }
    if (!m_tempPath.empty()) { ::unlink(m_tempPath.c_str()); m_tempPath.clear(); }
}
