/*
 * Turns a run record, a JSON object, into one systemd journal entry. Each key becomes an
 * upper-case field name and each value becomes text, and a one-line message and a syslog priority
 * are added from the record's outcome. SendRunToJournal puts the fixed fields first and the
 * record's own fields after them, sends everything as one sd_journal_sendv call, and sorts the
 * result into sent, no journal, or failed.
 */
#include "engine/RunJournal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <vector>

#include "engine/RunOutcome.h"
#include "engine/RunRecord.h"

std::string JournalFieldName(const QString& key)
{
    std::string name = "ZORVAN_";
    // For example, "runId" gives R, U, N, then "_I" for the capital, then D, so the field ends in
    // "RUN_ID".
    for (const QChar c : key) {
        const char ascii = c.toLatin1();
        if (c.isUpper()) {
            name += '_';
            name += ascii;
        } else if (c.isLower()) {
            // A lower-case letter is shifted to its capital by the distance between 'a' and 'A'.
            name += static_cast<char>(ascii - 'a' + 'A');
        } else if (c.isDigit()) {
            name += ascii;
        } else {
            name += '_';  // the journal takes only capitals, digits and "_" in a field's name
        }
    }
    return name;
}

std::string JournalMessage(const QJsonObject& r)
{
    // The three-argument arg fills %1 to %3 in one pass, so a "%1" inside a firmware or device
    // name is not substituted again.
    QString line = QStringLiteral("Run %1: %2 on %3")
                       .arg(r.value(RunRecordKey::kOutcome).toString(), r.value(RunRecordKey::kFirmware).toString(),
                            r.value(RunRecordKey::kDevice).toString());
    // A missing key reads as an empty string, so the unit and the job are left out unless set.
    if (const QString unit = r.value(RunRecordKey::kUnitId).toString(); !unit.isEmpty())
        line += QStringLiteral(", unit %1").arg(unit);
    if (const QString job = r.value(RunRecordKey::kJobId).toString(); !job.isEmpty())
        line += QStringLiteral(", job %1 %2 (%3)")
                    .arg(r.value(RunRecordKey::kJobName).toString(), r.value(RunRecordKey::kJobRevision).toString(),
                         job);
    // A missing or non-numeric exit reads as 0.
    line += QStringLiteral(", exit %1").arg(r.value(RunRecordKey::kExit).toInt());
    // One line, whatever a name holds.
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return line.toStdString();
}

int JournalPriority(const QString& outcome)
{
    // The outcome text is matched against each known outcome name; an unknown or empty outcome
    // falls through to LOG_ERR.
    for (const RunOutcome o : kAllOutcomes) {
        if (outcome != QLatin1String(OutcomeName(o))) continue;
        switch (o) {
        case RunOutcome::Succeeded: return LOG_INFO;
        case RunOutcome::Stopped:
        case RunOutcome::Cancelled: return LOG_NOTICE;
        case RunOutcome::ImageRefused:
        case RunOutcome::FirmwareRefused:
        case RunOutcome::ProfileRefused:
        case RunOutcome::FolderBusy:
        case RunOutcome::QuantityReached: return LOG_WARNING;
        case RunOutcome::NotReady:
        case RunOutcome::Silent:
        case RunOutcome::Refused:
        case RunOutcome::LogFailed:
        case RunOutcome::PortFailed: return LOG_ERR;
        }
    }
    return LOG_ERR;
}

namespace {

std::string FieldValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString().toStdString();
    case QJsonValue::Bool: return value.toBool() ? "true" : "false";
    // toInteger gives the number when it is a whole value, else the truncated double, so 2.5 is
    // written as "2".
    case QJsonValue::Double: return QString::number(value.toInteger(static_cast<qint64>(value.toDouble()))).toStdString();
    case QJsonValue::Object: return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString();
    case QJsonValue::Array: return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).toStdString();
    // A null or undefined value still sends its field, with nothing after the "=".
    default: return {};
    }
}

}  // namespace

bool JournalAvailable()
{
    struct stat st {};
    // This only shows that a socket is at that path, not that anything is listening on it.
    return ::stat("/run/systemd/journal/socket", &st) == 0 && S_ISSOCK(st.st_mode);
}

JournalSend SendRunToJournal(const QJsonObject& record, std::string* error)
{
    std::vector<std::string> fields;
    // Four fixed fields come before the record's own fields.
    fields.reserve(static_cast<std::size_t>(record.size()) + 4);
    fields.push_back(std::string("MESSAGE_ID=") + kRunJournalMessageId);
    fields.push_back("MESSAGE=" + JournalMessage(record));
    fields.push_back("PRIORITY=" + std::to_string(JournalPriority(record.value(RunRecordKey::kOutcome).toString())));
    fields.push_back(std::string("SYSLOG_IDENTIFIER=") +
                     (record.value(RunRecordKey::kSource).toString() == QLatin1String("window") ? "zorvan-program"
                                                                                               : "zorvan-cli"));
    for (auto it = record.begin(); it != record.end(); ++it)
        fields.push_back(JournalFieldName(it.key()) + "=" + FieldValue(it.value()));
    std::vector<iovec> parts;
    parts.reserve(fields.size());
    // Each iovec points into a string in fields, which is no longer changed, so the pointers stay
    // valid through the send.
    for (std::string& f : fields)
        parts.push_back(iovec{f.data(), f.size()});
    // The call returns 0 or a negated errno value.
    const int sent = sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
    if (sent == 0) return JournalSend::Sent;
    // No socket, or no journald behind it: this machine keeps no journal.
    if (sent == -ENOENT || sent == -ECONNREFUSED || sent == -ENOTDIR) return JournalSend::NoJournal;
    // The reason is written only when the caller passes somewhere to put it.
    if (error) *error = std::strerror(-sent);
    return JournalSend::Failed;
}
