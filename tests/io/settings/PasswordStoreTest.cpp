// The protect-zone password: stored only as a salted slow hash, compared exactly.

#include <QFile>
#include <QSettings>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

#include "settings/PasswordStore.h"

static void WriteFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(content);
}

class PasswordStoreTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QScopedPointer<QSettings> s(NewProgramSettings());
        s->clear();
        s->sync();
    }

    void factoryPasswordWorksWithoutAnySetting()
    {
        QVERIFY(CheckProtectZonePassword(QStringLiteral("PLUMBERHOUSEX")));
        const QString near[] = {"", "plumberhousex", "PLUMBERHOUSEX ", " PLUMBERHOUSEX", "PLUMBERHOUSE"};
        for (const auto& typed : near)
            QVERIFY2(!CheckProtectZonePassword(typed), qPrintable(typed));
    }

    void hashesAreSaltedAndVerifyExactly()
    {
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
        QVERIFY(!VerifyPassword(QStringLiteral("x"), "plain text"));
        QVERIFY(!VerifyPassword(QStringLiteral("x"), "pbkdf2-sha256$0$AAAA$AAAA"));
    }

    // The stored form is PBKDF2-HMAC-SHA256 as published: hashes written by any earlier
    // version, whatever computed them, keep verifying.
    void publishedKeyDerivationVectorsVerify()
    {
        const char* const stored[] = {
            "pbkdf2-sha256$1$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=",
            "pbkdf2-sha256$2$c2FsdA==$rk0Mla9rRtMtCt/5KPBt0CowP47zwlHf1uLYWpVHTEM=",
            "pbkdf2-sha256$4096$c2FsdA==$xeR41ZKIyEGqUw22hFxMjZYok6ABzk4RpJY4c6qYE0o=",
        };
        for (const char* s : stored) {
            QVERIFY2(VerifyPassword(QStringLiteral("password"), s), s);
            QVERIFY2(!VerifyPassword(QStringLiteral("passwore"), s), s);
        }
    }

    void changedPasswordReplacesTheFactoryOne()
    {
        QVERIFY(SetProtectZonePassword(QStringLiteral("new secret")));
        QVERIFY(CheckProtectZonePassword(QStringLiteral("new secret")));
        QVERIFY(!CheckProtectZonePassword(QStringLiteral("PLUMBERHOUSEX")));
        QScopedPointer<QSettings> s(NewProgramSettings());
        QFile file(s->fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("new secret"));
    }

    // Every writer of the settings, the password's and the window's own (recent files), leaves
    // a file that only its owner can read, whether it made the file or found it open to all.
    void settingsFileIsReadableByItsOwnerOnly_data()
    {
        QTest::addColumn<bool>("existsOpenToAll");
        QTest::newRow("made by the write") << false;
        QTest::newRow("left 0644 by an earlier version") << true;
    }
    void settingsFileIsReadableByItsOwnerOnly()
    {
        QFETCH(bool, existsOpenToAll);
        const QString name = QScopedPointer<QSettings>(NewProgramSettings())->fileName();
        QFile::remove(name);
        if (existsOpenToAll) {
            WriteFile(name, "[General]\nkept=1\n");
            QVERIFY(::chmod(QFile::encodeName(name).constData(), 0644) == 0);
        }
        const auto mode = [&name] {
            struct stat st {};
            return ::stat(QFile::encodeName(name).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        QVERIFY(SetProtectZonePassword(QStringLiteral("new secret")));
        QCOMPARE(mode(), 0600);
        {
            QScopedPointer<QSettings> s(NewProgramSettings());
            s->setValue(QStringLiteral("Recent File List/File1"), QStringLiteral("fw.s19"));
        }
        QCOMPARE(mode(), 0600);
        QScopedPointer<QSettings> s(NewProgramSettings());
        QCOMPARE(s->value(QStringLiteral("kept")).toInt(), existsOpenToAll ? 1 : 0);
        QVERIFY(CheckProtectZonePassword(QStringLiteral("new secret")));
    }
};

int main(int argc, char** argv)
{
    // Settings of a test run go to a temporary folder, never the user's.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
    QCoreApplication app(argc, argv);
    PasswordStoreTest tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "PasswordStoreTest.moc"
