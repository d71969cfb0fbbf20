#include "desktop/DesktopRegistration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "base/AtomicFileWriter.h"
#include "shell/CommandLine.h"

namespace {

struct InstalledFile {
    const char* path;  // under the data folder
    const char* resource;
};

constexpr InstalledFile kDesktopEntry{"applications/zorvan-program.desktop", ":/res/zorvan-program.desktop"};
constexpr InstalledFile kFiles[] = {
    {"mime/packages/Zorvan.Document.xml", ":/res/Zorvan.Document.xml"},
    {"icons/hicolor/48x48/apps/zorvan-program.png", ":/res/zorvan-program.png"},
    {"icons/hicolor/128x128/apps/zorvan-program.png", ":/res/zorvan-program-128.png"},
    {"icons/hicolor/scalable/apps/zorvan-program.svg", ":/res/zorvan-program.svg"},
    {"icons/hicolor/48x48/mimetypes/application-x-zorvan-document.png", ":/res/zorvan-document.png"},
    {"icons/hicolor/128x128/mimetypes/application-x-zorvan-document.png", ":/res/zorvan-document-128.png"},
    {"icons/hicolor/scalable/mimetypes/application-x-zorvan-document.svg", ":/res/zorvan-document.svg"},
};
constexpr const char* kRecordPath = "zorvan-program/desktop-registration";
constexpr const char* kDefaultsSection = "[Default Applications]";
constexpr const char* kDesktopCache = "applications/mimeinfo.cache";
constexpr const char* kDesktopCacheTool = "update-desktop-database";
constexpr int kToolTimeoutMs = 60000;

// What a registration or its undoing could not do, in the words the operator is shown.
QString CannotCreate(const QString& path) { return QStringLiteral("cannot create %1").arg(path); }
QString CannotWrite(const QString& path) { return QStringLiteral("cannot write %1").arg(path); }
QString MissingResource(const char* resource)
{
    return QStringLiteral("resource %1 missing").arg(QLatin1String(resource));
}

QString XdgHome(QStandardPaths::StandardLocation location, const char* fallback)
{
    // The XDG variables, or Qt's test folders in test mode. The base directory rules ignore
    // relative values.
    const QString value = QStandardPaths::writableLocation(location);
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback));
}

bool ReadFile(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

enum class WriteResult {
    Same,
    Written,
    Failed
};

// Leaves a file whose content is already right untouched (its time stamp included).
WriteResult WriteIfDifferent(const QString& path, const QByteArray& bytes)
{
    QByteArray current;
    if (QFileInfo(path).isFile() && ReadFile(path, current) && current == bytes) return WriteResult::Same;
    AtomicFileWriter writer;
    if (!writer.Open(QFile::encodeName(path).toStdString())) return WriteResult::Failed;
    if (!writer.Write(bytes.constData(), std::size_t(bytes.size())) || !writer.Commit())
        return WriteResult::Failed;
    return WriteResult::Written;
}

// Folders between `path` and its nearest existing ancestor, outermost first.
QStringList MissingFolders(const QString& path)
{
    QStringList missing;
    QString p = QDir::cleanPath(path);
    while (!p.isEmpty() && p != QLatin1String("/") && !QFileInfo::exists(p)) {
        missing.prepend(p);
        p = QFileInfo(p).path();
    }
    return missing;
}

// A file as lines, kept so that taking a line out again gives back exactly the bytes that
// were there before it was put in.
struct Lines {
    QList<QByteArray> lines;
    bool finalNewline = true;

    static Lines Split(const QByteArray& bytes)
    {
        Lines l;
        if (bytes.isEmpty()) return l;
        l.lines = bytes.split('\n');
        l.finalNewline = bytes.endsWith('\n');
        if (l.finalNewline) l.lines.removeLast();
        return l;
    }
    QByteArray Join() const
    {
        if (lines.isEmpty()) return {};
        QByteArray out = lines.join('\n');
        if (finalNewline) out += '\n';
        return out;
    }
    static bool IsHeader(const QByteArray& line) { return line.trimmed().startsWith('['); }
    int FindSection(const QByteArray& header) const
    {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].trimmed() == header) return i;
        }
        return -1;
    }
    int SectionEnd(int header) const
    {
        int i = header + 1;
        while (i < lines.size() && !IsHeader(lines[i]))
            ++i;
        return i;
    }
    int FindKey(int header, const QByteArray& key, QByteArray* value) const
    {
        const int end = SectionEnd(header);
        for (int i = header + 1; i < end; ++i) {
            const int eq = lines[i].indexOf('=');
            if (eq > 0 && lines[i].left(eq).trimmed() == key) {
                if (value) *value = lines[i].mid(eq + 1).trimmed();
                return i;
            }
        }
        return -1;
    }
};

