// zorvan-cli check: what the conversion of a firmware file takes without refusing it.

#include <QJsonObject>
#include <QString>
#include <cstdio>
#include <string>

#include "CliCommand.h"
#include "CliConversion.h"
#include "FirmwareArgs.h"
#include "JsonMessenger.h"
#include "convert/FirmwareCheck.h"
#include "convert/FirmwareConverter.h"

namespace {

int RunCheck(const std::vector<std::string>& args)
{
    FirmwareArgs a;
    if (const std::string wrong = ParseFirmwareArgs(args, kArgJson | kArgProfileRequired, a); !wrong.empty())
        return UsageError("check", wrong);

    StreamMessenger text(stderr);
    JsonMessenger json;
    Messenger& messenger = a.json ? static_cast<Messenger&>(json) : text;
    ModelProfile profile;
    if (!LoadCliProfile(a.profile, profile, messenger)) return kExitRefused;
    if (!CanReadInput("firmware file", a.firmware, kFirmwareFileLimit)) return kExitRefused;

    const FirmwareCheck check = CheckFirmware(profile, a.firmware, messenger);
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
        std::printf("%s\n", n == 0 ? "no findings" : (std::to_string(n) + (n == 1 ? " finding" : " findings")).c_str());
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
