#include <gtest/gtest.h>

#include "base/VersionText.h"

// The project's version reaches the About box's line and every --version whole, with the
// words around it.
TEST(VersionText, TheProjectVersionInTheAboutLineAndVersionText)
{
    EXPECT_EQ(AboutVersionLine(), "Zorvan Program Version " ZORVAN_EXPECTED_VERSION);
    const std::string text = VersionText("zorvan-x");
    EXPECT_EQ(text.rfind("zorvan-x " ZORVAN_EXPECTED_VERSION " (build " ZORVAN_EXPECTED_VERSION "-", 0), 0u) << text;
    EXPECT_NE(text.find(std::string("\n") + kCopyrightLine + "\n"), std::string::npos) << text;
}