bool IsOurDefault(const QByteArray& value)
{
    QByteArray v = value;
    while (v.endsWith(';'))
        v.chop(1);
    return v == DesktopRegistration::kDesktopId;
}

// What the registration itself created, so that unregistering can take exactly that away,
// and which program made it.
struct Record {
    QStringList folders;
    QStringList files;   // under the data folder
    QString executable;  // empty on a record from before it was kept
    bool mimeappsCreated = false;
    bool sectionAdded = false;
    bool desktopCacheCreated = false;  // the cache tool made mimeinfo.cache for our entry

    QByteArray Serialize() const
    {
        QByteArray out =
            "# Made by Zorvan Program's desktop registration: what it created, so that\n"
            "# /UnregServer can remove exactly that. Do not edit.\n";
        for (const QString& f : folders)
            out += "folder " + QUrl::toPercentEncoding(f, "/") + '\n';
        for (const QString& f : files)
            out += "file " + QUrl::toPercentEncoding(f, "/") + '\n';
        out += "executable " + QUrl::toPercentEncoding(executable, "/") + '\n';
        if (mimeappsCreated) out += "mimeapps-created\n";
        if (sectionAdded) out += "mimeapps-section-added\n";
        if (desktopCacheCreated) out += "desktop-cache-created\n";
        return out;
    }
    static Record Parse(const QByteArray& bytes)
    {
        Record r;
        for (const QByteArray& line : bytes.split('\n')) {
            if (line.startsWith("folder "))
                r.folders << QUrl::fromPercentEncoding(line.mid(7));
            else if (line.startsWith("file "))
                r.files << QUrl::fromPercentEncoding(line.mid(5));
            else if (line.startsWith("executable "))
                r.executable = QUrl::fromPercentEncoding(line.mid(11));
            else if (line == "mimeapps-created")
                r.mimeappsCreated = true;
            else if (line == "mimeapps-section-added")
                r.sectionAdded = true;
            else if (line == "desktop-cache-created")
                r.desktopCacheCreated = true;
        }
        return r;
    }
    // A record written before the files and the program were kept on it: that registration
    // wrote all of its files, whatever was there.
    bool OwnsAllFiles() const { return executable.isEmpty(); }
};

