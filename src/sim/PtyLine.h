#pragma once
// The device's end of the serial line: the master side of a pseudo-terminal whose slave the
// host opens as its serial port. The simulator keeps a slave descriptor of its own for the
// whole run, so the host can close and reopen the port freely and the line's settings (the
// baud rate above all) stay readable through tcgetattr.

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "SimProtocol.h"

class PtyLine {
public:
    using Clock = std::chrono::steady_clock;

    // The speed the simulator puts on the line while no host is talking. A host that opens
    // the port sets its own rate, and a closing QSerialPort puts back the settings it found,
    // so leaving and returning to this speed tell when a host comes and goes.
    static constexpr int kSentinelBaud = 38400;

    // Results of the waiting operations besides a byte (0..255) or success (0).
    enum : int {
        kTimeout = -1,
        kStopped = -2,
        kHostGone = -3
    };

    static void RequestStop();  // async-signal-safe: for SIGTERM/SIGINT handlers
    static bool StopRequested();

    PtyLine() = default;
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    bool Open(std::string& error);
    const std::string& SlavePath() const { return m_slavePath; }

    // Raw mode at the sentinel speed, exclusive use lifted (a host that died holding the port
    // would otherwise lock the next one out), no host seen yet. Input is kept: a host may
    // already be talking.
    void ResetForSession();

    // From now on, a return of the line to the sentinel speed after a host had set its own
    // means the host closed the port (kHostGone).
    void WatchHost(bool on) { m_watchHost = on; }
    void SetWireTime(bool on) { m_wireTime = on; }

    int Baud() const;  // the line's current rate, 0 when unknown

    int ReadByte(int timeoutMs);  // timeoutMs < 0: no limit
    int Idle(int ms);             // waits, keeping what arrives for later reads
    std::size_t Pending() const { return m_input.size(); }
    void DropPending() { m_input.clear(); }
    int DiscardUntilQuiet(int quietMs);
    int Sleep(int ms);  // cut short by a stop request
    // Sends the first byte, waits splitMs, then the rest (all at once when splitMs is 0); with
    // gapMs, every byte goes alone, gapMs after the one before.
    bool Write(const sim::Bytes& bytes, int splitMs, int gapMs = 0);
    void Hangup();

private:
    int Fill(int timeoutMs);
    // Takes what is waiting (within waitMs): 1 when bytes came, 0 when none, kHostGone on error.
    int ReadAvailable(int waitMs);
    int CheckEvents();
    Clock::duration ByteTime() const;

    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    bool m_watchHost = false;
    bool m_hostSeen = false;
    bool m_wireTime = false;

    struct Arrived {
        std::uint8_t byte;
        Clock::time_point due;  // when the byte has come off the wire (wire time), else arrival
    };
    std::deque<Arrived> m_input;
    Clock::time_point m_lastDue{};
};
