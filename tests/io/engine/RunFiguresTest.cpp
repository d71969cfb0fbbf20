// The figures under the progress bar, fed the engine's events by hand and read at chosen times.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "engine/RunFigures.h"

namespace {

const std::vector<uint8_t> kFrame21(21, 0xFF);

// A transfer of `total` records as the engine reports it: the reset range the dialog gets
// before the image is read, then the image's range.
RunFigures Started(int total)
{
    RunFigures f;
    f.OnPhase(RunPhase::Transfer);
    f.OnProgressRange(0, 100);
    f.OnProgressRange(0, total);
    return f;
}

}  // namespace

TEST(RunFigures, CountsDoneSpeedTimeLeftAndRetries)
{
    RunFigures f = Started(10);
    // Record 0 refused once, then taken; record 1 protected; records 2 and 3 taken.
    f.OnFrameOut(kFrame21);
    f.OnRetry(0, 1);
    f.OnFrameOut(kFrame21);
    f.OnAccept(0);
    f.OnSkip(1);
    f.OnFrameOut(kFrame21);
    f.OnAccept(2);
    f.OnFrameOut(kFrame21);
    f.OnAccept(3);

    EXPECT_EQ(f.RecordsDone(), 4);
    EXPECT_EQ(f.Accepted(), 3);
    EXPECT_EQ(f.BytesSent(), 84);
    // 84 bytes in 2 s; 4 of 10 in 2 s leaves 6 records at the same pace: 3 s.
    EXPECT_EQ(f.Text(2000), "4 of 10 records   42 bytes/s\nElapsed 0:02   Left 0:03   Retries 1");
}

TEST(RunFigures, TimeTexts)
{
    struct Case {
        int64_t ms;
        const char* text;
    };
    for (const Case& c : {Case{0, "0:00"}, Case{999, "0:00"}, Case{61'000, "1:01"}, Case{3'599'000, "59:59"},
                          Case{3'600'000, "1:00:00"}, Case{-5, "0:00"}})
        EXPECT_EQ(RunFigures::Duration(c.ms), c.text) << c.ms;
}

TEST(RunFigures, NothingDoneYetGivesNoEstimateAndNoDivisionByZero)
{
    RunFigures f = Started(0);
    EXPECT_EQ(f.Text(0), "0 of 0 records   0 bytes/s\nElapsed 0:00   Left --   Retries 0");
}

TEST(RunFigures, TheEndFreezesTheClockAndTheNextTransferStartsAfresh)
{
    RunFigures f = Started(2);
    f.OnFrameOut(kFrame21);
    f.OnAccept(0);
    f.OnRetry(1, 1);
    f.OnEnd(RunPhase::Transfer, false);
    const int64_t stopped = f.ElapsedMs();
    EXPECT_EQ(f.ElapsedMs(), stopped);
    EXPECT_NE(f.Text(stopped).find("Left --"), std::string::npos) << "a stopped run has no time left to wait";

    // The handshake of the next Send leaves the last transfer's figures alone...
    f.OnPhase(RunPhase::Handshake);
    f.OnEnd(RunPhase::Handshake, true);
    EXPECT_EQ(f.Retries(), 1);
    // ...its transfer starts from nothing.
    f.OnPhase(RunPhase::Transfer);
    EXPECT_EQ(f.RecordsDone(), 0);
    EXPECT_EQ(f.Retries(), 0);
    EXPECT_EQ(f.BytesSent(), 0);
    f.OnProgressRange(0, 1);
    f.OnAccept(0);
    f.OnEnd(RunPhase::Transfer, true);
    EXPECT_NE(f.Text().find("1 of 1 records"), std::string::npos);
    EXPECT_NE(f.Text().find("Left 0:00"), std::string::npos);
}
