// A job loaded into a bench: one that holds leaves the bench ready with the job's protect zone
// and its name in every request; one whose firmware, profile, image, findings or signature does
// not hold is refused for that reason and leaves nothing to send. Its texts' copies are gone
// once it is loaded.

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "engine/Bench.h"
#include "job/JobBench.h"
#include "job/ReleaseKey.h"

namespace fs = std::filesystem;

namespace {

// The profile text every job here carries; the first test expects its MODEL to reach the bench as
// "Test".
const char* const kProfile =
    "[DEVICE]\nMODEL=Test\nINTERFACE=COM1\nFLASHCMD=ABC#9\nRAWDATASIZE=16\nROMHEAD=56320\nROMTAIL=64256\n"
    "IAPMARK=64128\nIAPSTART=64512\nIAPEND=65008\nINTSTART=65504\nINTEND=65520\nPAGESIZE=128\n";

// One S1 line of 16 bytes of `fill` at `address`; `damage` spoils its checksum.
std::string S1(int address, int fill, bool damage = false)
{
    char line[64];
    // The S-record checksum covers the count byte 0x13 (two address bytes, sixteen data bytes and
    // the checksum), both address bytes and the data. For 0xDC00 filled with 0x11 the sum is
    // 0x13+0xDC+0x00+16*0x11 = 0x1FF, so the checksum is ~0x1FF & 0xFF = 0x00.
    const int sum = 0x13 + (address >> 8) + (address & 0xFF) + 16 * fill;
    int n = std::snprintf(line, sizeof line, "S113%04X", address);
    for (int i = 0; i < 16; ++i)
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02X", fill);
    // Adding one before masking shifts the checksum by one, so the damaged line of the example
    // above ends in 01 instead of 00. The whole line, 43 characters with its newline, fits in the
    // 64-byte buffer.
    std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02X\n", (~sum + (damage ? 1 : 0)) & 0xFF);
    return line;
}

std::string Firmware(bool damage = false)
{
    // Three data records, the last two out of address order, then an S9 end record whose checksum
    // FC is the complement of its count byte 03. Only the first record is damaged when asked.
    return S1(0xDC00, 0x11, damage) + S1(0xFA80, 0x22) + S1(0xFA00, 0x33) + "S9030000FC\n";
}

class JobBenchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One folder per process and test name, so separate tests and concurrent runs do not share
        // work files.
        dir = fs::temp_directory_path() / ("zorvan-job-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Anything left by an earlier run with the same process id and test is cleared first, or
        // OnlyWorkFiles would see it.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The bench writes its work files into this folder, which OnlyWorkFiles then inspects.
        settings.workFolder = dir.string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // A job of `firmware` made as job create makes it: its texts converted, the image sealed.
    ProductionJob Made(const std::string& firmware, int zone = 1)
    {
        ProductionJob job;
        job.name = "UPS-3K";
        job.revision = "B";
        job.profileName = "model.m08";
        job.profileText = kProfile;
        // Both hashes are taken from the texts themselves, so the job starts consistent and each
        // spoil in the refusal test breaks one thing.
        job.profileSha256 = Sha256OfText(job.profileText);
        job.firmwareName = "release.s19";
        job.firmwareText = firmware;
        job.firmwareSha256 = Sha256OfText(job.firmwareText);
        job.protectZone = zone;
        // A bench used only to make the job; the tests load the job into benches of their own.
        Bench bench(messages, settings);
        EXPECT_TRUE(LoadJobTexts(bench, job).Holds());
        // The body above sets neither imageRecords nor forced, so the values the tests read from
        // them come from these two calls.
        SealJobImage(bench, job);
        return job;
    }
    // The folder holds nothing but the work files: the texts' copies are gone.
    void OnlyWorkFiles() const
    {
        // Only the folder's top level is listed.
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "tmp.bin" || name == "tmp.txt") << name;
        }
    }

    fs::path dir;
    BenchSettings settings;
    RecordingMessenger messages;
};

TEST_F(JobBenchTest, AJobThatHoldsLoadsWithItsZoneAndNameInEveryRequest)
{
    // Zone 0 instead of Made's default of 1, so a ProtectZone of 0 below can only have come from
    // the job.
    ProductionJob job = Made(Firmware(), 0);
    // Quantity is set after making; the load still holds, and the request must carry this value
    // and the id of the changed job.
    job.quantity = 250;
    ASSERT_GT(job.imageRecords, 0);
    Bench bench(messages, settings);
    const JobCheck check = LoadJob(bench, job);
    ASSERT_TRUE(check.Holds()) << check.message << ": " << check.detail;
    EXPECT_TRUE(bench.ImageReady());
    // The record count of the firmware the bench opened equals the count sealed in the job.
    EXPECT_EQ(static_cast<int64_t>(bench.Open()->result.records), job.imageRecords);
    EXPECT_EQ(bench.ProtectZone(), 0);
    EXPECT_EQ(bench.Profile().MODEL, "Test");
    const RunRequest request = bench.Request();
    EXPECT_EQ(request.job.name, "UPS-3K");
    EXPECT_EQ(request.job.revision, "B");
    EXPECT_EQ(request.job.id, JobId(job));
    // Empty because the job carries no signature.
    EXPECT_EQ(request.job.signer, "");
    EXPECT_EQ(request.job.quantity, job.quantity);
    EXPECT_EQ(fs::path(request.firmwarePath).filename(), "release.s19");
    EXPECT_EQ(fs::path(request.profilePath).filename(), "model.m08");
    EXPECT_EQ(request.firmwareSha256, job.firmwareSha256);
    OnlyWorkFiles();
    // A firmware opened by hand afterwards is no longer the job's.
    std::ofstream(dir / "other.s19") << Firmware();
    // Opening by hand replaces the job's firmware, so the request no longer names a job.
    bench.OpenFirmware((dir / "other.s19").string());
    EXPECT_FALSE(bench.Request().job.Set());
}

