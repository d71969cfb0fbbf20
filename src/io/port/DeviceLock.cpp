/*
 * Keeps one run per character device by taking an exclusive, non-blocking flock() on a lock file
 * named after the device's major and minor numbers, in a folder every process finds the same way.
 * Acquire resolves the path with stat(), opens or creates the file, and then either keeps the
 * descriptor and writes its own pid and path into the file, or reads the current holder's note
 * back. The lock lasts as long as m_fd stays open, which ends with Release() or destruction.
 */
#include "port/DeviceLock.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

DeviceLock::~DeviceLock() { Release(); }

QString DeviceLock::DefaultDir()
{
    // The folders are tried in order; a folder counts only if it exists, is a directory, and this
    // process may both write to it and enter it.
    for (const QString& dir : {QStringLiteral("/run/lock"), QStringLiteral("/var/lock"), QDir::tempPath()}) {
        const QByteArray path = QFile::encodeName(dir);
        struct stat st {};
        if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.constData(), W_OK | X_OK) == 0)
            return dir;
    }
    // When no candidate passes, the temporary folder is used unchecked.
    return QDir::tempPath();
}

QString DeviceLock::FileNameFor(uint64_t rdev)
{
    // Major and minor are written in decimal, so a device with major 188 and minor 0 gets a name
    // ending in "-188-0.lock".
    return QStringLiteral("zorvan-device-%1-%2.lock").arg(major(rdev)).arg(minor(rdev));
}

DeviceLock::Result DeviceLock::Acquire(const QString& path, const QString& lockDir)
{
    // Dropping any earlier lock first means a second Acquire never leaves two descriptors open,
    // and resetting the holder and error keeps stale values from an earlier call from showing.
    Release();
    m_holderPid = 0;
    m_holderName.clear();
    m_error.clear();
    struct stat st {};
    // stat() follows links, so a by-id link and its target give the same st_rdev and the same lock
    // file.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode)) return Result::NoDevice;

    const QString dir = lockDir.isEmpty() ? DefaultDir() : lockDir;
    const QByteArray file = QFile::encodeName(dir + QLatin1Char('/') + FileNameFor(st.st_rdev));
    // Shared by every user of the machine, so readable and writable by all; never through a
    // link someone put in its place.
    const mode_t mask = ::umask(0);
    // The umask is cleared so that mode 0666 takes full effect when the file is created.
    // O_NOFOLLOW makes the open fail when the last component is a symbolic link.
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    ::umask(mask);
    if (fd < 0) {
        m_error = QStringLiteral("%1: %2").arg(QFile::decodeName(file), QString::fromLocal8Bit(std::strerror(errno)));
        return Result::Failed;
    }
    struct stat own {};
    // The check runs on the opened descriptor, so it tests the file actually opened, whatever the
    // name pointed at before.
    if (::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode)) {
        ::close(fd);
        m_error = QStringLiteral("%1 is not a plain file").arg(QFile::decodeName(file));
        return Result::Failed;
    }
    // LOCK_NB makes a lock that is already held return at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char text[512] = {};
        // At most 511 bytes are read, so the zeroed last byte stays. A note "4321 /dev/ttyUSB0"
        // gives pid 4321 and name "/dev/ttyUSB0".
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        ::close(fd);
        if (n > 0) {
            const QString content = QString::fromLocal8Bit(text, static_cast<qsizetype>(n)).trimmed();
            m_holderPid = content.section(QLatin1Char(' '), 0, 0).toLongLong();
            m_holderName = content.section(QLatin1Char(' '), 1);
        }
        return Result::Held;
    }
    const QByteArray note = QByteArray::number(static_cast<qint64>(::getpid())) + ' ' + QFile::encodeName(path) + '\n';
    // Truncating first keeps the tail of a longer earlier note from surviving. The write's result
    // is ignored: the lock holds even if the note is lost.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t n = ::pwrite(fd, note.constData(), static_cast<std::size_t>(note.size()), 0);
    }
    m_fd = fd;
    return Result::Taken;
}

void DeviceLock::Release()
{
    // m_fd of -1 means no lock, so calling Release twice does nothing.
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}
