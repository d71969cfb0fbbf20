#include "engine/RunRecord.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "base/RegularFileReader.h"
#include "convert/FirmwareConverter.h"
#include "port/PortInventory.h"
#include "port/SerialPort.h"
#include "protocol/Protocol.h"

namespace {

// A record is a few hundred bytes; a line far longer than any record is damage, not a record.
constexpr qint64 kMaxLineLength = qint64{64} * 1024;

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Why the run log could not be opened (as open(2) with O_NOFOLLOW tells it) or is no file to
// use: a run's end and `history` say it in the same words.
QString OpenError(int error) { return error == ELOOP ? QStringLiteral("it is a symbolic link") : SystemError(error); }
QString NotRegularFile() { return QStringLiteral("it is not a regular file"); }

// The damage of a line too long to be a record.
QString OverlongLine() { return QStringLiteral("longer than %1 bytes").arg(kMaxLineLength); }

// Whether the file behind `fd` is empty or ends with a line end.
bool EndsWithLineEnd(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size == 0) return true;
    char last = '\n';
    return ::pread(fd, &last, 1, st.st_size - 1) != 1 || last == '\n';
}

}  // namespace

QString DefaultRunLogPath()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // The base directory specification has relative values ignored.
    if (data.isEmpty() || QDir::isRelativePath(data)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || QDir::isRelativePath(home)) return {};
        data = home + QStringLiteral("/.local/share");
    }
    return data + QStringLiteral("/zorvan-program/runs.jsonl");
}

QString RecordJobText(const QJsonObject& record)
{
    const QString id = record.value(RunRecordKey::kJobId).toString();
    if (id.isEmpty()) return {};
    return QStringLiteral("%1 %2 (%3)")
        .arg(record.value(RunRecordKey::kJobName).toString(), record.value(RunRecordKey::kJobRevision).toString(), id);
}

std::string Sha256Hex(const std::vector<uint8_t>& bytes)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    return hash.result().toHex().toStdString();
}

void WarnOnce(const QString& key, Messenger& messenger, const std::string& text)
{
    static std::mutex warnedMutex;
    static QSet<QString> warned;
    {
        const std::lock_guard<std::mutex> lock(warnedMutex);
        if (warned.contains(key)) return;
        warned.insert(key);
    }
    messenger.Show(text, MsgIcon::Warning, MsgButtons::Ok);
}

namespace {

// Makes `folder` with `mode` and the folders above it that are missing as the umask lets
// them be; false with `error` set to why the first one that could not be made was not. A
// read-only disk is named as such, not as the missing file it leads to.
bool MakeRunLogFolder(const QString& folder, mode_t mode, QString* error)
{
    struct stat st {};
    const QByteArray path = QFile::encodeName(folder);
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        if (error) *error = QStringLiteral("%1 is not a folder").arg(folder);
        return false;
    }
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder && !MakeRunLogFolder(parent, 0777, error)) return false;
    if (::mkdir(path.constData(), mode) == 0 || errno == EEXIST) return true;
    if (error) *error = QStringLiteral("cannot make the folder %1: %2").arg(folder, SystemError(errno));
    return false;
}

// The run log opened for appending (made, with its folder, when missing): never through a
// symbolic link, only a regular file. -1 with `error` set to why not.
int OpenRunLog(const QString& path, QString* error)
{
    if (!MakeRunLogFolder(QFileInfo(path).absolutePath(), 0700, error)) return -1;
    // Non-blocking, so that a FIFO put in the log's place cannot hang the run's end; readable,
    // to look at the last byte.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        const int e = errno;
        if (error) *error = OpenError(e);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error) *error = NotRegularFile();
        return -1;
    }
    return fd;
}

}  // namespace

bool RunLogWritable(const QString& path, QString* error)
{
    const int fd = OpenRunLog(path, error);
    if (fd < 0) return false;
    // A full disk takes no record either; a little room is enough for one.
    struct statvfs fs {};
    const bool full = ::fstatvfs(fd, &fs) == 0 && fs.f_bavail == 0;
    ::close(fd);
    if (full && error) *error = SystemError(ENOSPC);
    return !full;
}

bool AppendRunLogLine(const QString& path, const QByteArray& line, QString* error)
{
    const int fd = OpenRunLog(path, error);
    if (fd < 0) return false;
    // A last line without its line end (a run cut off mid-write, an editor) keeps its damage
    // to itself: the record goes on a line of its own.
    const QByteArray whole = (EndsWithLineEnd(fd) ? QByteArray() : QByteArray("\n")) + line + '\n';
    const ssize_t written = ::write(fd, whole.constData(), static_cast<std::size_t>(whole.size()));
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (written != static_cast<ssize_t>(whole.size()))
        return fail(written < 0 ? SystemError(writeError) : QStringLiteral("the disk took only part of the line"));
    if (!closed) return fail(SystemError(errno));
    return true;
}

