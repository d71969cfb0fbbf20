#pragma once
// How "zorvan-cli send" shows a run: on a terminal a status line per device, redrawn in place
// together; in a log a line per phase and per tenth of the transfer, prefixed with the device
// when several run; and a closing summary. Each device's progress is an observer of its run
// engine, like the window's progress dialogs.

#include <mutex>
#include <string>
#include <vector>

#include "engine/RunFigures.h"
#include "base/Messenger.h"
#include "engine/RunObserver.h"

// Standard output and error of the whole command, shared by every device's thread. On a
// terminal the status block (one line per device) is redrawn in place; anything else printed
// ends it first, and the next redraw starts a fresh block below.
class Console {
public:
    explicit Console(int rows = 1);
    bool IsTerminal() const { return m_terminal; }
    void Redraw(int row, const std::string& text);
    void Line(const std::string& text);     // a line of its own on standard output
    void Message(const std::string& text);  // a line on standard error
    void EndLine();

private:
    void EndBlock();

    std::mutex m_mutex;
    bool m_terminal;
    std::vector<std::string> m_rows;
    bool m_blockOpen = false;
};

// Messages on standard error, after the status block is ended; `prefix` names the device
// when several run.
class ConsoleMessenger : public Messenger {
public:
    explicit ConsoleMessenger(Console& console, std::string prefix = {});

protected:
    // The detail on a line of its own after the message, which stays as it is for scripts.
    MsgAnswer Present(const OperatorMessage& message) override;

private:
    Console& m_console;
    std::string m_prefix;
};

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
