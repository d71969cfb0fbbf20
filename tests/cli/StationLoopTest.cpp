// The station's count driven key by key, with the runs, the ports and the clock played by the
// test: what starts when, what the keys do while a serial number is read, which serial numbers
// are taken, how q, a second q and a signal end it, and the counts and the summary. A person's
// keys come kPersonMs apart; a scanner's kScannerMs apart.

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "StationLoop.h"

namespace {

constexpr int64_t kPersonMs = 150;
constexpr int64_t kScannerMs = 4;

struct Started {
    int slot;
    std::string unitId;
    bool operator==(const Started&) const = default;
};

class FakeActions : public StationActions {
public:
    void StartRun(int slot, const std::string& unitId) override { started.push_back({slot, unitId}); }
    void StopRuns() override { ++stops; }
    void SlotChanged(int slot, bool stateChanged) override
    {
        if (stateChanged) changes.push_back(slot);
    }
    void Ended() override { ++ended; }

    std::vector<Started> started;
    std::vector<int> changes;
    int stops = 0;
    int ended = 0;
};

class Station : public ::testing::Test {
protected:
    void Make(int count, bool askUnitId, std::vector<bool> present = {}, bool autoStart = false)
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i)
            names.push_back("ttyUSB" + std::to_string(i));
        messages.messages.clear();
        actions = FakeActions();
        loop = std::make_unique<StationLoop>(names, askUnitId, autoStart, actions, messages, [this] { return now; });
        if (present.empty()) present.assign(static_cast<std::size_t>(count), true);
        loop->Start(present);
    }
    // Keys as a person types them.
    void Type(const std::string& keys)
    {
        for (const char k : keys) {
            loop->Key(k);
            now += kPersonMs;
            loop->Tick();
        }
    }
    // Keys as a barcode scanner types them, a person's pause after.
    void Scan(const std::string& keys)
    {
        for (const char k : keys) {
            loop->Key(k);
            now += kScannerMs;
        }
        now += kPersonMs;
        loop->Tick();
    }
    void End(int slot, RunOutcome outcome, std::string message = {}, std::string unrecorded = {})
    {
        loop->RunEnded(slot, StationRunEnd{outcome, std::move(message), std::move(unrecorded)});
    }
    // The texts shown since the last call.
    std::vector<std::string> Said()
    {
        std::vector<std::string> texts = messages.Texts();
        messages.messages.clear();
        return texts;
    }
    static bool Has(const std::vector<std::string>& texts, const std::string& part)
    {
        for (const std::string& t : texts)
            if (t.find(part) != std::string::npos) return true;
        return false;
    }

    int64_t now = 0;
    FakeActions actions;
    RecordingMessenger messages;
    std::unique_ptr<StationLoop> loop;
};

TEST_F(Station, EachSlotTakesItsNextUnitOnItsOwnKey)
{
    Make(3, false);
    Type("2");
    EXPECT_EQ(actions.started, (std::vector<Started>{{1, ""}}));
    EXPECT_EQ(loop->State(1), SlotState::Programming);
    // A slot that is programming takes no second unit; the others do not wait for it.
    Type("2");
    Type("1");
    Type("9");  // no slot 9: nothing
    EXPECT_EQ(actions.started, (std::vector<Started>{{1, ""}, {0, ""}}));
    End(1, RunOutcome::Succeeded);
    EXPECT_EQ(loop->State(1), SlotState::Passed);
    EXPECT_EQ(loop->State(0), SlotState::Programming);
    Type("2");
    EXPECT_EQ(actions.started.size(), 3u);
    EXPECT_EQ(actions.started.back(), (Started{1, ""}));
    // Enter names no slot when there are several.
    Type("\n");
    EXPECT_EQ(actions.started.size(), 3u);
}

TEST_F(Station, EnterTakesTheNextUnitOfTheOnlySlotAndCrLfIsOneEnter)
{
    Make(1, false);
    Scan("\r\n");
    ASSERT_EQ(actions.started.size(), 1u);
    End(0, RunOutcome::Succeeded);
    Type("\r\n");
    EXPECT_EQ(actions.started.size(), 2u);
}

