#include <QCoreApplication>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "port/SerialPort.h"

namespace {

// A loader on a pseudo-terminal reads the end frame and hangs up at once; the frame has left
// the port, so asking how much is still queued must not turn that into a failed run.
TEST(OutputQueue, PseudoTerminalWhosePeerTookTheBytesAndLeftHasNothingQueued)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);

    SerialPort port;
    port.SetDevicePath(QString::fromLocal8Bit(::ptsname(master)));
    ASSERT_TRUE(port.Open()) << port.ErrorText();
    ASSERT_TRUE(port.Write({'E', 'O', 'F', 'G'})) << port.ErrorText();
    EXPECT_EQ(port.OutputQueued(), 0) << port.ErrorText();

    char got[8] = {};
    ASSERT_EQ(::read(master, got, sizeof got), 4);
    EXPECT_EQ(std::string(got, 4), "EOFG");
    ::close(master);

    EXPECT_EQ(port.OutputQueued(), 0) << port.ErrorText();
    port.Close();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