TEST_F(JobBenchTest, WhatDoesNotHoldIsRefusedForItsReasonAndLeavesNothingToSend)
{
    // Needed only by the signature case.
    ReleaseKey key;
    ASSERT_TRUE(GenerateReleaseKey(key));
    const ProductionJob good = Made(Firmware());
    // Each case spoils one part of a copy of the good job. For the firmware, index 9 of
    // "S113DC0011..." is the second digit of the first data byte, so '1' becomes '2' and the text
    // no longer matches its hash.
    const std::vector<std::pair<JobRefusal, std::function<void(ProductionJob&)>>> cases{
        {JobRefusal::FirmwareEdited, [](ProductionJob& j) { j.firmwareText[9] = j.firmwareText[9] == '1' ? '2' : '1'; }},
        {JobRefusal::ProfileEdited, [](ProductionJob& j) { j.profileText += "PROGRAMBDRATE=19200\n"; }},
        {JobRefusal::ImageDiffers, [](ProductionJob& j) { j.imageSha256[0] = j.imageSha256[0] == '0' ? '1' : '0'; }},
        {JobRefusal::ImageDiffers, [](ProductionJob& j) { j.imageRecords += 1; }},
        {JobRefusal::FindingsDiffer, [](ProductionJob& j) { j.forced.push_back({"checksum", 1, -1, "line 1"}); }},
        {JobRefusal::SignatureFails,
         [&key](ProductionJob& j) {
             // The signature covers the content as it stands here; the notes are part of the
             // canonical content, so changing them afterwards makes verification fail.
             j.signature = SignMessage(key, CanonicalJobContent(j), "timestamp:1");
             j.notes = "changed after signing";
         }},
    };
    for (const auto& [refusal, spoil] : cases) {
        ProductionJob job = good;
        spoil(job);
        // A fresh bench per case, so no case's result can depend on an earlier load.
        Bench bench(messages, settings);
        const JobCheck check = LoadJob(bench, job);
        // Each spoil must be reported under its own reason, with a message that says why.
        EXPECT_EQ(check.refusal, refusal) << check.message << ": " << check.detail;
        EXPECT_FALSE(check.message.empty());
        EXPECT_FALSE(bench.ImageReady());
        EXPECT_FALSE(bench.Request().job.Set());
        OnlyWorkFiles();
    }
}

TEST_F(JobBenchTest, FindingsLetThroughWhenMadeAreLetThroughAgain)
{
    // The damaged checksum of the first S1 line becomes one finding that making the job lets
    // through and records in forced.
    const ProductionJob job = Made(Firmware(true));
    ASSERT_EQ(job.forced.size(), 1u);
    EXPECT_EQ(job.forced[0].kind, "checksum");
    Bench bench(messages, settings);
    ASSERT_TRUE(LoadJob(bench, job).Holds());
    // A job recorded with forced findings sends with its hold-back set to Force.
    EXPECT_EQ(bench.Request().holdBack, SendHoldBack::Force);
    // The same bench, already loaded, refuses a copy whose forced list no longer matches what the
    // firmware yields.
    ProductionJob none = job;
    none.forced.clear();
    EXPECT_EQ(LoadJob(bench, none).refusal, JobRefusal::FindingsDiffer);
}

TEST_F(JobBenchTest, OnlyAKeyTrustedSignsAJobThatMustBeTrusted)
{
    ReleaseKey release, stranger;
    ASSERT_TRUE(GenerateReleaseKey(release));
    ASSERT_TRUE(GenerateReleaseKey(stranger));
    const std::vector<std::string> trusted{PublicKeyFileText(release)};
    ProductionJob job = Made(Firmware());
    // Without a trusted list an unsigned job holds; with one, the missing signature is refused.
    EXPECT_TRUE(CheckJobSeal(job).Holds()) << "an unsigned job holds where no key is asked for";
    EXPECT_EQ(CheckJobSeal(job, trusted).refusal, JobRefusal::SignatureFails);
    // The stranger's signature checks out on its own, but its key is not in the trusted list.
    job.signature = SignMessage(stranger, CanonicalJobContent(job), "timestamp:1");
    EXPECT_TRUE(CheckJobSeal(job).Holds());
    EXPECT_EQ(CheckJobSeal(job, trusted).refusal, JobRefusal::SignatureFails);
    job.signature = SignMessage(release, CanonicalJobContent(job), "timestamp:1");
    const JobCheck check = CheckJobSeal(job, trusted);
    EXPECT_TRUE(check.Holds()) << check.detail;
    // The signer is reported as the key id text of the trusted key, and the bench's request
    // carries the same.
    EXPECT_EQ(check.signer, KeyIdText(release.keyId));
    Bench bench(messages, settings);
    ASSERT_TRUE(LoadJob(bench, job, trusted).Holds());
    EXPECT_EQ(bench.Request().job.signer, KeyIdText(release.keyId));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
