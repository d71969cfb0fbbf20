#include "StationLoop.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/CountOf.h"
#include "engine/RunFigures.h"

namespace {

std::string ClockText(int64_t ms) { return RunFigures::Duration(std::max<int64_t>(ms, 0)); }

std::string Padded(std::string text, std::size_t width)
{
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// "12.3 s", or "m:ss" from a minute on.
std::string Seconds(int64_t ms)
{
    if (ms >= 60000) return ClockText(ms);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(std::max<int64_t>(ms, 0)) / 1000.0);
    return text;
}

bool IsEnter(char key) { return key == '\r' || key == '\n'; }

}  // namespace

const char* SlotStateName(SlotState state)
{
    switch (state) {
    case SlotState::NoPort: return "no-port";
    case SlotState::Waiting: return "waiting";
    case SlotState::UnitId: return "unit-id";
    case SlotState::Programming: return "programming";
    case SlotState::Passed: return "pass";
    case SlotState::Failed: return "fail";
    }
    return "waiting";
}

StationLoop::StationLoop(std::vector<std::string> slotNames, bool askUnitId, StationActions& actions,
                         Messenger& messenger, Clock clock)
    : m_askUnitId(askUnitId), m_actions(actions), m_messenger(messenger), m_clock(std::move(clock))
{
    for (std::string& name : slotNames) {
        Slot slot;
        slot.name = std::move(name);
        m_slots.push_back(std::move(slot));
    }
}

void StationLoop::Start(const std::vector<bool>& portsPresent)
{
    m_startMs = m_clock();
    for (int i = 0; i < SlotCount(); ++i) {
        const bool present = static_cast<std::size_t>(i) < portsPresent.size() && portsPresent[static_cast<std::size_t>(i)];
        At(i).portPresent = present;
        SetState(i, present ? SlotState::Waiting : SlotState::NoPort);
    }
}

bool StationLoop::Idle(const Slot& s) const
{
    return s.state == SlotState::Waiting || s.state == SlotState::Passed || s.state == SlotState::Failed;
}

int StationLoop::RunsUnderWay() const
{
    return static_cast<int>(std::count_if(m_slots.begin(), m_slots.end(),
                                          [](const Slot& s) { return s.state == SlotState::Programming; }));
}

void StationLoop::SetState(int slot, SlotState state)
{
    At(slot).state = state;
    m_actions.SlotChanged(slot, true);
}

std::string StationLoop::SlotText(int slot) const
{
    return "slot " + std::to_string(slot + 1) + " (" + SlotName(slot) + ")";
}

std::string StationLoop::SlotKeyName(int slot) const
{
    return SlotCount() == 1 ? std::string("Enter") : std::to_string(slot + 1);
}

void StationLoop::Key(char key)
{
    if (m_over) return;
    // A CR LF pair (a scanner's, a terminal's) is one Enter.
    const bool lfAfterCr = key == '\n' && m_lastWasCr;
    m_lastWasCr = key == '\r';
    if (lfAfterCr) return;
    if (!m_idQueue.empty()) {
        IdKey(key);
        return;
    }
    const bool again = std::exchange(m_againPending, false);
    if (key >= '1' && key <= '9') {
        const int slot = key - '1';
        if (slot >= SlotCount()) return;
        again ? RunAgain(slot) : SlotKey(slot);
    } else if (IsEnter(key)) {
        if (SlotCount() == 1) again ? RunAgain(0) : SlotKey(0);
    } else if (key == 'r' || key == 'R') {
        m_againPending = !m_ending;
    } else if (key == 'q' || key == 'Q') {
        Quit();
    } else {
        return;
    }
    // The key line tells whether a slot key now runs a unit again.
    if (again != m_againPending) m_actions.SlotChanged(0, false);
}

void StationLoop::InputEnded()
{
    if (!m_ending) Quit();
}

