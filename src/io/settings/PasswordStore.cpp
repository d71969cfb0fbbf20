/*
 * Keeps the protect-zone password in the program settings as a salted PBKDF2-HMAC-SHA256 hash.
 * HashPassword draws a fresh salt and formats "pbkdf2-sha256$iterations$salt$hash". VerifyPassword
 * parses that text and derives again with the stored salt and iteration count. It then compares
 * the result without stopping at the first differing byte. Check reads the stored value, falling
 * back to the built-in hash, and Set writes a new hash and syncs.
 */
#include "settings/PasswordStore.h"

#include <QCryptographicHash>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSettings>

#include "settings/ProgramSettings.h"

namespace {

// Written into each new hash; verification uses the count stored with the hash, so changing this
// still accepts older hashes.
constexpr int kIterations = 60000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
const char* const kKey = "ProtectZonePassword";

// Hash of the factory password, so that a new installation works without storing it as text.
const char* const kDefaultHash =
    "pbkdf2-sha256$60000$MIlvc1CUHcIXdTFVrkc1ug==$IXnkcm51yj1snoLanJmrMmYFqdn+eTRbtTmO4N4zvhY=";

// PBKDF2-HMAC-SHA256 (RFC 8018) of one block, which is all kHashBytes needs. Written out on
// QtCore's HMAC, so the headless tool checks the password without Qt's network library.
QByteArray Derive(const QString& password, const QByteArray& salt, int iterations)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password.toUtf8());
    mac.addData(salt);
    mac.addData("\0\0\0\1", 4);  // block number 1, big-endian
    QByteArray u = mac.result();
    QByteArray t = u;
    for (int i = 1; i < iterations; ++i) {
        // reset() drops the data but keeps the password key, so each round computes HMAC(password,
        // previous U).
        mac.reset();
        mac.addData(u);
        u = mac.result();
        for (qsizetype k = 0; k < t.size(); ++k)
            t[k] = static_cast<char>(t[k] ^ u[k]);
    }
    // A SHA-256 result is already 32 bytes, so this keeps the whole block.
    return t.left(kHashBytes);
}

bool ConstantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size()) return false;
    // Every differing bit is ORed in, so the time taken does not depend on where the first
    // mismatch lies.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return diff == 0;
}

}  // namespace

QByteArray HashPassword(const QString& password)
{
    QByteArray salt(kSaltBytes, '\0');
    // Fills the 16 salt bytes as four 32-bit words.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(salt.data()),
                                         reinterpret_cast<quint32*>(salt.data() + salt.size()));
    return "pbkdf2-sha256$" + QByteArray::number(kIterations) + '$' + salt.toBase64() + '$' +
        Derive(password, salt, kIterations).toBase64();
}

bool VerifyPassword(const QString& typed, const QByteArray& stored)
{
    const QList<QByteArray> parts = stored.split('$');
    // A well-formed value splits into exactly four parts, so an extra '$' anywhere fails here.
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
    // With nothing stored yet, the factory hash is checked instead.
    const QByteArray stored = settings->value(kKey, QByteArray(kDefaultHash)).toByteArray();
    return VerifyPassword(typed, stored);
}

bool SetProtectZonePassword(const QString& password)
{
    QScopedPointer<QSettings> settings(NewProgramSettings());
    settings->setValue(kKey, HashPassword(password));
    // The sync comes before the status check, so a failed write shows up in the return value.
    settings->sync();
    return settings->status() == QSettings::NoError;
}
