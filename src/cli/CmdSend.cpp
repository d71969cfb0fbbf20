// zorvan-cli send: converts a firmware file as "convert" does and programs it into the device,
// with the same handshake and transfer machines as the GUI's "Send", driven by event loops.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "cli/CliCommand.h"
#include "convert/Xfer.h"
#include "core/Messenger.h"
#include "core/WorkFolderLock.h"
#include "device/Handshake.h"
#include "device/MSComm.h"
#include "device/Protocol.h"
#include "device/Send.h"
#include "device/Transfer.h"
#include "profile/ModelProfile.h"
#include "cli/PasswordPrompt.h"
#include "view/PasswordStore.h"

namespace {

const char* const kUsage =
    "Usage: zorvan-cli send --profile FILE.m08 [--port PATH|COM1..COM4] [--out DIR] [--unprotect] FIRMWARE.s19\n";

struct SendArgs {
    std::string profile, port, outDir, firmware;
    bool unprotect = false;
};

bool ParseArgs(const std::vector<std::string>& args, SendArgs& out)
{
    bool haveOut = false, havePort = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* name, std::string& into, bool* seen) {
            const std::string prefix = std::string(name) + "=";
            if (a == name && i + 1 < args.size()) {
                into = args[++i];
            } else if (a.rfind(prefix, 0) == 0) {
                into = a.substr(prefix.size());
            } else {
                return false;
            }
            if (seen) *seen = true;
            return true;
        };
        if (value("--profile", out.profile, nullptr) || value("--port", out.port, &havePort) ||
            value("--out", out.outDir, &haveOut))
            continue;
        if (a == "--unprotect") {
            out.unprotect = true;
        } else if (a == "--" && i + 2 == args.size() && out.firmware.empty()) {
            out.firmware = args[++i];
        } else if (!a.empty() && a[0] != '-' && out.firmware.empty()) {
            out.firmware = a;
        } else {
            return false;
        }
    }
    return !out.profile.empty() && !out.firmware.empty() && !(haveOut && out.outDir.empty()) &&
           !(havePort && out.port.empty());
}

// "COM1" to "COM4" name a port number; anything else is a device path; 0: not a number.
int PortNumber(const std::string& port)
{
    if (port.size() == 4 && (port.rfind("COM", 0) == 0 || port.rfind("com", 0) == 0) && port[3] >= '1' && port[3] <= '4')
        return port[3] - '0';
    return 0;
}

bool LooksLikeBadPortNumber(const std::string& port)
{
    return (port.rfind("COM", 0) == 0 || port.rfind("com", 0) == 0) && PortNumber(port) == 0 &&
           port.find('/') == std::string::npos;
}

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

// One status line on a terminal, redrawn in place; it is ended before anything else is printed.
class Console {
public:
    Console() : m_terminal(::isatty(STDOUT_FILENO)) {}
    bool IsTerminal() const { return m_terminal; }
    void Redraw(const std::string& text)
    {
        std::fprintf(stdout, "\r%s\033[K", text.c_str());
        std::fflush(stdout);
        m_lineOpen = true;
    }
    void Line(const std::string& text)
    {
        EndLine();
        std::fprintf(stdout, "%s\n", text.c_str());
        std::fflush(stdout);
    }
    void EndLine()
    {
        if (!m_lineOpen) return;
        std::fputc('\n', stdout);
        std::fflush(stdout);
        m_lineOpen = false;
    }

private:
    bool m_terminal;
    bool m_lineOpen = false;
};

class ConsoleMessenger : public IMessenger {
public:
    explicit ConsoleMessenger(Console& console) : m_console(console), m_stream(stderr) {}
    MsgAnswer Show(const std::string& text, MsgIcon icon, MsgButtons buttons) override
    {
        m_console.EndLine();
        return m_stream.Show(text, icon, buttons);
    }

private:
    Console& m_console;
    StreamMessenger m_stream;
};

