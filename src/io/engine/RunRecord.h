#pragma once
// The run log: every programming run, from the window or the command-line tool, leaves one
// JSON line in runs.jsonl in the user's data folder, so that a unit's history (which firmware,
// which image, which adapter, how it went) can be traced afterwards. The run session writes
// the line from its own figures and outcome; the History window and `zorvan-cli history` read
// it back.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Messenger.h"
#include "engine/RunObserver.h"
#include "profile/ModelProfile.h"

// The run record's keys, named here once: the run session writes them, the History window and
// `zorvan-cli history` read them. The names are the run log's format: logs written before
// read the same.
namespace RunRecordKey {
// The run: when it began (UTC, ISO 8601 with milliseconds), by which version, from where
// ("window" or "cli").
inline constexpr char kTime[] = "time";
inline constexpr char kVersion[] = "version";
inline constexpr char kSource[] = "source";
// The run's own id, unique to it (a random UUID): the run log and the plant's journal name the
// same run by it.
inline constexpr char kRunId[] = "runId";
// What was sent: the firmware file's name and the SHA-256 of the bytes its conversion read,
// the image's SHA-256 (empty when the run was given no converted bytes), the profile file's
// name and its values by their keys in the file.
inline constexpr char kFirmware[] = "firmware";
inline constexpr char kFirmwareSha256[] = "firmwareSha256";
inline constexpr char kImageSha256[] = "imageSha256";
inline constexpr char kProfile[] = "profile";
inline constexpr char kProfileFields[] = "profileFields";
// Where: the device path, the USB adapter's serial number (empty without one), both rates,
// the protect zone (1 on, 0 off).
inline constexpr char kDevice[] = "device";
inline constexpr char kAdapterSerial[] = "adapterSerial";
inline constexpr char kCommandBaud[] = "commandBaud";
inline constexpr char kProgramBaud[] = "programBaud";
inline constexpr char kProtectZone[] = "protectZone";
// The figures, as RunFigures defines them; skipped records also by reason.
inline constexpr char kRecordsAccepted[] = "recordsAccepted";
inline constexpr char kRecordsSkipped[] = "recordsSkipped";
inline constexpr char kSkippedBy[] = "skippedBy";
inline constexpr char kFrames[] = "frames";
inline constexpr char kRefusals[] = "refusals";
inline constexpr char kRetries[] = "retries";
inline constexpr char kEndFrameSent[] = "endFrameSent";
inline constexpr char kBytesOut[] = "bytesOut";
inline constexpr char kBytesIn[] = "bytesIn";
inline constexpr char kDurationMs[] = "durationMs";
inline constexpr char kBytesPerSecond[] = "bytesPerSecond";
// How it ended: the last message the operator was given, its icon ("warning", "error",
// "information", or empty), the outcome's name and its exit class.
inline constexpr char kMessage[] = "message";
inline constexpr char kIcon[] = "icon";
inline constexpr char kOutcome[] = "outcome";
inline constexpr char kExit[] = "exit";
// Findings that held Send back and were let go (--force, or Yes at the window's question):
// how many, and how many of each kind by the firmware check's names; present only then.
inline constexpr char kForced[] = "forced";
inline constexpr char kForcedKinds[] = "forcedKinds";
// A production station's unit: its serial number, the station's host name, the slot (from 1);
// each present only when set.
inline constexpr char kUnitId[] = "unitId";
inline constexpr char kStation[] = "station";
inline constexpr char kSlot[] = "slot";
// A run of a production job: the job's name, revision and id, and its signer's key id (empty
// when the job is not signed); each present only for a run of a job.
inline constexpr char kJobName[] = "jobName";
inline constexpr char kJobRevision[] = "jobRevision";
inline constexpr char kJobId[] = "jobId";
inline constexpr char kJobSigner[] = "jobSigner";
}  // namespace RunRecordKey

// The run log's file: $XDG_DATA_HOME (else $HOME/.local/share) / zorvan-program / runs.jsonl;
// empty when neither is set (there is then no place for it).
QString DefaultRunLogPath();

// The job a record's run was of, as people read it: "UPS-3K B (1a2b3c4d)"; empty for a run of a
// pair chosen by hand.
QString RecordJobText(const QJsonObject& record);

// The lower-case hex SHA-256 of `bytes`.
std::string Sha256Hex(const std::vector<uint8_t>& bytes);

// Shows `text` on `messenger` as a warning, once per `key` for the whole process: a window
// whose every run failed to record must not nag after each one. From any thread.
void WarnOnce(const QString& key, Messenger& messenger, const std::string& text);

// Appends `line` (one JSON object, no newline) and a newline with a single write(), so lines
// of runs that end at the same time never mix; a log whose last line has no line end gets one
// first, so the record starts on a line of its own and the damaged line stays as it is: O_APPEND, never through a symbolic link,
// created readable and writable by its owner only, only onto a regular file. Makes the
// folder (0700) when missing. False with `error` set to why not.
bool AppendRunLogLine(const QString& path, const QByteArray& line, QString* error);

// Whether a record could be appended to the log at `path` now: the log opened as
// AppendRunLogLine opens it (made, with its folder, when missing; nothing written) on a disk
// with room. False with `error` set to why not.
bool RunLogWritable(const QString& path, QString* error);

// One line of the run log read back.
struct RunLogLine {
    int lineNumber = 0;  // from 1
    QJsonObject record;  // empty when damaged
    QString damage;      // why the line is not a record; empty for a good one
};

// What a read of the log's newest part left out: the lines before it and their bytes. All
// zero when the whole log was read.
struct RunLogUnread {
    int lines = 0;
    qint64 bytes = 0;
};

// The lines of the log at `path` in file order (newest last): with `last` > 0 only those from
// the last `last` records on, damaged lines among them included; blank lines are left out.
// Only the last kRunLogReadLimit bytes are read, from the first line that starts in them;
// lines are numbered as they are in the file all the same, and `unread` says what was left
// out. False with `error` set when the file cannot be read at all; a missing file is an
// empty log.
constexpr qint64 kRunLogReadLimit = qint64{64} * 1024 * 1024;
bool ReadRunLog(const QString& path, int last, std::vector<RunLogLine>& lines, QString* error,
                RunLogUnread* unread = nullptr);

// Every line of the log at `path`, however large, oldest first and one at a time to `each`
// (blank lines left out), so that a search of the whole log keeps only what it looks for.
// False with `error` set when the file cannot be read at all; a missing file is an empty log.
bool ForEachRunLogLine(const QString& path, const std::function<void(RunLogLine&&)>& each, QString* error);
