// Registration with the desktop in temporary XDG data and config folders: what it installs,
// that unregistering gives back the folder tree byte for byte, that the start-up pass rewrites
// nothing that is right, never shadows an installed program, lets two builds live side by side
// and leaves the user's own files alone, and that an unwritable home only makes it return false.

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/DesktopRegistration.h"

namespace {

const QByteArray kOurDefault = "application/x-zorvan-document=zorvan-program.desktop";

// Gives an empty array both for a missing or unreadable file and for an empty one, so callers that
// must tell these apart also check isEmpty, as the icon loop does.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes)
{
    // Missing parent folders are made first, so a test can place a file deep inside a home that
    // does not exist yet.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A failed open is recorded as a test failure by QVERIFY, which returns from this helper only.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every entry under `root`: folders, files with their bytes, links with their targets.
QMap<QString, QByteArray> Snapshot(const QString& root)
{
    // Keys are paths relative to root, so two snapshots of the same root line up key by key. A
    // folder is stored as the word "folder", so an empty folder that appears or vanishes still
    // shows up.
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString rel = QDir(root).relativeFilePath(info.filePath());
        // Links are checked first because isDir and Read follow them. Storing the target instead
        // means that a link replaced by a real file, or pointed elsewhere, shows as changed.
        if (info.isSymLink())
            tree[rel] = "link -> " + QFile::encodeName(info.symLinkTarget());
        else if (info.isDir())
            tree[rel] = "folder";
        else
            tree[rel] = Read(info.filePath());
    }
    return tree;
}

// Example: before {a: x, c: z} and after {a: y, b: z} give "gone: c", "changed: a" and "new: b".
// An empty list means the two trees match in every entry.
QStringList Differences(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after)
{
    QStringList out;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            out << QStringLiteral("gone: ") + it.key();
        else if (after.value(it.key()) != it.value())
            out << QStringLiteral("changed: ") + it.key();
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key())) out << QStringLiteral("new: ") + it.key();
    }
    return out;
}

// Identity and modification time of one file. A file rewritten in place gets a new mtime, and a
// file replaced by a new one gets a new inode, even when the bytes stay the same and Snapshot sees
// no change.
struct Stamp {
    ino_t inode;
    qint64 mtimeNs;
    // The defaulted == compares both members, which is what QCOMPARE on two QMap<QString, Stamp>
    // and the == checks in the tests rely on.
    bool operator==(const Stamp&) const = default;
};

// Keyed by absolute path, unlike Snapshot. Folders are not stamped, and a file that stat cannot
// read is left out of the map.
QMap<QString, Stamp> Stamps(const QString& root)
{
    QMap<QString, Stamp> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            out[path] = {st.st_ino, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return out;
}

}  // namespace

// Qt runs init before each slot and cleanup after it, so every test gets new temporary folders and
// the XDG homes pointed at them.
class tst_DesktopRegistration : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void execValueFollowsDesktopEntryQuoting_data();
    void execValueFollowsDesktopEntryQuoting();
    // Reuses the quoting rows, so every Exec value in that table must also read back to the path
    // it came from.
    void execProgramReadsBackExecValue_data() { execValueFollowsDesktopEntryQuoting_data(); }
    void execProgramReadsBackExecValue();
    void systemDataDirsComeFromTheEnvironment_data();
    void systemDataDirsComeFromTheEnvironment();
    void registerInstallsEntryTypeDefaultAndIcons();
    void unregisterRestoresTreeByteForByte_data();
    void unregisterRestoresTreeByteForByte();
    void usersOwnDefaultIsKept();
    void quietRegistrationRewritesOnlyWhatIsWrong();
    void startUpNeverShadowsTheInstalledProgram_data();
    void startUpNeverShadowsTheInstalledProgram();
    void twoBuildsDoNotFightOverTheRegistration();
    void startUpLeavesFilesMadeByHandAlone();
    void unwritableHomeOnlyFails_data();
    void unwritableHomeOnlyFails();

