/*
 * Tests AtomicFileWriter, which keeps the target untouched until Commit and then replaces it
 * whole, and CommitPair, which replaces two files together or puts the first one back. Each test
 * works in its own fresh folder. EntryCount checks that every commit, abort or refused Open leaves
 * no extra entry in that folder. The pair tests drive CommitPair through real rename failures,
 * made by putting a non-empty folder where the second file should go.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

#include "base/AtomicFileWriter.h"

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep parallel runs and different tests out of each
        // other's folders.
        dir = fs::temp_directory_path() /
            ("zorvan-atomic-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run that happened to get the same process id.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // Gives the owner full rights on the folder again so that remove_all can delete its
        // entries, whatever rights a test changed.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    static std::string Slurp(const fs::path& p)
    {
        // Binary mode makes the comparison byte for byte.
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Counts only the folder's direct entries, so a temporary left beside the target raises the
    // count.
    size_t EntryCount() const { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); }
    fs::path dir;
};

TEST_F(AtomicFileTest, CommitReplacesTargetWhole)
{
    auto target = dir / "tmp.bin";
    std::ofstream(target) << "old";
    AtomicFileWriter w;
    ASSERT_TRUE(w.Open(target.string()));
    ASSERT_TRUE(w.Write("new contents"));
    EXPECT_EQ(Slurp(target), "old");  // nothing visible before the commit
    ASSERT_TRUE(w.Commit());
    EXPECT_EQ(Slurp(target), "new contents");
    // A count of one means the new contents took the target's place and nothing stayed beside it.
    EXPECT_EQ(EntryCount(), 1u);
}

// Parts written at their places, by threads of their own and in any order, make the file.
TEST_F(AtomicFileTest, PartsWrittenAtTheirPlacesMakeTheFile)
{
    auto target = dir / "tmp.txt";
    AtomicFileWriter w;
    EXPECT_FALSE(w.WriteAt(0, "x", 1));  // not open
    ASSERT_TRUE(w.Open(target.string()));
    const std::string second(100000, 'b');
    bool secondWritten = false;
    // The second part, at offset 6, is written from another thread while this thread writes offset
    // 0, so WriteAt must work when called at the same time on one writer. Its 100000 bytes make
    // the two writes likely to overlap in time.
    std::thread beside([&] { secondWritten = w.WriteAt(6, second.data(), second.size()); });
    EXPECT_TRUE(w.WriteAt(0, "first-", 6));
    beside.join();
    EXPECT_TRUE(secondWritten);
    // The target did not exist before, and an uncommitted write must not create it.
    EXPECT_FALSE(fs::exists(target));
    ASSERT_TRUE(w.Commit());
    // Offset 6 follows the 6 bytes of "first-", so the parts join without a gap: 6 + 100000 bytes.
    EXPECT_EQ(Slurp(target), "first-" + second);
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(AtomicFileTest, AbortLeavesTargetAndNoTemporary)
{
    auto target = dir / "tmp.txt";
    std::ofstream(target) << "old";
    {
        AtomicFileWriter w;
        ASSERT_TRUE(w.Open(target.string()));
        w.Write("partial");
    }
    EXPECT_EQ(Slurp(target), "old");
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(AtomicFileTest, ReadOnlyTargetOrFolderIsRefused)
{
    auto target = dir / "tmp.txt";
    std::ofstream(target) << "keep";
    // Read-only for everyone, so Open must refuse instead of replacing a file that may not be
    // written.
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    AtomicFileWriter w;
    EXPECT_FALSE(w.Open(target.string()));
    EXPECT_EQ(Slurp(target), "keep");

    fs::create_directories(dir / "folder");
    // A folder and a path inside a folder that does not exist are refused too.
    EXPECT_FALSE(w.Open((dir / "folder").string()));
    EXPECT_FALSE(w.Open((dir / "missing" / "x.bin").string()));
    // Two entries, the read-only file and the folder, so none of the three failed Opens left
    // anything behind.
    EXPECT_EQ(EntryCount(), 2u);
}

TEST_F(AtomicFileTest, PairIsReplacedTogetherOrNotAtAll)
{
    const auto first = dir / "tmp.txt", second = dir / "tmp.bin";
    struct Case {
        const char* name;
        bool oldFirst;
        bool secondRenameFails;
        bool finishedApart;  // each file synced and closed on its own before the pair commits
    } cases[] = {
        {"both replaced", true, false, false},
        {"second rename fails: the old first file comes back", true, true, false},
        {"second rename fails without an old first file: the new one goes", false, true, false},
        {"both finished apart, then replaced", true, false, true},
        {"both finished apart, second rename fails: the old first file comes back", true, true, true},
    };
    // Every case starts over: the second file always holds "old image", the first holds "old
    // listing" only when oldFirst is set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(first);
        fs::remove_all(second);
        if (c.oldFirst) std::ofstream(first) << "old listing";
        std::ofstream(second) << "old image";
        AtomicFileWriter a, b;
        ASSERT_TRUE(a.Open(first.string()));
        ASSERT_TRUE(b.Open(second.string()));
        ASSERT_TRUE(a.Write("new listing"));
        ASSERT_TRUE(b.Write("new image"));
        // Finish on each writer separately must not yet touch the targets. CommitPair must then
        // still work on finished writers.
        if (c.finishedApart) {
            ASSERT_TRUE(a.Finish());
            ASSERT_TRUE(b.Finish());
            EXPECT_EQ(Slurp(second), "old image");  // finished is not yet replaced
        }
        if (c.secondRenameFails) {
            // A file cannot be renamed over a folder that holds something.
            fs::remove(second);
            fs::create_directories(second / "in-the-way");
        }
        const PairCommit result = CommitPair(a, b);
        if (!c.secondRenameFails) {
            EXPECT_EQ(result, PairCommit::Ok);
            EXPECT_EQ(Slurp(first), "new listing");
            EXPECT_EQ(Slurp(second), "new image");
            EXPECT_EQ(EntryCount(), 2u);
            continue;
        }
        // When the second rename fails, the first file returns to its old contents, or is removed
        // when it had none. The blocking folder stays, so the count is 2 (first file and folder)
        // or 1 (folder only).
        EXPECT_EQ(result, PairCommit::SecondFailed);
        EXPECT_TRUE(fs::is_directory(second));
        if (c.oldFirst) {
            EXPECT_EQ(Slurp(first), "old listing");
            EXPECT_EQ(EntryCount(), 2u);
        } else {
            EXPECT_FALSE(fs::exists(first));
            EXPECT_EQ(EntryCount(), 1u);
        }
    }
}

TEST_F(AtomicFileTest, PairWithAFailedWriteReplacesNothing)
{
    const auto first = dir / "tmp.txt", second = dir / "tmp.bin";
    std::ofstream(first) << "old listing";
    std::ofstream(second) << "old image";
    AtomicFileWriter a, b;
    ASSERT_TRUE(a.Open(first.string()));
    ASSERT_TRUE(a.Write("new listing"));
    // b was never opened, so its Write fails. CommitPair must then report SecondFailed before
    // replacing either file, and the count of 2 shows that a's temporary is gone too.
    EXPECT_FALSE(b.Write("never opened"));
    EXPECT_EQ(CommitPair(a, b), PairCommit::SecondFailed);
    EXPECT_EQ(Slurp(first), "old listing");
    EXPECT_EQ(Slurp(second), "old image");
    EXPECT_EQ(EntryCount(), 2u);
}
