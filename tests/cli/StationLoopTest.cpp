// The station's count driven key by key, with the runs, the ports and the clock played by the
// test: what starts when, what the keys do while a serial number is read, how q, a second q
// and a signal end it, and the counts and the summary.

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "StationLoop.h"

namespace {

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
    void Make(int count, bool askUnitId, std::vector<bool> present = {})
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i)
            names.push_back("ttyUSB" + std::to_string(i));
        loop = std::make_unique<StationLoop>(names, askUnitId, actions, messages, [this] { return now; });
        if (present.empty()) present.assign(static_cast<std::size_t>(count), true);
        loop->Start(present);
    }
    void Type(const std::string& keys)
    {
        for (const char k : keys)
            loop->Key(k);
    }
    void End(int slot, RunOutcome outcome, std::string message = {})
    {
        loop->RunEnded(slot, StationRunEnd{outcome, std::move(message)});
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
    Type("\r\n");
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
    Type("  SN-2q1r9x\x7f\r\n");
    EXPECT_EQ(actions.started, (std::vector<Started>{{0, "SN-2q1r9"}}));
    EXPECT_EQ(loop->UnitLabel(0), "SN-2q1r9");
    EXPECT_FALSE(loop->Ending());

    // Escape, or Enter with nothing typed: no unit, the slot waits again.
    Type("2AB\x1b");
    EXPECT_EQ(loop->State(1), SlotState::Waiting);
    Type("2\n");
    EXPECT_EQ(loop->State(1), SlotState::Waiting);
    EXPECT_EQ(actions.started.size(), 1u);

    // A scanner that never ends its line: the number stops growing at the limit.
    Type("2" + std::string(StationLoop::kUnitIdLimit + 10, 'Z') + "\n");
    ASSERT_EQ(actions.started.size(), 2u);
    EXPECT_EQ(actions.started.back().unitId, std::string(StationLoop::kUnitIdLimit, 'Z'));
}

TEST_F(Station, ASecondSlotWaitsForTheKeyboardWhileTheFirstReadsItsNumber)
{
    Make(2, true, {true, false});
    Type("1A");
    loop->PortSeen(1, true);  // an adapter plugged in on slot 2: it wants a number too
    EXPECT_EQ(loop->State(1), SlotState::UnitId);
    Type("-1\n");
    EXPECT_EQ(actions.started, (std::vector<Started>{{0, "A-1"}}));
    Type("B-1\n");
    EXPECT_EQ(actions.started, (std::vector<Started>{{0, "A-1"}, {1, "B-1"}}));
}

TEST_F(Station, RThenTheSlotKeyRunsItsLastFailedUnitAgain)
{
    Make(2, true);
    Type("1U-7\n");
    End(0, RunOutcome::Refused, "Receive Error !");
    EXPECT_EQ(loop->State(0), SlotState::Failed);
    const std::string line = loop->SlotLine(0);
    EXPECT_NE(line.find("FAIL"), std::string::npos) << line;
    EXPECT_NE(line.find("Receive Error !"), std::string::npos) << line;
    EXPECT_NE(line.find("r 1 runs it again"), std::string::npos) << line;

    // Slot 2 has nothing to run again; r then another key is no rerun.
    Type("r2");
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"slot 2 (ttyUSB1): no failed unit to run again."});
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
    Type("1SN");  // a number half read belongs to no unit
    loop->InputEnded();
    EXPECT_EQ(actions.ended, 1);
    EXPECT_FALSE(loop->Stopped());
    EXPECT_TRUE(actions.started.empty());
    EXPECT_TRUE(loop->Units().empty());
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
    EXPECT_EQ(actions.ended, 2);
    EXPECT_TRUE(loop->Stopped());
}

