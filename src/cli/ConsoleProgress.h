#pragma once
// How "zorvan-cli send" shows a run: on a terminal a status line per device, redrawn in place
// together; in a log a line per phase and per tenth of the transfer, prefixed with the device
// when several run; and a closing summary. Each device's progress is an observer of its run
// engine, like the window's progress dialogs.

#include <string>

#include "Console.h"
#include "engine/RunFigures.h"
#include "engine/RunObserver.h"

class ConsoleProgress : public RunObserver {
public:
    // `figures`: the run session's, told every event before this observer.
    ConsoleProgress(Console& console, const RunFigures& figures, int row = 0, std::string prefix = {});

    void OnPhase(RunPhase phase) override;
    void OnStatus(const std::string& text) override;
    void OnPercent(std::optional<int> percent) override;
    void OnEnd(RunPhase phase, bool ok) override;

    // The run's figures in a line: records accepted and skipped, frames, refusals, retries,
    // bytes out and in, the duration and the rate; nothing when nothing went to the device.
    void PrintSummary();

private:
    Console& m_console;
    const RunFigures& m_figures;
    int m_row;
    std::string m_prefix;
    std::optional<int> m_percent;
    std::optional<int> m_lastLine;  // the percent of the log's last progress line
};
