/*
 * Drives a production station of one or more slots, each on its own port. Keys from a person or a
 * scanner come in through Key, Tick and InputEnded, port presence through PortSeen, and each run's
 * progress and end through Progress and RunEnded. In answer it asks StationActions to start runs,
 * stop them, redraw slots and end, and it tells the operator through Messenger; every time comes
 * from the injected clock. Units are kept in m_units by serial number, so a unit scanned again
 * counts once. The first q sets m_ending, a second q stops runs under way, and Ended is called
 * once no run is left.
 */
#include "StationLoop.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/CountOf.h"
#include "base/PrintableText.h"
#include "engine/RunFigures.h"

namespace {

// A negative time, such as an estimate past its due, prints as 0.
std::string ClockText(int64_t ms) { return RunFigures::Duration(std::max<int64_t>(ms, 0)); }

std::string Padded(std::string text, std::size_t width)
{
    // Longer text is kept whole, not cut, so a long value pushes the columns after it to the
    // right.
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// "12.3 s", or "m:ss" from a minute on.
std::string Seconds(int64_t ms)
{
    // Example: 12345 ms gives "12.3 s"; 60000 ms and over use the clock form.
    if (ms >= 60000) return ClockText(ms);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(std::max<int64_t>(ms, 0)) / 1000.0);
    return text;
}

bool IsEnter(char key) { return key == '\r' || key == '\n'; }

// The label held back from the operator's message about a scan: enough to recognise it.
constexpr std::size_t kHeldShown = 40;

// The C0 control characters' names, for a refusal that says which one a label held.
const char* const kControlNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF",
                                       "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                       "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// Why a label is no serial number as it stands, said of the serial number: a control character (C0, DEL or C1), bytes
// that are not UTF-8, a blank at either end. Empty: none of these.
std::string TextFault(const std::string& id)
{
    char hex[16];
    for (std::size_t i = 0; i < id.size();) {
        const auto byte = static_cast<unsigned char>(id[i]);
        // C0 and DEL are caught byte by byte. A byte below 0x20 indexes the 32 names directly.
        if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(hex, sizeof hex, "0x%02X", byte);
            return std::string("holds a control character (") + (byte == 0x7F ? "DEL" : kControlNames[byte]) + ", " +
                hex + ")";
        }
        if (byte < 0x80) {
            ++i;
            continue;
        }
        // One UTF-8 sequence: its length from the lead byte, continuation bytes after, the
        // shortest form, no surrogate, nothing above U+10FFFF.
        const std::size_t length = byte >= 0xC2 && byte <= 0xDF ? 2 : byte >= 0xE0 && byte <= 0xEF ? 3
            : byte >= 0xF0 && byte <= 0xF4                                                          ? 4
                                                                                                    : 0;
        // Length 0 covers a stray continuation byte, the overlong leads 0xC0 and 0xC1, and
        // anything above 0xF4; a sequence cut off by the end of the text is refused too.
        if (length == 0 || i + length > id.size()) return "holds bytes that are not UTF-8 text";
        // The lead byte's payload bits: 0x7F >> 2 = 0x1F for two bytes. Example: C3 A9 gives 3,
        // then (3 << 6) | 0x29 = 0xE9.
        uint32_t code = byte & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(id[i + k]);
            if ((next & 0xC0) != 0x80) return "holds bytes that are not UTF-8 text";
            code = (code << 6) | (next & 0x3F);
        }
        // Two-byte overlong forms are already excluded by the lead bytes allowed, so only three-
        // and four-byte ranges are checked here.
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
            return "holds bytes that are not UTF-8 text";
        // C1 controls arrive as valid two-byte sequences, C2 80 to C2 9F, so they are caught after
        // decoding.
        if (code >= 0x80 && code <= 0x9F) {
            std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(code));
            return std::string("holds a control character (") + hex + ")";
        }
        i += length;
    }
    // Only a space is checked at the ends; a tab or line break was already refused as a control
    // character.
    if (!id.empty() && (id.front() == ' ' || id.back() == ' ')) return "begins or ends with a blank";
    return {};
}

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
    // A value outside the enum is named "waiting".
    return "waiting";
}