// While a serial number is read, digits, r and q are part of it; Backspace and Escape edit it.
TEST_F(Station, ASerialNumberIsReadKeyByKeyUntilEnter)
{
    Make(2, true);
    Type("1");
    EXPECT_EQ(loop->State(0), SlotState::UnitId);
    EXPECT_TRUE(actions.started.empty());
    Scan("SN-2q1r9x\x7f\r\n");
    EXPECT_EQ(actions.started, (std::vector<Started>{{0, "SN-2q1r9"}}));
    EXPECT_EQ(loop->UnitLabel(0), "SN-2q1r9");
    EXPECT_FALSE(loop->Ending());

    // Escape, or Enter with nothing typed: no unit, the slot waits again.
    Type("2AB\x1b");
    EXPECT_EQ(loop->State(1), SlotState::Waiting);
    Type("2\n");
    EXPECT_EQ(loop->State(1), SlotState::Waiting);
    EXPECT_EQ(actions.started.size(), 1u);
    EXPECT_TRUE(Said().empty());
}

// Keys faster than a person types, while no serial number is read, are a label scanned before
// its slot was chosen: they pick no slot and start nothing, and the operator is told.
TEST_F(Station, AScanWithNoSlotChosenPicksNoSlot)
{
    struct Case {
        const char* what;
        int slotCount;
        bool askUnitId;
        std::string label;
    };
    const Case cases[] = {
        {"a label with a slot's digit", 9, true, "SN-42\r"},
        {"a label that starts with a slot's digit", 3, true, "2SN-7\n"},
        {"a label on a bench without serial numbers", 2, false, "1234\n"},
        {"one slot: the label's Enter", 1, true, "SN-1\r\n"},
        {"r and a slot key at a scanner's pace", 2, false, "r1"},
        {"q in a label", 2, false, "QA-q1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(c.slotCount, c.askUnitId);
        Scan(c.label);
        EXPECT_TRUE(actions.started.empty());
        EXPECT_FALSE(loop->Ending());
        for (int i = 0; i < c.slotCount; ++i)
            EXPECT_EQ(loop->State(i), SlotState::Waiting) << i;
        const std::vector<std::string> said = Said();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("A label was scanned with no slot chosen"), std::string::npos) << said[0];
        // The slot key, then the label: the unit is taken as it should be.
        Type(c.slotCount == 1 ? "\n" : "1");
        if (c.askUnitId) Scan("SN-9\n");
        ASSERT_EQ(actions.started.size(), 1u);
        EXPECT_EQ(actions.started[0], (Started{0, c.askUnitId ? "SN-9" : ""}));
    }
    // An arrow key's sequence is no label.
    Make(2, true);
    Scan("\x1b[A");
    EXPECT_TRUE(Said().empty());
}

// A serial number is recorded exactly as scanned, or refused with its reason while the prompt
// stays open for the right label.
TEST_F(Station, ASerialNumberIsTakenExactlyOrRefusedWithTheReason)
{
    const std::string longest(StationLoop::kUnitIdLimit, 'Z');
    ASSERT_GE(StationLoop::kUnitIdLimit, 128u);
    struct Case {
        std::string label;
        std::string refusal;  // empty: taken as it is
    };
    const Case cases[] = {
        {"(01)09501101530003(21)ABC", ""},
        {longest, ""},
        {"\xc3\x9cNIT-\xe2\x82\xac", ""},  // UTF-8 text
        {"SN 1", ""},
        {longest + "Z", "longer than " + std::to_string(StationLoop::kUnitIdLimit) + " characters"},
        {"0109501101530003\x1d" "21ABC", "control character (GS, 0x1D)"},
        {"SN\t1", "control character (HT, 0x09)"},
        {"SN\x04", "control character (EOT, 0x04)"},
        {"SN\xc2\x85" "1", "control character (U+0085)"},
        {"SN\xff" "1", "not UTF-8 text"},
        {" SN-1", "begins or ends with a blank"},
        {"SN-1 ", "begins or ends with a blank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Make(1, true);
        Type("\n");
        Scan(c.label + "\r");
        if (c.refusal.empty()) {
            EXPECT_EQ(actions.started, (std::vector<Started>{{0, c.label}}));
            EXPECT_TRUE(Said().empty());
            continue;
        }
        EXPECT_TRUE(actions.started.empty());
        EXPECT_EQ(loop->State(0), SlotState::UnitId);
        EXPECT_EQ(loop->UnitLabel(0), "");
        const std::vector<std::string> said = Said();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find(c.refusal), std::string::npos) << said[0];
        EXPECT_NE(said[0].find("refused"), std::string::npos) << said[0];
        Scan("SN-OK\r");
        EXPECT_EQ(actions.started, (std::vector<Started>{{0, "SN-OK"}}));
    }
}

