/*
 * Checks a production job and loads it onto a Bench. ReadJobFile reads and parses the file;
 * CheckJobSeal checks signature, trusted key and the hashes of the two texts; LoadJobTexts writes
 * the texts into a private folder and has the bench load the profile and convert the firmware.
 * LoadJob chains these, then compares the conversion's image hash, record count and holding
 * findings with the values SealJobImage stores in a job, and only after all match sets protect
 * zone, hold-back and job on the bench. LoadJobUnderPolicy adds the operator-mode rules in front
 * of LoadJob; most refusals pass through Fail, which closes the bench's firmware.
 */
#include "job/JobBench.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "base/OperatorTexts.h"
#include "base/RegularFileReader.h"
#include "engine/RunRecord.h"

namespace {

// Builds a refusal with its reason, operator message and an optional detail; the signer is left
// empty for the caller to add.
JobCheck Refused(JobRefusal refusal, const char* message, std::string detail = {})
{
    JobCheck check;
    check.refusal = refusal;
    check.message = message;
    check.detail = std::move(detail);
    return check;
}

// A folder of this process's own under `parent`, made 0700, removed with what it holds.
class PrivateFolder {
public:
    // mkdtemp replaces the XXXXXX with a unique suffix and creates the folder 0700; on failure the
    // path stays empty and Error holds the reason, so callers test Path().empty(). An empty parent
    // means the current directory.
    explicit PrivateFolder(const std::string& parent)
    {
        std::string pattern = (parent.empty() ? std::string(".") : parent) + "/.zjob-XXXXXX";
        if (::mkdtemp(pattern.data())) m_path = pattern;
        else m_error = std::strerror(errno);
    }
    // Removal errors are swallowed so the destructor never throws; in LoadJobTexts the folder and
    // both texts are gone once it returns.
    ~PrivateFolder()
    {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::string& Path() const { return m_path; }
    const std::string& Error() const { return m_error; }

    // `text` as the new file `name` in the folder; its path, or empty with `why` set.
    std::string Write(const std::string& name, const std::string& text, std::string& why) const
    {
        std::string path = m_path + "/" + name;
        // O_EXCL and O_NOFOLLOW make the open fail rather than reuse an existing file or follow a
        // link at that name; the file is readable by this user only.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            why = std::strerror(errno);
            return {};
        }
        std::size_t done = 0;
        // A write may take fewer bytes than asked or be interrupted, so the loop retries on EINTR
        // and continues from where the last write stopped.
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                why = std::strerror(errno);
                ::close(fd);
                return {};
            }
            done += static_cast<std::size_t>(n);
        }
        // A failing close is reported as a failed write, so a path is returned only when every
        // step succeeded.
        if (::close(fd) != 0) {
            why = std::strerror(errno);
            return {};
        }
        return path;
    }

private:
    std::string m_path;
    std::string m_error;
};

}  // namespace

// The two failures give different refusals: the file could not be read (its size is capped by
// kJobFileLimit), or its text is not a job; the refusal is written only when asked for.
bool ReadJobFile(const std::string& path, ProductionJob& job, std::string& why, JobRefusal* refusal)
{
    std::string text;
    int error = 0;
    const FileRead read = ReadRegularFile(path, kJobFileLimit, &text, &error);
    if (read != FileRead::Ok) {
        why = FileReadProblem(read, kJobFileLimit, error);
        if (refusal) *refusal = JobRefusal::Unreadable;
        return false;
    }
    if (!ParseJob(text, job, why)) {
        why = "it is not a production job: " + why;
        if (refusal) *refusal = JobRefusal::NotAJob;
        return false;
    }
    return true;
}

// Keeps only what SendHoldingFindings returns, in its order; LoadJob compares the result with !=
// against the job's list, so order and every field count.
std::vector<JobFinding> HoldingJobFindings(const std::vector<FirmwareFinding>& findings)
{
    std::vector<JobFinding> held;
    for (const FirmwareFinding& f : SendHoldingFindings(findings))
        held.push_back(JobFinding{FindingName(f.kind), f.line, f.address, f.text});
    return held;
}

