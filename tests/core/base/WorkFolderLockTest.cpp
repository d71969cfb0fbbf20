/*
 * Tests WorkFolderLock, which claims a work folder for one run, against other locks in this
 * process and against other processes. FreeForAnotherProcess forks a child that tries to take the
 * same folder and reports through its exit status, so each check sees the lock as a separate
 * process would. Each test works in a fresh folder from mkdtemp. A test that changes the current
 * directory stores the old one in saved, so that TearDown returns there before removing the
 * folder.
 */
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/WorkFolderLock.h"

namespace fs = std::filesystem;

namespace {

struct WorkFolderLockTest : ::testing::Test {
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/zorvan-lock-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // Returns to the old current directory first, so the folder is not removed while it is
        // still the current one.
        if (!saved.empty()) fs::current_path(saved);
        fs::remove_all(dir);
    }
    // Whether a separate process could take the folder now.
    bool FreeForAnotherProcess(const std::string& folder)
    {
        // In the child, _exit ends at once with the result, without running the parent's exit
        // handlers or test teardown.
        const pid_t pid = ::fork();
        if (pid == 0) {
            WorkFolderLock other;
            ::_exit(other.Acquire(folder) && other.Held() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // True only for a normal exit with status 0, that is, Acquire succeeded and Held reported
        // the folder as held.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    fs::path dir;
    fs::path saved;
};

TEST_F(WorkFolderLockTest, OneRunHoldsAFolderUntilItLetsGo)
{
    {
        WorkFolderLock run;
        ASSERT_TRUE(run.Acquire(dir.string()));
        EXPECT_TRUE(run.Held());
        WorkFolderLock second;  // another window of this process
        EXPECT_FALSE(second.Acquire(dir.string()));
        EXPECT_FALSE(second.Held());
        EXPECT_FALSE(FreeForAnotherProcess(dir.string()));
        // A trailing slash must name the same folder and be refused as well.
        EXPECT_FALSE(FreeForAnotherProcess(dir.string() + "/")) << "the folder, not its spelling";
        EXPECT_TRUE(FreeForAnotherProcess(fs::temp_directory_path().string())) << "other folders stay free";

        run.Release();
        // After Release, another lock can take the folder, and the lock that let go cannot take it
        // back while the other holds it.
        EXPECT_TRUE(second.Acquire(dir.string()));
        EXPECT_FALSE(run.Acquire(dir.string()));
    }
    // Both locks are destroyed at the end of the block, so the folder is free and empty.
    EXPECT_TRUE(FreeForAnotherProcess(dir.string())) << "destruction lets go";
    EXPECT_EQ(fs::directory_iterator(dir), fs::directory_iterator()) << "no lock file is left behind";
}

TEST_F(WorkFolderLockTest, EmptyNameIsTheCurrentDirectoryAndTheMessageNamesItInFull)
{
    saved = fs::current_path();
    fs::current_path(dir);
    WorkFolderLock run;
    // An empty name means the current directory, which is the test folder here.
    ASSERT_TRUE(run.Acquire(""));
    EXPECT_FALSE(FreeForAnotherProcess(dir.string()));

    // realpath resolves links in the temp path, and the message names the folder in this resolved
    // full form for both spellings.
    char resolved[PATH_MAX];
    ASSERT_NE(::realpath(dir.c_str(), resolved), nullptr);
    const std::string expected = "The work folder " + std::string(resolved) +
        " is in use by another programming run. Wait for it to end, or work in another folder.";
    EXPECT_EQ(WorkFolderLock::InUseMessage(""), expected);
    EXPECT_EQ(WorkFolderLock::InUseMessage(dir.string()), expected);
}

TEST_F(WorkFolderLockTest, MissingFolderIsNoOnesAndNotReportedAsBusy)
{
    WorkFolderLock run;
    // A folder that does not exist is accepted without being held, so it is never reported as in
    // use.
    EXPECT_TRUE(run.Acquire((dir / "missing").string()));
    EXPECT_FALSE(run.Held());
}

}  // namespace