// Runs one machine on its own event loop until it ends, the way a modal dialog would.
class ModalLoop {
public:
    explicit ModalLoop(CMSComm& port) : m_port(port) {}
    template <class Machine, class Starter>
    bool Run(Machine& machine, Starter start, void (Machine::*cancel)())
    {
        QObject context;
        QObject::connect(&m_port, &CMSComm::readyRead, &context, [&machine] { machine.OnBytesArrived(); });
        QObject::connect(&m_port, &CMSComm::portError, &context,
                         [&machine](const QString& text) { machine.OnPortError(text.toStdString()); });
        QSocketNotifier interrupt(g_interruptPipe[0], QSocketNotifier::Read);
        QObject::connect(&interrupt, &QSocketNotifier::activated, &context, [&machine, cancel] {
            char drain[16];
            [[maybe_unused]] const ssize_t n = ::read(g_interruptPipe[0], drain, sizeof drain);
            m_interrupted = true;
            (machine.*cancel)();
        });
        QTimer::singleShot(0, &context, [&machine, start, cancel] {
            start();
            if (m_interrupted) (machine.*cancel)();
        });
        m_loop.exec();
        return m_result;
    }
    void Exit(bool result)
    {
        m_result = result;
        m_loop.exit();
    }
    static bool Interrupted() { return m_interrupted; }

private:
    CMSComm& m_port;
    QEventLoop m_loop;
    bool m_result = false;
    static inline bool m_interrupted = false;
};

class HandshakeRun : public IHandshakeHost {
public:
    HandshakeRun(CMSComm& port, Console& console) : m_modal(port), m_console(console)
    {
        m_poll.setTimerType(Qt::PreciseTimer);
    }
    bool Run(const ModelProfile& profile, CMSComm& port, IMessenger& messenger)
    {
        CHandshake machine(profile, port, *this, messenger);
        QObject::connect(&m_poll, &QTimer::timeout, [&machine] { machine.OnTick(); });
        if (!m_console.IsTerminal()) m_console.Line("Waiting for ready...");
        const bool ready = m_modal.Run(machine, [&machine] { machine.Start(); }, &CHandshake::OnCancel);
        m_poll.disconnect();
        m_console.EndLine();
        return ready;
    }
    void StartPollTimer(int ms) override { m_poll.start(ms); }
    void StopPollTimer() override { m_poll.stop(); }
    void ShowStatus(const std::string& text) override
    {
        if (m_console.IsTerminal()) m_console.Redraw("Waiting for ready... " + text);
    }
    void End(bool ready) override
    {
        m_poll.stop();
        m_modal.Exit(ready);
    }

private:
    ModalLoop m_modal;
    Console& m_console;
    QTimer m_poll;
};

class TransferRun : public ITransferHost {
public:
    TransferRun(CMSComm& port, Console& console, int recordSize)
        : m_modal(port), m_console(console), m_recordSize(recordSize)
    {
        m_poll.setTimerType(Qt::PreciseTimer);
        m_answer.setTimerType(Qt::PreciseTimer);
        m_answer.setSingleShot(true);
    }
    bool Run(const ModelProfile& profile, CMSComm& port, IMessenger& messenger, int protectZone,
             const std::string& imagePath, const std::string& logPath, const std::vector<uint8_t>& expectedImage)
    {
        CTransfer machine(profile, port, *this, messenger, [protectZone] { return protectZone; });
        QObject::connect(&m_poll, &QTimer::timeout, [&machine] { machine.OnTick(); });
        QObject::connect(&m_answer, &QTimer::timeout, [&machine] { machine.OnAnswerTimeout(); });
        m_clock.start();
        const bool ok = m_modal.Run(machine,
                                    [&] {
                                        machine.Start(imagePath, logPath, &expectedImage);
                                        // A run that cannot read its image has nothing to wait for.
                                        if (machine.State() == CTransfer::Idle) machine.OnStop();
                                    },
                                    &CTransfer::OnStop);
        m_elapsedMs = m_clock.elapsed();
        m_poll.disconnect();
        m_answer.disconnect();
        m_console.EndLine();
        return ok;
    }