namespace {

// The log opened for reading: never through a symbolic link, only a regular file. False with
// `error` set when it cannot be read; `missing` when there is none (an empty log).
bool OpenLogForReading(const QString& path, QFile& file, qint64& size, bool& missing, QString* error)
{
    missing = false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        missing = errno == ENOENT;
        if (missing) return true;
        if (error) *error = OpenError(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        ::close(fd);
        if (error) *error = NotRegularFile();
        return false;
    }
    size = st.st_size;
    return true;
}

// Reads lines of up to kMaxLineLength + 1 bytes into one buffer, kept from line to line: a
// log of a hundred thousand runs costs no allocation per line.
class LineReader {
public:
    explicit LineReader(QFile& file) : m_file(file), m_buffer(static_cast<std::size_t>(kMaxLineLength) + 2) {}
    // The next piece of a line, its line end included when it fits.
    QByteArrayView Next()
    {
        const qint64 n = m_file.readLine(m_buffer.data(), static_cast<qint64>(m_buffer.size()));
        return n > 0 ? QByteArrayView(m_buffer.data(), n) : QByteArrayView();
    }
    bool AtEnd() const { return m_file.atEnd(); }

private:
    QFile& m_file;
    std::vector<char> m_buffer;
};

// The next line of the log, numbered `number`: a record, or why it is none. Blank lines give
// nothing. An overlong line is skipped whole.
std::optional<RunLogLine> NextLine(LineReader& reader, int number)
{
    QByteArrayView text = reader.Next();
    if (text.trimmed().isEmpty()) return std::nullopt;
    RunLogLine line;
    line.lineNumber = number;
    // readLine stops after kMaxLineLength bytes: a piece that long without its line end is
    // the start of an overlong line, unless the file ends there.
    if (text.size() >= kMaxLineLength && !text.endsWith('\n') && !reader.AtEnd()) {
        // The rest of an overlong line is skipped, not read as lines of its own.
        while (!reader.AtEnd() && !text.endsWith('\n'))
            text = reader.Next();
        line.damage = QStringLiteral("longer than %1 bytes").arg(kMaxLineLength);
        return line;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.trimmed().toByteArray(), &parse);
    if (parse.error != QJsonParseError::NoError)
        line.damage = parse.errorString();
    else if (!doc.isObject() || !doc.object().contains(QLatin1String("time")))
        line.damage = QStringLiteral("not a run record");
    else
        line.record = doc.object();
    return line;
}

}  // namespace

bool ForEachRunLogLine(const QString& path, const std::function<void(RunLogLine&&)>& each, QString* error)
{
    QFile file;
    qint64 size = 0;
    bool missing = false;
    if (!OpenLogForReading(path, file, size, missing, error)) return false;
    if (missing) return true;
    LineReader reader(file);
    for (int number = 1; !reader.AtEnd(); ++number)
        if (std::optional<RunLogLine> line = NextLine(reader, number)) each(std::move(*line));
    return true;
}

bool ReadRunLog(const QString& path, int last, std::vector<RunLogLine>& lines, QString* error, RunLogUnread* unread)
{
    lines.clear();
    if (unread) *unread = RunLogUnread();
    QFile file;
    qint64 size = 0;
    bool missing = false;
    if (!OpenLogForReading(path, file, size, missing, error)) return false;
    if (missing) return true;
    std::deque<RunLogLine> kept;
    int records = 0;
    int number = 0;
    bool dropped = false;
    // A huge log is read from its last kRunLogReadLimit bytes on: the lines before are only
    // counted, so that every line keeps its number in the file.
    if (size > kRunLogReadLimit) {
        const qint64 from = size - kRunLogReadLimit;
        std::vector<char> chunk(std::size_t{1} << 20);
        qint64 at = 0;
        while (at < from) {
            const qint64 want = std::min<qint64>(static_cast<qint64>(chunk.size()), from - at);
            const qint64 got = file.read(chunk.data(), want);
            if (got <= 0) break;
            number += static_cast<int>(std::count(chunk.data(), chunk.data() + got, '\n'));
            at += got;
        }
        // The line that began before the limit is left out whole; a file whose tail holds
        // no line end at all is one long line, damaged.
        char c = 0;
        if (at > 0 && file.seek(at - 1) && file.getChar(&c) && c != '\n') {
            bool found = false;
            while (!file.atEnd()) {
                const QByteArray rest = file.readLine(kMaxLineLength + 1);
                if (rest.endsWith('\n')) {
                    found = true;
                    break;
                }
            }
            ++number;
            if (!found) {
                RunLogLine line;
                line.lineNumber = number;
                line.damage = OverlongLine();
                lines.push_back(std::move(line));
                if (unread) *unread = RunLogUnread{number - 1, at};
                return true;
            }
        }
        if (unread) *unread = RunLogUnread{number, file.pos()};
    }
    LineReader reader(file);
    while (!reader.AtEnd()) {
        std::optional<RunLogLine> line = NextLine(reader, ++number);
        if (!line) continue;
        if (line->damage.isEmpty()) ++records;
        kept.push_back(std::move(*line));
        // Beyond the last `last` records, older lines go, damaged ones with them.
        while (last > 0 && records > last) {
            if (kept.front().damage.isEmpty()) --records;
            kept.pop_front();
            dropped = true;
        }
    }
    while (dropped && !kept.empty() && !kept.front().damage.isEmpty())
        kept.pop_front();
    lines.assign(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    return true;
}