void StationLoop::Quit(bool announce)
{
    if (m_ending) {
        // The second q: what runs stops now.
        if (RunsUnderWay() > 0) {
            m_stopped = true;
            m_actions.StopRuns();
        }
        return;
    }
    m_ending = true;
    m_againPending = false;
    // A serial number half read belongs to no unit any more.
    while (!m_idQueue.empty()) {
        const int slot = m_idQueue.front();
        m_idQueue.pop_front();
        At(slot).typed.clear();
        SetState(slot, At(slot).portPresent ? SlotState::Waiting : SlotState::NoPort);
    }
    if (announce && RunsUnderWay() > 0)
        m_messenger.Show("Ending the station once the " + std::to_string(RunsUnderWay()) +
                             " run(s) under way are over; q again stops them.",
                         MsgIcon::Information, MsgButtons::Ok);
    for (int i = 0; i < SlotCount(); ++i)
        m_actions.SlotChanged(i, false);
    EndIfIdle();
}

void StationLoop::Interrupt()
{
    if (m_over) return;
    if (!m_ending) Quit(false);
    if (m_over) {
        m_stopped = true;
        return;
    }
    m_stopped = true;
    m_actions.StopRuns();
}

void StationLoop::EndIfIdle()
{
    if (!m_ending || m_over || RunsUnderWay() > 0) return;
    m_over = true;
    m_actions.Ended();
}