// Auto-start is dropped whenever a serial number is asked, so such a slot always waits for its
// key.
StationLoop::StationLoop(std::vector<std::string> slotNames, bool askUnitId, bool autoStart, StationActions& actions,
                         Messenger& messenger, Clock clock)
    : m_askUnitId(askUnitId), m_autoStart(autoStart && !askUnitId), m_actions(actions), m_messenger(messenger),
      m_clock(std::move(clock))
{
    for (std::string& name : slotNames) {
        Slot slot;
        slot.name = std::move(name);
        m_slots.push_back(std::move(slot));
    }
}

void StationLoop::Start(const std::vector<bool>& portsPresent)
{
    // m_startMs marks the start of the shift.
    m_startMs = m_clock();
    for (int i = 0; i < SlotCount(); ++i) {
        // Slots past the end of portsPresent start with no port.
        const bool present = static_cast<std::size_t>(i) < portsPresent.size() && portsPresent[static_cast<std::size_t>(i)];
        At(i).portPresent = present;
        // A port first seen after Start counts as gone since the shift began when auto-start
        // decides whether to arm.
        At(i).goneSinceMs = m_startMs;
        SetState(i, present ? SlotState::Waiting : SlotState::NoPort);
    }
}

bool StationLoop::Idle(const Slot& s) const
{
    // These are the states from which a slot key may start a unit.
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
    // Every state change is reported; this is the only caller here that passes true.
    m_actions.SlotChanged(slot, true);
}

std::string StationLoop::SlotText(int slot) const
{
    return "slot " + std::to_string(slot + 1) + " (" + SlotName(slot) + ")";
}

std::string StationLoop::SlotKeyName(int slot) const
{
    // With one slot, Enter is its key.
    return SlotCount() == 1 ? std::string("Enter") : std::to_string(slot + 1);
}

void StationLoop::Key(char key)
{
    // After Ended, keys do nothing.
    if (m_over) return;
    // A CR LF pair (a scanner's, a terminal's) is one Enter.
    const bool lfAfterCr = key == '\n' && m_lastWasCr;
    m_lastWasCr = key == '\r';
    if (lfAfterCr) return;
    const int64_t now = m_clock();
    // An old burst is settled before the new key is taken, so this key starts a fresh one.
    if (m_heldCount > 0 && now - m_heldAtMs >= kScanGapMs) SettleHeldKeys();
    // While a serial number is being read, keys go straight to the prompt without being held.
    if (m_reading >= 0) {
        IdKey(key);
        return;
    }
    // Held until the next key tells whether a person typed it or a scanner did.
    if (m_held.size() < kHeldShown) m_held += key;
    ++m_heldCount;
    m_heldAtMs = now;
}

void StationLoop::Tick()
{
    // The caller's timer settles a burst once no key has come for kScanGapMs.
    if (m_heldCount > 0 && m_clock() - m_heldAtMs >= kScanGapMs) SettleHeldKeys();
}

int64_t StationLoop::TickDueInMs() const
{
    // -1 means no tick is due; 0 means one is overdue.
    if (m_heldCount == 0) return -1;
    return std::max<int64_t>(0, m_heldAtMs + kScanGapMs - m_clock());
}

void StationLoop::SettleHeldKeys()
{
    const std::string keys = std::exchange(m_held, std::string());
    const std::size_t count = std::exchange(m_heldCount, 0);
    // A lone key within the gap is a command; keys[0] exists because at least one key was stored.
    if (count == 1) {
        CommandKey(keys[0]);
        return;
    }
    // A key's escape sequence (an arrow, a function key) is no label.
    if (keys[0] == 0x1B) return;
    // A stray scan also cancels a pending r.
    m_againPending = false;
    m_messenger.Show("A label was scanned with no slot chosen (\"" + PrintableText(keys) + (count > keys.size() ? "..." : "") +
                         "\"): it is nobody's serial number. Press the slot's key first, then scan.",
                     MsgIcon::Warning, MsgButtons::Ok);
    m_actions.SlotChanged(0, false);
}