// What the prompt shows never acts on the terminal.
TEST_F(Station, ThePromptShowsControlCharactersAsText)
{
    Make(1, true);
    Type("\n");
    Scan("A\x1b");  // Escape ends it
    Type("\n");
    Scan("A\x1d" "B");
    EXPECT_NE(loop->SlotLine(0).find("A\\x1DB_"), std::string::npos) << loop->SlotLine(0);
}

TEST_F(Station, ASerialNumberInUseOnAnotherSlotIsRefusedAndOnePassedAsksFirst)
{
    Make(2, true);
    Type("1");
    Scan("SN-1\n");
    Type("2");
    Scan("SN-1\n");
    EXPECT_EQ(actions.started, (std::vector<Started>{{0, "SN-1"}}));
    EXPECT_EQ(loop->State(1), SlotState::UnitId);
    std::vector<std::string> said = Said();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("SN-1 is being programmed on slot 1 (ttyUSB0): refused"), std::string::npos) << said[0];
    Scan("SN-2\n");
    End(0, RunOutcome::Succeeded);
    End(1, RunOutcome::Refused, "Receive Error !");

    // Passed in this shift: asked first; scanned again, it is programmed again, as one unit.
    Type("1");
    Scan("SN-1\n");
    said = Said();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("SN-1 passed on slot 1 in this shift already"), std::string::npos) << said[0];
    EXPECT_EQ(loop->State(0), SlotState::UnitId);
    EXPECT_EQ(actions.started.size(), 2u);
    Scan("SN-1\n");
    EXPECT_EQ(actions.started.back(), (Started{0, "SN-1"}));
    End(0, RunOutcome::Succeeded);
    // Asked, then another label: that one, and the question is over.
    Type("1");
    Scan("SN-1\n");
    Scan("SN-3\n");
    EXPECT_EQ(actions.started.back(), (Started{0, "SN-3"}));
    End(0, RunOutcome::Succeeded);
    // A failed unit moved to another slot is taken without a question.
    Type("1");
    Scan("SN-2\n");
    EXPECT_EQ(actions.started.back(), (Started{0, "SN-2"}));
    Said();
    End(0, RunOutcome::Succeeded);
    ASSERT_EQ(loop->Units().size(), 3u);
    EXPECT_EQ(loop->Units()[0].runs, 2);
    EXPECT_EQ(loop->Summary()[1], "Passed: SN-1 (2 runs), SN-2 (2 runs), SN-3");
}

// A slot's prompt opens on its key only: two slots, slot 2's adapter unplugged and plugged in
// again, the operator presses 1 and scans SN-A: slot 1 programs SN-A, slot 2 nothing.
TEST_F(Station, APortThatComesBackNeverOpensAPrompt)
{
    for (const bool autoStart : {false, true}) {
        SCOPED_TRACE(autoStart);
        Make(2, true, {}, autoStart);
        loop->PortSeen(1, false);
        now += 5000;
        loop->PortSeen(1, true);
        now += 5000;
        loop->PortSeen(1, true);
        EXPECT_EQ(loop->State(1), SlotState::Waiting);
        Type("1");
        Scan("SN-A\n");
        EXPECT_EQ(actions.started, (std::vector<Started>{{0, "SN-A"}}));
    }
}

