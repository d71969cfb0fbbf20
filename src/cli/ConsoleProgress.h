#pragma once
// How "zorvan-cli send" shows a run: on a terminal one status line redrawn in place, in a log
// a line per phase and per tenth of the transfer, and a closing line with the speed. It is an
// observer of the run engine, like the window's progress dialogs.

#include <QElapsedTimer>
#include <cstddef>
#include <string>

#include "core/Messenger.h"
#include "engine/RunObserver.h"

// One status line on a terminal, redrawn in place; it is ended before anything else is printed.
class Console {
public:
    Console();
    bool IsTerminal() const { return m_terminal; }
    void Redraw(const std::string& text);
    void Line(const std::string& text);
    void EndLine();

private:
    bool m_terminal;
    bool m_lineOpen = false;
};

// Messages on standard error, after the status line is ended.
class ConsoleMessenger : public IMessenger {
public:
    explicit ConsoleMessenger(Console& console);
    MsgAnswer Show(const std::string& text, MsgIcon icon, MsgButtons buttons) override;

private:
    Console& m_console;
    StreamMessenger m_stream;
};

class CConsoleProgress : public IRunObserver {
public:
    CConsoleProgress(Console& console, int recordSize);

    void OnPhase(RunPhase phase) override;
    void OnStatus(const std::string& text) override;
    void OnProgressRange(int lower, int upper) override;
    void OnProgressPos(int pos) override;
    void OnPercent(const std::string& text) override;
    void OnFrameOut(const std::vector<uint8_t>& frame) override;
    void OnEnd(RunPhase phase, bool ok) override;

    // Frames and bytes sent, the time and both speeds; nothing when no frame went out.
    void PrintSummary();

private:
    static int Decile(const std::string& percent);

    Console& m_console;
    int m_recordSize;
    QElapsedTimer m_clock;
    std::string m_percent;
    std::string m_lastLine;
    int m_records = 0;
    int m_position = 0;
    long m_frames = 0;
    std::size_t m_wireBytes = 0;
    qint64 m_elapsedMs = 0;
};
