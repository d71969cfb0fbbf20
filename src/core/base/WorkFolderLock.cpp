/*
 * Takes an exclusive, non-blocking flock on the work folder's own directory descriptor and keeps
 * that descriptor open while the run holds it. Release closes it, which drops the lock, and the
 * destructor releases too.
 */
#include "base/WorkFolderLock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::string FolderName(const std::string& dir) { return dir.empty() ? std::string(".") : dir; }

}  // namespace

WorkFolderLock::~WorkFolderLock() { Release(); }

bool WorkFolderLock::Acquire(const std::string& dir)
{
    // A second Acquire first gives up any folder held before.
    Release();
    const int fd = ::open(FolderName(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // An unopenable folder counts as free: true, with Held() false.
    if (fd < 0) return true;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        // Only EWOULDBLOCK means another holder; other flock failures count as free, with nothing
        // held.
        return !busy;
    }
    m_fd = fd;
    return true;
}

void WorkFolderLock::Release()
{
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}

std::string WorkFolderLock::InUseMessage(const std::string& dir)
{
    char resolved[PATH_MAX];
    const std::string shown = ::realpath(FolderName(dir).c_str(), resolved) ? std::string(resolved)
                                                                            : FolderName(dir);
    return "The work folder " + shown +
        " is in use by another programming run. Wait for it to end, or work in another folder.";
}