TEST_F(Station, RRunsTheSlotsLastUnitAgainOnlyWhenItFailed)
{
    Make(2, true);
    Type("1");
    Scan("U-7\n");
    End(0, RunOutcome::Refused, "Receive Error !");
    EXPECT_EQ(loop->State(0), SlotState::Failed);
    const std::string line = loop->SlotLine(0);
    EXPECT_NE(line.find("FAIL"), std::string::npos) << line;
    EXPECT_NE(line.find("Receive Error !"), std::string::npos) << line;
    EXPECT_NE(line.find("r 1 runs it again"), std::string::npos) << line;

    // Slot 2 has nothing to run again; r then another key is no rerun.
    Type("r2");
    EXPECT_EQ(Said(), std::vector<std::string>{"slot 2 (ttyUSB1): no failed unit to run again."});
    Type("rx1");
    EXPECT_EQ(loop->State(0), SlotState::UnitId);  // a new unit, not the failed one
    Type("\x1b");

    Type("r1");
    EXPECT_EQ(actions.started, (std::vector<Started>{{0, "U-7"}, {0, "U-7"}}));
    End(0, RunOutcome::Succeeded);
    EXPECT_EQ(loop->Passed(0), 1);
    EXPECT_EQ(loop->Failed(0), 1);
    // Passed since: nothing left to run again.
    Type("r1");
    EXPECT_EQ(actions.started.size(), 2u);
    ASSERT_EQ(loop->Units().size(), 1u);
    EXPECT_EQ(loop->Units()[0].runs, 2);
    EXPECT_TRUE(loop->Units()[0].passed);

    // UNIT-A fails, UNIT-B then passes on the slot: r runs nothing, UNIT-A stays failed.
    Make(1, true);
    Type("\n");
    Scan("UNIT-A\n");
    End(0, RunOutcome::Refused, "Receive Error !");
    Type("\n");
    Scan("UNIT-B\n");
    End(0, RunOutcome::Succeeded);
    Said();
    Type("r\n");
    EXPECT_EQ(actions.started.size(), 2u);
    EXPECT_EQ(Said(), std::vector<std::string>{"slot 1 (ttyUSB0): no failed unit to run again."});
    EXPECT_EQ(loop->Summary()[2], "Failed: UNIT-A");

    // A failed unit whose port is gone: r says what is missing.
    Type("\n");
    Scan("UNIT-C\n");
    End(0, RunOutcome::Silent, "Time out !");
    loop->PortSeen(0, false);
    Type("r\n");
    EXPECT_EQ(Said(), std::vector<std::string>{
                          "slot 1 (ttyUSB0): the port is missing. Plug in the adapter, then press Enter."});
    loop->PortSeen(0, true);
    Type("r\n");
    EXPECT_EQ(actions.started.back(), (Started{0, "UNIT-C"}));
}

TEST_F(Station, QEndsOnceTheRunsUnderWayAreOverAndASecondQStopsThem)
{
    Make(2, false);
    Type("12q");
    EXPECT_TRUE(loop->Ending());
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{
                                    "Ending the station once the 2 run(s) under way are over; q again stops them."});
    EXPECT_EQ(actions.ended, 0);
    EXPECT_EQ(actions.stops, 0);
    // No unit starts once the station is ending.
    End(0, RunOutcome::Succeeded);
    Type("1r1");
    EXPECT_EQ(actions.started.size(), 2u);
    EXPECT_EQ(actions.ended, 0);

    Type("q");
    EXPECT_EQ(actions.stops, 1);
    EXPECT_TRUE(loop->Stopped());
    End(1, RunOutcome::Stopped);
    EXPECT_EQ(actions.ended, 1);
    EXPECT_TRUE(loop->IsOver());
}

TEST_F(Station, QWithNothingUnderWayEndsAtOnceAndSoDoesTheEndOfInput)
{
    Make(1, true);
    Type("\nSN");  // a number half read belongs to no unit
    loop->InputEnded();
    EXPECT_EQ(actions.ended, 1);
    EXPECT_FALSE(loop->Stopped());
    EXPECT_TRUE(actions.started.empty());
    EXPECT_TRUE(loop->Units().empty());

    // A key that the end of input follows at once still counts.
    Make(1, false);
    loop->Key('\n');
    loop->InputEnded();
    EXPECT_EQ(actions.started.size(), 1u);
    EXPECT_TRUE(loop->Ending());
}