private:
    // Paths inside the data and config homes that init sets. Neither helper creates anything.
    QString Data(const QString& rel) const { return m_root->filePath(QStringLiteral("data/") + rel); }
    QString Config(const QString& rel) const { return m_root->filePath(QStringLiteral("config/") + rel); }
    // Only sets the two environment variables; the folders need not exist.
    void UseHomes(const QString& data, const QString& config);
    // An executable file standing in for a build or an installed copy of the program, kept
    // outside the compared tree.
    QString Program(const QString& rel) const;
    // The per-user desktop entry that registration writes and that EntryProgram reads.
    QString Entry() const { return Data(QStringLiteral("applications/zorvan-program.desktop")); }
    // The program named by the first Exec= line of that entry, read back through ExecProgram, or
    // an empty string when there is no entry or no such line.
    QString EntryProgram() const;
    // The cache tools work in the background after a start-up pass; keep them away.
    void HideTools(const QString& path = {}) const;

    // Root of the compared tree, holding the data/ and config/ homes.
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QTemporaryDir> m_programs;
    // PATH as it was before the test, so cleanup can restore it and some tests can still find
    // tools that they have hidden.
    QByteArray m_savedPath;
};

void tst_DesktopRegistration::init()
{
    // Made before UseHomes, because both homes are paths inside it.
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    UseHomes(m_root->filePath(QStringLiteral("data")), m_root->filePath(QStringLiteral("config")));
    m_savedPath = qgetenv("PATH");
    m_programs = std::make_unique<QTemporaryDir>();
    QVERIFY(m_programs->isValid());
}

void tst_DesktopRegistration::cleanup()
{
    // Restored first, since many tests narrow PATH and the next test must start with the real one.
    qputenv("PATH", m_savedPath);
    // Undoes the read-only folders of unwritableHomeOnlyFails, so that resetting the QTemporaryDir
    // can delete the whole tree.
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+w"), m_root->path()});
    m_root.reset();
    m_programs.reset();
}

QString tst_DesktopRegistration::Program(const QString& rel) const
{
    // A nested rel such as "usr/bin/zorvan-program" gets its folders from mkpath. Calling again
    // with the same rel truncates and rewrites the file.
    const QString path = m_programs->filePath(rel);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write("#!/bin/sh\n");
    f.close();
    // Owner read, write and execute, so the file counts as an existing executable program; it
    // holds only a shebang line.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString tst_DesktopRegistration::EntryProgram() const
{
    for (const QByteArray& line : Read(Entry()).split('\n')) {
        // mid(5) drops the five characters of "Exec=". Only the first Exec line counts.
        if (line.startsWith("Exec=")) return DesktopRegistration::ExecProgram(QString::fromUtf8(line.mid(5)));
    }
    return {};
}

void tst_DesktopRegistration::HideTools(const QString& path) const
{
    // With no argument, PATH names a no-tools folder that is never created, so findExecutable
    // finds nothing. With a path, only that one folder is searched.
    qputenv("PATH", QFile::encodeName(path.isEmpty() ? m_root->filePath(QStringLiteral("no-tools")) : path));
}

void tst_DesktopRegistration::UseHomes(const QString& data, const QString& config)
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
}

