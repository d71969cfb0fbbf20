// zorvan-cli send: converts a firmware file as "convert" does and programs it into the device
// through the same run engine as the window's "Send"; the console is one more observer of it.

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "cli/CliCommand.h"
#include "cli/ConsoleProgress.h"
#include "cli/PasswordPrompt.h"
#include "cli/SendArgs.h"
#include "convert/Xfer.h"
#include "core/Messenger.h"
#include "core/WorkFolderLock.h"
#include "engine/RunEngine.h"
#include "port/MSComm.h"
#include "profile/ModelProfile.h"
#include "protocol/Protocol.h"
#include "protocol/Send.h"
#include "settings/PasswordStore.h"

namespace {

bool CanRead(const char* what, const std::string& path)
{
    const bool profile = std::strcmp(what, "profile") == 0;
    return CanReadInput(what, path, profile ? kProfileFileLimit : kFirmwareFileLimit);
}

// Ctrl+C stops a run the way Stop does (no end frame, the port closed) instead of killing
// the program with the port half-way through a frame.
int g_interruptPipe[2] = {-1, -1};

void OnInterrupt(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_interruptPipe[1], &byte, 1);
}

int RunSend(const std::vector<std::string>& args)
{
    SendArgs a;
    if (!ParseSendArgs(args, a) || LooksLikeBadPortNumber(a.port)) {
        std::fputs(kSendUsage, stderr);
        return kExitUsage;
    }

    static int argc = 1;
    static char name[] = "zorvan-cli";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    Console console;
    ConsoleMessenger messenger(console);

    int protectZone = 1;
    if (a.unprotect) {
        if (!CheckProtectZonePassword(QString::fromStdString(ReadPassword()))) {
            messenger.Show("Incorrect password !", MsgIcon::Error, MsgButtons::Ok);
            return kExitFailed;
        }
        protectZone = 0;
        messenger.Show("Protection disabled !", MsgIcon::Information, MsgButtons::Ok);
    }

    if (!CanRead("profile", a.profile)) return kExitFailed;
    ModelProfile profile;
    const bool portNamed = ReadModelProfile(a.profile, profile);
    for (const auto& m : ProfileLoadMessages(portNamed, profile))
        messenger.Show(m.text, m.icon, m.buttons);
    if (!profile.valid) return kExitFailed;

    // Held from the conversion to the end of the transfer: nothing else may write this run's
    // image in between.
    CWorkFolderLock workFolder;
    if (!workFolder.Acquire(a.outDir)) {
        messenger.Show(CWorkFolderLock::InUseMessage(a.outDir), MsgIcon::Error, MsgButtons::Ok);
        return kExitFailed;
    }
    bool imageReady = false;
    CXfer xfer(profile, messenger, imageReady);
    std::vector<uint8_t> image;
    if (CanRead("firmware file", a.firmware) && ConvertFirmware(xfer, a.firmware, a.outDir))
        image = xfer.ImageBytes();
    xfer.SetOutputDir(a.outDir);

    CMSComm port;
    if (const int number = PortNumber(a.port)) {
        profile.commPort = number;
    } else if (!a.port.empty()) {
        port.SetDevicePath(QString::fromStdString(a.port));
        profile.commPort = 0;
    }

    if (::pipe2(g_interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) return kExitFailed;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    CRunEngine engine;
    engine.SetEndWhenIdle(true);
    CConsoleProgress progress(console, RecordSize(profile.RAWDATASIZE));
    engine.AddObserver(&progress);
    bool interrupted = false;
    QSocketNotifier interrupt(g_interruptPipe[0], QSocketNotifier::Read);
    QObject::connect(&interrupt, &QSocketNotifier::activated, [&interrupted, &engine] {
        char drain[16];
        [[maybe_unused]] const ssize_t n = ::read(g_interruptPipe[0], drain, sizeof drain);
        interrupted = true;
        engine.Stop();
    });
    // A stop asked for during an earlier phase also stops the next one at its beginning.
    auto runPhase = [&interrupted, &engine] {
        if (interrupted) engine.Stop();
        return engine.WaitForEnd();
    };

    SendSteps steps;
    steps.runHandshake = [&] {
        engine.StartHandshake(port, profile, messenger);
        return runPhase();
    };
    steps.runTransfer = [&] {
        TransferFiles files;
        files.imagePath = xfer.OutputPath("tmp.bin");
        files.logPath = xfer.OutputPath("Recv.bin");
        files.expectedImage = image;
        engine.StartTransfer(
            port, profile, messenger, [protectZone] { return protectZone; }, std::move(files));
        return runPhase();
    };
    steps.imagePath = xfer.OutputPath("tmp.bin");
    const SendOutcome outcome = RunSendSequence(profile, imageReady, port, messenger, steps);

    progress.PrintSummary();
    if (interrupted) std::fputs("zorvan-cli: stopped\n", stderr);
    return outcome == SendOutcome::Programmed ? kExitOk : kExitFailed;
}

CliRegistration reg("send",
                    "send --profile FILE.m08 [--port PATH|COM1..COM4] [--out DIR] [--unprotect] FIRMWARE.s19\n"
                    "                      convert the firmware and program it into the device",
                    RunSend,
                    "  --profile FILE.m08  the model profile (required)\n"
                    "  --port PORT         a device path, or COM1..COM4 (default: the profile's INTERFACE)\n"
                    "  --out DIR           the folder for tmp.txt, tmp.bin and Recv.bin (default: the current folder)\n"
                    "  --unprotect         switch the protect zone off for this run (asks for the password)\n");

}  // namespace
