#pragma once
// The production station's logic, apart from any terminal, port or thread: every slot loops on
// its own (wait for the next unit, read its serial number, program it, show the result, wait
// again), the operator's keys steer it, and the shift's counts and units are kept here. The
// command feeds it keys, port sightings, the passing of time and run results, and carries out
// what it asks through StationActions; the screen and the JSON events only read it.
//
// Keys: 1 to 9 take the next unit on that slot (Enter when there is only one slot); r then a
// slot key runs that slot's last unit again when it failed; q ends the station once the runs
// under way are over, a second q stops them. While a unit's serial number is read every key but
// Enter, Backspace and Escape is part of it (a barcode scanner types it and ends it with Enter).
// Keys that come faster than a person types while no serial number is read are a label scanned
// before its slot was chosen: they pick no slot and the operator is told. A slot's serial number
// is read only after its own key.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Messenger.h"
#include "engine/RunOutcome.h"

enum class SlotState {
    NoPort,       // the port is missing: the next unit starts when it appears
    Waiting,      // the port is there: the next unit starts on the slot's key
    UnitId,       // the unit's serial number is being read (or waits for the keyboard)
    Programming,  // a run is under way
    Passed,       // the last unit passed; waits as Waiting does
    Failed,       // the last unit failed; waits as Waiting does
};

// "no-port", "waiting", "unit-id", "programming", "pass", "fail".
const char* SlotStateName(SlotState state);

// What the station asks of the program around it.
class StationActions {
public:
    virtual ~StationActions() = default;
    // Program the unit now on `slot` (from 0); `unitId` may be empty.
    virtual void StartRun(int slot, const std::string& unitId) = 0;
    // Stop every run under way, as Ctrl+C stops `send`.
    virtual void StopRuns() = 0;
    // `slot` shows something new; `stateChanged` when its state (not only its progress) did.
    virtual void SlotChanged(int slot, bool stateChanged) = 0;
    // The station is over: no run under way, none to come.
    virtual void Ended() = 0;
};

// How a unit's run ended, as its run session tells it.
struct StationRunEnd {
    RunOutcome outcome = RunOutcome::PortFailed;
    std::string message;  // the last message of the run
    // Why its run record could not be written to the run log; empty: it was.
    std::string unrecorded;
};

// One unit: its serial number (or none), the slot it was programmed on and its runs.
struct StationUnit {
    std::string id;
    int slot = 0;       // from 0
    int number = 0;     // the slot's n-th unit, from 1: names a unit without a serial number
    int runs = 0;
    bool passed = false;  // its last run passed
    int64_t runMs = 0;    // every run of it together
};

class StationLoop {
public:
    using Clock = std::function<int64_t()>;  // milliseconds, monotonic
    // A serial number is taken whole or refused: never cut, never cleaned.
    static constexpr std::size_t kUnitIdLimit = 128;
    // Keys closer together than this are a scanner's: one label, never a slot key. A person's
    // keys are a tenth of a second apart and more; a scanner's a few milliseconds.
    static constexpr int64_t kScanGapMs = 40;
    // With auto-start, a port that was gone for kAutoStartGoneMs and has been back for
    // kAutoStartPresentMs takes its next unit without a key: a cable that flickers does not.
    static constexpr int64_t kAutoStartGoneMs = 1000;
    static constexpr int64_t kAutoStartPresentMs = 500;

    // One slot per name (at most 9); `askUnitId`: read each unit's serial number first;
    // `autoStart`: a port plugged in starts the next unit by itself (never with `askUnitId`:
    // a serial number is read only after the slot's key).
    StationLoop(std::vector<std::string> slotNames, bool askUnitId, bool autoStart, StationActions& actions,
                Messenger& messenger, Clock clock);

    // The shift starts: each slot waits for its port or its key.
    void Start(const std::vector<bool>& portsPresent);
    // A byte from the keyboard (or the scanner), at the clock's time now.
    void Key(char key);
    // Time has passed: keys held to tell a person's from a scanner's are judged once no other
    // followed them for kScanGapMs.
    void Tick();
    // How soon Tick has something to judge, in ms from now; -1: nothing.
    int64_t TickDueInMs() const;
    // The keyboard's input has ended: as q.
    void InputEnded();
    // The slot's port is (still) there or not; looked at while the slot is not programming.
    void PortSeen(int slot, bool present);
    // The run under way on `slot`: percent done and time left (-1: cannot tell yet).
    void Progress(int slot, int percent, int64_t leftMs);
    void RunEnded(int slot, const StationRunEnd& end);
    // Ctrl+C, Ctrl+\, SIGTERM, SIGHUP: the runs under way stop, the station ends.
    void Interrupt();

