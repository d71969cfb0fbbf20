/*
 * Makes the current user's work folder the process's current folder. Qt creates the parent chain,
 * and mkdir creates the last step with mode 0700, tolerating a folder that already exists. lstat
 * then checks what stands at the path before chmod and chdir act on it. Each failure leaves its
 * reason in m_error, which Enter clears first so that a later success reports none.
 */
#include "desktop/DesktopWorkFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

QString DesktopWorkFolder::Path()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
        QStringLiteral("/zorvan-program/work");
}

bool DesktopWorkFolder::Enter()
{
    m_error.clear();
    const QString path = Path();
    const QString parent = QFileInfo(path).path();
    if (!QDir().mkpath(parent)) {
        m_error = QStringLiteral("cannot create %1").arg(parent);
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is accepted here, because the lstat below decides whether the thing that exists can
    // be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        m_error = QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Whatever stands there must be our own plain folder: a link could lead the image and the
    // receive log anywhere.
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        m_error = QStringLiteral("%1 is not a folder of this user's").arg(path);
        return false;
    }
    // The mask compares all permission bits, including setuid, setgid and sticky, and chmod runs
    // only when they differ from 0700; a 0755 folder, for example, is narrowed.
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        m_error = QStringLiteral("cannot restrict %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The folder is entered only after every check has passed, so a failing Enter leaves the
    // current folder where it was.
    if (::chdir(native.constData()) != 0) {
        m_error = QStringLiteral("cannot enter %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}
