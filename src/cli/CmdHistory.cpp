// zorvan-cli history: the run log read back, newest last, as a table or as JSON lines. A
// damaged line costs only itself: it is named on standard error and the rest is shown.

#include <QJsonObject>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "JsonMessenger.h"
#include "TextTable.h"
#include "engine/RunRecord.h"

namespace {

// history prints its own full usage text, both for --help and after each usage error, instead of
// the shared per-command help.
const char* const kHistoryUsage =
    "Usage: zorvan-cli history [--last N] [--unit ID] [--json]\n"
    "Show the programming runs of this user, from the window and from zorvan-cli send,\n"
    "newest last, as recorded in the run log ($XDG_DATA_HOME/zorvan-program/runs.jsonl).\n"
    "\n"
    "Options:\n"
    "  --last N  only the last N runs\n"
    "  --unit ID only the runs of the unit with this serial number (zorvan-cli station), from\n"
    "            the whole log; without it only the log's newest 64 MiB are read, and an answer\n"
    "            that older runs could change says so on standard error\n"
    "  --json    one {\"event\":\"run\",...} line per run, with every recorded field\n"
    "  --help    show this text\n";

// A local overload of UsageError. Unlike the shared one it takes no command name and repeats the
// whole usage text after the error.
int UsageError(const std::string& what)
{
    std::fprintf(stderr, "zorvan-cli history: %s\n\n%s", what.c_str(), kHistoryUsage);
    return kExitUsage;
}

// A positive count of runs, in decimal, that fits an int.
bool ParseCount(const std::string& text, int& count)
{
    // Only digits pass, so a sign, blanks or a hex prefix are refused before strtol runs. For
    // example, "+5" fails.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // errno catches values too large for a long, and the upper bound keeps the count inside an
    // int. 0 is refused here because last = 0 means "no limit" to the rest of RunHistory.
    if (errno != 0 || value < 1 || value > 1000000000L) return false;
    count = static_cast<int>(value);
    return true;
}

QString Seconds(const QJsonObject& r)
{
    // The duration in milliseconds shown as seconds with two decimals: 1500 gives 1.50. A missing
    // field reads as 0 and shows 0.00.
    return QString::number(r.value(RunRecordKey::kDurationMs).toDouble() / 1000.0, 'f', 2);
}

// A count of the record; blank when the record has no such field.
QString Count(const QJsonObject& r, const char* key)
{
    const QJsonValue v = r.value(QLatin1String(key));
    // Only a JSON number counts. A string or a missing field gives a blank cell, not 0.
    return v.isDouble() ? QString::number(v.toInteger()) : QString();
}

// The findings a run let go, "3: checksum 2, mostly-skipped 1"; blank for a run that let none go.
QString Forced(const QJsonObject& r)
{
    QString count = Count(r, RunRecordKey::kForced);
    // With no forced count the kinds are not read at all, so the cell stays blank.
    if (count.isEmpty()) return count;
    QStringList kinds;
    const QJsonObject byKind = r.value(QLatin1String(RunRecordKey::kForcedKinds)).toObject();
    // QJsonObject iterates its keys in sorted order, so the kinds appear alphabetically.
    for (auto it = byKind.begin(); it != byKind.end(); ++it)
        kinds << QStringLiteral("%1 %2").arg(it.key()).arg(it.value().toInteger());
    return kinds.isEmpty() ? count : count + QStringLiteral(": ") + kinds.join(QStringLiteral(", "));
}

// The figures by the names the run record gives them (RunFigures defines them), beside
// the outcome in the one vocabulary of every run.
// With `unit`, the unit, station and slot after the time.
void PrintTable(const std::vector<RunLogLine>& lines, bool unit)
{
    std::vector<QStringList> rows{{QStringLiteral("TIME (UTC)"), QStringLiteral("FROM"),
                                   QStringLiteral("FIRMWARE"), QStringLiteral("PROFILE"), QStringLiteral("DEVICE"),
                                   QStringLiteral("ACCEPTED"), QStringLiteral("SKIPPED"), QStringLiteral("FRAMES"),
                                   QStringLiteral("REFUSALS"), QStringLiteral("RETRIES"),
                                   QStringLiteral("BYTES OUT"), QStringLiteral("BYTES IN"),
                                   QStringLiteral("SECONDS"), QStringLiteral("OUTCOME"), QStringLiteral("EXIT"),
                                   QStringLiteral("FORCED"), QStringLiteral("MESSAGE")}};
    // A job's column only where a run of a job is shown: logs without any read as before.
    bool anyJob = false;
    // Damaged lines are not shown, so they do not decide whether the JOB column appears.
    for (const RunLogLine& line : lines)
        anyJob = anyJob || (line.damage.isEmpty() && !RecordJobText(line.record).isEmpty());
    for (const RunLogLine& line : lines) {
        // Damaged lines were already named on standard error by RunHistory; here they are only
        // left out.
        if (!line.damage.isEmpty()) continue;
        const QJsonObject& r = line.record;
        rows.push_back({r.value(RunRecordKey::kTime).toString(), r.value(RunRecordKey::kSource).toString(),
                        r.value(RunRecordKey::kFirmware).toString(), r.value(RunRecordKey::kProfile).toString(),
                        r.value(RunRecordKey::kDevice).toString(), Count(r, RunRecordKey::kRecordsAccepted),
                        Count(r, RunRecordKey::kRecordsSkipped), Count(r, RunRecordKey::kFrames),
                        Count(r, RunRecordKey::kRefusals), Count(r, RunRecordKey::kRetries),
                        Count(r, RunRecordKey::kBytesOut), Count(r, RunRecordKey::kBytesIn), Seconds(r),
                        r.value(RunRecordKey::kOutcome).toString(), Count(r, RunRecordKey::kExit), Forced(r),
                        r.value(RunRecordKey::kMessage).toString()});
        // The job goes in first, at 2, after FROM. Each later insert at 1 pushes the one before it
        // right, so slot, then station, then unit reads UNIT, STATION, SLOT after the time, with
        // FROM and JOB after them.
        if (anyJob) rows.back().insert(2, RecordJobText(r));
        if (unit) {
            QStringList& row = rows.back();
            row.insert(1, Count(r, RunRecordKey::kSlot));
            row.insert(1, r.value(RunRecordKey::kStation).toString());
            row.insert(1, r.value(RunRecordKey::kUnitId).toString());
        }
    }
    // The header gets the same inserts, in the same order, as every row, so the columns line up.
    if (anyJob) rows.front().insert(2, QStringLiteral("JOB"));
    if (unit) {
        rows.front().insert(1, QStringLiteral("SLOT"));
        rows.front().insert(1, QStringLiteral("STATION"));
        rows.front().insert(1, QStringLiteral("UNIT"));
    }
    std::fputs(FormatTable(rows).c_str(), stdout);
}

int RunHistory(const std::vector<std::string>& args)
{
    bool json = false;
    int last = 0;
    std::optional<QString> unit;
    // Options are taken in any order, and a repeated option overrides the earlier one. --help
    // answers at once, even after other options.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(kHistoryUsage, stdout);
            return kExitOk;
        }
        if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--last") {
            if (i + 1 >= args.size()) return UsageError("--last needs a number of runs");
            // args[++i] steps over the value so the loop goes on with the next option. The message
            // then quotes args[i], the value just rejected.
            if (!ParseCount(args[++i], last)) return UsageError("--last needs a number of runs from 1 on, not \"" + args[i] + "\"");
        } else if (args[i] == "--unit") {
            // An empty ID is refused because a record with no unit field reads as an empty string
            // and would match it.
            if (i + 1 >= args.size() || args[i + 1].empty()) return UsageError("--unit needs a unit's serial number");
            unit = QString::fromStdString(args[++i]);
        } else {
            return UsageError(UnknownArgument(args[i]));
        }
    }

    const QString path = DefaultRunLogPath();
    std::vector<RunLogLine> lines;
    QString error;
    RunLogUnread unread;
    bool read = false;
    if (unit) {
        // One unit's runs are looked for in the whole log, however old: a damaged line is
        // named as it is met (it may have been one of them), the last N runs kept after.
        std::deque<RunLogLine> kept;
        // The whole log is visited. Only matching records are kept, and with --last N the deque
        // drops its oldest entry as each new one arrives, so at most N records are held. Without
        // --last every match is held.
        read = ForEachRunLogLine(
            path,
            [&](RunLogLine&& line) {
                if (!line.damage.isEmpty()) {
                    std::fprintf(stderr, "zorvan-cli history: line %d of %s skipped: %s\n", line.lineNumber,
                                 qPrintable(path), qPrintable(line.damage));
                    return;
                }
                if (line.record.value(RunRecordKey::kUnitId).toString() != *unit) return;
                kept.push_back(std::move(line));
                if (last > 0 && static_cast<int>(kept.size()) > last) kept.pop_front();
            },
            &error);
        // The kept records are moved out of the deque. No damaged line ever reaches it, so the
        // loop below names none a second time.
        lines.assign(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    } else {
        // Without --unit, the read is limited to the newest kRunLogReadLimit bytes; `unread`
        // counts the lines and bytes before that part.
        read = ReadRunLog(path, last, lines, &error, &unread);
    }
    if (!read) {
        std::fprintf(stderr, "zorvan-cli history: cannot read the run log %s: %s\n", qPrintable(path),
                     qPrintable(error));
        return kExitFailed;
    }
    int records = 0;
    // On this path damaged lines are named here, in log order among the records, and do not count
    // toward `records`.
    for (const RunLogLine& line : lines) {
        if (!line.damage.isEmpty()) {
            std::fprintf(stderr, "zorvan-cli history: line %d of %s skipped: %s\n", line.lineNumber, qPrintable(path),
                         qPrintable(line.damage));
            continue;
        }
        ++records;
        if (json) {
            QJsonObject event = line.record;
            event.insert("event", "run");
            PrintJsonLine(event);
        }
    }
    // An answer that older runs could have changed says that they were not read.
    const bool partial = unread.bytes > 0 && (last == 0 || records < last);
    if (partial)
        std::fprintf(stderr,
                     "zorvan-cli history: only the newest %lld MiB of the run log %s were read: its first %d "
                     "lines (%lld MiB) are not shown.\n",
                     static_cast<long long>(kRunLogReadLimit >> 20), qPrintable(path), unread.lines,
                     static_cast<long long>(unread.bytes >> 20));
    // In JSON mode the run events are already written. An empty result prints nothing on standard
    // output and still ends as success.
    if (json) {
        std::fflush(stdout);
        return kExitOk;
    }
    // An empty answer gets a sentence instead of a header-only table. The sentence for a partial
    // read says only the newest part was searched.
    if (records == 0 && unit)
        std::printf("No runs of unit %s in %s.\n", qPrintable(*unit), qPrintable(path));
    else if (records == 0)
        std::printf(partial ? "No runs in the newest part of %s.\n" : "No runs recorded yet in %s.\n",
                    qPrintable(path));
    else
        PrintTable(lines, unit.has_value());
    std::fflush(stdout);
    return kExitOk;
}

CliRegistration reg("history",
                    "history [--last N] [--unit ID] [--json]\n"
                    "                      show the recorded programming runs, newest last",
                    RunHistory,
                    "  --last N             only the last N runs\n"
                    "  --unit ID            only the runs of one unit, by its serial number\n"
                    "  --json               one {\"event\":\"run\",...} object a line with every recorded field\n");

}  // namespace