void tst_DesktopRegistration::execValueFollowsDesktopEntryQuoting_data()
{
    // executable is the program path and exec is the Exec value expected for it. Percent signs are
    // always doubled, and quotes appear only when the path holds a space or a character that needs
    // them.
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/usr/bin/zorvan-program"
                           << "/usr/bin/zorvan-program --desktop %f";
    QTest::newRow("space") << "/opt/Zorvan Tools/zorvan-program"
                           << R"("/opt/Zorvan Tools/zorvan-program" --desktop %f)";
    // Doubled to %% but left unquoted, because a percent sign alone needs no quotes.
    QTest::newRow("percent") << "/srv/100%/zp"
                             << "/srv/100%%/zp --desktop %f";
    QTest::newRow("percent and space") << "/srv/100 %/zp"
                                       << R"("/srv/100 %%/zp" --desktop %f)";
    QTest::newRow("shell characters") << R"(/tmp/a$b`c"d\e/zp)"
                                      << R"("/tmp/a\\$b\\`c\\"d\\\\e/zp" --desktop %f)";
    // The apostrophe alone is enough to make the value quoted.
    QTest::newRow("single quote") << "/home/o'neil/zp"
                                  << R"("/home/o'neil/zp" --desktop %f)";
    // The newline in the path becomes a backslash followed by n inside quotes, so the Exec value
    // stays on one line.
    QTest::newRow("newline") << "/tmp/line\nbreak/zp"
                             << R"("/tmp/line\nbreak/zp" --desktop %f)";
    // Non-ASCII letters are neither escaped nor quoted.
    QTest::newRow("non-ASCII") << QStringLiteral("/home/jürgen/zp") << QStringLiteral("/home/jürgen/zp --desktop %f");
}

void tst_DesktopRegistration::execValueFollowsDesktopEntryQuoting()
{
    QFETCH(QString, executable);
    QFETCH(QString, exec);
    QCOMPARE(DesktopRegistration::ExecValue(executable), exec);
}

void tst_DesktopRegistration::execProgramReadsBackExecValue()
{
    QFETCH(QString, executable);
    // Round trip: parsing the Exec value must give back the exact path, including the newline and
    // escaped characters.
    QCOMPARE(DesktopRegistration::ExecProgram(DesktopRegistration::ExecValue(executable)), executable);
}

void tst_DesktopRegistration::systemDataDirsComeFromTheEnvironment_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("dirs");
    // The fallback used when the variable is unset, empty, or has no absolute entry.
    const QStringList standard{QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    QTest::newRow("unset") << QByteArray() << standard;
    QTest::newRow("empty") << QByteArray("") << standard;
    // The trailing slash on /usr/share/ is dropped in the result.
    QTest::newRow("set") << QByteArray("/opt/kde/share:/usr/share/")
                         << QStringList{QStringLiteral("/opt/kde/share"), QStringLiteral("/usr/share")};
    // The empty entry and the relative "share" are dropped, but one absolute entry is left, so the
    // fallback is not used.
    QTest::newRow("relative and empty entries") << QByteArray("share::/usr/share") << QStringList{"/usr/share"};
    QTest::newRow("only relative entries") << QByteArray("share:local") << standard;
}

void tst_DesktopRegistration::systemDataDirsComeFromTheEnvironment()
{
    QFETCH(QByteArray, value);
    QFETCH(QStringList, dirs);
    // Both the value and whether it was set are saved, because qgetenv gives an empty array for an
    // unset variable and for an empty one alike.
    const QByteArray saved = qgetenv("XDG_DATA_DIRS");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_DIRS");
    if (value.isNull())
        qunsetenv("XDG_DATA_DIRS");
    else
        qputenv("XDG_DATA_DIRS", value);
    const QStringList got = DesktopRegistration::DefaultSystemDataDirs();
    // Restored before QCOMPARE, because a failing compare returns from the test and would
    // otherwise leave the variable changed for later tests.
    if (wasSet)
        qputenv("XDG_DATA_DIRS", saved);
    else
        qunsetenv("XDG_DATA_DIRS");
    QCOMPARE(got, dirs);
}

void tst_DesktopRegistration::registerInstallsEntryTypeDefaultAndIcons()
{
    // A path with a space, so the written entry must carry the quoted Exec form.
    DesktopRegistration reg(QStringLiteral("/opt/Zorvan Tools/zorvan-program"));
    QVERIFY2(reg.Register(), qPrintable(reg.Errors().join(u'\n')));

    const QByteArray entry = Read(Data(QStringLiteral("applications/zorvan-program.desktop")));
    QVERIFY(entry.startsWith("[Desktop Entry]\n"));
    QVERIFY(entry.contains("\nExec=\"/opt/Zorvan Tools/zorvan-program\" --desktop %f\n"));
    QVERIFY(entry.contains("\nMimeType=application/x-zorvan-document;application/x-zorvan-job;\n"));
    QVERIFY(entry.contains("\nIcon=zorvan-program\n"));
    QVERIFY(entry.contains("\nName=Zorvan Program\n"));

    const QByteArray type = Read(Data(QStringLiteral("mime/packages/Zorvan.Document.xml")));
    QVERIFY(type.contains("<mime-type type=\"application/x-zorvan-document\">"));
    QVERIFY(type.contains("<comment>Zorvan Document</comment>"));
    QVERIFY(type.contains("<glob pattern=\"*.s19\"/>"));
    QVERIFY(type.contains("<mime-type type=\"application/x-zorvan-job\">"));
    QVERIFY(type.contains("<glob pattern=\"*.zjob\"/>"));

    const struct {
        const char* installed;
        const char* resource;
    } icons[] = {
        {"icons/hicolor/48x48/apps/zorvan-program.png", ":/res/zorvan-program.png"},
        {"icons/hicolor/128x128/apps/zorvan-program.png", ":/res/zorvan-program-128.png"},
        {"icons/hicolor/scalable/apps/zorvan-program.svg", ":/res/zorvan-program.svg"},
        {"icons/hicolor/48x48/mimetypes/application-x-zorvan-document.png", ":/res/zorvan-document.png"},
        {"icons/hicolor/128x128/mimetypes/application-x-zorvan-document.png", ":/res/zorvan-document-128.png"},
        {"icons/hicolor/scalable/mimetypes/application-x-zorvan-document.svg", ":/res/zorvan-document.svg"},
    };
    // The !isEmpty check stops a missing resource and a missing installed icon from passing as
    // equal.
    for (const auto& icon : icons) {
        const QByteArray bytes = Read(Data(QLatin1String(icon.installed)));
        QVERIFY2(!bytes.isEmpty() && bytes == Read(QLatin1String(icon.resource)), icon.installed);
    }

    // A home with no mimeapps.list gets exactly one section holding only our default.
    QCOMPARE(Read(Config(QStringLiteral("mimeapps.list"))), "[Default Applications]\n" + kOurDefault + '\n');

    // The shared MIME database was rebuilt and now knows the type.
    if (!QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty()) {
        // Checked only when update-mime-database is on PATH, since that external tool is what
        // writes mime.cache and globs2.
        QVERIFY(QFileInfo::exists(Data(QStringLiteral("mime/mime.cache"))));
        QVERIFY(Read(Data(QStringLiteral("mime/globs2"))).contains(":application/x-zorvan-document:*.s19"));
        QVERIFY(Read(Data(QStringLiteral("mime/globs2"))).contains(":application/x-zorvan-job:*.zjob"));
    }
}

void tst_DesktopRegistration::unregisterRestoresTreeByteForByte_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<bool>("toolsOnPath");
    // Six home states, each with and without the cache tools, plus one extra row: thirteen rows in
    // all. The rows with tools get no suffix on their name.
    for (bool tools : {true, false}) {
        const char* suffix = tools ? "" : ", no cache tools";
        for (const char* home : {"no folders yet", "empty folders", "lived-in", "lived-in, desktop cache built",
                                 "mimeapps without section, no final newline", "mimeapps is a link"}) {
            QTest::newRow(qPrintable(QString::fromLatin1(home) + QLatin1String(suffix)))
                << QString::fromLatin1(home) << tools;
        }
    }
    // The desktop cache that its tool built, with that tool gone by the time the program is
    // unregistered.
    QTest::newRow("lived-in, desktop cache built, its tool gone before unregistering")
        << "lived-in, desktop cache built, its tool gone before unregistering" << true;
}

void tst_DesktopRegistration::unregisterRestoresTreeByteForByte()
{
    QFETCH(QString, home);
    QFETCH(bool, toolsOnPath);
    // PATH points at a folder that is never made, so neither cache tool can be found.
    if (!toolsOnPath) qputenv("PATH", QFile::encodeName(m_root->filePath(QStringLiteral("no-tools"))));

    // "no folders yet" leaves even data/ and config/ missing, so unregistering must also remove
    // the folders that registration made.
    if (home != QLatin1String("no folders yet")) {
        QVERIFY(QDir().mkpath(Data(QString())));
        QVERIFY(QDir().mkpath(Config(QString())));
    }
    if (home.startsWith(QLatin1String("lived-in"))) {
        // The editor also claims our type, so that the desktop cache has a line that both share.
        Write(Data(QStringLiteral("applications/editor.desktop")),
              "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor "
              "%f\nMimeType=text/plain;application/x-zorvan-document;\n");
        Write(Data(QStringLiteral("icons/hicolor/48x48/apps/editor.png")), "not really a picture");
        QVERIFY(QDir().mkpath(Data(QStringLiteral("icons/hicolor/128x128/mimetypes"))));  // empty, and must stay
        Write(Data(QStringLiteral("mime/packages/other.xml")),
              "<?xml version=\"1.0\"?>\n<mime-info "
              "xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
              "  <mime-type type=\"application/x-other\"><comment>Other</comment><glob "
              "pattern=\"*.oth\"/></mime-type>\n"
              "</mime-info>\n");
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
        // The MIME cache is built beforehand, so registration changes existing cache files, and
        // unregistering must bring them back to the same bytes.
        if (!tool.isEmpty()) QCOMPARE(QProcess::execute(tool, {Data(QStringLiteral("mime"))}), 0);
        Write(Config(QStringLiteral("mimeapps.list")),
              "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
              "text/plain=editor.desktop\nimage/png=viewer.desktop\n");
        // Built with the tool wherever it is installed, also for the rows that hide it.
        const QString desktopTool = QStandardPaths::findExecutable(
            QStringLiteral("update-desktop-database"), QString::fromLocal8Bit(m_savedPath).split(u':'));
        if (home.contains(QLatin1String("desktop cache built"))) {
            if (desktopTool.isEmpty()) QSKIP("update-desktop-database is not installed");
            QCOMPARE(QProcess::execute(desktopTool, {Data(QStringLiteral("applications"))}), 0);
            QVERIFY(QFileInfo::exists(Data(QStringLiteral("applications/mimeinfo.cache"))));
        }
    } else if (home == QLatin1String("mimeapps without section, no final newline")) {
        Write(Config(QStringLiteral("mimeapps.list")), "[Added Associations]\ntext/plain=editor.desktop;");
    } else if (home == QLatin1String("mimeapps is a link")) {
        Write(m_root->filePath(QStringLiteral("dotfiles/mimeapps.list")),
              "[Default Applications]\ntext/plain=editor.desktop\n");
        // The relative target resolves from config/ to dotfiles/, both inside the compared tree.
        QVERIFY(QFile::link(QStringLiteral("../dotfiles/mimeapps.list"), Config(QStringLiteral("mimeapps.list"))));
    }

    // Taken after the home is set up, so only registration and unregistration can make
    // differences.
    const auto before = Snapshot(m_root->path());
    DesktopRegistration reg(QStringLiteral("/usr/bin/zorvan-program"));
    QVERIFY2(reg.Register(), qPrintable(reg.Errors().join(u'\n')));
    const auto registered = Snapshot(m_root->path());
    QVERIFY(registered.contains(QStringLiteral("data/applications/zorvan-program.desktop")));
    // For a link, the default goes into the link's target, and the link itself must stay a link.
    if (home == QLatin1String("mimeapps is a link")) {
        QVERIFY(QFileInfo(Config(QStringLiteral("mimeapps.list"))).isSymLink());
        QVERIFY(Read(m_root->filePath(QStringLiteral("dotfiles/mimeapps.list"))).contains(kOurDefault));
    } else {
        QVERIFY(Read(Config(QStringLiteral("mimeapps.list"))).contains(kOurDefault));
    }

    const QString cache = Data(QStringLiteral("applications/mimeinfo.cache"));
    // Checked only in rows where the tools are on PATH and a desktop cache exists, that is, the
    // "desktop cache built" rows.
    if (toolsOnPath && QFileInfo::exists(cache)) QVERIFY(Read(cache).contains("zorvan-program.desktop;"));

    QTemporaryDir mimeToolOnly;  // outside the compared tree
    // At unregistering, PATH holds only a link to the MIME tool, or nothing if that tool is
    // missing. The desktop cache built earlier must still be restored without its own tool.
    if (home.endsWith(QLatin1String("its tool gone before unregistering"))) {
        const QString mimeTool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
        if (!mimeTool.isEmpty())
            QVERIFY(QFile::link(mimeTool, mimeToolOnly.filePath(QStringLiteral("update-mime-database"))));
        qputenv("PATH", QFile::encodeName(mimeToolOnly.path()));
    }
    QVERIFY2(reg.Unregister(), qPrintable(reg.Errors().join(u'\n')));
    const QStringList diff = Differences(before, Snapshot(m_root->path()));
    QVERIFY2(diff.isEmpty(), qPrintable(diff.join(u'\n')));

    // Unregistering again, with nothing of ours left, touches nothing either.
    QVERIFY(reg.Unregister());
    QVERIFY(Differences(before, Snapshot(m_root->path())).isEmpty());
}

void tst_DesktopRegistration::usersOwnDefaultIsKept()
{
    // The user already chose another program for our type.
    const QByteArray choice = "[Default Applications]\napplication/x-zorvan-document=hexeditor.desktop\n";
    Write(Config(QStringLiteral("mimeapps.list")), choice);
    DesktopRegistration reg(QStringLiteral("/usr/bin/zorvan-program"));
    QVERIFY(reg.Register());
    QVERIFY(QFileInfo::exists(Data(QStringLiteral("applications/zorvan-program.desktop"))));
    // Register installs the entry but leaves the user's default byte for byte, and Unregister does
    // the same.
    QCOMPARE(Read(Config(QStringLiteral("mimeapps.list"))), choice);
    QVERIFY(reg.Unregister());
    QCOMPARE(Read(Config(QStringLiteral("mimeapps.list"))), choice);
}

void tst_DesktopRegistration::quietRegistrationRewritesOnlyWhatIsWrong()
{
    DesktopRegistration reg(QStringLiteral("/usr/bin/zorvan-program"));
    QVERIFY(reg.Register());
    // Taken after a full Register, to serve as the reference for the quiet passes.
    const auto stamps = Stamps(m_root->path());
    const auto tree = Snapshot(m_root->path());

    QVERIFY(reg.RegisterQuietly());
    // With everything already right, the quiet pass keeps every file's inode and mtime.
    QCOMPARE(Stamps(m_root->path()), stamps);

    // A damaged icon and a lost default are put right; nothing else is rewritten. (Without
    // the cache tools, which would otherwise go on rebuilding their files in the background.)
    qputenv("PATH", QFile::encodeName(m_root->filePath(QStringLiteral("no-tools"))));
    const QString icon = Data(QStringLiteral("icons/hicolor/48x48/apps/zorvan-program.png"));
    Write(icon, "damaged");
    Write(Config(QStringLiteral("mimeapps.list")), "[Default Applications]\n");
    // Taken after the damage, so that the two damaged files can be skipped below while every other
    // file is held to its stamp.
    auto expected = Stamps(m_root->path());
    QVERIFY(reg.RegisterQuietly());
    // The icon gets back the bytes that Register first wrote, not merely some non-empty content.
    QCOMPARE(Read(icon), tree.value(QStringLiteral("data/icons/hicolor/48x48/apps/zorvan-program.png")));
    QCOMPARE(Read(Config(QStringLiteral("mimeapps.list"))), "[Default Applications]\n" + kOurDefault + '\n');
    const auto after = Stamps(m_root->path());
    // Only files that existed before the quiet pass are checked. Any of them other than the icon
    // and mimeapps.list that changes fails the test.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (it.key() == icon || it.key() == Config(QStringLiteral("mimeapps.list"))) continue;
        QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
    }
}

void tst_DesktopRegistration::startUpNeverShadowsTheInstalledProgram_data()
{
    // earlier: what the user's data folder holds before the start; starter: which program starts;
    // systemExec: how the system's entry names the installed program; removed: whether the
    // start takes the per-user registration away (true) or leaves everything as it is.
    QTest::addColumn<QString>("earlier");
    // In short, the rows expect a registration by a build to be removed when the installed copy
    // starts or when that build is gone. The installed copy's own registration and an entry made
    // by hand stay as they are. A build that starts while the installed copy exists registers
    // nothing itself.
    QTest::addColumn<QString>("starter");
    QTest::addColumn<QString>("systemExec");
    QTest::addColumn<bool>("removed");
    QTest::newRow("installed, nothing earlier") << "nothing" << "installed" << "path" << false;
    QTest::newRow("installed via PATH, nothing earlier") << "nothing" << "installed" << "name" << false;
    QTest::newRow("installed, a build's registration, the build still there")
        << "build" << "installed" << "path" << true;
    QTest::newRow("installed via PATH, a build's registration, the build deleted")
        << "build, deleted" << "installed" << "name" << true;
    QTest::newRow("installed, an earlier version's registration from a build")
        << "build, earlier version" << "installed" << "path" << true;
    QTest::newRow("installed, its own registration") << "installed" << "installed" << "path" << false;
    QTest::newRow("installed via PATH, its own registration") << "installed" << "installed" << "name" << false;
    QTest::newRow("installed, an entry made by hand") << "by hand" << "installed" << "path" << false;
    // removed is false and registered equals before, so the build must add nothing.
    QTest::newRow("a build starts while installed, nothing earlier") << "nothing" << "build" << "path" << false;
    QTest::newRow("a build starts while installed, its own registration") << "build" << "build" << "path" << false;
    QTest::newRow("a build starts while installed, another build's registration")
        << "other build" << "build" << "path" << false;
    QTest::newRow("a build starts while installed, a deleted build's registration")
        << "other build, deleted" << "build" << "name" << true;
}

void tst_DesktopRegistration::startUpNeverShadowsTheInstalledProgram()
{
    QFETCH(QString, earlier);
    QFETCH(QString, starter);
    QFETCH(QString, systemExec);
    QFETCH(bool, removed);

    const QString installed = Program(QStringLiteral("usr/bin/zorvan-program"));
    const QString build = Program(QStringLiteral("src/build/zorvan-program"));
    const QString otherBuild = Program(QStringLiteral("src/other-build/zorvan-program"));
    // PATH holds only the installed copy's folder, so a system entry that names the program by
    // bare name resolves to that copy, and no cache tool is found.
    HideTools(QFileInfo(installed).path());

    // The system's entry as a package installs it, with the program named by path or by name.
    const QString systemFolder = m_programs->filePath(QStringLiteral("usr/share"));
    // The packaged entry names the program by bare name. The "path" rows rewrite it to the
    // installed copy's absolute path.
    QByteArray entry = Read(QStringLiteral(":/res/zorvan-program.desktop"));
    QVERIFY(entry.contains("\nExec=zorvan-program --desktop %f\n"));
    if (systemExec == QLatin1String("path"))
        entry.replace("\nExec=zorvan-program ", "\nExec=" + QFile::encodeName(installed) + ' ');
    Write(systemFolder + QStringLiteral("/applications/zorvan-program.desktop"), entry);
    // The usr/local/share folder is never created, so the system entry is found only under
    // usr/share.
    const QStringList systemDirs{m_programs->filePath(QStringLiteral("usr/local/share")), systemFolder};

    // Taken before any earlier registration, so the "removed" rows expect the home as it was when
    // it held nothing.
    const auto before = Snapshot(m_root->path());
    if (earlier == QLatin1String("by hand")) {
        Write(Entry(), "[Desktop Entry]\nType=Application\nName=Zorvan Program\nExec=zp-wrapper %f\n");
    } else if (earlier != QLatin1String("nothing")) {
        // "installed" rows use the installed copy and "other build" rows the other build. Every
        // other row, including "build, deleted" and "build, earlier version", uses the build.
        const QString maker = earlier.startsWith(QLatin1String("installed")) ? installed
            : earlier.startsWith(QLatin1String("other build"))                ? otherBuild
                                                                              : build;
        DesktopRegistration earlierReg(maker, systemDirs);
        QVERIFY(earlierReg.Register());
        QCOMPARE(EntryProgram(), maker);
        // The build is deleted only after its registration is in place.
        if (earlier.endsWith(QLatin1String("deleted"))) QVERIFY(QFile::remove(maker));
        if (earlier.endsWith(QLatin1String("earlier version"))) {
            // Its record named only the folders and shared entries it made.
            const QString recordPath = Data(QStringLiteral("zorvan-program/desktop-registration"));
            QByteArray old;
            for (const QByteArray& line : Read(recordPath).split('\n')) {
                if (!line.startsWith("file ") && !line.startsWith("executable ")) old += line + '\n';
            }
            // Example: "a\nb\n" splits into a, b and an empty piece, which gives "a\nb\n\n". The
            // chop then gives back "a\nb\n", so the kept lines end as they did before.
            old.chop(1);
            QFile record(recordPath);
            QVERIFY(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
            record.write(old);
        }
    }
    // The home after the earlier registration, and the reference for rows where nothing should be
    // removed.
    const auto registered = Snapshot(m_root->path());
    const auto stamps = Stamps(m_root->path());

    DesktopRegistration reg(starter == QLatin1String("installed") ? installed : build, systemDirs);
    QVERIFY2(reg.RegisterQuietly(), qPrintable(reg.Errors().join(u'\n')));
    // Rows that expect removal must end exactly where the home began; the others must end as the
    // earlier registration left them.
    const QStringList diff = Differences(removed ? before : registered, Snapshot(m_root->path()));
    QVERIFY2(diff.isEmpty(), qPrintable(diff.join(u'\n')));
    // Where nothing is removed, no file may even be rewritten in place.
    if (!removed) QCOMPARE(Stamps(m_root->path()), stamps);
}

void tst_DesktopRegistration::twoBuildsDoNotFightOverTheRegistration()
{
    HideTools();
    const QString a = Program(QStringLiteral("a/zorvan-program"));
    const QString b = Program(QStringLiteral("b/zorvan-program"));
    // A folder that is never made, so no system entry exists and nothing counts as installed.
    const QStringList noSystem{m_programs->filePath(QStringLiteral("share"))};

    QVERIFY(DesktopRegistration(a, noSystem).RegisterQuietly());
    QCOMPARE(EntryProgram(), a);
    const auto stamps = Stamps(m_root->path());

    // Build b starts while build a is still there: a's registration stays as it is.
    QVERIFY(DesktopRegistration(b, noSystem).RegisterQuietly());
    QCOMPARE(Stamps(m_root->path()), stamps);

    // "/RegServer" from b takes it over, and a's later starts leave it to b.
    QVERIFY(DesktopRegistration(b, noSystem).Register());
    QCOMPARE(EntryProgram(), b);
    const auto taken = Snapshot(m_root->path());
    // After that, a's quiet start must leave b's registration untouched.
    QVERIFY(DesktopRegistration(a, noSystem).RegisterQuietly());
    QVERIFY(Differences(taken, Snapshot(m_root->path())).isEmpty());

    // Once b's tree is deleted, the next start of a takes the registration back, and
    // unregistering still finds everything it has to take away.
    QVERIFY(QFile::remove(b));
    QVERIFY(DesktopRegistration(a, noSystem).RegisterQuietly());
    QCOMPARE(EntryProgram(), a);
    QVERIFY(Read(Config(QStringLiteral("mimeapps.list"))).contains(kOurDefault));
    QVERIFY(DesktopRegistration(a, noSystem).Unregister());
    const auto left = Snapshot(m_root->path());
    // The home started with nothing, so even the data and config folders that registration made
    // must be gone.
    QVERIFY2(left.isEmpty(), qPrintable(QStringList(left.keys()).join(u'\n')));
}

void tst_DesktopRegistration::startUpLeavesFilesMadeByHandAlone()
{
    HideTools();
    const QString a = Program(QStringLiteral("a/zorvan-program"));
    const QString b = Program(QStringLiteral("b/zorvan-program"));
    const QStringList noSystem{m_programs->filePath(QStringLiteral("share"))};
    const QString icon = Data(QStringLiteral("icons/hicolor/48x48/apps/zorvan-program.png"));
    const QByteArray ownEntry = "[Desktop Entry]\nType=Application\nName=Zorvan Program\nExec=zp-wrapper %f\n";
    // The entry and icon are made by hand before any registration exists.
    Write(Entry(), ownEntry);
    Write(icon, "my own picture");
    const auto stamps = Stamps(m_root->path());

    // The start of a build installs what is missing and goes around the user's files, also
    // when it takes over from a build that is gone.
    QVERIFY(DesktopRegistration(a, noSystem).RegisterQuietly());
    QVERIFY(QFileInfo::exists(Data(QStringLiteral("mime/packages/Zorvan.Document.xml"))));
    // Removing a means b's start takes over from a build that is gone.
    QVERIFY(QFile::remove(a));
    QVERIFY(DesktopRegistration(b, noSystem).RegisterQuietly());
    QVERIFY(QFileInfo::exists(Data(QStringLiteral("mime/packages/Zorvan.Document.xml"))));
    const auto after = Stamps(m_root->path());
    for (const QString& path : {Entry(), icon})
        QVERIFY2(after.value(path) == stamps.value(path), qPrintable(path));
    QCOMPARE(Read(Entry()), ownEntry);
    QCOMPARE(Read(icon), QByteArray("my own picture"));

    // Taking the registration away leaves them too.
    QVERIFY(DesktopRegistration(b, noSystem).Unregister());
    QCOMPARE(Read(Entry()), ownEntry);
    QCOMPARE(Read(icon), QByteArray("my own picture"));
    // Our MIME package is removed, even though the hand-made files beside it stay.
    QVERIFY(!QFileInfo::exists(Data(QStringLiteral("mime/packages/Zorvan.Document.xml"))));
}

void tst_DesktopRegistration::unwritableHomeOnlyFails_data()
{
    QTest::addColumn<bool>("readOnlyMode");
    QTest::newRow("home below a plain file") << false;
    QTest::newRow("read-only folders") << true;
}

void tst_DesktopRegistration::unwritableHomeOnlyFails()
{
    QFETCH(bool, readOnlyMode);
    if (readOnlyMode) {
        // Root is not stopped by permission bits, so this row could not fail to write.
        if (::geteuid() == 0) QSKIP("permission bits do not stop root");
        QVERIFY(QDir().mkpath(Data(QString())));
        QVERIFY(QDir().mkpath(Config(QString())));
        // Read and execute only: the folders can be listed and entered, but nothing can be created
        // in them.
        QFile::setPermissions(Data(QString()), QFile::ReadOwner | QFile::ExeOwner);
        QFile::setPermissions(Config(QString()), QFile::ReadOwner | QFile::ExeOwner);
    } else {
        // Nobody, root included, can create a folder below a plain file.
        Write(m_root->filePath(QStringLiteral("home")), "a file where the home folder should be");
        UseHomes(m_root->filePath(QStringLiteral("home/.local/share")),
                 m_root->filePath(QStringLiteral("home/.config")));
    }
    const auto before = Snapshot(m_root->path());

    DesktopRegistration reg(QStringLiteral("/usr/bin/zorvan-program"));
    // The quiet pass returns false and records errors rather than stopping the test run.
    QVERIFY(!reg.RegisterQuietly());
    QVERIFY(!reg.Errors().isEmpty());
    QVERIFY(!reg.Register());
    QVERIFY(reg.Unregister());  // nothing of ours there: nothing to fail on
    // The failed attempts must leave no partial files or folders behind.
    const QStringList diff = Differences(before, Snapshot(m_root->path()));
    QVERIFY2(diff.isEmpty(), qPrintable(diff.join(u'\n')));
}

QTEST_GUILESS_MAIN(tst_DesktopRegistration)
#include "tst_DesktopRegistration.moc"
