#include <gtest/gtest.h>

#include "base/CountOf.h"

// Only exactly one takes the singular: none and many take the plural, and so does a count
// that a narrower type would have wrapped round to 1.
TEST(CountOf, OnlyOneTakesTheSingular)
{
    const struct {
        int64_t n;
        const char* want;
    } cases[] = {
        {0, "0 retries"},
        {1, "1 retry"},
        {2, "2 retries"},
        {-1, "-1 retries"},
        {(int64_t{1} << 32) + 1, "4294967297 retries"},
    };
    for (const auto& c : cases) EXPECT_EQ(CountOf(c.n, "retry", "retries"), c.want);
    EXPECT_EQ(CountOf(1, "line after it is", "lines after it are"), "1 line after it is");
}