// A missing port waits; once it appears its next unit starts without a key.
TEST_F(Station, APortThatAppearsStartsTheNextUnit)
{
    Make(2, false, {false, true});
    EXPECT_EQ(loop->State(0), SlotState::NoPort);
    Type("1");
    EXPECT_TRUE(actions.started.empty());
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_NE(messages.messages[0].text.find("the port is missing"), std::string::npos);

    loop->PortSeen(0, false);
    EXPECT_TRUE(actions.started.empty());
    loop->PortSeen(0, true);
    EXPECT_EQ(actions.started, (std::vector<Started>{{0, ""}}));
    // Ports are not looked at while a run has them.
    loop->PortSeen(0, false);
    EXPECT_EQ(loop->State(0), SlotState::Programming);
    End(0, RunOutcome::Succeeded);

    // Unplugged after its unit, plugged in again: the next unit.
    loop->PortSeen(0, true);
    EXPECT_EQ(actions.started.size(), 1u);
    loop->PortSeen(0, false);
    EXPECT_EQ(loop->State(0), SlotState::NoPort);
    loop->PortSeen(0, true);
    EXPECT_EQ(actions.started.size(), 2u);
    End(0, RunOutcome::Succeeded);

    // While the station ends a port that appears only waits.
    loop->PortSeen(0, false);
    Type("q");
    loop->PortSeen(0, true);
    EXPECT_EQ(loop->State(0), SlotState::Waiting);
    EXPECT_EQ(actions.started.size(), 2u);
}

TEST_F(Station, APortLostWhileItsNumberIsReadGivesTheKeyboardToTheNextSlot)
{
    Make(2, true, {true, false});
    Type("1AB");
    loop->PortSeen(1, true);  // queued behind slot 1
    loop->PortSeen(0, false);
    EXPECT_EQ(loop->State(0), SlotState::NoPort);
    Type("C-9\n");
    EXPECT_EQ(actions.started, (std::vector<Started>{{1, "C-9"}}));
}

TEST_F(Station, CountsUnitsAnHourAndTheSummary)
{
    Make(2, true);
    EXPECT_EQ(loop->UnitsPerHour(0), -1);
    now = 1000;
    Type("1A-1\n");
    Type("2B-1\n");
    now = 11000;
    End(0, RunOutcome::Refused, "Receive Error !");
    End(1, RunOutcome::Succeeded);
    now = 12000;
    Type("r1");
    Type("2B-2\n");
    loop->Progress(1, 42, 3500);
    EXPECT_NE(loop->SlotLine(1).find("programming 42 % 0:03 left"), std::string::npos) << loop->SlotLine(1);
    now = 22000;
    End(1, RunOutcome::Succeeded);
    now = 24000;
    End(0, RunOutcome::Succeeded);
    Type("2B-3\n");
    now = 36000;
    End(1, RunOutcome::Silent, "Time out !");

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

    // Units: A-1 (10 s + 12 s), B-1 (10 s), B-2 (10 s), B-3 (12 s): 54 s over 4 units.
    const std::vector<std::string> summary = loop->Summary();
    ASSERT_EQ(summary.size(), 4u);
    EXPECT_EQ(summary[0], "Station ended after 0:36: 4 units in 5 runs, 3 passed, 1 failed.");
    EXPECT_EQ(summary[1], "Passed: A-1 (2 runs), B-1, B-2");
    EXPECT_EQ(summary[2], "Failed: B-3");
    EXPECT_EQ(summary[3], "Time per unit: 13.5 s programming, one unit every 9.0 s on the bench.");
}

TEST_F(Station, UnitsWithoutSerialNumbersAreNamedBySlotAndNumber)
{
    Make(2, false);
    Type("2");
    End(1, RunOutcome::Succeeded);
    Type("2");
    End(1, RunOutcome::NotReady, "System Not Ready. Please check the file type is correct or not !.");
    EXPECT_EQ(loop->UnitName(loop->Units()[1]), "slot 2 unit 2");
    EXPECT_EQ(loop->Summary()[0], "Station ended after 0:00: 2 units in 2 runs, 1 passed, 1 failed.");
    EXPECT_EQ(loop->Summary()[2], "Failed: slot 2 unit 2");
    Make(1, false);
    Type("\n");
    End(0, RunOutcome::Succeeded);
    EXPECT_EQ(loop->Summary()[0], "Station ended after 0:00: 1 unit in 1 run, 1 passed, 0 failed.");
}

}  // namespace
