// The one set of figures and the one outcome vocabulary, fed a run's events by hand on a clock
// the test moves.

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "engine/RunFigures.h"
#include "engine/RunOutcome.h"

namespace {

const std::vector<uint8_t> kFrame21(21, 0xFF);
const std::vector<uint8_t> kEnd{'E', 'O', 'F', 'G', 0x00};

struct Figures {
    int64_t now = 0;
    RunFigures f{[this] { return now; }};
    // A run of `total` records: the flash command (8 bytes) at 0 ms, the ready answer (4).
    explicit Figures(int total, std::vector<SkipReason> reasons = {})
    {
        f.Reset(std::move(reasons));
        f.CommandSent(8);
        f.OnAnswerIn({'#', 'F', 'H', '\r'});
        f.OnProgressRange(0, 100);
        f.OnProgressRange(0, total);
    }
};

}  // namespace

TEST(RunFigures, CountsEachFigureByItsOneDefinition)
{
    Figures run(4, {SkipReason::None, SkipReason::ProtectZone, SkipReason::None, SkipReason::IntRange});
    RunFigures& f = run.f;
    // Record 0 refused once, then taken; record 1 protected; record 2 taken; record 3 INT range.
    f.OnFrameOut(kFrame21, FrameKind::Record);
    f.OnAnswerIn({'N', '\r'});
    f.OnRetry(0, 1);
    f.OnFrameOut(kFrame21, FrameKind::Record);
    f.OnAnswerIn({'A', '\r'});
    f.OnAccept(0);
    f.OnSkip(1);
    f.OnFrameOut(kFrame21, FrameKind::Record);
    f.OnAnswerIn({'A', '\r'});
    f.OnAccept(2);
    f.OnSkip(3);
    f.OnFrameOut(kEnd, FrameKind::End);
    run.now = 2000;
    f.Finish();

    EXPECT_EQ(f.Accepted(), 2);
    EXPECT_EQ(f.Skipped(), 2);
    EXPECT_EQ(f.SkippedBy(), (std::map<std::string, int32_t>{{"protect-zone", 1}, {"int-range", 1}}));
    EXPECT_EQ(f.Frames(), 3);  // the resend included, the end frame not
    EXPECT_TRUE(f.EndFrameSent());
    EXPECT_EQ(f.Refusals(), 1);
    EXPECT_EQ(f.Retries(), 1);
    // Flash command, three frames and the end frame; ready answer and three answers.
    EXPECT_EQ(f.BytesOut(), 8 + 3 * 21 + 5);
    EXPECT_EQ(f.BytesIn(), 4 + 3 * 2);
    EXPECT_EQ(f.DurationMs(), 2000);
    EXPECT_EQ(f.Rate(), (8 + 3 * 21 + 5) / 2);
}

// Three refusals of one record: two resends, three refusals, nothing accepted, and the
// record is not counted as sent again and again.
TEST(RunFigures, ThreeRefusalsOfOneRecord)
{
    Figures run(3);
    RunFigures& f = run.f;
    f.OnFrameOut(kFrame21, FrameKind::Record);
    f.OnAccept(0);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        f.OnFrameOut(kFrame21, FrameKind::Record);
        if (attempt < 3) f.OnRetry(1, attempt);
    }
    f.FinalRefusal();
    f.Finish();
    EXPECT_EQ(f.Accepted(), 1);
    EXPECT_EQ(f.Frames(), 4);
    EXPECT_EQ(f.Retries(), 2);
    EXPECT_EQ(f.Refusals(), 3);
    EXPECT_FALSE(f.EndFrameSent());
}

// The final message box may stay open for minutes: the duration stops counting while any
// box is open, and stands still once the run is over.
TEST(RunFigures, MessageBoxTimeIsNotTheRuns)
{
    Figures run(1);
    RunFigures& f = run.f;
    run.now = 1500;
    f.PauseClock();  // "Programming successfully !" shown
    run.now = 31500;
    EXPECT_EQ(f.DurationMs(), 1500);
    f.ResumeClock();
    run.now = 31600;
    f.Finish();
    run.now = 90000;
    EXPECT_EQ(f.DurationMs(), 1600);

    // A box still open when the run ends counts neither.
    Figures open(1);
    open.now = 700;
    open.f.PauseClock();
    open.now = 20000;
    open.f.Finish();
    EXPECT_EQ(open.f.DurationMs(), 700);
}