TEST_F(Station, ASignalStopsTheRunsUnderWay)
{
    Make(2, false);
    Type("1");
    loop->Interrupt();
    EXPECT_TRUE(messages.messages.empty());  // nothing is waited for
    EXPECT_EQ(actions.stops, 1);
    EXPECT_EQ(actions.ended, 0);
    End(0, RunOutcome::Stopped, "Stopped before the first record.");
    EXPECT_EQ(actions.ended, 1);
    EXPECT_TRUE(loop->Stopped());
    EXPECT_EQ(loop->Failed(0), 1);

    Make(1, false);
    loop->Interrupt();  // nothing under way: it ends at once, stopped all the same
    EXPECT_EQ(actions.ended, 1);
    EXPECT_TRUE(loop->Stopped());
}

// A port starts a unit by itself only with auto-start, and only once it has been gone for a
// second and back for half a second; otherwise it waits for its key.
TEST_F(Station, APortStartsAUnitByItselfOnlyWithAutoStart)
{
    struct Case {
        const char* what;
        bool autoStart;
        int64_t goneMs;
        int64_t presentMs;
        bool starts;
    };
    const Case cases[] = {
        {"auto-start, gone 1 s, back 0.5 s", true, 1000, 500, true},
        {"auto-start, gone long, back long", true, 20000, 3000, true},
        {"auto-start, a flicker", true, 400, 3000, false},
        {"auto-start, back too briefly", true, 3000, 400, false},
        {"no auto-start", false, 20000, 3000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool atStart : {false, true}) {
            SCOPED_TRACE(atStart ? "missing at the start" : "unplugged after a unit");
            now = 0;
            Make(2, false, {!atStart, true}, c.autoStart);
            if (!atStart) {
                Type("1");
                End(0, RunOutcome::Succeeded);
                loop->PortSeen(0, false);
            }
            EXPECT_EQ(loop->State(0), SlotState::NoPort);
            const std::size_t before = actions.started.size();
            // Looked at every 200 ms, as the command does.
            const int64_t gone = now;
            for (now += 200; now < gone + c.goneMs; now += 200)
                loop->PortSeen(0, false);
            now = gone + c.goneMs;
            const int64_t back = now;
            for (; now <= back + c.presentMs; now += 100) {
                loop->PortSeen(0, true);
                loop->Tick();
            }
            EXPECT_EQ(actions.started.size() - before, c.starts ? 1u : 0u);
            if (!c.starts) {
                EXPECT_EQ(loop->State(0), SlotState::Waiting);
                Type("1");  // its key starts it
                EXPECT_EQ(actions.started.size() - before, 1u);
            }
        }
    }
}

TEST_F(Station, AMissingPortIsWaitedForAndNotLookedAtWhileItsUnitRuns)
{
    Make(2, false, {false, true}, true);
    Type("1");
    EXPECT_TRUE(actions.started.empty());
    const std::vector<std::string> said = Said();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("the port is missing"), std::string::npos) << said[0];
    now += 1000;
    for (int i = 0; i < 10; ++i, now += 200)
        loop->PortSeen(0, true);
    ASSERT_EQ(actions.started, (std::vector<Started>{{0, ""}}));
    // Ports are not looked at while a run has them.
    loop->PortSeen(0, false);
    EXPECT_EQ(loop->State(0), SlotState::Programming);
    End(0, RunOutcome::Succeeded);

    // While the station ends a port that comes back only waits.
    loop->PortSeen(0, false);
    now += 5000;
    Type("q");
    for (int i = 0; i < 10; ++i, now += 200)
        loop->PortSeen(0, true);
    EXPECT_EQ(loop->State(0), SlotState::Waiting);
    EXPECT_EQ(actions.started.size(), 1u);
}

TEST_F(Station, APortLostWhileItsNumberIsReadEndsThePrompt)
{
    Make(2, true);
    Type("1AB");
    loop->PortSeen(0, false);
    EXPECT_EQ(loop->State(0), SlotState::NoPort);
    Type("2");
    Scan("C-9\n");
    EXPECT_EQ(actions.started, (std::vector<Started>{{1, "C-9"}}));
}