    void StartPollTimer(int ms) override { m_poll.start(ms); }
    void StopPollTimer() override { m_poll.stop(); }
    void StartAnswerTimer(int ms) override { m_answer.start(ms); }
    void StopAnswerTimer() override { m_answer.stop(); }
    void SetProgressRange(int, int upper) override { m_records = upper; }
    void SetProgressPos(int pos) override { m_position = pos; }
    void ShowPercent(const std::string& text) override
    {
        if (text.empty() || text == m_percent) return;
        m_percent = text;
        const double seconds = std::max<qint64>(m_clock.elapsed(), 1) / 1000.0;
        const long rate = static_cast<long>(static_cast<double>(m_position) * m_recordSize / seconds);
        char line[160];
        if (m_console.IsTerminal()) {
            const int width = 30;
            const int filled = m_records > 0 ? m_position * width / m_records : 0;
            std::snprintf(line, sizeof line, "[%s%s] %5s  %d/%d records  %ld B/s",
                          std::string(static_cast<std::size_t>(filled), '#').c_str(),
                          std::string(static_cast<std::size_t>(width - filled), '.').c_str(), text.c_str(),
                          m_position, m_records, rate);
            m_console.Redraw(line);
        } else if (text == "0 %" || text == "100 %" || Decile(text) != Decile(m_lastLine)) {
            // A log gets a line per tenth, not per record.
            m_lastLine = text;
            std::snprintf(line, sizeof line, "Programming %s (%d/%d records)", text.c_str(), m_position, m_records);
            m_console.Line(line);
        }
    }
    void End(bool ok) override
    {
        m_poll.stop();
        m_answer.stop();
        m_modal.Exit(ok);
    }
    void FrameWritten(std::size_t bytes) override
    {
        ++m_frames;
        m_wireBytes += bytes;
    }

    static int Decile(const std::string& percent) { return percent.empty() ? -1 : std::atoi(percent.c_str()) / 10; }

    long Frames() const { return m_frames; }
    std::size_t WireBytes() const { return m_wireBytes; }
    qint64 ElapsedMs() const { return m_elapsedMs; }
    int Position() const { return m_position; }

private:
    ModalLoop m_modal;
    Console& m_console;
    int m_recordSize;
    QTimer m_poll;
    QTimer m_answer;
    QElapsedTimer m_clock;
    std::string m_percent;
    std::string m_lastLine;
    int m_records = 0;
    int m_position = 0;
    long m_frames = 0;
    std::size_t m_wireBytes = 0;
    qint64 m_elapsedMs = 0;
};

int RunSend(const std::vector<std::string>& args)
{
    SendArgs a;
    if (!ParseArgs(args, a) || LooksLikeBadPortNumber(a.port)) {
        std::fputs(kUsage, stderr);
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
    for (const auto& m : ProfileLoadMessages(portNamed, profile)) messenger.Show(m.text, m.icon, m.buttons);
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

    HandshakeRun handshake(port, console);
    TransferRun transfer(port, console, RecordSize(profile.RAWDATASIZE));
    SendSteps steps;
    steps.runHandshake = [&] { return handshake.Run(profile, port, messenger); };
    steps.runTransfer = [&] {
        return transfer.Run(profile, port, messenger, protectZone, xfer.OutputPath("tmp.bin"),
                            xfer.OutputPath("Recv.bin"), image);
    };
    steps.imagePath = xfer.OutputPath("tmp.bin");
    const SendOutcome outcome = RunSendSequence(profile, imageReady, port, messenger, steps);

    if (transfer.Frames() > 0) {
        const double seconds = std::max<qint64>(transfer.ElapsedMs(), 1) / 1000.0;
        const long imageBytes = static_cast<long>(transfer.Position()) * RecordSize(profile.RAWDATASIZE);
        console.Line("Sent " + std::to_string(transfer.Frames()) + " frames (" + std::to_string(transfer.WireBytes()) +
                     " bytes) in " + QString::number(seconds, 'f', 2).toStdString() + " s: " +
                     std::to_string(static_cast<long>(static_cast<double>(imageBytes) / seconds)) +
                     " image bytes/s, " +
                     std::to_string(static_cast<long>(static_cast<double>(transfer.WireBytes()) / seconds)) +
                     " bytes/s on the wire");
    }
    if (ModalLoop::Interrupted()) std::fputs("zorvan-cli: stopped\n", stderr);
    return outcome == SendOutcome::Programmed ? kExitOk : kExitFailed;
}

CliRegistration reg("send",
                    "send --profile FILE.m08 [--port PATH|COM1..COM4] [--out DIR] [--unprotect] FIRMWARE.s19\n"
                    "                      convert the firmware and program it into the device",
                    RunSend);

}  // namespace