    int SlotCount() const { return static_cast<int>(m_slots.size()); }
    SlotState State(int slot) const { return m_slots.at(static_cast<std::size_t>(slot)).state; }
    // The unit on the slot (programming, or the last one's), or the serial number typed so far
    // (control characters as "\xNN").
    std::string UnitLabel(int slot) const;
    int Passed(int slot) const { return m_slots.at(static_cast<std::size_t>(slot)).passed; }
    int Failed(int slot) const { return m_slots.at(static_cast<std::size_t>(slot)).failed; }
    // Runs the slot ended an hour, over the shift so far; -1 before its first, and over the
    // shift's first kUnitsPerHourAfterMs.
    int64_t UnitsPerHour(int slot) const;
    static constexpr int64_t kUnitsPerHourAfterMs = 60000;
    // The slot's line for the screen and the log: its number and port, state, unit, counts,
    // and for a result the reason and what to do.
    std::string SlotLine(int slot) const;
    // What the keys do now, for the line under the slots.
    std::string KeyHint() const;
    // The last result's reason and what to do (empty while there is none).
    const std::string& Reason(int slot) const { return m_slots.at(static_cast<std::size_t>(slot)).reason; }
    std::string Advice(int slot) const;
    // Why the slot's last run left no record; empty when it did.
    const std::string& Unrecorded(int slot) const { return m_slots.at(static_cast<std::size_t>(slot)).unrecorded; }
    int Percent(int slot) const { return m_slots.at(static_cast<std::size_t>(slot)).percent; }
    int64_t LeftMs(int slot) const { return m_slots.at(static_cast<std::size_t>(slot)).leftMs; }
    const std::string& SlotName(int slot) const { return m_slots.at(static_cast<std::size_t>(slot)).name; }

    bool Ending() const { return m_ending; }
    bool IsOver() const { return m_over; }
    // Runs were stopped (a second q, or a signal while they ran), or a signal ended it.
    bool Stopped() const { return m_stopped; }
    // A run's record could not be written: the station took no unit after it.
    bool Halted() const { return !m_haltReason.empty(); }
    int RunsUnderWay() const;
    const std::vector<StationUnit>& Units() const { return m_units; }
    // A unit's name: its serial number, or "slot N unit M".
    std::string UnitName(const StationUnit& unit) const;
    int64_t ShiftMs() const { return m_clock() - m_startMs; }
    // The closing summary: units passed and failed with their names, the time per unit.
    std::vector<std::string> Summary() const;

private:
    struct Slot {
        std::string name;
        SlotState state = SlotState::Waiting;
        bool portPresent = true;
        int64_t goneSinceMs = 0;     // when the port was last seen going
        int64_t presentSinceMs = 0;  // when it was last seen coming back
        bool autoStartArmed = false; // back after long enough away: starts once it stays
        std::string typed;         // the serial number being read
        std::string askedAgain;    // a serial number passed already, scanned once: again programs it
        int unit = -1;             // index in m_units of the unit on the slot, or the last one's
        int units = 0;             // units taken on this slot
        int percent = -1;
        int64_t leftMs = -1;
        int64_t runStartMs = 0;
        std::optional<RunOutcome> outcome;
        std::string reason;
        std::string unrecorded;
        int passed = 0;
        int failed = 0;
        int runs = 0;
    };

    Slot& At(int slot) { return m_slots.at(static_cast<std::size_t>(slot)); }
    bool Idle(const Slot& s) const;
    void SetState(int slot, SlotState state);
    void NextUnit(int slot);
    int UnitFor(int slot, std::string id);  // its index in m_units: the unit of that id, or a new one
    void RunAgain(int slot);
    void BeginRun(int slot, int unit);
    void SlotKey(int slot);
    // A key while no serial number is read, once it is known to be a person's.
    void CommandKey(char key);
    // The keys held are judged: one is a person's key, more are a label scanned.
    void SettleHeldKeys();
    void IdKey(char key);
    void EndIdEntry(bool take);
    // Why `id` cannot be this slot's unit's serial number; empty: it can.
    std::string RefusalOf(int slot, const std::string& id) const;
    // `announce`: tell the operator what the runs under way are waited for.
    void Quit(bool announce = true);
    void EndIfIdle();
    // No more units are taken (the station ends, or its run log failed); told when it failed.
    bool RefusesUnits(int slot);
    // The slot's port is missing, and the operator is told so.
    bool SaysPortMissing(int slot);
    std::string SlotText(int slot) const;  // "slot 2 (ttyUSB1)"
    std::string SlotKeyName(int slot) const;

    std::vector<Slot> m_slots;
    bool m_askUnitId;
    bool m_autoStart;
    StationActions& m_actions;
    Messenger& m_messenger;
    Clock m_clock;
    int64_t m_startMs = 0;
    std::vector<StationUnit> m_units;
    int m_reading = -1;  // the slot whose serial number is read, or -1
    std::string m_held;  // keys not yet told a person's or a scanner's
    std::size_t m_heldCount = 0;  // keys held, those beyond m_held's bound included
    int64_t m_heldAtMs = 0;       // when the last of them came
    bool m_againPending = false;  // r was pressed: the next slot key runs its failed unit again
    bool m_lastWasCr = false;
    bool m_ending = false;
    bool m_over = false;
    bool m_stopped = false;
    std::string m_haltReason;  // why no more units are taken
};