TEST(RunFigures, DialogTextAndTimeTexts)
{
    Figures run(10);
    RunFigures& f = run.f;
    for (int i = 0; i < 4; ++i) {
        f.OnFrameOut(kFrame21, FrameKind::Record);
        f.OnAccept(i);
    }
    EXPECT_EQ(f.Text(2000), "4 of 10 records   46 bytes/s\nElapsed 0:02   Left 0:03   Retries 0");
    struct Case {
        int64_t ms;
        const char* text;
    };
    for (const Case& c : {Case{0, "0:00"}, Case{999, "0:00"}, Case{61'000, "1:01"}, Case{3'599'000, "59:59"},
                          Case{3'600'000, "1:00:00"}, Case{-5, "0:00"}})
        EXPECT_EQ(RunFigures::Duration(c.ms), c.text) << c.ms;
    // Records kept off the wire are no part of the count of those to write: they are said apart.
    Figures skipping(4, {SkipReason::ProtectZone, SkipReason::None, SkipReason::None, SkipReason::IntRange});
    skipping.f.OnSkip(0);
    skipping.f.OnFrameOut(kFrame21, FrameKind::Record);
    skipping.f.OnAccept(1);
    EXPECT_EQ(skipping.f.Text(1000),
              "1 of 2 records   29 bytes/s\nElapsed 0:01   Left 0:01   Retries 0\n"
              "2 kept off: 1 loader region, protect zone on; 1 INT range");
    Figures none(0);
    EXPECT_EQ(none.f.Text(0), "0 of 0 records   0 bytes/s\nElapsed 0:00   Left --   Retries 0");
}

// Every end the machines report has one outcome, and every outcome one name and one exit
// class; the operator's Stop and a cancelled wait are never a failure of the device.
TEST(RunOutcome, EndsNamesAndExitClasses)
{
    struct Case {
        RunEnd cause;
        bool transfer;
        const char* name;
        int exit;
    };
    const Case cases[] = {
        {RunEnd::Success, true, "succeeded", 0},        {RunEnd::Stopped, true, "stopped", 8},
        {RunEnd::Stopped, false, "cancelled", 8},       {RunEnd::NotReady, false, "not-ready", 6},
        {RunEnd::BadAnswer, false, "not-ready", 6},     {RunEnd::TimeOut, false, "silent", 6},
        {RunEnd::TimeOut, true, "silent", 6},           {RunEnd::RecordRefused, true, "refused", 7},
        {RunEnd::PortFailed, true, "port-failed", 5},   {RunEnd::EndFrameNotSent, true, "port-failed", 5},
        {RunEnd::FileFailed, true, "image-refused", 3}, {RunEnd::LogFailed, true, "log-failed", 1},
    };
    for (const Case& c : cases) {
        const RunOutcome o = OutcomeOfEnd(c.cause, c.transfer);
        EXPECT_STREQ(OutcomeName(o), c.name) << RunEndName(c.cause);
        EXPECT_EQ(OutcomeExitClass(o), c.exit) << c.name;
    }
    std::set<std::string> names;
    for (const RunOutcome o : kAllOutcomes)
        names.insert(OutcomeName(o));
    EXPECT_EQ(names,
              (std::set<std::string>{"succeeded", "stopped", "cancelled", "not-ready", "silent", "refused",
                                     "port-failed", "image-refused", "firmware-refused", "log-failed",
                                     "profile-refused", "folder-busy", "quantity-reached"}));
    EXPECT_EQ(OutcomeExitClass(RunOutcome::ProfileRefused), 4);
    EXPECT_EQ(OutcomeExitClass(RunOutcome::QuantityReached), 4);
    EXPECT_EQ(OutcomeExitClass(RunOutcome::FirmwareRefused), 4);
    EXPECT_EQ(OutcomeExitClass(RunOutcome::FolderBusy), 1);
}
