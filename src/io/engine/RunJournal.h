#pragma once
// The plant's copy of every run record: the systemd journal, which systemd-journal-upload ships
// to a plant's systemd-journal-remote with no network code in the station. Each record is one
// journal entry under the product's fixed MESSAGE_ID, with a one-line MESSAGE, a PRIORITY by
// outcome and every field of the record as ZORVAN_<NAME> (runId: ZORVAN_RUN_ID). The run log
// stays the local truth: a machine without a journal loses nothing but this copy.

#include <QJsonObject>
#include <QString>
#include <string>

// The MESSAGE_ID of every run record in the journal: `journalctl MESSAGE_ID=...` finds them all.
inline constexpr char kRunJournalMessageId[] = "ab04ef19f7374d29ad8c250e26182d3f";

enum class JournalSend {
    Sent,
    NoJournal,  // the machine runs no journal (no socket, or nobody listening on it)
    Failed,     // the journal is there and did not take the entry; `error` says why
};

// The journal field that carries the record's key `key`: "ZORVAN_" and the key in capitals,
// a "_" before each capital of the key ("firmwareSha256": "ZORVAN_FIRMWARE_SHA256").
std::string JournalFieldName(const QString& key);

// The entry's one line: the outcome, the firmware, the device and, when there are, the unit and
// the job.
std::string JournalMessage(const QJsonObject& record);

// The syslog priority of a record's outcome: info for succeeded, notice for stopped and
// cancelled, warning for a run refused before its flash command, err for a device or port
// that failed.
int JournalPriority(const QString& outcome);

// Whether the machine runs a journal: its socket is there. A station says once when not.
bool JournalAvailable();

// Sends `record` (a run record as RunSession makes it) to the journal.
JournalSend SendRunToJournal(const QJsonObject& record, std::string* error);