// A record that cannot be written stops the station taking units: the slot says why, and the
// station ends once the runs under way are over.
TEST_F(Station, AnUnrecordedRunStopsTheStationTakingUnits)
{
    Make(2, true);
    Type("1");
    Scan("A-1\n");
    Type("2");
    Scan("B-1\n");
    End(0, RunOutcome::Succeeded, "Programming successfully !", "Read-only file system");
    EXPECT_TRUE(loop->Halted());
    EXPECT_EQ(loop->State(0), SlotState::Passed);
    EXPECT_NE(loop->SlotLine(0).find("NOT RECORDED: Read-only file system"), std::string::npos) << loop->SlotLine(0);
    Said();
    Type("1");
    EXPECT_EQ(loop->State(0), SlotState::Passed);
    const std::vector<std::string> said = Said();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("takes no more units"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("Read-only file system"), std::string::npos) << said[0];
    EXPECT_EQ(actions.ended, 0);
    End(1, RunOutcome::Succeeded);
    EXPECT_EQ(actions.ended, 1);
    EXPECT_FALSE(loop->Stopped());
    EXPECT_EQ(actions.started.size(), 2u);
}

TEST_F(Station, CountsUnitsAnHourAndTheSummary)
{
    Make(2, true);
    EXPECT_EQ(loop->UnitsPerHour(0), -1);
    // The keys before each Enter take a person's time; each run starts at its Enter.
    auto take = [this](const std::string& key, const std::string& label, int64_t at) {
        Type(key);
        Scan(label);
        now = at;
        Type("\n");
    };
    take("1", "A-1", 1000);
    take("2", "B-1", 2000);
    now = 11000;
    End(0, RunOutcome::Refused, "Receive Error !");  // 10 s
    End(1, RunOutcome::Succeeded);                    // 9 s
    now = 12000;
    loop->Key('r');
    now += kPersonMs;
    loop->Key('1');
    now = 12400;
    loop->Tick();  // A-1 again from 12.4 s
    take("2", "B-2", 13000);
    loop->Progress(1, 42, 3500);
    EXPECT_NE(loop->SlotLine(1).find("programming 42 % 0:03 left"), std::string::npos) << loop->SlotLine(1);
    now = 22000;
    End(1, RunOutcome::Succeeded);  // 9 s
    now = 24400;
    End(0, RunOutcome::Succeeded);  // 12 s
    take("2", "B-3", 25000);
    now = 36000;
    End(1, RunOutcome::Silent, "Time out !");  // 11 s

    EXPECT_EQ(loop->Passed(0), 1);
    EXPECT_EQ(loop->Failed(0), 1);
    EXPECT_EQ(loop->Passed(1), 2);
    EXPECT_EQ(loop->Failed(1), 1);
    // Within the shift's first minute: no figure yet. Then 2 and 3 runs in 72 s.
    EXPECT_EQ(loop->UnitsPerHour(0), -1);
    now = 72000;
    EXPECT_EQ(loop->UnitsPerHour(0), 100);
    EXPECT_EQ(loop->UnitsPerHour(1), 150);
    now = 36000;

    // Units: A-1 (10 s + 12 s), B-1 (9 s), B-2 (9 s), B-3 (11 s): 51 s over 4 units.
    const std::vector<std::string> summary = loop->Summary();
    ASSERT_EQ(summary.size(), 4u);
    EXPECT_EQ(summary[0], "Station ended after 0:36: 4 units in 5 runs, 3 passed, 1 failed.");
    EXPECT_EQ(summary[1], "Passed: A-1 (2 runs), B-1, B-2");
    EXPECT_EQ(summary[2], "Failed: B-3");
    EXPECT_EQ(summary[3], "Time per unit: 12.8 s programming, one unit every 9.0 s on the bench.");
}

TEST_F(Station, UnitsWithoutSerialNumbersAreNamedBySlotAndNumber)
{
    Make(2, false);
    Type("2");
    End(1, RunOutcome::Succeeded);
    Type("2");
    End(1, RunOutcome::NotReady, "System Not Ready. Please check the file type is correct or not !.");
    EXPECT_EQ(loop->UnitName(loop->Units()[1]), "slot 2 unit 2");
    EXPECT_EQ(loop->Summary()[2], "Failed: slot 2 unit 2");
    EXPECT_EQ(loop->Summary()[0], "Station ended after 0:00: 2 units in 2 runs, 1 passed, 1 failed.");
    Make(1, false);
    Type("\n");
    End(0, RunOutcome::Succeeded);
    EXPECT_EQ(loop->Summary()[0], "Station ended after 0:00: 1 unit in 1 run, 1 passed, 0 failed.");
}

}  // namespace
