// zorvan-cli plan: what "send" would put on the line for a firmware file, without a port.

#include <QJsonObject>
#include <cstdio>
#include <optional>
#include <string>

#include "CliBench.h"
#include "CliCommand.h"
#include "ConversionReport.h"
#include "FirmwareArgs.h"
#include "JsonMessenger.h"
#include "base/CountOf.h"
#include "engine/Bench.h"
#include "protocol/Protocol.h"
#include "protocol/TransferPlan.h"

namespace {

// Prints one record either as a JSON "record" event or as a text row: the index right-aligned in
// six columns, the address, "filler" when it is one, then "sent" or "skipped: " with the reason.
void PrintRecord(const PlannedRecord& r, bool json)
{
    if (json) {
        QJsonObject event{{"event", "record"},
                          {"index", r.index},
                          {"address", r.address},
                          {"filler", r.filler},
                          {"sent", r.skip == SkipReason::None},
                          {"bytesOut", r.bytesOut},
                          {"bytesIn", r.bytesIn}};
        // The "skip" key is added only for skipped records.
        if (r.skip != SkipReason::None) event.insert("skip", SkipReasonName(r.skip));
        PrintJsonLine(event);
        return;
    }
    std::printf("%6d  %s  %-6s  %s%s\n", r.index, HexAddress(r.address).c_str(), r.filler ? "filler" : "",
                r.skip == SkipReason::None ? "sent" : "skipped: ", SkipReasonText(r.skip));
}

void PrintTotals(const TransferPlan& plan, const ModelProfile& profile, int protectZone, bool json)
{
    // The flash command and the records are sent at the bauds of separate line settings, and both
    // are reported.
    const int32_t commandBaud = CommandLineSettings(profile).baud;
    const int32_t programBaud = ProgramLineSettings(profile).baud;
    if (json) {
        PrintJsonLine(QJsonObject{{"event", "plan"},
                                  {"records", qint64(plan.records.size())},
                                  {"sent", plan.recordsSent},
                                  {"skipped", plan.recordsSkipped},
                                  {"trailingBytes", plan.trailingBytes},
                                  {"bytesOut", qint64(plan.BytesOut())},
                                  {"bytesIn", qint64(plan.BytesIn())},
                                  {"commandBaud", commandBaud},
                                  {"programBaud", programBaud},
                                  {"seconds", plan.seconds},
                                  {"protectZone", protectZone != 0}});
        return;
    }
    std::printf("%s: %d sent, %d skipped\n",
                CountOf(static_cast<int64_t>(plan.records.size()), "record", "records").c_str(), plan.recordsSent,
                plan.recordsSkipped);
    // The trailing-bytes line is printed only when some bytes follow the last whole record.
    if (plan.trailingBytes > 0)
        std::printf("%s after the last whole record: not sent\n",
                    CountOf(plan.trailingBytes, "byte", "bytes").c_str());
    std::printf("on the wire: %lld bytes out, %lld bytes in\n", static_cast<long long>(plan.BytesOut()),
                static_cast<long long>(plan.BytesIn()));
    std::printf("expected time: %.1f s (flash command at %d baud, records at %d baud, none refused)\n", plan.seconds,
                commandBaud, programBaud);
}

int RunPlan(const std::vector<std::string>& args)
{
    FirmwareArgs a;
    // Allows a job in place of a profile and firmware, so either form of the usage works.
    if (const std::string wrong = ParseFirmwareArgs(args, kArgOut | kArgUnprotect | kArgJson | kArgProfileRequired | kArgJob, a);
        !wrong.empty())
        return UsageError("plan", wrong);

    StreamMessenger text(stderr);
    JsonMessenger json;
    BenchSettings settings;
    settings.hashFirmware = false;  // nothing is sent: no run record names the firmware
    settings.workFolder = a.outDir;
    // The bench is given the --out folder, or the current folder by default, for tmp.txt and
    // tmp.bin.
    settings.holdWorkFolder = true;
    Bench bench(a.json ? static_cast<Messenger&>(json) : text, settings);
    UseCliInputWords(bench);
    // A job brings its own profile, firmware and protect zone and is verified first. Otherwise the
    // firmware file is opened with the given profile.
    const int status = a.job.empty() ? OpenFirmwareArgs(bench, a) : LoadJobArg(bench, a.job, a.json);
    // kExitNotReady does not stop the plan, so the records are still listed. That status is
    // returned at the end.
    if (status != kExitOk && status != kExitNotReady) return status;
    // The conversion result is printed before the records, as a "converted" event or as a summary
    // line.
    if (a.json)
        PrintJsonLine(ConvertedEvent(bench.Open()->result));
    else
        std::printf("%s\n", Summary(bench.Open()->result).c_str());

    // --unprotect plans the run with the zone off; only "send" asks for the password. A job
    // has its own.
    if (a.job.empty()) bench.SetProtectZone(a.unprotect ? 0 : 1);
    // The plan is built from the bench's converted firmware and its current protect zone.
    const TransferPlan plan = bench.Plan();
    for (const PlannedRecord& r : plan.records)
        PrintRecord(r, a.json);
    PrintTotals(plan, bench.Profile(), bench.ProtectZone(), a.json);
    // The skip rules' own finding holds this Send back, as the run's pre-flight would.
    const std::optional<FirmwareFinding> skipped = SkipRulesFinding(plan);
    // With no skip finding, the status from opening is returned, which may already be
    // kExitNotReady.
    if (!skipped) return status;
    if (a.json)
        PrintJsonLine(FindingEvent(*skipped));
    else
        std::printf("%s\n", skipped->text.c_str());
    // A skip finding always ends with kExitNotReady, after the finding is printed.
    return kExitNotReady;
}

// Registers "plan" with its two usage forms and the help for its options.
CliRegistration reg("plan",
                    "plan --profile FILE.m08 [--out DIR] [--unprotect] [--json] FIRMWARE.s19\n"
                    "       plan --job JOB.zjob [--out DIR] [--json]\n"
                    "                      convert, then list what send would send, without a port",
                    RunPlan,
                    "  --profile FILE.m08  the model profile (required without --job)\n"
                    "  --job JOB.zjob      a production job: its profile, firmware and protect zone, the job\n"
                    "                      verified first (exit 4 when it does not hold)\n"
                    "  --out DIR           the folder for tmp.txt and tmp.bin (default: the current folder)\n"
                    "  --unprotect         plan with the protect zone off (no password: nothing is sent)\n"
                    "  --json              one JSON object a line: \"message\" events, \"converted\", a \"record\"\n"
                    "                      event per record (index, address, filler, sent, skip, bytesOut,\n"
                    "                      bytesIn), then \"plan\" with the totals\n");

}  // namespace
