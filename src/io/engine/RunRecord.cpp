#include "engine/RunRecord.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <cerrno>
#include <mutex>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/FirmwareConverter.h"
#include "port/SerialPort.h"
#include "base/RegularFile.h"
#include "port/PortInventory.h"
#include "protocol/Protocol.h"

namespace {

// A record is a few hundred bytes; a line far longer than any record is damage, not a record.
constexpr qint64 kMaxLineLength = qint64{64} * 1024;

qint64 NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

QString BaseName(const std::string& path)
{
    return path.empty() ? QString() : QFileInfo(QString::fromStdString(path)).fileName();
}

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QJsonObject ProfileFields(const ModelProfile& p)
{
    return {{"FLASHCMD", QString::fromStdString(p.FLASHCMD)},
            {"RAWDATASIZE", p.RAWDATASIZE},
            {"ROMHEAD", p.ROMHEAD},
            {"ROMTAIL", p.ROMTAIL},
            {"IAPMARK", p.IAPMARK},
            {"IAPSTART", p.IAPSTART},
            {"IAPEND", p.IAPEND},
            {"INTSTART", p.INTSTART},
            {"INTEND", p.INTEND},
            {"PAGESIZE", p.PAGESIZE},
            {"commandBaud", p.commandBaud},
            {"programBaud", p.programBaud},
            {"commPort", p.commPort},
            {"loaderProtect", p.loaderProtect}};
}

// The rate of a settings string such as "2400,n,8,1".
int BaudOf(const std::string& settings) { return QString::fromStdString(settings).section(QLatin1Char(','), 0, 0).toInt(); }

}  // namespace

std::string DeviceForRun(const ModelProfile& profile, const SerialPort& port)
{
    const int number = profile.commPort;
    return QFile::encodeName(number >= 1 && number <= 4 ? SerialPort::DevicePathFor(number) : port.DevicePath())
        .toStdString();
}

QString DefaultRunLogPath()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // The base directory specification has relative values ignored.
    if (data.isEmpty() || QDir::isRelativePath(data)) data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/zorvan-program/runs.jsonl");
}

std::string Sha256Hex(const std::vector<uint8_t>& bytes)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    return hash.result().toHex().toStdString();
}

std::string FileSha256Hex(const std::string& path)
{
    std::string contents;
    if (path.empty() || ReadRegularFile(path, kFirmwareFileLimit, &contents) != FileRead::Ok) return {};
    return Sha256Hex(std::vector<uint8_t>(contents.begin(), contents.end()));
}

const char* OutcomeName(SendOutcome outcome)
{
    switch (outcome) {
    case SendOutcome::NotValid: return "not-valid";
    case SendOutcome::ImageNotReady: return "image-not-ready";
    case SendOutcome::UnsupportedRecordSize: return "unsupported-record-size";
    case SendOutcome::PortFailed: return "port-failed";
    case SendOutcome::NotReady: return "not-ready";
    case SendOutcome::TransferFailed: return "transfer-failed";
    case SendOutcome::Programmed: break;
    }
    return "programmed";
}

bool AppendRunLogLine(const QString& path, const QByteArray& line, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(QFileInfo(folder).absolutePath());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);  // one that exists stays as it is

    // Non-blocking, so that a FIFO put in the log's place cannot hang the run's end.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        const int e = errno;
        return fail(e == ELOOP ? QStringLiteral("it is a symbolic link") : SystemError(e));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("it is not a regular file"));
    }
    const QByteArray whole = line + '\n';
    const ssize_t written = ::write(fd, whole.constData(), static_cast<std::size_t>(whole.size()));
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (written != static_cast<ssize_t>(whole.size()))
        return fail(written < 0 ? SystemError(writeError) : QStringLiteral("the disk took only part of the line"));
    if (!closed) return fail(SystemError(errno));
    return true;
}

RunRecorder::RunRecorder(RunContext context, QString logPath)
    : m_context(std::move(context)),
      m_logPath(std::move(logPath)),
      m_startedUtc(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)),
      m_startedMs(NowMs()),
      m_endFrame(BuildEndFrame(m_context.profile))
{
    if (!m_context.device.empty())
        m_adapterSerial = DescribeDevice(QString::fromStdString(m_context.device)).serialNumber.toStdString();
}

