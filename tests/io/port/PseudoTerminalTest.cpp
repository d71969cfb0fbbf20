/*
 * Builds one of each kind of descriptor and checks that IsPseudoTerminal answers true only for the
 * pseudo-terminal ones. The kinds are the pty's master and slave, the slave reached through a
 * symlink, device nodes, a plain file, a folder, a pipe and -1. The master, the pipe and the
 * temporary folder live for the whole loop. Each case opens its own descriptor, which is closed
 * right after its check.
 */
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

#include "port/PseudoTerminal.h"

namespace fs = std::filesystem;

namespace {

// Only a pseudo-terminal may skip the DTR change: everything else that can be opened as a
// port is judged by its own answer.
TEST(IsPseudoTerminal, TellsPseudoTerminalsFromEverythingElse)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    // Without grantpt and unlockpt the slave cannot be opened, so both slave cases would fail at
    // the open rather than at the check.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slavePath = ::ptsname(master);

    // mkdtemp rewrites the six X's in place, so pattern holds the created folder's real name
    // afterwards.
    char pattern[] = "/tmp/zorvan-pty-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path link = dir / "ttyV0";
    // The link case makes the check judge the device the link leads to, not the path's name.
    fs::create_symlink(slavePath, link);
    std::ofstream(dir / "plain") << "x";

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);

    struct Case {
        const char* name;
        std::function<int()> open;
        bool pty;
    };
    const Case cases[] = {
        {"slave by its /dev/pts name", [&] { return ::open(slavePath.c_str(), O_RDWR | O_NOCTTY); }, true},
        {"slave through a link", [&] { return ::open(link.c_str(), O_RDWR | O_NOCTTY); }, true},
        {"master", [&] { return ::dup(master); }, true},
        {"/dev/null", [] { return ::open("/dev/null", O_RDWR); }, false},
        {"/dev/zero", [] { return ::open("/dev/zero", O_RDONLY); }, false},
        {"a plain file", [&] { return ::open((dir / "plain").c_str(), O_RDONLY); }, false},
        {"a folder", [&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY); }, false},
        {"a pipe", [&] { return ::dup(pipeEnds[0]); }, false},
        {"no descriptor", [] { return -1; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = c.open();
        // Only this case yields -1 on purpose; every other case must have opened, or its answer
        // would mean nothing.
        if (std::string(c.name) != "no descriptor") {
            ASSERT_GE(fd, 0);
        }
        EXPECT_EQ(IsPseudoTerminal(fd), c.pty);
        // Closing only non-negative descriptors keeps the -1 case from reaching close.
        if (fd >= 0) ::close(fd);
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::close(master);
    // remove_all deletes the link itself, not the pty slave it points at.
    fs::remove_all(dir);
}

}  // namespace
