#include "view/PasswordStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSettings>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kIterations = 60000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
const char* const kKey = "ProtectZonePassword";

// Hash of the factory password, so that a new installation works without storing it as text.
const char* const kDefaultHash =
    "pbkdf2-sha256$60000$MIlvc1CUHcIXdTFVrkc1ug==$IXnkcm51yj1snoLanJmrMmYFqdn+eTRbtTmO4N4zvhY=";

QByteArray Derive(const QString& password, const QByteArray& salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              iterations, kHashBytes);
}

bool ConstantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return diff == 0;
}

// The settings hold the password's hash, so only their owner may read them. QSettings
// replaces its file through a temporary one that takes the mode of the file it replaces:
// a file that is 0600 before the first write stays 0600 after every write.
void KeepOwnerOnly(const QString& fileName)
{
    const QFileInfo file(fileName);
    const QString folder = file.absolutePath();
    QDir().mkpath(QFileInfo(folder).absolutePath());      // the user's config folder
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

}  // namespace

QSettings* NewProgramSettings()
{
    auto* settings = new QSettings(QStringLiteral("Local AppWizard-Generated Applications"),
                                   QStringLiteral("Zorvan Program"));
    KeepOwnerOnly(settings->fileName());
    return settings;
}

QByteArray HashPassword(const QString& password)
{
    QByteArray salt(kSaltBytes, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(salt.data()),
                                         reinterpret_cast<quint32*>(salt.data() + salt.size()));
    return "pbkdf2-sha256$" + QByteArray::number(kIterations) + '$' + salt.toBase64() + '$' +
           Derive(password, salt, kIterations).toBase64();
}

bool VerifyPassword(const QString& typed, const QByteArray& stored)
{
    const QList<QByteArray> parts = stored.split('$');
    if (parts.size() != 4 || parts[0] != "pbkdf2-sha256") return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1) return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2]);
    const QByteArray expected = QByteArray::fromBase64(parts[3]);
    if (salt.isEmpty() || expected.size() != kHashBytes) return false;
    return ConstantTimeEqual(Derive(typed, salt, iterations), expected);
}

bool CheckProtectZonePassword(const QString& typed)
{
    QScopedPointer<QSettings> settings(NewProgramSettings());
    const QByteArray stored = settings->value(kKey, QByteArray(kDefaultHash)).toByteArray();
    return VerifyPassword(typed, stored);
}

bool SetProtectZonePassword(const QString& password)
{
    QScopedPointer<QSettings> settings(NewProgramSettings());
    settings->setValue(kKey, HashPassword(password));
    settings->sync();
    return settings->status() == QSettings::NoError;
}
