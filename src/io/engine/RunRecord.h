#pragma once
// The run log: every programming run, from the window or the command-line tool, leaves one
// JSON line in runs.jsonl in the user's data folder, so that a unit's history (which firmware,
// which image, which adapter, how it went) can be traced afterwards. The run session writes
// the line from its own figures and outcome; `zorvan-cli history` reads it back.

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
#include "protocol/Send.h"

// The run log's file: $XDG_DATA_HOME (else $HOME/.local/share) / zorvan-program / runs.jsonl;
// empty when neither is set (there is then no place for it).
QString DefaultRunLogPath();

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
