#include <cstdio>
#include <string>

#include "CliCommand.h"
#include "CliConversion.h"
#include "FirmwareArgs.h"
#include "JsonMessenger.h"

namespace {

int RunConvert(const std::vector<std::string>& args)
{
    FirmwareArgs a;
    if (const std::string wrong = ParseFirmwareArgs(args, kArgOut | kArgJson, a); !wrong.empty())
        return UsageError("convert", wrong);

    StreamMessenger text(stderr);
    JsonMessenger json;
    CliConversion conversion(a.json ? static_cast<Messenger&>(json) : text);
    conversion.LeaveImageOnDisk();
    const int status = conversion.Run(a);
    if (status == kExitOk || status == kExitNotReady) {
        if (a.json)
            PrintJsonLine(conversion.ConvertedEvent());
        else
            std::printf("%s\n", conversion.Summary().c_str());
        // The firmware check's findings follow as warnings; they change nothing of the above.
        for (const FirmwareFinding& f : conversion.Result().findings) {
            if (a.json)
                PrintJsonLine(FindingEvent(f));
            else
                std::fprintf(stderr, "warning: %s%s\n", f.text.c_str(),
                             HoldsSendBack(f) ? " (holds Send back)" : "");
        }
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
