/*
 * Sets up the command-line tool's bench and turns what it did into exit statuses. UseCliInputWords
 * puts a refusal handler on the bench that prints one line on standard error for each unreadable
 * profile or firmware file. OpenFirmwareArgs loads an optional profile, opens the firmware and
 * asks OpenExitClass for the status of that open. LoadJobArg reads a job file, loads it under the
 * machine's operator policy, and reports the loaded job as a JSON line or as a message.
 */
#include "CliBench.h"

#include <QJsonObject>
#include <utility>

#include "CliCommand.h"
#include "JsonMessenger.h"
#include "job/JobBench.h"
#include "settings/OperatorPolicy.h"
#include "convert/S19FileReader.h"
#include "profile/ModelProfile.h"

void UseCliInputWords(Bench& bench, std::function<void(BenchInput what)> told)
{
    // The listener is moved into the lambda, so the bench's handler holds its own copy for as long
    // as the bench keeps the handler.
    bench.SetInputRefusal([told = std::move(told)](Messenger&, BenchInput what, const std::string& path, FileRead read,
                                                   int error) {
        const bool profile = what == BenchInput::Profile;
        // Each input kind uses its own size limit, so the line names the limit that applies to
        // that file.
        TellUnreadableInput(profile ? "profile" : "firmware file", path, read,
                            profile ? kProfileFileLimit : kFirmwareFileLimit, error);
        // The listener is optional: a default-constructed std::function is skipped.
        if (told) told(what);
        // The handler answers false on every path.
        return false;
    });
}

int OpenExitClass(const Bench& bench)
{
    const auto open = bench.Open();
    // If the bench has no open result yet, the status is a general failure, not a refusal.
    if (!open) return kExitFailed;
    switch (open->end) {
    case OpenEnd::Converted: return open->Ready() ? kExitOk : kExitNotReady;
    case OpenEnd::Refused:
    case OpenEnd::Unreadable: return kExitRefused;
    case OpenEnd::Failed:
    case OpenEnd::FolderBusy: return kExitFailed;
    }
    // Reached only for an end value outside the listed cases; such a value is treated as a
    // failure.
    return kExitFailed;
}

int OpenFirmwareArgs(Bench& bench, const FirmwareArgs& args)
{
    // The window's "Open..." stays disabled after a profile that is not valid.
    if (args.haveProfile && !bench.LoadProfile(args.profile)) return kExitRefused;
    bench.OpenFirmware(args.firmware);
    return OpenExitClass(bench);
}

int LoadJobArg(Bench& bench, const std::string& path, bool json)
{
    // LoadJobArg installs the CLI wording itself, so a refusal during the job load is printed the
    // same way as in the other commands.
    UseCliInputWords(bench);
    ProductionJob job;
    std::string why;
    if (!ReadJobFile(path, job, why)) {
        std::fprintf(stderr, "zorvan-cli: cannot read the job \"%s\": %s\n", path.c_str(), why.c_str());
        return kExitRefused;
    }
    // The machine's policy decides which jobs are taken: in operator mode only released ones.
    const JobCheck check = LoadJobUnderPolicy(bench, job, ReadOperatorPolicy());
    // A job the policy rejects is reported on the bench's messenger with its detail and ends as
    // refused. No job event is printed for it.
    if (!check.Holds()) {
        bench.Messages().ShowWithDetail(check.message, check.detail, MsgIcon::Error, MsgButtons::Ok);
        return kExitRefused;
    }
    const RunJob& loaded = bench.Job();
    if (json) {
        PrintJsonLine(QJsonObject{{"event", "job"},
                                  {"name", QString::fromStdString(loaded.name)},
                                  {"revision", QString::fromStdString(loaded.revision)},
                                  {"id", QString::fromStdString(loaded.id)},
                                  {"signer", QString::fromStdString(loaded.signer)}});
    } else {
        bench.Messages().Show("Job " + loaded.name + " " + loaded.revision + ", id " + loaded.id + ", " +
                                  (loaded.signer.empty() ? std::string("not signed") : "signed by key " + loaded.signer),
                              MsgIcon::Information, MsgButtons::Ok);
    }
    return kExitOk;
}
