// The protect-zone password: stored only as a salted slow hash, compared exactly.

#include <QFile>
#include <QSettings>
#include <QTest>

#include "../common/GuiTestSupport.h"
#include "view/PasswordStore.h"

class PasswordStoreTest : public QObject {
    Q_OBJECT
private slots:
    // Each test starts from an empty settings file, so no hash stored by an earlier test replaces
    // the factory password; sync writes the clearing out before the test runs.
    void init()
    {
        QScopedPointer<QSettings> s(NewProgramSettings());
        s->clear();
        s->sync();
    }

    void factoryPasswordWorksWithoutAnySetting()
    {
        QVERIFY(CheckProtectZonePassword(QStringLiteral("PLUMBERHOUSEX")));
        // These near misses show the comparison is exact: a change of case, a leading or trailing
        // space, a missing last character and the empty string all fail.
        const QString near[] = {"", "plumberhousex", "PLUMBERHOUSEX ", " PLUMBERHOUSEX", "PLUMBERHOUSE"};
        for (const auto& typed : near) QVERIFY2(!CheckProtectZonePassword(typed), qPrintable(typed));
    }

    void hashesAreSaltedAndVerifyExactly()
    {
        // Hashing the same text twice gives two different results, yet both verify, because each
        // call takes its own salt.
        const QByteArray a = HashPassword(QStringLiteral("Tr1cky pass"));
        const QByteArray b = HashPassword(QStringLiteral("Tr1cky pass"));
        QVERIFY(a != b);  // a fresh salt every time
        QVERIFY(a.startsWith("pbkdf2-sha256$"));
        QVERIFY(!a.contains("Tr1cky"));
        QVERIFY(VerifyPassword(QStringLiteral("Tr1cky pass"), a));
        QVERIFY(VerifyPassword(QStringLiteral("Tr1cky pass"), b));
        QVERIFY(!VerifyPassword(QStringLiteral("tr1cky pass"), a));
        // A damaged setting never lets anything through.
        QVERIFY(!VerifyPassword(QString(), QByteArray()));
        // Malformed stored values, whether plain text or hash-shaped with unusable fields, are
        // refused rather than compared as plain text.
        QVERIFY(!VerifyPassword(QStringLiteral("x"), "plain text"));
        QVERIFY(!VerifyPassword(QStringLiteral("x"), "pbkdf2-sha256$0$AAAA$AAAA"));
    }

    void changedPasswordReplacesTheFactoryOne()
    {
        // Once a new password is stored the factory one stops working, and the settings file read
        // raw never holds the new text.
        QVERIFY(SetProtectZonePassword(QStringLiteral("new secret")));
        QVERIFY(CheckProtectZonePassword(QStringLiteral("new secret")));
        QVERIFY(!CheckProtectZonePassword(QStringLiteral("PLUMBERHOUSEX")));
        QScopedPointer<QSettings> s(NewProgramSettings());
        QFile file(s->fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("new secret"));
    }
};

ZORVAN_GUI_TEST_MAIN(PasswordStoreTest)
#include "PasswordStoreTest.moc"