void RunRecorder::NoteMessage(const std::string& text, MsgIcon icon)
{
    m_message = text;
    m_icon = icon;
}

void RunRecorder::OnPhase(RunPhase phase)
{
    m_transfer = phase == RunPhase::Transfer;
    if (phase == RunPhase::Handshake) m_handshake = true;
    if (m_transfer) m_transferStartMs = NowMs();
}

void RunRecorder::OnMessage(const std::string& text, MsgIcon icon) { NoteMessage(text, icon); }

void RunRecorder::OnFrameOut(const std::vector<uint8_t>& frame)
{
    m_bytesOut += static_cast<int64_t>(frame.size());
    if (!m_transfer) return;
    if (frame == m_endFrame)
        m_endFrameSent = true;
    else
        m_lastRecordFrame = frame;
}

// A record counts as accepted by its answer, as the transfer judges it: "A\r", or for
// 128-byte records the echo of the data the frame carried.
void RunRecorder::OnAnswerIn(const std::vector<uint8_t>& answer)
{
    m_bytesIn += static_cast<int64_t>(answer.size());
    if (!m_transfer || m_lastRecordFrame.empty()) return;
    bool accepted = false;
    if (m_context.profile.RAWDATASIZE == 128) {
        accepted = m_lastRecordFrame.size() >= std::size_t{kEchoDataOffset} + kEchoDataLength &&
            answer == std::vector<uint8_t>(m_lastRecordFrame.begin() + kEchoDataOffset,
                                           m_lastRecordFrame.begin() + kEchoDataOffset + kEchoDataLength);
    } else {
        accepted = answer == AcceptedAnswer();
    }
    if (accepted) {
        ++m_accepted;
        m_lastRecordFrame.clear();
    }
}

void RunRecorder::OnRetry(int32_t /*record*/, int32_t /*retries*/) { ++m_retried; }

void RunRecorder::OnSkip(int32_t /*record*/) { ++m_skipped; }

void RunRecorder::OnEnd(RunPhase phase, bool /*ok*/)
{
    if (phase == RunPhase::Transfer) m_transferEndMs = NowMs();
    m_transfer = false;
}

QJsonObject RunRecorder::Record(SendOutcome outcome, bool stopped) const
{
    const ModelProfile& p = m_context.profile;
    const qint64 durationMs = NowMs() - m_startedMs;
    const qint64 transferMs =
        m_transferStartMs < 0 ? 0 : (m_transferEndMs < 0 ? NowMs() : m_transferEndMs) - m_transferStartMs;
    const int64_t imageBytes = m_accepted * RecordSize(p.RAWDATASIZE);
    const qint64 perSecond = transferMs > 0 ? imageBytes * 1000 / transferMs : 0;
    // Only the third refusal in a row ends a run, with this message.
    const bool refusedEnd = m_message == "Receive Error !";
    // The flash command goes out right before the handshake begins, outside the engine.
    const int64_t wireOut =
        m_bytesOut + (m_handshake ? static_cast<int64_t>(BuildFlashCommand(p).size()) : 0);

    QJsonObject record{
        {"time", m_startedUtc},
        {"version", QStringLiteral(ZORVAN_VERSION)},
        {"source", QString::fromStdString(m_context.source)},
        {"firmware", BaseName(m_context.firmwarePath)},
        {"firmwareSha256", QString::fromStdString(FileSha256Hex(m_context.firmwarePath))},
        {"imageSha256", m_context.image ? QString::fromStdString(Sha256Hex(*m_context.image)) : QString()},
        {"profile", BaseName(m_context.profilePath)},
        {"profileFields", ProfileFields(p)},
        {"device", QString::fromStdString(m_context.device)},
        {"adapterSerial", QString::fromStdString(m_adapterSerial)},
        {"commandBaud", BaudOf(CommandSettings(p))},
        {"programBaud", BaudOf(ProgramSettings(p))},
        {"protectZone", m_context.protectZone},
        {"recordsSent", static_cast<qint64>(m_accepted)},
        {"recordsSkipped", static_cast<qint64>(m_skipped)},
        {"recordsRefused", refusedEnd ? 1 : 0},
        {"retries", static_cast<qint64>(m_retried)},
        {"endFrameSent", m_endFrameSent},
        {"bytesOut", static_cast<qint64>(wireOut)},
        {"bytesIn", static_cast<qint64>(m_bytesIn)},
        {"durationMs", durationMs},
        {"transferMs", transferMs},
        {"bytesPerSecond", perSecond},
        {"message", QString::fromStdString(m_message)},
        {"icon", m_icon ? QString::fromLatin1(*m_icon == MsgIcon::Error         ? "error"
                                               : *m_icon == MsgIcon::Information ? "information"
                                                                                  : "warning")
                        : QString()},
        {"outcome", stopped ? QStringLiteral("stopped") : QString::fromLatin1(OutcomeName(outcome))},
    };
    return record;
}

