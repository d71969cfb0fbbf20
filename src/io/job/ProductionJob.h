#pragma once
// A production job (".zjob"): one JSON document that seals a released pair of model profile and
// firmware for the line. It carries both files' texts and names, the SHA-256 of each, the
// SHA-256 and record count of the transfer image their conversion gives, the protect zone, an
// optional quantity, who made it and when, the findings --force let through, and optionally a
// release signature.
//
// Its canonical content is the document without its "signature" member in canonical JSON
// (job/CanonicalJson.h); the job id is the first 8 hex digits of that content's SHA-256, and the
// signature is over that content. A signature therefore never changes the id, and any other
// change to the document does.

#include <QJsonObject>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "job/ReleaseKey.h"

// The job format this program writes and reads.
inline constexpr int kJobFormat = 1;
// A job holds a firmware text of at most kFirmwareFileLimit bytes and a profile's; JSON's escapes
// may double them at worst.
constexpr std::size_t kJobFileLimit = (std::size_t{64} << 20) * 2 + (std::size_t{2} << 20);

// A finding of the firmware check that --force let through when the job was made.
struct JobFinding {
    std::string kind;  // FindingName's
    long long line = 0;
    int32_t address = -1;
    std::string text;
    bool operator==(const JobFinding& other) const
    {
        return kind == other.kind && line == other.line && address == other.address;
    }
};

struct ProductionJob {
    int format = kJobFormat;
    std::string name, revision, notes;
    std::string profileName, profileText, profileSha256;
    std::string firmwareName, firmwareText, firmwareSha256;
    std::string imageSha256;
    int64_t imageRecords = 0;
    int protectZone = 1;
    std::optional<int64_t> quantity;
    std::string madeBy, madeOn, madeAt, madeWith;  // user, host, UTC time, program version
    std::vector<JobFinding> forced;
    std::optional<ReleaseSignature> signature;
};

// The document's content as JSON, its signature left out.
QJsonObject JobContent(const ProductionJob& job);
// The canonical content's bytes, and the job id of them.
std::string CanonicalJobContent(const ProductionJob& job);
std::string JobId(const ProductionJob& job);

// The job file's text: the content and the signature, indented for people to read.
std::string JobFileText(const ProductionJob& job);

// `text` read as a job file. False with `why` set when it is no job of this format: not JSON,
// a member missing, of the wrong type or unknown, a file name that is not a plain name.
bool ParseJob(const std::string& text, ProductionJob& job, std::string& why);

// The lower-case hex SHA-256 of `text`'s bytes.
std::string Sha256OfText(const std::string& text);

// Whether `name` may be a file's name in a folder: not empty, not "." or "..", no "/" and no NUL.
bool PlainFileName(const std::string& name);
