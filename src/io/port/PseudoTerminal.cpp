/*
 * Decides whether an open descriptor is a pseudo-terminal through three tests in turn: the slave
 * majors, a name under /dev/pts/, and the TIOCGPTN ioctl, which only the master end answers.
 */
#include "port/PseudoTerminal.h"

#include <cstring>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr unsigned kFirstSlaveMajor = 136;
constexpr unsigned kLastSlaveMajor = 143;

bool NamedUnderDevPts(int fd)
{
    char name[256];
    // ttyname_r() fails for anything that is not a terminal.
    return ::ttyname_r(fd, name, sizeof name) == 0 && std::strncmp(name, "/dev/pts/", 9) == 0;
}

}  // namespace

bool IsPseudoTerminal(int fd)
{
    struct stat st {};
    // A negative descriptor or a device that is not a character device returns false before any
    // ioctl is tried.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned major = ::major(st.st_rdev);
    if (major >= kFirstSlaveMajor && major <= kLastSlaveMajor) return true;
    if (NamedUnderDevPts(fd)) return true;
    // The master end answers with its slave's number; no other device does.
    unsigned slave = 0;
    return ::ioctl(fd, TIOCGPTN, &slave) == 0;
}
