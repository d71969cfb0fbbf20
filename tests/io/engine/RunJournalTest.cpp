// What a run record becomes in the systemd journal: its fields' names, its one line and its
// priority. The entry itself is read back from a journald of the test's own in
// tests/e2e/journal.

#include <QJsonObject>
#include <gtest/gtest.h>
#include <syslog.h>

#include "engine/RunJournal.h"
#include "engine/RunOutcome.h"
#include "engine/RunRecord.h"

namespace {

// Field names are the key in capitals with "ZORVAN_" in front and "-" turned into "_": "a-b"
// becomes ZORVAN_A_B.
TEST(RunJournal, EveryRecordKeyHasTheFieldThePlantReadsItBy)
{
    const struct {
        const char* key;
        const char* field;
    } cases[] = {
        {RunRecordKey::kRunId, "ZORVAN_RUN_ID"},
        {RunRecordKey::kOutcome, "ZORVAN_OUTCOME"},
        {RunRecordKey::kExit, "ZORVAN_EXIT"},
        {RunRecordKey::kUnitId, "ZORVAN_UNIT_ID"},
        {RunRecordKey::kJobId, "ZORVAN_JOB_ID"},
        {RunRecordKey::kJobName, "ZORVAN_JOB_NAME"},
        {RunRecordKey::kJobRevision, "ZORVAN_JOB_REVISION"},
        {RunRecordKey::kFirmwareSha256, "ZORVAN_FIRMWARE_SHA256"},
        {RunRecordKey::kImageSha256, "ZORVAN_IMAGE_SHA256"},
        {RunRecordKey::kDevice, "ZORVAN_DEVICE"},
        {RunRecordKey::kAdapterSerial, "ZORVAN_ADAPTER_SERIAL"},
        {RunRecordKey::kStation, "ZORVAN_STATION"},
        {RunRecordKey::kSlot, "ZORVAN_SLOT"},
        {RunRecordKey::kBytesPerSecond, "ZORVAN_BYTES_PER_SECOND"},
        {"a-b", "ZORVAN_A_B"},  // nothing but capitals, digits and "_" reaches the journal
    };
    for (const auto& c : cases)
        EXPECT_EQ(JournalFieldName(QString::fromLatin1(c.key)), c.field) << c.key;
}

// Priorities are syslog levels: success is info, a stop or cancel notice, refusals of image,
// profile or folder a warning, and device or port failures an error.
TEST(RunJournal, PriorityFollowsTheOutcome)
{
    const struct {
        RunOutcome outcome;
        int priority;
    } cases[] = {
        {RunOutcome::Succeeded, LOG_INFO},         {RunOutcome::Stopped, LOG_NOTICE},
        {RunOutcome::Cancelled, LOG_NOTICE},       {RunOutcome::ImageRefused, LOG_WARNING},
        {RunOutcome::ProfileRefused, LOG_WARNING}, {RunOutcome::FolderBusy, LOG_WARNING},
        {RunOutcome::NotReady, LOG_ERR},           {RunOutcome::Silent, LOG_ERR},
        {RunOutcome::Refused, LOG_ERR},            {RunOutcome::PortFailed, LOG_ERR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JournalPriority(QLatin1String(OutcomeName(c.outcome))), c.priority) << OutcomeName(c.outcome);
    // A name the mapping does not know falls to LOG_ERR.
    EXPECT_EQ(JournalPriority(QStringLiteral("an outcome of a later version")), LOG_ERR);
}

TEST(RunJournal, TheMessageIsOneLineNamingUnitAndJob)
{
    QJsonObject record{{RunRecordKey::kOutcome, "refused"},
                       {RunRecordKey::kFirmware, "fw16.s19"},
                       {RunRecordKey::kDevice, "/dev/ttyUSB0"},
                       {RunRecordKey::kExit, 7}};
    // Without unit or job fields their parts are left out, and the message is just outcome,
    // firmware, device and exit.
    EXPECT_EQ(JournalMessage(record), "Run refused: fw16.s19 on /dev/ttyUSB0, exit 7");
    record.insert(RunRecordKey::kUnitId, "SN\n42");
    record.insert(RunRecordKey::kJobId, "1a2b3c4d");
    record.insert(RunRecordKey::kJobName, "UPS-3K");
    record.insert(RunRecordKey::kJobRevision, "B");
    // The newline in the unit id comes out as a space, keeping the message one line; the job reads
    // as name, revision, then id in brackets.
    EXPECT_EQ(JournalMessage(record), "Run refused: fw16.s19 on /dev/ttyUSB0, unit SN 42, job UPS-3K B (1a2b3c4d), exit 7");
}

}  // namespace
