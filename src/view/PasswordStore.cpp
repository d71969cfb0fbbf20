#include "view/PasswordStore.h"

#include <QCryptographicHash>
#include <QList>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSettings>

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

}  // namespace

QSettings* NewProgramSettings()
{
    return new QSettings(QStringLiteral("Local AppWizard-Generated Applications"),
                         QStringLiteral("Zorvan Program"));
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
