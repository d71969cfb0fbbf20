#include <cstdio>
#include <string>

#include "FirmwareArgs.h"
#include "CliBench.h"
#include "CliCommand.h"
#include "ConversionReport.h"
#include "JsonMessenger.h"
#include "engine/Bench.h"

namespace {

int RunConvert(const std::vector<std::string>& args)
{
    FirmwareArgs a;
    if (const std::string wrong = ParseFirmwareArgs(args, kArgOut | kArgJson, a); !wrong.empty())
        return UsageError("convert", wrong);

    StreamMessenger text(stderr);
    JsonMessenger json;
    BenchSettings settings;
    settings.hashFirmware = false;  // nothing is sent: no run record names the firmware
    settings.workFolder = a.outDir;
    settings.holdWorkFolder = true;
    // The conversion ends with its files: the image need not stay in memory as well.
    settings.keepImage = false;
    Bench bench(a.json ? static_cast<Messenger&>(json) : text, settings);
    UseCliInputWords(bench);
    const int status = OpenFirmwareArgs(bench, a);
    if (status == kExitOk || status == kExitNotReady) {
        const ConversionResult& result = bench.Open()->result;
        if (a.json)
            PrintJsonLine(ConvertedEvent(result));
        else
            std::printf("%s\n", Summary(result).c_str());
        // The firmware check's findings follow as warnings; they change nothing of the above.
        // Standard error writes at once what it is given: thousands of warnings go to it as one
        // text, not as a write each.
        std::string warnings;
        for (const FirmwareFinding& f : result.findings) {
            if (a.json) {
                PrintJsonLine(FindingEvent(f));
                continue;
            }
            warnings += "warning: ";
            warnings += f.text.c_str();
            if (HoldsSendBack(f)) warnings += " (holds Send back)";
            warnings += '\n';
        }
        if (!warnings.empty()) std::fwrite(warnings.data(), 1, warnings.size(), stderr);
    }
    return status;
}

CliRegistration reg("convert",
                    "convert [--profile FILE.m08] [--out DIR] [--json] FIRMWARE.s19\n"
                    "                      convert firmware into DIR/tmp.txt and DIR/tmp.bin",
                    RunConvert,
                    "  --profile FILE.m08  the model profile (default: its initial values, as before any choice)\n"
                    "  --out DIR           the folder for tmp.txt and tmp.bin (default: the current folder)\n"
                    "  --json              one JSON object a line on standard output: \"message\" events, then\n"
                    "                      \"converted\" (records, first, last, range, ready, listing, image), then a\n"
                    "                      \"finding\" event per finding of the firmware check\n");

}  // namespace
