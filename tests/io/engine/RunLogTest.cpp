// The run log's writing side when it cannot write: the cause it names is the true one (a
// read-only disk is no missing file), and the check before a station's first unit says the
// same without writing a line.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/RunRecord.h"

namespace {

struct Attempt {
    bool appended = false;
    bool writable = false;
    std::string appendError, checkError;
};

Attempt TryLog(const QString& path)
{
    Attempt a;
    QString error;
    a.writable = RunLogWritable(path, &error);
    a.checkError = error.toStdString();
    error.clear();
    a.appended = AppendRunLogLine(path, R"({"time":"t"})", &error);
    a.appendError = error.toStdString();
    return a;
}

TEST(RunLog, AFolderThatIsAFileIsNamed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("data"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const Attempt a = TryLog(dir.filePath("data/zorvan-program/runs.jsonl"));
    EXPECT_FALSE(a.writable);
    EXPECT_FALSE(a.appended);
    const std::string expected = dir.filePath("data").toStdString() + " is not a folder";
    EXPECT_EQ(a.checkError, expected);
    EXPECT_EQ(a.appendError, expected);
}

TEST(RunLog, TheCheckWritesNothingAndMakesTheFolderItsOwnersOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("a/b/zorvan-program/runs.jsonl");
    QString error;
    ASSERT_TRUE(RunLogWritable(path, &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_EQ(QFileInfo(QFileInfo(path).path()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    // A FIFO in the log's place cannot take a record: the check says so and does not hang.
    const QString fifo = dir.filePath("fifo/zorvan-program/runs.jsonl");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(fifo).path()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(RunLogWritable(fifo, &error));
    EXPECT_EQ(error.toStdString(), "it is not a regular file");
}

// A read-only disk under the data folder: a tmpfs mounted read-only in a mount namespace of a
// child of its own, so that nothing of the machine's changes.
TEST(RunLog, AReadOnlyDiskIsNamedAsSuch)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string mountPoint = dir.filePath("disk").toStdString();
    ASSERT_TRUE(QDir().mkpath(dir.filePath("disk")));
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        const bool isolated = ::unshare(CLONE_NEWNS) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
        if (!isolated || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", mountPoint.c_str(), "tmpfs", MS_RDONLY, nullptr) != 0)
            ::_exit(77);
        const Attempt a = TryLog(QString::fromStdString(mountPoint) + "/data/zorvan-program/runs.jsonl");
        const std::string report = std::string(a.writable ? "1" : "0") + (a.appended ? "1" : "0") + "\n" +
            a.checkError + "\n" + a.appendError + "\n";
        const bool sent = ::write(pipeEnds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a read-only disk here";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string why = "cannot make the folder " + mountPoint + "/data: Read-only file system";
    EXPECT_EQ(report, "00\n" + why + "\n" + why + "\n");
}

}  // namespace