void StationLoop::SlotKey(int slot)
{
    const Slot& s = At(slot);
    if (m_ending) return;
    if (s.state == SlotState::NoPort) {
        m_messenger.Show(SlotText(slot) + ": the port is missing. Plug in the adapter: the next unit starts by itself.",
                         MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    if (Idle(s)) NextUnit(slot);
}

void StationLoop::NextUnit(int slot)
{
    Slot& s = At(slot);
    if (!m_askUnitId) {
        BeginRun(slot, NewUnit(slot, std::string()));
        return;
    }
    s.typed.clear();
    m_idQueue.push_back(slot);
    SetState(slot, SlotState::UnitId);
}

int StationLoop::NewUnit(int slot, std::string id)
{
    Slot& s = At(slot);
    StationUnit unit;
    unit.id = std::move(id);
    unit.slot = slot;
    unit.number = ++s.units;
    m_units.push_back(std::move(unit));
    return static_cast<int>(m_units.size()) - 1;
}

void StationLoop::RunAgain(int slot)
{
    Slot& s = At(slot);
    if (m_ending || !Idle(s)) return;
    if (s.lastFailed < 0) {
        m_messenger.Show(SlotText(slot) + ": no failed unit to run again.", MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    BeginRun(slot, s.lastFailed);
}

void StationLoop::BeginRun(int slot, int unit)
{
    Slot& s = At(slot);
    s.unit = unit;
    s.outcome.reset();
    s.reason.clear();
    s.percent = -1;
    s.leftMs = -1;
    s.runStartMs = m_clock();
    SetState(slot, SlotState::Programming);
    m_actions.StartRun(slot, m_units.at(static_cast<std::size_t>(unit)).id);
}

void StationLoop::IdKey(char key)
{
    const int slot = m_idQueue.front();
    Slot& s = At(slot);
    if (IsEnter(key)) {
        EndIdEntry(true);
    } else if (key == 0x1B) {  // Escape
        EndIdEntry(false);
    } else if (key == 0x7F || key == 0x08) {  // Backspace
        if (!s.typed.empty()) s.typed.pop_back();
        m_actions.SlotChanged(slot, false);
    } else if (key >= 0x20 && key < 0x7F && s.typed.size() < kUnitIdLimit) {
        if (key == ' ' && s.typed.empty()) return;
        s.typed += key;
        m_actions.SlotChanged(slot, false);
    }
}

void StationLoop::EndIdEntry(bool take)
{
    const int slot = m_idQueue.front();
    Slot& s = At(slot);
    std::string id = std::exchange(s.typed, std::string());
    while (!id.empty() && id.back() == ' ')
        id.pop_back();
    m_idQueue.pop_front();
    if (take && !id.empty())
        BeginRun(slot, NewUnit(slot, std::move(id)));
    else
        SetState(slot, SlotState::Waiting);  // no serial number, no unit: the slot waits again
    if (!m_idQueue.empty()) m_actions.SlotChanged(m_idQueue.front(), false);
}

void StationLoop::PortSeen(int slot, bool present)
{
    Slot& s = At(slot);
    if (s.state == SlotState::Programming) return;
    const bool was = std::exchange(s.portPresent, present);
    if (!present && s.state != SlotState::NoPort) {
        if (s.state == SlotState::UnitId) {
            // The unit went with its adapter before its serial number was read.
            m_idQueue.erase(std::find(m_idQueue.begin(), m_idQueue.end(), slot));
            s.typed.clear();
            if (!m_idQueue.empty()) m_actions.SlotChanged(m_idQueue.front(), false);
        }
        SetState(slot, SlotState::NoPort);
        return;
    }
    if (present && !was && s.state == SlotState::NoPort) {
        // An adapter plugged in: the next unit, unless the station is ending.
        if (m_ending)
            SetState(slot, SlotState::Waiting);
        else
            NextUnit(slot);
    }
}

void StationLoop::Progress(int slot, int percent, int64_t leftMs)
{
    Slot& s = At(slot);
    if (s.state != SlotState::Programming) return;
    if (s.percent == percent && s.leftMs / 1000 == leftMs / 1000) return;
    s.percent = percent;
    s.leftMs = leftMs;
    m_actions.SlotChanged(slot, false);
}

void StationLoop::RunEnded(int slot, const StationRunEnd& end)
{
    Slot& s = At(slot);
    if (s.state != SlotState::Programming || s.unit < 0) return;
    StationUnit& unit = m_units.at(static_cast<std::size_t>(s.unit));
    const int64_t ms = m_clock() - s.runStartMs;
    ++unit.runs;
    unit.runMs += ms;
    ++s.runs;
    s.outcome = end.outcome;
    s.reason = end.message;
    s.percent = -1;
    s.leftMs = -1;
    unit.passed = end.outcome == RunOutcome::Succeeded;
    if (unit.passed) {
        ++s.passed;
        if (s.lastFailed == s.unit) s.lastFailed = -1;
    } else {
        ++s.failed;
        s.lastFailed = s.unit;
    }
    SetState(slot, unit.passed ? SlotState::Passed : SlotState::Failed);
    EndIfIdle();
}

int64_t StationLoop::UnitsPerHour(int slot) const
{
    const Slot& s = m_slots.at(static_cast<std::size_t>(slot));
    // Over the first minute of a shift the figure says more about the clock than the line.
    if (s.runs == 0 || ShiftMs() < kUnitsPerHourAfterMs) return -1;
    return static_cast<int64_t>(s.runs) * 3600000 / std::max<int64_t>(ShiftMs(), 1);
}

std::string StationLoop::UnitName(const StationUnit& unit) const
{
    if (!unit.id.empty()) return unit.id;
    return "slot " + std::to_string(unit.slot + 1) + " unit " + std::to_string(unit.number);
}

std::string StationLoop::UnitLabel(int slot) const
{
    const Slot& s = m_slots.at(static_cast<std::size_t>(slot));
    if (s.state == SlotState::UnitId) return s.typed;
    if (s.unit < 0 || s.state == SlotState::NoPort || s.state == SlotState::Waiting) return {};
    const StationUnit& unit = m_units.at(static_cast<std::size_t>(s.unit));
    return unit.id.empty() ? "unit " + std::to_string(unit.number) : unit.id;
}

std::string StationLoop::Advice(int slot) const
{
    const Slot& s = m_slots.at(static_cast<std::size_t>(slot));
    const std::string again = "r " + SlotKeyName(slot) + " runs it again";
    const std::string next = SlotCount() == 1 ? "Enter" : std::to_string(slot + 1);
    switch (s.state) {
    case SlotState::NoPort: return "plug in the adapter: the next unit starts by itself";
    case SlotState::Waiting: return m_ending ? "" : "put the next unit on, then " + next;
    case SlotState::UnitId:
        return !m_idQueue.empty() && m_idQueue.front() == slot ? "scan or type the unit's serial number, then Enter"
                                                               : "waits for the keyboard";
    case SlotState::Programming: return "";
    case SlotState::Passed: return m_ending ? "take the unit off" : "take the unit off; next unit: " + next;
    case SlotState::Failed: break;
    }
    if (!s.outcome) return {};
    switch (*s.outcome) {
    case RunOutcome::Refused: return "check the unit's contacts and the cable; " + again;
    case RunOutcome::Silent: return "no answer: check the cable and that the unit is powered; " + again;
    case RunOutcome::NotReady: return "the loader is not ready: check the profile is this model's; " + again;
    case RunOutcome::PortFailed: return "check the adapter and its cable; " + again;
    case RunOutcome::Stopped:
    case RunOutcome::Cancelled: return "the unit is not programmed; " + again;
    case RunOutcome::ImageRefused:
    case RunOutcome::ProfileRefused:
    case RunOutcome::FolderBusy: return "the station cannot program: end it (q) and read the message";
    case RunOutcome::Succeeded: break;
    }
    return {};
}

std::string StationLoop::SlotLine(int slot) const
{
    const Slot& s = m_slots.at(static_cast<std::size_t>(slot));
    std::string state;
    switch (s.state) {
    case SlotState::NoPort: state = "NO PORT"; break;
    case SlotState::Waiting: state = "waiting"; break;
    case SlotState::UnitId: state = "unit id?"; break;
    case SlotState::Programming:
        state = s.percent < 0 ? "programming"
                              : "programming " + std::to_string(s.percent) + " % " +
                (s.leftMs < 0 ? std::string("-:--") : ClockText(s.leftMs)) + " left";
        break;
    case SlotState::Passed: state = "PASS"; break;
    case SlotState::Failed: state = "FAIL"; break;
    }
    const int64_t perHour = UnitsPerHour(slot);
    std::string line = std::to_string(slot + 1) + " " + Padded(s.name, 9) + " " + Padded(state, 27) + " " +
        Padded(UnitLabel(slot) + (s.state == SlotState::UnitId ? "_" : ""), 14) + " passed " +
        Padded(std::to_string(s.passed), 3) + " failed " + Padded(std::to_string(s.failed), 3) + " " +
        Padded((perHour < 0 ? std::string("-") : std::to_string(perHour)) + " units/h", 13);
    std::string note;
    if (s.state == SlotState::Failed && !s.reason.empty()) note = s.reason;
    const std::string advice = Advice(slot);
    if (!advice.empty()) note += (note.empty() ? "" : " - ") + advice;
    if (!note.empty()) line += " " + note;
    return line;
}

std::string StationLoop::KeyHint() const
{
    if (m_over) return "Station ended.";
    if (m_ending)
        return RunsUnderWay() > 0 ? "Ending once the runs under way are over; q again stops them." : "Ending.";
    if (!m_idQueue.empty())
        return "Serial number for slot " + std::to_string(m_idQueue.front() + 1) +
            ": scan or type it, then Enter (Escape: no unit).";
    if (m_againPending)
        return SlotCount() == 1 ? "Run the last failed unit again: Enter." : "Run the last failed unit again on slot: 1 to " +
                std::to_string(SlotCount()) + ".";
    const std::string keys = SlotCount() == 1 ? "Enter" : "1 to " + std::to_string(SlotCount());
    return "Keys: " + keys + " next unit, r then " + (SlotCount() == 1 ? "Enter" : "the slot") +
        " runs the last failed unit again, q ends.";
}

std::vector<std::string> StationLoop::Summary() const
{
    std::vector<std::string> passed, failed;
    int runs = 0;
    int64_t runMs = 0;
    for (const StationUnit& unit : m_units) {
        if (unit.runs == 0) continue;
        runs += unit.runs;
        runMs += unit.runMs;
        std::string name = UnitName(unit);
        if (unit.runs > 1) name += " (" + std::to_string(unit.runs) + " runs)";
        (unit.passed ? passed : failed).push_back(std::move(name));
    }
    auto list = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& n : names)
            text += (text.empty() ? "" : ", ") + n;
        return text.empty() ? std::string("none") : text;
    };
    const int units = static_cast<int>(passed.size() + failed.size());
    std::vector<std::string> lines;
    lines.push_back("Station ended after " + ClockText(ShiftMs()) + ": " + CountOf(units, "unit", "units") +
                    " in " + CountOf(runs, "run", "runs") + ", " + std::to_string(passed.size()) + " passed, " +
                    std::to_string(failed.size()) + " failed.");
    lines.push_back("Passed: " + list(passed));
    lines.push_back("Failed: " + list(failed));
    if (units > 0)
        lines.push_back("Time per unit: " + Seconds(runMs / units) + " programming, one unit every " +
                        Seconds(ShiftMs() / units) + " on the bench.");
    return lines;
}
