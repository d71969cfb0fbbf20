// zorvan-cli check: what the conversion of a firmware file takes without refusing it.

#include <QJsonObject>
#include <QString>
#include <cstdio>
#include <string>

#include "FirmwareArgs.h"
#include "CliBench.h"
#include "CliCommand.h"
#include "ConversionReport.h"
#include "JsonMessenger.h"
#include "base/CountOf.h"
#include "convert/FirmwareCheck.h"
#include "engine/Bench.h"

namespace {

// Parses the arguments with the profile required and --json allowed, loads the profile, and checks
// the firmware without converting it. The status is 0 with no findings, NotReady with any, and
// Refused when the profile or the firmware is refused.
int RunCheck(const std::vector<std::string>& args)
{
    FirmwareArgs a;
    if (const std::string wrong = ParseFirmwareArgs(args, kArgJson | kArgProfileRequired, a); !wrong.empty())
        return UsageError("check", wrong);

    StreamMessenger text(stderr);
    JsonMessenger json;
    // With --json the bench's messages become JSON lines beside the findings. Otherwise they go as
    // text to standard error, keeping standard output for the findings.
    Messenger& messenger = a.json ? static_cast<Messenger&>(json) : text;
    Bench bench(messenger);
    UseCliInputWords(bench);
    if (!bench.LoadProfile(a.profile)) return kExitRefused;

    const FirmwareCheck check = bench.CheckFirmwareFile(a.firmware);
    // A refused firmware file prints no findings and no closing line.
    if (check.refused) return kExitRefused;
    for (const FirmwareFinding& f : check.findings) {
        if (!a.json) {
            std::printf("%s\n", f.text.c_str());
            continue;
        }
        PrintJsonLine(FindingEvent(f));
    }
    const std::size_t n = check.findings.size();
    if (a.json)
        PrintJsonLine(QJsonObject{{"event", "checked"}, {"findings", qint64(n)}});
    else
        std::printf("%s\n",
                    n == 0 ? "no findings" : CountOf(static_cast<int64_t>(n), "finding", "findings").c_str());
    // Findings never refuse the file; they only mark it as not ready.
    return n == 0 ? kExitOk : kExitNotReady;
}

CliRegistration reg("check",
                    "check --profile FILE.m08 [--json] FIRMWARE.s19\n"
                    "                      report what the conversion takes without refusing it; writes no file",
                    RunCheck,
                    "  --profile FILE.m08  the model profile (required)\n"
                    "  --json              one JSON object a line: \"message\" events, a \"finding\" event per\n"
                    "                      finding (kind, line, address, text), then \"checked\"\n");

}  // namespace
