#include "settings/ProgramSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/OperatorTexts.h"

namespace {

// Where the settings have always lived, under the program's name; changing either loses every
// user's settings.
const char* const kOrganization = "Local AppWizard-Generated Applications";
const char* const kApplication = kProgramName;

QSettings* OpenSettings()
{
    return new QSettings(QString::fromLatin1(kOrganization), QString::fromLatin1(kApplication));
}

// The settings hold the password's hash, so only their owner may read them. QSettings
// replaces its file through a temporary one that takes the mode of the file it replaces:
// a file that is 0600 before the first write stays 0600 after every write.
void KeepOwnerOnly(const QString& fileName)
{
    const QFileInfo file(fileName);
    const QString folder = file.absolutePath();
    QDir().mkpath(QFileInfo(folder).absolutePath());       // the user's config folder
    ::mkdir(QFile::encodeName(folder).constData(), 0700);  // ours; one that exists stays as it is
    const QByteArray path = QFile::encodeName(file.absoluteFilePath());
    const int made = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made >= 0) {
        ::close(made);
        return;
    }
    if (errno != EEXIST) return;
    // One written by an earlier version may be open to everyone; a symbolic link is left alone.
    const int existing = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (existing < 0) return;
    struct stat st {};
    if (::fstat(existing, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077))
        ::fchmod(existing, st.st_mode & 0700);
    ::close(existing);
}

QString RecentFileKey(int i) { return QStringLiteral("Recent File List/File%1").arg(i); }

}  // namespace

void ApplyProgramIdentity()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganization));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplication));
}

QSettings* NewProgramSettings()
{
    QSettings* settings = OpenSettings();
    KeepOwnerOnly(settings->fileName());
    return settings;
}

QString ConfiguredPortDevice(int port)
{
    const QScopedPointer<QSettings> settings(OpenSettings());
    return settings->value(QStringLiteral("Ports/COM%1").arg(port)).toString().trimmed();
}

bool SetConfiguredPortDevice(int port, const QString& device)
{
    const QScopedPointer<QSettings> settings(NewProgramSettings());
    const QString key = QStringLiteral("Ports/COM%1").arg(port);
    const QString value = device.trimmed();
    if (value.isEmpty())
        settings->remove(key);
    else
        settings->setValue(key, value);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

QString LastProfile()
{
    const QScopedPointer<QSettings> settings(NewProgramSettings());
    return settings->value(QStringLiteral("Settings/LastProfile")).toString();
}

bool SetLastProfile(const QString& path)
{
    const QScopedPointer<QSettings> settings(NewProgramSettings());
    if (path.isEmpty())
        settings->remove(QStringLiteral("Settings/LastProfile"));
    else
        settings->setValue(QStringLiteral("Settings/LastProfile"), path);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

QStringList RecentFiles(int count)
{
    const QScopedPointer<QSettings> settings(NewProgramSettings());
    QStringList files;
    for (int i = 1; i <= count; ++i) {
        const QString f = settings->value(RecentFileKey(i)).toString();
        if (!f.isEmpty()) files << f;
    }
    return files;
}

void AddToRecentFiles(const QString& path, int count)
{
    QStringList files = RecentFiles(count);
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > count)
        files.removeLast();
    const QScopedPointer<QSettings> settings(NewProgramSettings());
    for (int i = 1; i <= count; ++i) {
        if (i <= files.size())
            settings->setValue(RecentFileKey(i), files.at(i - 1));
        else
            settings->remove(RecentFileKey(i));
    }
}

bool SoundAtRunEnd()
{
    const QScopedPointer<QSettings> settings(OpenSettings());
    return settings->value(QStringLiteral("Settings/SoundAtRunEnd"), true).toBool();
}

bool SetSoundAtRunEnd(bool on)
{
    const QScopedPointer<QSettings> settings(NewProgramSettings());
    settings->setValue(QStringLiteral("Settings/SoundAtRunEnd"), on);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

WindowPlace LastWindowPlace()
{
    const QScopedPointer<QSettings> settings(NewProgramSettings());
    WindowPlace place;
    place.rect = settings->value(QStringLiteral("Window/Geometry")).toRect();
    place.maximized = settings->value(QStringLiteral("Window/Maximized"), false).toBool();
    // A size no screen has is no place to come back to.
    constexpr int kLargest = 100000;
    if (!place.rect.isValid() || place.rect.width() > kLargest || place.rect.height() > kLargest) place = {};
    return place;
}

bool SetLastWindowPlace(const WindowPlace& place)
{
    const QScopedPointer<QSettings> settings(NewProgramSettings());
    settings->setValue(QStringLiteral("Window/Geometry"), place.rect);
    settings->setValue(QStringLiteral("Window/Maximized"), place.maximized);
    settings->sync();
    return settings->status() == QSettings::NoError;
}
