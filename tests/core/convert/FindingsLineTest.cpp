// The one line over the findings says whether Send may go ahead, from the findings' kinds:
// the profile's own warnings are not counted, findings not listed are not forgotten.

#include <gtest/gtest.h>

#include "convert/FindingsLine.h"

namespace {

FirmwareFinding Of(FirmwareFinding::Kind kind, bool neverSent = false)
{
    return {kind, 1, 0xE000, "finding", neverSent};
}

}  // namespace

TEST(FindingsLine, SaysWhetherSendMayGoAhead)
{
    using K = FirmwareFinding;
    const struct {
        const char* name;
        std::vector<FirmwareFinding> findings;
        const char* line;
    } cases[] = {
        {"none", {}, ""},
        {"profile warnings alone", {Of(K::Profile)}, ""},
        {"notes", {Of(K::WindowAgain), Of(K::WindowAgain), Of(K::Profile)}, "2 notes, none holds Send back"},
        {"one holding", {Of(K::Checksum)}, "1 finding holds Send back"},
        {"holding and notes", {Of(K::Checksum), Of(K::NotHex), Of(K::WindowAgain)},
         "2 findings hold Send back, 1 note does not"},
        {"notes, more not listed that do not hold",
         {Of(K::WindowAgain), Of(K::Unlisted, true)}, "1 note and more, none holds Send back"},
        {"notes, more not listed that hold",
         {Of(K::WindowAgain), Of(K::Unlisted, false)}, "findings not listed hold Send back, 1 note does not"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindingsLine(c.findings), c.line) << c.name;
}