bool IsProgram(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

bool SameProgram(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty()) return ca == cb;
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

// The program a desktop entry starts, looked up on PATH when the entry names it bare; empty
// when the entry or its Exec line is missing.
QString EntryProgram(const QString& entryPath)
{
    QByteArray bytes;
    if (!QFileInfo(entryPath).isFile() || !ReadFile(entryPath, bytes)) return {};
    for (const QByteArray& line : bytes.split('\n')) {
        if (!line.startsWith("Exec=")) continue;
        QString program = DesktopRegistration::ExecProgram(QString::fromUtf8(line.mid(5)).trimmed());
        if (program.isEmpty() || QDir::isAbsolutePath(program)) return program;
        if (program.contains(u'/')) return {};
        return QStandardPaths::findExecutable(program);
    }
    return {};
}

QString MimeappsPath(const QString& configHome)
{
    // Keep a symbolic link (a dotfile kept elsewhere) a link: write through to its target.
    QString path = configHome + QStringLiteral("/mimeapps.list");
    const QFileInfo info(path);
    if (info.isSymLink()) {
        QString target = info.canonicalFilePath();
        if (!target.isEmpty()) return target;
    }
    return path;
}

// Runs a cache tool with a fixed argument list (never through a shell). Its absence is fine.
void RunTool(const char* tool, const QString& folder, bool wait)
{
    const QString program = QStandardPaths::findExecutable(QLatin1String(tool));
    if (program.isEmpty()) return;
    if (!wait) {
        QProcess::startDetached(program, {folder});
        return;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, {folder});
    if (process.waitForStarted()) process.waitForFinished(kToolTimeoutMs);
}

// Takes our desktop entry out of mimeinfo.cache ("type=a.desktop;b.desktop;" lines), for when
// the tool that would rebuild it is gone. True when the file is right afterwards.
bool RemoveFromDesktopCache(const QString& path)
{
    QByteArray bytes;
    if (!QFileInfo(path).isFile()) return true;
    if (!ReadFile(path, bytes)) return false;
    Lines cache = Lines::Split(bytes);
    for (qsizetype i = cache.lines.size() - 1; i >= 0; --i) {
        const qsizetype eq = cache.lines[i].indexOf('=');
        if (eq <= 0 || Lines::IsHeader(cache.lines[i])) continue;
        QList<QByteArray> ids = cache.lines[i].mid(eq + 1).split(';');
        if (!ids.removeAll(QByteArray(DesktopRegistration::kDesktopId))) continue;
        ids.removeAll(QByteArray());
        if (ids.isEmpty())
            cache.lines.removeAt(i);
        else
            cache.lines[i] = cache.lines[i].left(eq + 1) + ids.join(';') + ';';
    }
    return WriteIfDifferent(path, cache.Join()) != WriteResult::Failed;
}

bool IsEmptyFolder(const QString& path)
{
    return QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

QString RecordPath(const QString& dataHome) { return dataHome + QLatin1Char('/') + QLatin1String(kRecordPath); }

bool LoadRecord(const QString& dataHome, Record& record)
{
    QByteArray bytes;
    if (!ReadFile(RecordPath(dataHome), bytes)) return false;
    record = Record::Parse(bytes);
    return true;
}

}  // namespace

DesktopRegistration::DesktopRegistration(const QString& executable, QStringList systemDataDirs)
    : m_executable(executable.isEmpty() ? QCoreApplication::applicationFilePath() : executable),
      m_systemDataDirs(std::move(systemDataDirs)),
      m_dataHome(XdgHome(QStandardPaths::GenericDataLocation, ".local/share")),
      m_configHome(XdgHome(QStandardPaths::GenericConfigLocation, ".config"))
{
}

QString DesktopRegistration::ExecValue(const QString& executable)
{
    // Desktop entry rules: an argument with a reserved character is double-quoted, and inside
    // the quotes ", `, $ and \ take a backslash; a literal % is doubled everywhere. The whole
    // value is then a string value, whose own escapes (\\, \n, \t, \r) come on top.
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`");
    const bool quote = executable.isEmpty() ||
        std::any_of(executable.begin(), executable.end(), [](QChar c) { return reserved.contains(c); });
    QString arg;
    if (quote) {
        arg += QLatin1Char('"');
        for (QChar c : executable) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') arg += QLatin1Char('\\');
            arg += c;
        }
        arg += QLatin1Char('"');
    } else {
        arg = executable;
    }
    arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
    const QString value = arg + QStringLiteral(" ") + QLatin1String(kDesktopSwitch) + QStringLiteral(" %f");

    QString escaped;
    for (QChar c : value) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    return escaped;
}

QStringList DesktopRegistration::DefaultSystemDataDirs()
{
    QStringList dirs;
    for (const QString& dir : qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir)) dirs << QDir::cleanPath(dir);
    }
    if (dirs.isEmpty()) dirs << QStringLiteral("/usr/local/share") << QStringLiteral("/usr/share");
    return dirs;
}

QString DesktopRegistration::ExecProgram(const QString& execValue)
{
    // The string value's escapes first, then the argument's own quoting, as in ExecValue.
    QString value;
    for (qsizetype i = 0; i < execValue.size(); ++i) {
        const QChar c = execValue[i];
        if (c != u'\\' || i + 1 == execValue.size()) {
            value += c;
            continue;
        }
        const QChar next = execValue[++i];
        value += next == u's' ? QChar(u' ')
            : next == u'n'    ? QChar(u'\n')
            : next == u't'    ? QChar(u'\t')
            : next == u'r'    ? QChar(u'\r')
                              : next;
    }
    QString program;
    if (value.startsWith(u'"')) {
        for (qsizetype i = 1; i < value.size() && value[i] != u'"'; ++i) {
            if (value[i] == u'\\' && i + 1 < value.size()) ++i;
            program += value[i];
        }
    } else {
        program = value.section(u' ', 0, 0, QString::SectionSkipEmpty);
    }
    return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

bool DesktopRegistration::Register() { return Install(Mode::Explicit); }

bool DesktopRegistration::RegisterQuietly() { return Install(Mode::Quiet); }

QString DesktopRegistration::SystemProgram() const
{
    // The first system folder with our entry is the one the desktop reads.
    for (const QString& dir : m_systemDataDirs) {
        if (QDir::cleanPath(dir) == m_dataHome) continue;
        const QString entry = dir + QLatin1Char('/') + QLatin1String(kDesktopEntry.path);
        if (!QFileInfo(entry).isFile()) continue;
        const QString program = EntryProgram(entry);
        return IsProgram(program) ? program : QString();
    }
    return {};
}

bool DesktopRegistration::Install(Mode mode)
{
    m_errors.clear();
    auto fail = [this](const QString& what) {
        m_errors << what;
        return false;
    };

    Record record;
    const bool recorded = LoadRecord(m_dataHome, record);
    if (mode == Mode::Quiet) {
        // The program that made the registration there is, if any.
        const QString holder = record.executable.isEmpty() && recorded
            ? EntryProgram(m_dataHome + QLatin1Char('/') + QLatin1String(kDesktopEntry.path))
            : record.executable;
        const bool holderRuns = !holder.isEmpty() && IsProgram(holder);
        const QString installed = SystemProgram();
        if (!installed.isEmpty()) {
            // The system's entry and type serve; a per-user entry of the same name would hide
            // them. Ours goes when it starts anything but the installed program, and when a
            // build starts, only once the program it starts is gone.
            if (!recorded) return true;
            const bool stale = SameProgram(m_executable, installed) ? !SameProgram(holder, m_executable)
                                                                    : !holderRuns;
            return stale ? Remove(mode) : true;
        }
        if (recorded && holderRuns && !SameProgram(holder, m_executable)) return true;
    }

    // Contents first: nothing is touched unless everything to write is at hand.
    QList<QPair<QString, QByteArray>> contents;
    {
        QByteArray entry;
        if (!ReadFile(QLatin1String(kDesktopEntry.resource), entry))
            return fail(MissingResource(kDesktopEntry.resource));
        Lines lines = Lines::Split(entry);
        for (QByteArray& line : lines.lines) {
            if (line.startsWith("Exec=")) line = "Exec=" + ExecValue(m_executable).toUtf8();
        }
        contents.append({m_dataHome + QLatin1Char('/') + QLatin1String(kDesktopEntry.path), lines.Join()});
        for (const InstalledFile& f : kFiles) {
            QByteArray bytes;
            if (!ReadFile(QLatin1String(f.resource), bytes))
                return fail(MissingResource(f.resource));
            contents.append({m_dataHome + QLatin1Char('/') + QLatin1String(f.path), bytes});
        }
    }
    // Only the files the registration made are its to rewrite on a quiet start; "/RegServer"
    // takes over whatever is there.
    for (qsizetype i = contents.size() - 1; i >= 0; --i) {
        const QString rel = contents[i].first.mid(m_dataHome.size() + 1);
        const QFileInfo info(contents[i].first);
        const bool present = info.exists() || info.isSymLink();
        const bool ours = recorded && (record.OwnsAllFiles() || record.files.contains(rel));
        if (mode == Mode::Quiet && present && !ours)
            contents.removeAt(i);
        else if (!record.files.contains(rel))
            record.files << rel;
    }
    record.executable = m_executable;
    const QString recordPath = RecordPath(m_dataHome);

    // Which folders this registration has to create, the record's own folder first.
    QStringList needed{QFileInfo(recordPath).path(), m_configHome};
    for (const auto& c : contents)
        needed << QFileInfo(c.first).path();
    QStringList missing;
    for (const QString& folder : needed) {
        for (const QString& m : MissingFolders(folder)) {
            if (!missing.contains(m)) missing << m;
        }
    }

    for (const QString& m : missing) {
        if (!record.folders.contains(m)) record.folders << m;
    }

    // The mimeapps.list entry, planned before anything is written so the record is complete.
    const QString mimeappsPath = MimeappsPath(m_configHome);
    QByteArray mimeappsBefore;
    const bool mimeappsExists = QFileInfo(mimeappsPath).isFile();
    if (mimeappsExists && !ReadFile(mimeappsPath, mimeappsBefore))
        return fail(QStringLiteral("cannot read %1").arg(mimeappsPath));
    Lines mimeapps = Lines::Split(mimeappsBefore);
    {
        int header = mimeapps.FindSection(kDefaultsSection);
        if (header < 0) {
            mimeapps.lines << kDefaultsSection;
            header = int(mimeapps.lines.size()) - 1;
            record.sectionAdded = true;
            if (!mimeappsExists) record.mimeappsCreated = true;
        }
        // A default the user chose for the type stays the user's choice.
        if (mimeapps.FindKey(header, kMimeType, nullptr) < 0) {
            mimeapps.lines.insert(header + 1, QByteArray(kMimeType) + '=' + kDesktopId);
        }
    }

    // The record goes down before the folders it lists are made, so that an interrupted run
    // can still be undone.
    const QString recordFolder = QFileInfo(recordPath).path();
    auto undoFolders = [&missing] {
        // Deepest first: a folder goes only once it is empty.
        for (qsizetype i = missing.size() - 1; i >= 0; --i)
            QDir().rmdir(missing.at(i));
    };
    if (!QDir().mkpath(recordFolder)) {
        undoFolders();
        return fail(CannotCreate(recordFolder));
    }
    bool changed = false;
    switch (WriteIfDifferent(recordPath, record.Serialize())) {
    case WriteResult::Failed: undoFolders(); return fail(CannotWrite(recordPath));
    case WriteResult::Written: changed = true; break;
    case WriteResult::Same: break;
    }

    bool ok = true;
    for (const QString& folder : needed) {
        if (!QDir().mkpath(folder)) ok = fail(CannotCreate(folder));
    }
    for (const auto& c : contents) {
        switch (WriteIfDifferent(c.first, c.second)) {
        case WriteResult::Failed: ok = fail(CannotWrite(c.first)); break;
        case WriteResult::Written: changed = true; break;
        case WriteResult::Same: break;
        }
    }
    switch (WriteIfDifferent(mimeappsPath, mimeapps.Join())) {
    case WriteResult::Failed: ok = fail(CannotWrite(mimeappsPath)); break;
    case WriteResult::Written: changed = true; break;
    case WriteResult::Same: break;
    }

    if (mode == Mode::Explicit || changed) {
        // A desktop cache that the tool is about to make for our entry goes on the record
        // first, so that unregistering takes it away again instead of leaving a rebuilt one.
        const QString desktopCache = m_dataHome + QLatin1Char('/') + QLatin1String(kDesktopCache);
        if (!record.desktopCacheCreated && !QFileInfo::exists(desktopCache) &&
            !QStandardPaths::findExecutable(QLatin1String(kDesktopCacheTool)).isEmpty()) {
            record.desktopCacheCreated = true;
            if (WriteIfDifferent(recordPath, record.Serialize()) == WriteResult::Failed)
                return fail(CannotWrite(recordPath));
        }
        const bool wait = mode == Mode::Explicit;
        RunTool("update-mime-database", m_dataHome + QStringLiteral("/mime"), wait);
        RunTool(kDesktopCacheTool, m_dataHome + QStringLiteral("/applications"), wait);
    }
    return ok;
}

bool DesktopRegistration::Unregister() { return Remove(Mode::Explicit); }

bool DesktopRegistration::Remove(Mode mode)
{
    m_errors.clear();
    bool ok = true;
    auto fail = [this, &ok](const QString& what) {
        m_errors << what;
        ok = false;
    };
    auto remove = [&](const QString& path) {
        if (QFileInfo(path).isFile() && !QFile::remove(path)) fail(QStringLiteral("cannot remove %1").arg(path));
    };

    const QString recordPath = RecordPath(m_dataHome);
    Record record;
    LoadRecord(m_dataHome, record);
    auto created = [&record](const QString& folder) { return record.folders.contains(QDir::cleanPath(folder)); };
    bool registered = QFileInfo::exists(recordPath);
    for (const char* path : {kDesktopEntry.path, kFiles[0].path})
        registered = registered || QFileInfo::exists(m_dataHome + QLatin1Char('/') + QLatin1String(path));

    // Files the user put there by hand are not on the record; without a record (or with one
    // from before files were kept on it) all of ours go.
    auto removeOurs = [&](const char* rel) {
        if (record.OwnsAllFiles() || record.files.contains(QLatin1String(rel)))
            remove(m_dataHome + QLatin1Char('/') + QLatin1String(rel));
    };
    removeOurs(kDesktopEntry.path);
    for (const InstalledFile& f : kFiles)
        removeOurs(f.path);

    // Our default in mimeapps.list, and the section or file only if the registration made them.
    const QString mimeappsPath = MimeappsPath(m_configHome);
    QByteArray before;
    if (QFileInfo(mimeappsPath).isFile() && ReadFile(mimeappsPath, before)) {
        Lines mimeapps = Lines::Split(before);
        const int header = mimeapps.FindSection(kDefaultsSection);
        QByteArray value;
        const int key = header < 0 ? -1 : mimeapps.FindKey(header, kMimeType, &value);
        if (key >= 0 && IsOurDefault(value)) {
            mimeapps.lines.removeAt(key);
            if (record.sectionAdded && mimeapps.SectionEnd(header) == header + 1) mimeapps.lines.removeAt(header);
            if (mimeapps.lines.isEmpty() && record.mimeappsCreated)
                remove(mimeappsPath);
            else if (WriteIfDifferent(mimeappsPath, mimeapps.Join()) == WriteResult::Failed)
                fail(CannotWrite(mimeappsPath));
        }
    }

    // The caches, only where something of ours was there: rebuilt where something else
    // remains; where the registration made the folder and nothing else is left in it, what the
    // tools generated goes with our files.
    if (registered) {
        const QString mimeFolder = m_dataHome + QStringLiteral("/mime");
        const QString packages = mimeFolder + QStringLiteral("/packages");
        if (created(mimeFolder) && (!QFileInfo::exists(packages) || IsEmptyFolder(packages))) {
            const QDir dir(mimeFolder);
            for (const QFileInfo& entry :
                 dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
                if (entry.fileName() == QLatin1String("packages")) continue;
                if (entry.isDir() && !entry.isSymLink())
                    QDir(entry.filePath()).removeRecursively();
                else
                    QFile::remove(entry.filePath());
            }
        } else if (QFileInfo(mimeFolder).isDir()) {
            RunTool("update-mime-database", mimeFolder, mode == Mode::Explicit);
        }
        // A desktop cache that the registration brought about goes; one that was there before
        // is rebuilt, or without its tool loses our entry.
        const QString applications = m_dataHome + QStringLiteral("/applications");
        const QString desktopCache = m_dataHome + QLatin1Char('/') + QLatin1String(kDesktopCache);
        const QStringList others =
            QDir(applications).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        const bool onlyCacheLeft = others.isEmpty() || others == QStringList{QStringLiteral("mimeinfo.cache")};
        if (record.desktopCacheCreated || (created(applications) && onlyCacheLeft)) {
            remove(desktopCache);
        } else if (QFileInfo(applications).isDir()) {
            if (QStandardPaths::findExecutable(QLatin1String(kDesktopCacheTool)).isEmpty()) {
                if (!RemoveFromDesktopCache(desktopCache))
                    fail(CannotWrite(desktopCache));
            } else {
                RunTool(kDesktopCacheTool, applications, mode == Mode::Explicit);
            }
        }
    }

    // Last the record and the folders it names, innermost first, each only if now empty.
    remove(recordPath);
    QStringList folders = record.folders;
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : folders) {
        if (QFileInfo(folder).isDir() && IsEmptyFolder(folder)) QDir().rmdir(folder);
    }
    return ok;
}