void StationLoop::CommandKey(char key)
{
    // A pending r lasts for one key only; an unknown key clears it and returns before the key line
    // is redrawn.
    const bool again = std::exchange(m_againPending, false);
    if (key >= '1' && key <= '9') {
        const int slot = key - '1';
        // Digits past the slot count are ignored.
        if (slot >= SlotCount()) return;
        again ? RunAgain(slot) : SlotKey(slot);
    } else if (IsEnter(key)) {
        // With more than one slot, Enter does nothing.
        if (SlotCount() == 1) again ? RunAgain(0) : SlotKey(0);
    } else if (key == 'r' || key == 'R') {
        // While ending, r cannot be armed.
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
    // What came last still counts, a person's key or a scan.
    if (m_heldCount > 0) SettleHeldKeys();
    // End of input acts as q, unless the station is already ending; a settled burst may itself
    // have been q.
    if (!m_ending) Quit();
}

void StationLoop::Quit(bool announce)
{
    // The station is already ending, so this is the second q.
    if (m_ending) {
        // The second q: what runs stops now.
        if (RunsUnderWay() > 0) {
            // m_stopped is set only when there is something to stop.
            m_stopped = true;
            m_actions.StopRuns();
        }
        return;
    }
    // The first q.
    m_ending = true;
    m_againPending = false;
    // A serial number half read belongs to no unit any more.
    if (m_reading >= 0) {
        const int slot = std::exchange(m_reading, -1);
        At(slot).typed.clear();
        At(slot).askedAgain.clear();
        SetState(slot, At(slot).portPresent ? SlotState::Waiting : SlotState::NoPort);
    }
    // Interrupt passes false to skip this message.
    if (announce && RunsUnderWay() > 0)
        m_messenger.Show("Ending the station once the " + std::to_string(RunsUnderWay()) +
                             " run(s) under way are over; q again stops them.",
                         MsgIcon::Information, MsgButtons::Ok);
    // Every slot is redrawn because each one's advice depends on m_ending.
    for (int i = 0; i < SlotCount(); ++i)
        m_actions.SlotChanged(i, false);
    // With no run under way, the station ends at once.
    EndIfIdle();
}

void StationLoop::Interrupt()
{
    if (m_over) return;
    // Held keys are dropped, not settled, so an interrupt never runs a command.
    m_held.clear();
    m_heldCount = 0;
    // Without runs under way, Quit ends the station here. Otherwise the runs are stopped at once,
    // with no second q.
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
    // This is reached after a quit and after each run's end; m_over makes Ended fire once.
    if (!m_ending || m_over || RunsUnderWay() > 0) return;
    m_over = true;
    m_actions.Ended();
}

bool StationLoop::RefusesUnits(int slot)
{
    // Without a halt, units are refused silently only while ending. A halt explains itself at
    // every key.
    if (!Halted()) return m_ending;
    m_messenger.Show(SlotText(slot) + ": the station takes no more units: " + m_haltReason +
                         ". Every unit must leave a record: fix that, then start the station again.",
                     MsgIcon::Error, MsgButtons::Ok);
    return true;
}

bool StationLoop::SaysPortMissing(int slot)
{
    // Only a slot in the NoPort state answers with this message.
    if (At(slot).state != SlotState::NoPort) return false;
    m_messenger.Show(SlotText(slot) + ": the port is missing. Plug in the adapter" +
                         (m_autoStart ? std::string(": the next unit starts by itself.")
                                      : ", then press " + SlotKeyName(slot) + "."),
                     MsgIcon::Warning, MsgButtons::Ok);
    return true;
}

void StationLoop::SlotKey(int slot)
{
    if (RefusesUnits(slot) || SaysPortMissing(slot)) return;
    // A key on a slot that is programming or reading a serial number is ignored.
    if (Idle(At(slot))) NextUnit(slot);
}

void StationLoop::NextUnit(int slot)
{
    Slot& s = At(slot);
    // A unit started by key disarms the slot's auto-start.
    s.autoStartArmed = false;
    // Without serial numbers, every unit is new, with an empty id.
    if (!m_askUnitId) {
        BeginRun(slot, UnitFor(slot, std::string()));
        return;
    }
    s.typed.clear();
    s.askedAgain.clear();
    // Only one slot reads a serial number at a time.
    m_reading = slot;
    SetState(slot, SlotState::UnitId);
}

int StationLoop::UnitFor(int slot, std::string id)
{
    Slot& s = At(slot);
    // An empty id never matches, so each unit without a serial number is new.
    if (!id.empty()) {
        // A serial number seen before is that unit again, wherever it is now: it counts once.
        for (std::size_t i = 0; i < m_units.size(); ++i) {
            if (m_units[i].id != id) continue;
            // The unit moves to this slot but keeps its number.
            m_units[i].slot = slot;
            return static_cast<int>(i);
        }
    }
    StationUnit unit;
    unit.id = std::move(id);
    unit.slot = slot;
    // Numbers count the slot's own new units; a slot's third new unit is number 3.
    unit.number = ++s.units;
    m_units.push_back(std::move(unit));
    return static_cast<int>(m_units.size()) - 1;
}

void StationLoop::RunAgain(int slot)
{
    Slot& s = At(slot);
    if (RefusesUnits(slot) || SaysPortMissing(slot) || !Idle(s)) return;
    // Only the slot's own last unit, and only when it failed: the unit now on the fixture
    // is that one. Once another unit came after it, that one is on the fixture instead.
    const bool failed = s.unit >= 0 && m_units.at(static_cast<std::size_t>(s.unit)).runs > 0 &&
        !m_units.at(static_cast<std::size_t>(s.unit)).passed;
    // The same unit, scanned again on another slot and being programmed there, cannot be run here
    // too.
    const bool elsewhere = failed && std::any_of(m_slots.begin(), m_slots.end(), [&](const Slot& other) {
                               return &other != &s && other.state == SlotState::Programming && other.unit == s.unit;
                           });
    if (!failed || elsewhere) {
        m_messenger.Show(SlotText(slot) + ": no failed unit to run again.", MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    // The unit is reused, so its runs and time add up.
    BeginRun(slot, s.unit);
}

void StationLoop::BeginRun(int slot, int unit)
{
    Slot& s = At(slot);
    s.unit = unit;
    s.autoStartArmed = false;
    s.outcome.reset();
    s.reason.clear();
    s.unrecorded.clear();
    s.percent = -1;
    s.leftMs = -1;
    // RunEnded measures the run's time from here.
    s.runStartMs = m_clock();
    // The state is set before StartRun, so the slot already counts as under way if the run reports
    // back at once.
    SetState(slot, SlotState::Programming);
    m_actions.StartRun(slot, m_units.at(static_cast<std::size_t>(unit)).id);
}

void StationLoop::IdKey(char key)
{
    const int slot = m_reading;
    Slot& s = At(slot);
    if (IsEnter(key)) {
        EndIdEntry(true);
    } else if (key == 0x1B) {  // Escape
        EndIdEntry(false);
    } else if (key == 0x7F || key == 0x08) {  // Backspace: a whole UTF-8 character
        // Continuation bytes are popped first, then the lead byte. Example: "é" (C3 A9) goes in
        // one press.
        while (!s.typed.empty() && (static_cast<unsigned char>(s.typed.back()) & 0xC0) == 0x80)
            s.typed.pop_back();
        if (!s.typed.empty()) s.typed.pop_back();
        m_actions.SlotChanged(slot, false);
    } else if (s.typed.size() <= kUnitIdLimit) {
        // One past the limit is kept: a label that long is refused whole at its Enter.
        s.typed += key;
        m_actions.SlotChanged(slot, false);
    }
}

std::string StationLoop::RefusalOf(int slot, const std::string& id) const
{
    // The limit is in bytes, not characters.
    if (id.size() > kUnitIdLimit)
        return "the serial number is longer than " + std::to_string(kUnitIdLimit) + " characters";
    if (std::string fault = TextFault(id); !fault.empty()) return "the serial number " + fault;
    for (int other = 0; other < SlotCount(); ++other) {
        const Slot& o = m_slots.at(static_cast<std::size_t>(other));
        // The same serial number programming on another slot is refused.
        if (other != slot && o.state == SlotState::Programming && o.unit >= 0 &&
            m_units.at(static_cast<std::size_t>(o.unit)).id == id)
            return id + " is being programmed on " + SlotText(other);
    }
    return {};
}

void StationLoop::EndIdEntry(bool take)
{
    const int slot = m_reading;
    Slot& s = At(slot);
    std::string id = std::exchange(s.typed, std::string());
    // Escape, or Enter on nothing, puts the slot back to Waiting and creates no unit.
    if (!take || id.empty()) {
        m_reading = -1;
        s.askedAgain.clear();
        SetState(slot, SlotState::Waiting);  // no serial number, no unit: the slot waits again
        return;
    }
    // Refused or asked about, the prompt stays open for the right label.
    if (const std::string refusal = RefusalOf(slot, id); !refusal.empty()) {
        // A refusal clears any pending confirmation, so a passed label must be scanned twice
        // again.
        s.askedAgain.clear();
        m_messenger.Show(SlotText(slot) + ": " + PrintableText(refusal) +
                             ": refused. Scan the label of this slot's unit, or Escape for no unit.",
                         MsgIcon::Warning, MsgButtons::Ok);
        m_actions.SlotChanged(slot, false);
        return;
    }
    const auto passed = std::find_if(m_units.begin(), m_units.end(),
                                     [&id](const StationUnit& u) { return u.id == id && u.runs > 0 && u.passed; });
    // Example: scanning A, which passed, warns and remembers A; scanning A again finds it
    // remembered and goes on. Scanning B in between resets it.
    if (passed != m_units.end() && std::exchange(s.askedAgain, std::string()) != id) {
        s.askedAgain = id;
        m_messenger.Show(SlotText(slot) + ": " + id + " passed on slot " + std::to_string(passed->slot + 1) +
                             " in this shift already. Scan it again to program it again, or Escape for no unit.",
                         MsgIcon::Warning, MsgButtons::Ok);
        m_actions.SlotChanged(slot, false);
        return;
    }
    m_reading = -1;
    BeginRun(slot, UnitFor(slot, std::move(id)));
}

void StationLoop::PortSeen(int slot, bool present)
{
    Slot& s = At(slot);
    // During a run, presence is not even recorded, so the slot keeps its last known port.
    if (s.state == SlotState::Programming) return;
    const int64_t now = m_clock();
    const bool was = std::exchange(s.portPresent, present);
    if (!present) {
        // The time the port went is taken only when it actually goes, not on repeated reports of
        // absence.
        if (was) s.goneSinceMs = now;
        s.autoStartArmed = false;
        if (s.state == SlotState::NoPort) return;
        if (m_reading == slot) {
            // The unit went with its adapter before its serial number was read.
            m_reading = -1;
            s.typed.clear();
            s.askedAgain.clear();
        }
        SetState(slot, SlotState::NoPort);
        return;
    }
    if (!was) {
        // An adapter plugged in: the slot waits for its key, or with auto-start for the port
        // to stay.
        s.presentSinceMs = now;
        // Auto-start arms only after an absence of at least kAutoStartGoneMs; after a shorter one
        // the slot waits for its key.
        s.autoStartArmed = m_autoStart && now - s.goneSinceMs >= kAutoStartGoneMs;
        if (s.state == SlotState::NoPort) SetState(slot, SlotState::Waiting);
    }
    // This fires on a later report of presence once the port has stayed kAutoStartPresentMs, so
    // PortSeen must keep being called.
    if (s.autoStartArmed && now - s.presentSinceMs >= kAutoStartPresentMs) {
        s.autoStartArmed = false;
        // The slot is disarmed either way; a slot that is busy, ending or halted does not start.
        if (Idle(s) && !m_ending && !Halted()) NextUnit(slot);
    }
}

void StationLoop::Progress(int slot, int percent, int64_t leftMs)
{
    Slot& s = At(slot);
    if (s.state != SlotState::Programming) return;
    // The slot is redrawn only on a new percent or a new whole second. Example: 5400 and 5100 ms
    // left are both 5 s, so no redraw.
    if (s.percent == percent && s.leftMs / 1000 == leftMs / 1000) return;
    s.percent = percent;
    s.leftMs = leftMs;
    m_actions.SlotChanged(slot, false);
}

void StationLoop::RunEnded(int slot, const StationRunEnd& end)
{
    Slot& s = At(slot);
    // The end of a run that is not under way on this slot is ignored.
    if (s.state != SlotState::Programming || s.unit < 0) return;
    StationUnit& unit = m_units.at(static_cast<std::size_t>(s.unit));
    const int64_t ms = m_clock() - s.runStartMs;
    ++unit.runs;
    unit.runMs += ms;
    ++s.runs;
    s.outcome = end.outcome;
    s.reason = end.message;
    s.unrecorded = end.unrecorded;
    s.percent = -1;
    s.leftMs = -1;
    // passed follows the last run only, while s.passed and s.failed count runs, not units.
    unit.passed = end.outcome == RunOutcome::Succeeded;
    (unit.passed ? s.passed : s.failed)++;
    // Only the first unrecorded run sets the halt reason.
    if (!end.unrecorded.empty() && !Halted()) {
        // A unit without its record is a unit nobody can trace: no more are taken.
        m_haltReason = "the record of " + SlotText(slot) + "'s last run could not be written to the run log (" +
            end.unrecorded + ")";
        // This slot is still Programming here, so more than 1 means other runs are left.
        m_messenger.Show("The station takes no more units: " + m_haltReason + ". It ends " +
                             (RunsUnderWay() > 1 ? "once the runs under way are over." : "now."),
                         MsgIcon::Error, MsgButtons::Ok);
        // Like Quit, but without its message or a second q.
        m_ending = true;
        m_againPending = false;
        if (m_reading >= 0) {
            const int reading = std::exchange(m_reading, -1);
            At(reading).typed.clear();
            At(reading).askedAgain.clear();
            SetState(reading, At(reading).portPresent ? SlotState::Waiting : SlotState::NoPort);
        }
    }
    // The state is set after the halt handling, so EndIfIdle no longer counts this slot.
    SetState(slot, unit.passed ? SlotState::Passed : SlotState::Failed);
    // Under a halt, every other slot is redrawn for its new advice.
    for (int i = 0; i < SlotCount(); ++i)
        if (i != slot && Halted()) m_actions.SlotChanged(i, false);
    EndIfIdle();
}

int64_t StationLoop::UnitsPerHour(int slot) const
{
    const Slot& s = m_slots.at(static_cast<std::size_t>(slot));
    // Over the first minute of a shift the figure says more about the clock than the line.
    if (s.runs == 0 || ShiftMs() < kUnitsPerHourAfterMs) return -1;
    // Example: 12 runs over 1800000 ms give 12 * 3600000 / 1800000 = 24. Runs again count too.
    return static_cast<int64_t>(s.runs) * 3600000 / std::max<int64_t>(ShiftMs(), 1);
}

std::string StationLoop::UnitName(const StationUnit& unit) const
{
    if (!unit.id.empty()) return unit.id;
    // Example: "slot 2 unit 3".
    return "slot " + std::to_string(unit.slot + 1) + " unit " + std::to_string(unit.number);
}

std::string StationLoop::UnitLabel(int slot) const
{
    const Slot& s = m_slots.at(static_cast<std::size_t>(slot));
    // While typing, the slot shows the text so far.
    if (s.state == SlotState::UnitId) return PrintableText(s.typed);
    if (s.unit < 0 || s.state == SlotState::NoPort || s.state == SlotState::Waiting) return {};
    const StationUnit& unit = m_units.at(static_cast<std::size_t>(s.unit));
    return unit.id.empty() ? "unit " + std::to_string(unit.number) : unit.id;
}

std::string StationLoop::Advice(int slot) const
{
    const Slot& s = m_slots.at(static_cast<std::size_t>(slot));
    const std::string again = "r " + SlotKeyName(slot) + " runs it again";
    const std::string next = SlotCount() == 1 ? "Enter" : std::to_string(slot + 1);
    // A halt overrides the advice of a finished slot.
    if (Halted() && (s.state == SlotState::Passed || s.state == SlotState::Failed))
        return "take the unit off: the station takes no more units";
    switch (s.state) {
    case SlotState::NoPort:
        return m_autoStart ? "plug in the adapter: the next unit starts by itself" : "plug in the adapter, then " + next;
    case SlotState::Waiting: return m_ending ? "" : "put the next unit on, then " + next;
    case SlotState::UnitId:
        return "scan or type the unit's serial number, then Enter";
    case SlotState::Programming: return "";
    case SlotState::Passed: return m_ending ? "take the unit off" : "take the unit off; next unit: " + next;
    case SlotState::Failed: break;
    }
    // A failed slot with no outcome gets no advice.
    if (!s.outcome) return {};
    switch (*s.outcome) {
    case RunOutcome::Refused: return "check the unit's contacts and the cable; " + again;
    case RunOutcome::Silent: return "no answer: check the cable and that the unit is powered; " + again;
    case RunOutcome::NotReady: return "the loader is not ready: check the profile is this model's; " + again;
    case RunOutcome::PortFailed: return "check the adapter and its cable; " + again;
    case RunOutcome::Stopped:
    case RunOutcome::Cancelled: return "the unit is not programmed; " + again;
    case RunOutcome::LogFailed: return "the receive log could not be written: check the disk; " + again;
    case RunOutcome::ImageRefused:
    case RunOutcome::FirmwareRefused:
    case RunOutcome::ProfileRefused:
    case RunOutcome::FolderBusy: return "the station cannot program: end it (q) and read the message";
    case RunOutcome::QuantityReached: return "every unit of the job is programmed: end the station (q)";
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
        // A percent below 0 means no progress has come yet.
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
    // The reason is shown for a failure only, while NOT RECORDED shows for both outcomes.
    if (s.state == SlotState::Failed && !s.reason.empty()) note = s.reason;
    if ((s.state == SlotState::Passed || s.state == SlotState::Failed) && !s.unrecorded.empty())
        note += (note.empty() ? "" : " - ") + ("NOT RECORDED: " + s.unrecorded);
    const std::string advice = Advice(slot);
    if (!advice.empty()) note += (note.empty() ? "" : " - ") + advice;
    if (!note.empty()) line += " " + note;
    return line;
}

std::string StationLoop::KeyHint() const
{
    // The hints are checked in order: ended, halted, ending, reading, pending r.
    if (m_over) return "Station ended.";
    if (Halted())
        return "No more units: the run log cannot be written" +
            std::string(RunsUnderWay() > 0 ? "; ending once the runs under way are over, q stops them." : ".");
    if (m_ending)
        return RunsUnderWay() > 0 ? "Ending once the runs under way are over; q again stops them." : "Ending.";
    if (m_reading >= 0)
        return "Serial number for slot " + std::to_string(m_reading + 1) +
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
        // Units whose runs never ended are left out.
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
    // Each unit counts once, by the outcome of its last run.
    const int units = static_cast<int>(passed.size() + failed.size());
    std::vector<std::string> lines;
    lines.push_back("Station ended after " + ClockText(ShiftMs()) + ": " + CountOf(units, "unit", "units") +
                    " in " + CountOf(runs, "run", "runs") + ", " + std::to_string(passed.size()) + " passed, " +
                    std::to_string(failed.size()) + " failed.");
    lines.push_back("Passed: " + list(passed));
    lines.push_back("Failed: " + list(failed));
    // Example: 3 units with 90000 ms of programming give "30.0 s" programming per unit.
    if (units > 0)
        lines.push_back("Time per unit: " + Seconds(runMs / units) + " programming, one unit every " +
                        Seconds(ShiftMs() / units) + " on the bench.");
    return lines;
}
