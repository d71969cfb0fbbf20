#pragma once
// The run log: every programming run, from the window or the command-line tool, leaves one
// JSON line in runs.jsonl in the user's data folder, so that a unit's history (which firmware,
// which image, which adapter, how it went) can be traced afterwards. `zorvan-cli history`
// reads it back.
//
// A run is recorded by a RunRecorder: an observer of the run engines that counts what they
// report, fed a RunContext with what they cannot see, and a messenger wrapper that notes
// messages shown outside the engines (a port that does not open). Finish() appends the line.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Messenger.h"
#include "engine/RunObserver.h"
#include "profile/ModelProfile.h"
#include "protocol/Send.h"

// What a run's observer cannot see, filled in by whoever starts the run.
struct RunContext {
    std::string source;        // "window" or "cli"
    std::string firmwarePath;  // hashed when the record is written; its file name is kept
    std::string profilePath;   // its file name is kept
    ModelProfile profile;      // as the run used it (port number included)
    std::optional<std::vector<uint8_t>> image;  // the image converted for this run
    std::string device;        // the port's device path
    int protectZone = 1;       // the operator's protect zone: 1 on, 0 off
};

class SerialPort;

// The device a run with `profile` uses on `port`: the sequence puts the profile's port number
// 1..4 first; without one the port keeps its own choice.
std::string DeviceForRun(const ModelProfile& profile, const SerialPort& port);

// The run log's file: $XDG_DATA_HOME (else ~/.local/share) / zorvan-program / runs.jsonl.
QString DefaultRunLogPath();

// The lower-case hex SHA-256 of `bytes`, and of the file at `path` (bounded as firmware
// files are); empty when the file cannot be read.
std::string Sha256Hex(const std::vector<uint8_t>& bytes);
std::string FileSha256Hex(const std::string& path);

// The name an outcome has in the run log ("programmed", "port-failed", ...).
const char* OutcomeName(SendOutcome outcome);

// Appends `line` (one JSON object, no newline) and a newline with a single write(), so lines
// of runs that end at the same time never mix: O_APPEND, never through a symbolic link,
// created readable and writable by its owner only, only onto a regular file. Makes the
// folder (0700) when missing. False with `error` set to why not.
bool AppendRunLogLine(const QString& path, const QByteArray& line, QString* error);

class RunRecorder : public RunObserver {
public:
    // The clock starts now; the record's time is now, in UTC.
    explicit RunRecorder(RunContext context, QString logPath = DefaultRunLogPath());

    // A message the operator saw that did not come through an engine.
    void NoteMessage(const std::string& text, MsgIcon icon);

    // The record as it stands (what Finish writes), for a run that ended with `outcome`.
    QJsonObject Record(SendOutcome outcome, bool stopped = false) const;

    // Writes the record once; later calls do nothing. A run that never began (no valid
    // profile: the command did nothing) is not recorded. A failure to write is shown on
    // `messenger` as a warning, once per log file for the whole process, and changes nothing
    // else. True when the line was written.
    bool Finish(SendOutcome outcome, Messenger& messenger, bool stopped = false);

    // RunObserver
    void OnPhase(RunPhase phase) override;
    void OnMessage(const std::string& text, MsgIcon icon) override;
    void OnFrameOut(const std::vector<uint8_t>& frame) override;
    void OnAnswerIn(const std::vector<uint8_t>& answer) override;
    void OnRetry(int32_t record, int32_t retries) override;
    void OnSkip(int32_t record) override;
    void OnEnd(RunPhase phase, bool ok) override;

private:
    RunContext m_context;
    QString m_logPath;
    QString m_startedUtc;
    qint64 m_startedMs = 0;
    qint64 m_transferStartMs = -1;
    qint64 m_transferEndMs = -1;
    std::string m_adapterSerial;
    std::vector<uint8_t> m_lastRecordFrame;
    std::vector<uint8_t> m_endFrame;
    std::string m_message;
    std::optional<MsgIcon> m_icon;
    int64_t m_accepted = 0;
    int64_t m_skipped = 0;
    int64_t m_retried = 0;
    int64_t m_bytesOut = 0;
    int64_t m_bytesIn = 0;
    bool m_handshake = false;
    bool m_transfer = false;
    bool m_endFrameSent = false;
    bool m_finished = false;
};

// Passes every message on to `inner`, noting it in `recorder` first: the last one is the
// run's final message.
class RunRecordMessenger : public Messenger {
public:
    RunRecordMessenger(Messenger& inner, RunRecorder& recorder) : m_inner(inner), m_recorder(recorder) {}
    MsgAnswer Show(const std::string& text, MsgIcon icon, MsgButtons buttons) override;
    MsgAnswer ShowWithDetail(const std::string& text, const std::string& detail, MsgIcon icon,
                             MsgButtons buttons) override;

private:
    Messenger& m_inner;
    RunRecorder& m_recorder;
};

// One line of the run log read back.
struct RunLogLine {
    int lineNumber = 0;  // from 1
    QJsonObject record;  // empty when damaged
    QString damage;      // why the line is not a record; empty for a good one
};

// The lines of the log at `path` in file order (newest last): with `last` > 0 only those from
// the last `last` records on, damaged lines among them included; blank lines are left out. False with `error` set when the file cannot be read at all; a missing
// file is an empty log.
bool ReadRunLog(const QString& path, int last, std::vector<RunLogLine>& lines, QString* error);
