#pragma once
// A production job loaded into a bench: its seal checked (signature, the texts' hashes), then
// its profile and firmware loaded exactly as files are, from private copies of the job's texts
// in the work folder, and the conversion compared with what the job was released with. Only a
// job that holds in every part leaves the bench loaded, with the job's protect zone and its
// name, revision, id and signer in every run's request.

#include <string>
#include <vector>

#include "engine/Bench.h"
#include "job/ProductionJob.h"
#include "settings/OperatorPolicy.h"

// What does not hold in a job, the first found.
enum class JobRefusal {
    None,
    Unreadable,        // the job file cannot be read
    NotAJob,           // no job of this format
    SignatureFails,    // damaged, changed after signing, or not by a key the caller trusts
    FirmwareEdited,    // the firmware text is not the one of the job's hash
    ProfileEdited,     // the profile text is not the one of the job's hash
    ProfileRefused,    // the profile is not valid (its load has said why)
    ConversionFailed,  // the firmware could not be converted (the open has said why)
    ImageDiffers,      // the conversion gives another image, or one not ready to send
    FindingsDiffer,    // the firmware check holds back other findings than the job let through
    ProtectZoneOff,    // operator mode, and the job sends the loader region
};

struct JobCheck {
    JobRefusal refusal = JobRefusal::None;
    std::string message;  // the operator's message; empty when the job holds
    std::string detail;   // what exactly does not hold
    std::string signer;   // the signing key's id; empty when not signed
    // How the open of the job's firmware ended, for ConversionFailed: refused (the conversion
    // would not take it) or failed (the work files could not be written).
    OpenEnd open = OpenEnd::Converted;
    bool Holds() const { return refusal == JobRefusal::None; }
};

// Reads the job file at `path`: a regular file of at most kJobFileLimit bytes, parsed. False with
// `why` set (the file's problem, or why it is no job).
bool ReadJobFile(const std::string& path, ProductionJob& job, std::string& why, JobRefusal* refusal = nullptr);

// The seal alone, nothing written or converted: the signature, when there is one, is a good one
// of the job's canonical content (and, when `trustedKeys` is not empty, by one of those public
// keys: then an unsigned job fails too), and the texts are those of the job's hashes.
JobCheck CheckJobSeal(const ProductionJob& job, const std::vector<std::string>& trustedKeys = {});

// Loads `job` into `bench` (its messages go to the bench's messenger): the seal, then the
// profile and the firmware from private copies of the texts under the bench's work folder
// (removed again before this returns), then the conversion compared with the job's image and
// findings. When something does not hold, the bench is left with no firmware to send.
JobCheck LoadJob(Bench& bench, const ProductionJob& job, const std::vector<std::string>& trustedKeys = {});

// LoadJob as the machine's policy allows: in operator mode only a job signed by one of the keys
// the system settings trust (none trusted: no job at all), and never one that switches the
// protect zone off. Outside operator mode, LoadJob as it is.
JobCheck LoadJobUnderPolicy(Bench& bench, const ProductionJob& job, const OperatorPolicy& policy);

// The job's texts alone loaded into `bench` as LoadJob loads them: the profile, then the firmware
// converted, its bytes as read of the job's firmware hash; nothing compared with the job's image.
// What a new job is made of (job create) before its image is sealed into it.
JobCheck LoadJobTexts(Bench& bench, const ProductionJob& job);
// The image hash, record count and held-back findings of the bench's last open, into `job`.
void SealJobImage(const Bench& bench, ProductionJob& job);

// The job's findings as a conversion of it holds them back, for the job to let through.
std::vector<JobFinding> HoldingJobFindings(const std::vector<FirmwareFinding>& findings);
