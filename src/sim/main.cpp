// zorvan-loader-sim: a device's boot loader played on a pseudo-terminal, so that "Send" can be
// tried and tested end to end without hardware.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "base/VersionText.h"
#include "LoaderSession.h"
#include "PtyLine.h"
#include "SimOptions.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitErrors = 1;
constexpr int kExitUsage = 2;
constexpr int kExitUnfinished = 3;

void OnStopSignal(int) { PtyLine::RequestStop(); }

void InstallSignals()
{
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a blocking wait must see the request at once
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

const char* EndText(SessionEnd e)
{
    switch (e) {
    case SessionEnd::EndFrame: return "end frame";
    case SessionEnd::HostGone: return "host closed the port";
    case SessionEnd::Stopped: return "stopped";
    case SessionEnd::HangUp: return "hung up";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv)
{
    SimOptions options;
    std::string error;
    switch (ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    case SimParse::Help: std::fputs(SimUsage().c_str(), stdout); return kExitOk;
    case SimParse::Version: std::fputs(VersionText("zorvan-loader-sim").c_str(), stdout); return kExitOk;
    case SimParse::Error:
        std::fprintf(stderr, "zorvan-loader-sim: %s\n\n%s", error.c_str(), SimUsage().c_str());
        return kExitUsage;
    case SimParse::Run: break;
    }

    InstallSignals();
    PtyLine line;
    if (!line.Open(error)) {
        std::fprintf(stderr, "zorvan-loader-sim: %s\n", error.c_str());
        return kExitErrors;
    }
    line.ResetForSession();
    // The only line ever written to standard output: whoever started us waits for it, and
    // may open the port and talk at once.
    std::printf("%s\n", line.SlavePath().c_str());
    std::fflush(stdout);

    bool reportWritten = false;
    const SimOptions clean = WithoutFaults(options);
    for (int served = 0;; ++served) {
        const bool faulty = !options.faultSessions || served < options.faultSessions;
        LoaderSession session(line, faulty ? options : clean);
        const SessionEnd end = session.Run();
        const SessionReport& report = session.Report();
        // Ready for the next host before anyone can read this session's report.
        if (end == SessionEnd::HangUp)
            line.Hangup();
        else
            line.ResetForSession();

        // An idle session cut short by the stop signal leaves the last real session's report.
        const bool idleStop = end == SessionEnd::Stopped && !report.HasActivity() && reportWritten;
        bool reportFailed = false;
        if (!options.reportPath.empty() && !idleStop) {
            if (report.WriteTo(options.reportPath)) {
                reportWritten = true;
            } else {
                reportFailed = true;
                std::fprintf(stderr, "zorvan-loader-sim: cannot write the report %s\n",
                             options.reportPath.c_str());
            }
        }
        if (report.HasActivity() || end != SessionEnd::Stopped)
            std::fprintf(stderr, "zorvan-loader-sim: session ended (%s): %zu record frames, %zu errors\n",
                         EndText(end), report.frames.size(), report.errors.size());

        if (options.loop && end == SessionEnd::Stopped) return kExitOk;
        if (options.loop && end != SessionEnd::HangUp) continue;

        if (!report.errors.empty() || reportFailed) return kExitErrors;
        if (end == SessionEnd::EndFrame || end == SessionEnd::HangUp) return kExitOk;
        return kExitUnfinished;
    }
}