// Order of checks: the signature (only when the job has one), then trust, then the two text
// hashes. With no trusted keys an unsigned job passes; with some, the job must be signed by a key
// whose public key and key id both match one of them.
JobCheck CheckJobSeal(const ProductionJob& job, const std::vector<std::string>& trustedKeys)
{
    JobCheck check;
    if (job.signature) {
        std::string why;
        if (!VerifySignature(*job.signature, CanonicalJobContent(job), why, &check.signer))
            return Refused(JobRefusal::SignatureFails, kJobSignatureFailsMessage, why);
    }
    if (!trustedKeys.empty()) {
        ReleaseKey signer, trusted;
        std::string why;
        bool known = false;
        if (job.signature && ParsePublicKey(job.signature->publicKey, signer, why))
            for (const std::string& key : trustedKeys)
                known = known || (ParsePublicKey(key, trusted, why) && trusted.publicKey == signer.publicKey &&
                                  trusted.keyId == signer.keyId);
        if (!known)
            return Refused(JobRefusal::SignatureFails, kJobSignatureFailsMessage,
                           job.signature ? "it is signed by key " + check.signer + ", which is not a trusted key"
                                         : "it is not signed, and only a job signed by a trusted key is taken");
    }
    // The hash is computed again for the detail, so the message shows the value that was actually
    // found.
    if (Sha256OfText(job.firmwareText) != job.firmwareSha256)
        return Refused(JobRefusal::FirmwareEdited, kJobFirmwareEditedMessage,
                       "the SHA-256 of its firmware text is " + Sha256OfText(job.firmwareText) + ", the job says " +
                           job.firmwareSha256);
    if (Sha256OfText(job.profileText) != job.profileSha256)
        return Refused(JobRefusal::ProfileEdited, kJobProfileEditedMessage,
                       "the SHA-256 of its profile text is " + Sha256OfText(job.profileText) + ", the job says " +
                           job.profileSha256);
    // A passing check still carries the signer VerifySignature filled in, which LoadJob hands on
    // to the bench's job.
    return check;
}

namespace {

// Leaves nothing of a job that does not hold to send.
JobCheck Fail(Bench& bench, JobCheck refused, const std::string& signer)
{
    // Closing the firmware keeps the refused job's conversion from staying on the bench; the
    // signer is put on the refusal for the caller.
    bench.CloseFirmware();
    refused.signer = signer;
    return refused;
}

}  // namespace

JobCheck LoadJobTexts(Bench& bench, const ProductionJob& job)
{
    // Always empty: LoadJob puts the signer on this function's refusals itself.
    const std::string signer;
    // The bench reads files: the texts go to files of their own, under the names the job gives
    // them, so that the profile is read and the firmware converted (and hashed as it is read)
    // exactly as the files were, and the run records name them.
    const PrivateFolder folder(bench.Settings().workFolder);
    if (folder.Path().empty())
        return Fail(bench,
                    Refused(JobRefusal::ConversionFailed, kListingWriteErrorMessage,
                            "cannot make a private folder in the work folder: " + folder.Error()),
                    signer);
    std::string why;
    const std::string profilePath = folder.Write(job.profileName, job.profileText, why);
    // The firmware is written only when the profile was, so why holds the first failure either
    // way.
    const std::string firmwarePath =
        profilePath.empty() ? std::string() : folder.Write(job.firmwareName, job.firmwareText, why);
    if (firmwarePath.empty())
        return Fail(bench,
                    Refused(JobRefusal::ConversionFailed, kListingWriteErrorMessage,
                            "cannot copy the job's files into the work folder: " + why),
                    signer);
    if (!bench.LoadProfile(profilePath, false))
        return Fail(bench, Refused(JobRefusal::ProfileRefused, kFileTypeErrorMessage, "the job's profile is not valid"),
                    signer);
    bench.OpenFirmware(firmwarePath);
    const auto open = bench.Open();
    // The bench's own first message is shown when it gave one, otherwise a generic read error; how
    // the opening ended is kept, or Failed when there was no result.
    if (!open || !open->Converted()) {
        JobCheck failed = Refused(JobRefusal::ConversionFailed,
                                  open && !open->firstMessage.empty() ? open->firstMessage.c_str() : kReadFileErrorMessage,
                                  "the job's firmware could not be converted");
        failed.open = open ? open->end : OpenEnd::Failed;
        return Fail(bench, std::move(failed), signer);
    }
    // A second hash check: CheckJobSeal compared the job's text, this compares what the bench
    // converted from the written file against the same recorded hash.
    if (open->firmwareSha256 != job.firmwareSha256)
        return Fail(bench,
                    Refused(JobRefusal::FirmwareEdited, kJobFirmwareEditedMessage,
                            "the firmware converted has the SHA-256 " + open->firmwareSha256),
                    signer);
    return {};
}

