#pragma once
// The protect-zone password lives in the program's settings as a salted, slow hash; the text
// itself is never stored, logged or shown.

#include <QByteArray>
#include <QString>

#include "settings/ProgramSettings.h"

// True when `typed` is exactly the protect-zone password (letter case and blanks count).
bool CheckProtectZonePassword(const QString& typed);

// Replaces the password; false when the settings cannot be written.
bool SetProtectZonePassword(const QString& password);

// "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>" of `password` with a fresh salt.
QByteArray HashPassword(const QString& password);
bool VerifyPassword(const QString& typed, const QByteArray& stored);