bool RunRecorder::Finish(SendOutcome outcome, Messenger& messenger, bool stopped)
{
    if (m_finished || outcome == SendOutcome::NotValid) return false;
    m_finished = true;
    const QByteArray line = QJsonDocument(Record(outcome, stopped)).toJson(QJsonDocument::Compact);
    QString error;
    if (AppendRunLogLine(m_logPath, line, &error)) return true;
    // One warning per log for the whole process: a window whose every run failed to record
    // must not nag after each one. Several devices may finish at once, each in its thread.
    static std::mutex warnedMutex;
    static QSet<QString> warned;
    bool first = false;
    {
        const std::lock_guard<std::mutex> lock(warnedMutex);
        first = !warned.contains(m_logPath);
        if (first) warned.insert(m_logPath);
    }
    if (first) {
        messenger.Show(QStringLiteral("The record of this run could not be added to the run log %1 (%2). "
                                      "The run itself is not affected; check that folder.")
                           .arg(m_logPath, error)
                           .toStdString(),
                       MsgIcon::Warning, MsgButtons::Ok);
    }
    return false;
}

MsgAnswer RunRecordMessenger::Show(const std::string& text, MsgIcon icon, MsgButtons buttons)
{
    m_recorder.NoteMessage(text, icon);
    return m_inner.Show(text, icon, buttons);
}

MsgAnswer RunRecordMessenger::ShowWithDetail(const std::string& text, const std::string& detail, MsgIcon icon,
                                             MsgButtons buttons)
{
    m_recorder.NoteMessage(text, icon);
    return m_inner.ShowWithDetail(text, detail, icon, buttons);
}

bool ReadRunLog(const QString& path, int last, std::vector<RunLogLine>& lines, QString* error)
{
    lines.clear();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        if (error) *error = errno == ELOOP ? QStringLiteral("it is a symbolic link") : SystemError(errno);
        return false;
    }
    QFile file;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        ::close(fd);
        if (error) *error = QStringLiteral("it is not a regular file");
        return false;
    }
    std::deque<RunLogLine> kept;
    int records = 0;
    int number = 0;
    bool dropped = false;
    while (!file.atEnd()) {
        QByteArray text = file.readLine(kMaxLineLength + 1);
        ++number;
        if (text.trimmed().isEmpty()) continue;
        RunLogLine line;
        line.lineNumber = number;
        if (text.size() > kMaxLineLength && !text.endsWith('\n')) {
            // The rest of an overlong line is skipped, not read as lines of its own.
            while (!file.atEnd() && !text.endsWith('\n'))
                text = file.readLine(kMaxLineLength + 1);
            line.damage = QStringLiteral("longer than %1 bytes").arg(kMaxLineLength);
        } else {
            QJsonParseError parse{};
            const QJsonDocument doc = QJsonDocument::fromJson(text.trimmed(), &parse);
            if (parse.error != QJsonParseError::NoError)
                line.damage = parse.errorString();
            else if (!doc.isObject() || !doc.object().contains(QLatin1String("time")))
                line.damage = QStringLiteral("not a run record");
            else
                line.record = doc.object();
        }
        if (line.damage.isEmpty()) ++records;
        kept.push_back(std::move(line));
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