// Fills the three values LoadJob compares; with nothing open they become an empty hash, zero
// records and no findings.
void SealJobImage(const Bench& bench, ProductionJob& job)
{
    const auto open = bench.Open();
    job.imageSha256 = open && open->image ? Sha256Hex(*open->image) : std::string();
    job.imageRecords = open ? static_cast<int64_t>(open->result.records) : 0;
    job.forced = open ? HoldingJobFindings(open->result.findings) : std::vector<JobFinding>{};
}

JobCheck LoadJob(Bench& bench, const ProductionJob& job, const std::vector<std::string>& trustedKeys)
{
    JobCheck check = CheckJobSeal(job, trustedKeys);
    if (!check.Holds()) return check;
    const std::string signer = check.signer;
    if (JobCheck loaded = LoadJobTexts(bench, job); !loaded.Holds()) {
        loaded.signer = signer;
        return loaded;
    }
    // Used without a null check, relying on LoadJobTexts having refused whenever Open() gave no
    // converted result.
    const auto open = bench.Open();
    const std::string image = open->image ? Sha256Hex(*open->image) : std::string();
    // Example detail: "it converts to 120 records of SHA-256 <a>, the job was released with 118
    // records of SHA-256 <b>".
    if (image != job.imageSha256 || static_cast<int64_t>(open->result.records) != job.imageRecords)
        return Fail(bench,
                    Refused(JobRefusal::ImageDiffers, kJobImageDiffersMessage,
                            "it converts to " + std::to_string(open->result.records) + " records of SHA-256 " + image +
                                ", the job was released with " + std::to_string(job.imageRecords) +
                                " records of SHA-256 " + job.imageSha256),
                    signer);
    if (!open->Ready())
        return Fail(bench, Refused(JobRefusal::ImageDiffers, kJobImageDiffersMessage, "its image is not ready to send"),
                    signer);
    // Compares element by element, so the same findings in another order count as different.
    if (HoldingJobFindings(open->result.findings) != job.forced)
        return Fail(bench, Refused(JobRefusal::FindingsDiffer, kJobFindingsDifferMessage), signer);

    // The bench is changed only after every comparison passed; Force lets through exactly the
    // findings the job was released with, an empty list means Refuse.
    bench.SetProtectZone(job.protectZone);
    bench.SetHoldBack(job.forced.empty() ? SendHoldBack::Refuse : SendHoldBack::Force);
    bench.SetJob(RunJob{job.name, job.revision, JobId(job), signer, job.quantity});
    return check;
}

JobCheck LoadJobUnderPolicy(Bench& bench, const ProductionJob& job, const OperatorPolicy& policy)
{
    // Outside operator mode no trusted keys are given, so an unsigned job is not refused for that.
    if (!policy.operatorMode) return LoadJob(bench, job);
    // Nothing of a refused job may stay loaded: the pair on the bench before it is no job.
    if (policy.trustedKeys.empty())
        return Fail(bench,
                    Refused(JobRefusal::SignatureFails, kOperatorModeNoTrustedKeyMessage,
                            "operator mode takes only jobs signed by a key of Production/TrustedKeys"),
                    {});
    // A protect zone of 0 means the job was made without protection, which operator mode does not
    // take.
    if (job.protectZone == 0)
        return Fail(bench,
                    Refused(JobRefusal::ProtectZoneOff, kOperatorModeProtectOffMessage,
                            "the job was made with --unprotect"),
                    {});
    JobCheck check = LoadJob(bench, job, policy.trustedKeys);
    // LoadJob's seal refusals return before touching the bench, so the firmware is closed here to
    // leave nothing loaded after any refusal.
    if (!check.Holds()) bench.CloseFirmware();
    return check;
}
