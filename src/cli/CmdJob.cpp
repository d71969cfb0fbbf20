// zorvan-cli job: production jobs from the engineer's desk to the line. `create` converts and
// checks a profile and a firmware file and seals them into a job; `keygen` makes a release key;
// `sign` signs a job with it; `show` and `verify` say what a job holds and whether it holds.

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonObject>
#include <QSysInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "CliBench.h"
#include "CliCommand.h"
#include "FirmwareArgs.h"
#include "JsonMessenger.h"
#include "PasswordPrompt.h"
#include "base/AtomicFileWriter.h"
#include "base/Messenger.h"
#include "base/OperatorTexts.h"
#include "base/RegularFileReader.h"
#include "base/Version.h"
#include "convert/S19FileReader.h"
#include "engine/Bench.h"
#include "job/JobBench.h"
#include "job/ProductionJob.h"
#include "job/ReleaseKey.h"
#include "profile/ModelProfile.h"
#include "settings/PasswordStore.h"

namespace {

// The help text for the job sub-commands, handed to the registration at the end of the file with
// the command's name and usage line.
const char* const kJobOptions =
    "  create --profile P.m08 --firmware F.s19 --name NAME --revision REV [--quantity N] [--unprotect]\n"
    "         [--force] [--notes TEXT] --out JOB.zjob\n"
    "                       convert and check the pair, then seal it into a job; findings that hold\n"
    "                       Send back refuse it unless --force, which the job records; --unprotect\n"
    "                       asks for the password and makes a job that sends the loader region too\n"
    "  keygen --out KEYFILE  a new release key: the secret key into KEYFILE (mode 0600, never\n"
    "                       replaced), the public key on standard output (minisign's formats)\n"
    "  sign --key KEYFILE JOB.zjob\n"
    "                       sign the job's canonical content with the release key\n"
    "  show JOB.zjob [--json]  name, revision, id, model, firmware, image, protect zone, quantity,\n"
    "                       signer, and whether it verifies\n"
    "  verify JOB.zjob [--public-key KEY.pub]\n"
    "                       exit 0 when every hash holds (the image converted again) and the\n"
    "                       signature verifies (by that key, when given); else exit 4 and why\n";

// The job's words for what is wrong: "zorvan-cli job: <what>".
int Fail(int status, const std::string& what)
{
    // Prints the message and hands the status back, so a caller can fail and return in one
    // statement: `return Fail(kExitRefused, ...)`.
    std::fprintf(stderr, "zorvan-cli job: %s\n", what.c_str());
    return status;
}

// The options of a job sub-command: each "--name VALUE" taken into its slot, a flag set, one
// operand at most.
struct Options {
    // Pairs each option name with the string it fills.
    std::vector<std::pair<const char*, std::string*>> values;
    // Pairs each flag name with the bool it sets.
    std::vector<std::pair<const char*, bool*>> flags;
    // Null means the sub-command takes no operand, so any word that is not an option is refused.
    std::string* operand = nullptr;
    // Used only in the messages about a missing or second operand.
    const char* operandName = "JOB.zjob";

    // Scans args from index `from`, where each caller passes 1 to skip the sub-command's own name.
    // It returns the first problem as text, or an empty string when every word was taken. Each
    // word is tried first as a value option, then as a flag, then as the operand.
    std::string Parse(const std::vector<std::string>& args, std::size_t from) const
    {
        for (std::size_t i = from; i < args.size(); ++i) {
            std::string error;
            bool taken = false;
            for (const auto& [name, into] : values)
                if (!taken && TakeOptionValue(args, i, name, "a value", *into, error)) taken = true;
            if (!error.empty()) return error;
            if (taken) continue;
            for (const auto& [name, into] : flags)
                if (!taken && args[i] == name) taken = *into = true;
            if (taken) continue;
            // Any word of more than one character that starts with '-' is an unknown option. A
            // lone "-" falls through and is treated as an operand.
            if (args[i].size() > 1 && args[i][0] == '-') return UnknownOption(args[i]);
            if (!operand) return UnknownArgument(args[i]);
            // A second operand is refused rather than replacing the first.
            if (!operand->empty()) return OneOperandOnly(operandName, args[i]);
            *operand = args[i];
        }
        // Reached only when this sub-command has an operand slot and no word filled it.
        if (operand && operand->empty()) return MissingOperand(operandName);
        return {};
    }
};

// Uses the account name of the effective user id from the password database, then the USER
// variable, and finally an empty string.
std::string UserName()
{
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

// `text` written whole as `path` (temp file beside it, then a rename), never through a link.
bool WriteWhole(const std::string& path, const std::string& text, std::string& why)
{
    AtomicFileWriter writer;
    if (!writer.Open(path) || !writer.Write(text) || !writer.Commit()) {
        // When the writer failed without setting errno, EIO's text is reported, so `why` always
        // carries a reason.
        why = std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

// The secret key file made as a new file of mode 0600: written whole under a temporary name
// beside it, then linked to its name, which fails when anything (a link among them) is there.
bool WriteSecretKey(const std::string& path, const std::string& text, std::string& why)
{
    const std::filesystem::path target(path);
    // The temporary name sits in the target's own folder, or "." when the path has none, because a
    // hard link cannot cross file systems. For example, "keys/rel.key" becomes
    // "keys/.rel.key.XXXXXX".
    std::string temp = (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()).string() +
        "/." + target.filename().string() + ".XXXXXX";
    // mkostemp replaces the XXXXXX in `temp` with a unique suffix and creates the file
    // exclusively, so an existing file is never opened.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mkostemp makes it 0600
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    // A short write counts as a failure. fsync runs before the link, so the name never points at
    // content that is not yet on disk.
    bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        ::fsync(fd) == 0;
    // `why` keeps the errno of the first step that failed; a later close failure does not
    // overwrite it.
    if (!ok) why = std::strerror(errno);
    // The descriptor is closed on every path, and a failed close also fails the whole write.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::link(temp.c_str(), path.c_str()) != 0) {
        why = errno == EEXIST ? "it exists already; a release key is never replaced" : std::strerror(errno);
        ok = false;
    }
    ::unlink(temp.c_str());
    return ok;
}

// Runs in this order: parse the options, check the required ones, check the quantity and the
// password, read both inputs, record who made the job, convert in a private folder, apply the send
// findings, seal, and write. Each early return writes nothing.
int Create(const std::vector<std::string>& args)
{
    std::string profile, firmware, name, revision, quantity, notes, out;
    bool unprotect = false, force = false;
    const Options options{{{"--profile", &profile},
                           {"--firmware", &firmware},
                           {"--name", &name},
                           {"--revision", &revision},
                           {"--quantity", &quantity},
                           {"--notes", &notes},
                           {"--out", &out}},
                          {{"--unprotect", &unprotect}, {"--force", &force}}};
    if (const std::string wrong = options.Parse(args, 1); !wrong.empty()) return UsageError("job", wrong);
    // Required options are checked after parsing, so the message names the missing option together
    // with its placeholder, e.g. "--out JOB.zjob is missing".
    for (const auto& [option, value] : {std::pair<const char*, std::string*>{"--profile P.m08", &profile},
                                        {"--firmware F.s19", &firmware},
                                        {"--name NAME", &name},
                                        {"--revision REV", &revision},
                                        {"--out JOB.zjob", &out}})
        if (value->empty()) return UsageError("job", std::string(option) + " is missing");
    ProductionJob job;
    if (!quantity.empty()) {
        char* end = nullptr;
        errno = 0;
        // The whole string must be a base-10 number from 1 to 2^40 (1099511627776). "12x" fails
        // the end test, "0" fails the lower bound, and an overflow sets errno.
        const long long n = std::strtoll(quantity.c_str(), &end, 10);
        if (errno != 0 || *end != '\0' || n < 1 || n > (1LL << 40))
            return UsageError("job", "--quantity needs a number of units from 1");
        job.quantity = n;
    }

    StreamMessenger messenger(stderr);
    // The password is asked for and checked before any file is read. A wrong one ends the run with
    // kExitFailed.
    if (unprotect) {
        if (!CheckProtectZonePassword(QString::fromStdString(ReadPassword()))) {
            messenger.Show(kIncorrectPasswordMessage, MsgIcon::Error, MsgButtons::Ok);
            return kExitFailed;
        }
        messenger.Show(kProtectionDisabledMessage, MsgIcon::Information, MsgButtons::Ok);
    }
    // `text` points into the job, so each read fills job.profileText or job.firmwareText directly,
    // each under its own size limit.
    for (const auto& [what, path, limit, text] :
         {std::tuple<const char*, std::string, std::size_t, std::string*>{"profile", profile, kProfileFileLimit,
                                                                          &job.profileText},
          {"firmware file", firmware, kFirmwareFileLimit, &job.firmwareText}}) {
        int error = 0;
        const FileRead read = ReadRegularFile(path, limit, text, &error);
        if (read != FileRead::Ok) {
            TellUnreadableInput(what, path, read, limit, error);
            return kExitRefused;
        }
        // The job holds the texts as JSON text: bytes that are not UTF-8 would not come back.
        if (QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())).toUtf8().toStdString() != *text)
            return Fail(kExitRefused, std::string("the ") + what + " \"" + path + "\" is not UTF-8 text");
    }
    job.name = name;
    job.revision = revision;
    job.notes = notes;
    // Only the file names are recorded, not the folders they were read from.
    job.profileName = std::filesystem::path(profile).filename().string();
    job.firmwareName = std::filesystem::path(firmware).filename().string();
    job.profileSha256 = Sha256OfText(job.profileText);
    job.firmwareSha256 = Sha256OfText(job.firmwareText);
    // The protect zone is 1 unless --unprotect passed the password check above; 0 is recorded for
    // that case.
    job.protectZone = unprotect ? 0 : 1;
    job.madeBy = UserName();
    job.madeOn = QSysInfo::machineHostName().toStdString();
    // A UTC time with milliseconds, in ISO form.
    job.madeAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    job.madeWith = kProgramVersion;

    // Converted as a run converts it, in a folder of its own: the current folder's work files
    // stay as they are.
    QTemporaryDir work;
    // QTemporaryDir removes its folder when `work` goes out of scope, so the converted files
    // disappear when Create returns.
    if (!work.isValid()) return Fail(kExitFailed, "cannot make a work folder: " + work.errorString().toStdString());
    BenchSettings settings;
    settings.workFolder = work.path().toStdString();
    Bench bench(messenger, settings);
    UseCliInputWords(bench);
    // LoadJobTexts shows its own messages through the messenger. Only the exit code is chosen
    // here: a refused profile, or a conversion whose firmware was refused or unreadable, gives
    // kExitRefused; any other failure gives kExitFailed.
    const JobCheck loaded = LoadJobTexts(bench, job);
    if (!loaded.Holds()) {
        const bool refused = loaded.refusal == JobRefusal::ProfileRefused ||
            (loaded.refusal == JobRefusal::ConversionFailed &&
             (loaded.open == OpenEnd::Refused || loaded.open == OpenEnd::Unreadable));
        return refused ? kExitRefused : kExitFailed;
    }
    const auto open = bench.Open();
    if (!open->Ready()) {
        messenger.Show(kSelectFirmwareAgainMessage, MsgIcon::Warning, MsgButtons::Ok);
        return kExitNotReady;
    }
    // With --force, findings that hold Send back are let through instead of ending the run with
    // kExitNotReady.
    if (!FirmwareCheckLetsSend(open->result.findings, force ? SendHoldBack::Force : SendHoldBack::Refuse, messenger))
        return kExitNotReady;
    SealJobImage(bench, job);

    const std::string text = JobFileText(job);
    // An oversized job is refused here, before anything is written.
    if (text.size() > kJobFileLimit) return Fail(kExitFailed, "the job would be larger than a job may be");
    std::string why;
    if (!WriteWhole(out, text, why)) return Fail(kExitFailed, "cannot write \"" + out + "\": " + why);
    // The summary names the job's id, name, revision and record count. It adds notes only when the
    // protect zone is off or when findings were forced.
    std::printf("job %s: %s %s, %lld records%s%s\n", JobId(job).c_str(), job.name.c_str(), job.revision.c_str(),
                static_cast<long long>(job.imageRecords), job.protectZone ? "" : ", protect zone off",
                job.forced.empty() ? "" : ", findings let through by --force");
    return kExitOk;
}

int Keygen(const std::vector<std::string>& args)
{
    std::string out;
    const Options options{{{"--out", &out}}, {}};
    if (const std::string wrong = options.Parse(args, 1); !wrong.empty()) return UsageError("job", wrong);
    if (out.empty()) return UsageError("job", "--out KEYFILE is missing");
    ReleaseKey key;
    // Fails only when key generation reports the cryptography library could not start.
    if (!GenerateReleaseKey(key)) return Fail(kExitFailed, "the cryptography library cannot start");
    std::string secret = SecretKeyFileText(key);
    std::string why;
    const bool written = WriteSecretKey(out, secret, why);
    // Both copies of the secret are wiped whether or not the write succeeded.
    sodium_memzero(secret.data(), secret.size());
    sodium_memzero(key.secretKey.data(), key.secretKey.size());
    if (!written) return Fail(kExitFailed, "cannot write the secret key \"" + out + "\": " + why);
    // The public key is printed only after the secret key file exists.
    std::fputs(PublicKeyFileText(key).c_str(), stdout);
    return kExitOk;
}

// On failure it reports the reason, sets `status` to kExitRefused and returns false; each caller
// then returns that status.
bool ReadJob(const std::string& path, ProductionJob& job, int& status)
{
    std::string why;
    JobRefusal refusal = JobRefusal::None;
    if (ReadJobFile(path, job, why, &refusal)) return true;
    status = Fail(kExitRefused, "cannot read the job \"" + path + "\": " + why);
    return false;
}

// The job converted again in a work folder of its own; the check of every part of it.
JobCheck VerifyJob(const ProductionJob& job, const std::vector<std::string>& trustedKeys, std::string* model,
                   Messenger& messenger)
{
    QTemporaryDir work;
    BenchSettings settings;
    settings.workFolder = work.path().toStdString();
    Bench bench(messenger, settings);
    UseCliInputWords(bench);
    JobCheck check = LoadJob(bench, job, trustedKeys);
    // The model is read from the bench after the load, so Show gets it even when the check fails.
    if (model) *model = bench.Profile().MODEL;
    return check;
}

int Sign(const std::vector<std::string>& args)
{
    std::string keyFile, path;
    Options options{{{"--key", &keyFile}}, {}};
    options.operand = &path;
    if (const std::string wrong = options.Parse(args, 1); !wrong.empty()) return UsageError("job", wrong);
    if (keyFile.empty()) return UsageError("job", "--key KEYFILE is missing");
    int status = kExitOk;
    ProductionJob job;
    if (!ReadJob(path, job, status)) return status;
    std::string text;
    int error = 0;
    // A key file larger than 4096 bytes is refused.
    if (const FileRead read = ReadRegularFile(keyFile, 4096, &text, &error); read != FileRead::Ok)
        return Fail(kExitFailed, "cannot read the key \"" + keyFile + "\": " + FileReadProblem(read, 4096, error));
    ReleaseKey key;
    std::string why;
    const bool parsed = ParseSecretKey(text, key, why);
    // The key file's text is wiped as soon as it is parsed, whether or not parsing succeeded.
    sodium_memzero(text.data(), text.size());
    if (!parsed) return Fail(kExitFailed, "the key \"" + keyFile + "\" cannot sign: " + why);
    // Signed only when every part holds, its image converted again: a job that does not hold
    // is not released.
    RecordingMessenger quiet;
    // The check passes no trusted keys, and the quiet messenger keeps the load's own messages out
    // of the output.
    if (const JobCheck check = VerifyJob(job, {}, nullptr, quiet); !check.Holds())
        return Fail(kExitRefused, check.message + (check.detail.empty() ? "" : " (" + check.detail + ")"));
    const std::string id = JobId(job);
    // Produces a trusted comment such as "timestamp:1700000000 job:ID signer:user@host", with the
    // time in seconds since the epoch.
    const std::string comment = "timestamp:" + std::to_string(std::time(nullptr)) + " job:" + id + " signer:" +
        UserName() + "@" + QSysInfo::machineHostName().toStdString();
    // The signature covers the job's canonical content and replaces any signature the job already
    // held.
    job.signature = SignMessage(key, CanonicalJobContent(job), comment);
    sodium_memzero(key.secretKey.data(), key.secretKey.size());
    // The job file is rewritten in place through WriteWhole, with its new signature.
    if (!WriteWhole(path, JobFileText(job), why)) return Fail(kExitFailed, "cannot write \"" + path + "\": " + why);
    std::printf("job %s signed by key %s\n", id.c_str(), KeyIdText(key.keyId).c_str());
    return kExitOk;
}

// Returns kExitOk even when the job does not verify; the result is reported in the output instead.
int Show(const std::vector<std::string>& args)
{
    std::string path;
    bool json = false;
    Options options{{}, {{"--json", &json}}};
    options.operand = &path;
    if (const std::string wrong = options.Parse(args, 1); !wrong.empty()) return UsageError("job", wrong);
    int status = kExitOk;
    ProductionJob job;
    if (!ReadJob(path, job, status)) return status;
    // The load's own messages (the profile's warnings, the mark check) are not the job's summary.
    RecordingMessenger quiet;
    std::string model;
    const JobCheck check = VerifyJob(job, {}, &model, quiet);
    std::string signer = "not signed";
    if (job.signature) {
        ReleaseKey key;
        std::string why;
        // The text signer comes from the key inside the signature. The JSON "signer" field takes
        // check.signer instead.
        signer = ParsePublicKey(job.signature->publicKey, key, why) ? "key " + KeyIdText(key.keyId) + " (" +
                job.signature->trustedComment + ")"
                                                                    : "a damaged key";
    }
    // "yes", or "no: " followed by the check's message, with the detail in parentheses when there
    // is one.
    const std::string verifies = check.Holds() ? "yes" : "no: " + check.message + (check.detail.empty() ? "" : " (" + check.detail + ")");
    if (json) {
        QJsonObject event{{"event", "job"},
                          {"name", QString::fromStdString(job.name)},
                          {"revision", QString::fromStdString(job.revision)},
                          {"id", QString::fromStdString(JobId(job))},
                          {"model", QString::fromStdString(model)},
                          {"profile", QString::fromStdString(job.profileName)},
                          {"firmware", QString::fromStdString(job.firmwareName)},
                          {"firmwareSha256", QString::fromStdString(job.firmwareSha256)},
                          {"imageSha256", QString::fromStdString(job.imageSha256)},
                          {"records", static_cast<qint64>(job.imageRecords)},
                          {"protectZone", job.protectZone},
                          {"signed", job.signature.has_value()},
                          {"signer", QString::fromStdString(check.signer)},
                          {"verifies", check.Holds()}};
        // The quantity field appears only when the job has a quantity.
        if (job.quantity) event.insert("quantity", static_cast<qint64>(*job.quantity));
        if (!check.Holds()) event.insert("reason", QString::fromStdString(check.message + (check.detail.empty() ? "" : " (" + check.detail + ")")));
        PrintJsonLine(event);
    } else {
        std::printf("name=%s\nrevision=%s\nid=%s\nmodel=%s\nprofile=%s\nfirmware=%s\nfirmwareSha256=%s\n"
                    "imageSha256=%s\nrecords=%lld\nprotectZone=%s\nquantity=%s\nmade=%s@%s %s\nsigner=%s\n"
                    "verifies=%s\n",
                    job.name.c_str(), job.revision.c_str(), JobId(job).c_str(), model.c_str(), job.profileName.c_str(),
                    job.firmwareName.c_str(), job.firmwareSha256.c_str(), job.imageSha256.c_str(),
                    static_cast<long long>(job.imageRecords), job.protectZone ? "on" : "off",
                    job.quantity ? std::to_string(*job.quantity).c_str() : "none", job.madeBy.c_str(),
                    job.madeOn.c_str(), job.madeAt.c_str(), signer.c_str(), verifies.c_str());
    }
    return kExitOk;
}

int Verify(const std::vector<std::string>& args)
{
    std::string path, publicKey;
    Options options{{{"--public-key", &publicKey}}, {}};
    options.operand = &path;
    if (const std::string wrong = options.Parse(args, 1); !wrong.empty()) return UsageError("job", wrong);
    int status = kExitOk;
    ProductionJob job;
    if (!ReadJob(path, job, status)) return status;
    std::vector<std::string> trusted;
    if (!publicKey.empty()) {
        std::string text, why;
        int error = 0;
        ReleaseKey key;
        if (const FileRead read = ReadRegularFile(publicKey, 4096, &text, &error); read != FileRead::Ok)
            return Fail(kExitFailed, "cannot read the key \"" + publicKey + "\": " + FileReadProblem(read, 4096, error));
        // The key is parsed only to refuse a malformed file; the raw text is what goes into the
        // trusted list.
        if (!ParsePublicKey(text, key, why)) return Fail(kExitFailed, "\"" + publicKey + "\": " + why);
        trusted.push_back(text);
    }
    RecordingMessenger quiet;
    const JobCheck check = VerifyJob(job, trusted, nullptr, quiet);
    if (!check.Holds()) {
        // The message and the optional detail go to standard error, each on its own line, before
        // exit status kExitRefused.
        std::fprintf(stderr, "%s\n", check.message.c_str());
        if (!check.detail.empty()) std::fprintf(stderr, "%s\n", check.detail.c_str());
        return kExitRefused;
    }
    // Prints "not signed" or "signed by key " followed by the signer that the check reports.
    std::printf("job %s holds: %s\n", JobId(job).c_str(),
                check.signer.empty() ? "not signed" : ("signed by key " + check.signer).c_str());
    return kExitOk;
}

int RunJob(const std::vector<std::string>& args)
{
    if (args.empty()) return UsageError("job", "create, keygen, sign, show or verify is missing");
    // QCoreApplication needs argc and argv that outlive it, so they are static. A single program
    // name is enough.
    static int argc = 1;
    static char name[] = "zorvan-cli";
    static char* argv[] = {name, nullptr};
    // The application object lives until RunJob returns, which covers the whole sub-command,
    // including the Qt calls it makes.
    QCoreApplication app(argc, argv);
    // The sub-command's name is args[0]; each handler starts parsing at index 1.
    const std::string& what = args.front();
    if (what == "create") return Create(args);
    if (what == "keygen") return Keygen(args);
    if (what == "sign") return Sign(args);
    if (what == "show") return Show(args);
    if (what == "verify") return Verify(args);
    return UsageError("job", "unknown job command \"" + what + "\": create, keygen, sign, show or verify");
}

// Registers "job" during static initialisation with its usage line, handler and option help.
CliRegistration reg("job",
                    "job create|keygen|sign|show|verify ...\n"
                    "                      make, sign, show and verify production jobs (.zjob)",
                    RunJob, kJobOptions);

}  // namespace
