// zorvan-cli ports as a program: the table, the JSON events, the exit status, and its usage.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <csignal>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Wraps the text in single quotes for the shell, turning each embedded quote into '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s' and reaches the program as one unchanged
// argument.
std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The status is the command's exit code, or -1 when the shell did not exit normally.
struct Result {
    int status;
    std::string out, err;
};

// A pseudo-terminal whose slave stands for an adapter, reached through a link in a folder of
// the test's own; the settings live there too, so the user's own port map plays no part.
class CliPorts : public ::testing::Test {
protected:
    // The master is opened with O_NOCTTY so it never becomes this process's controlling terminal.
    // grantpt and unlockpt must succeed before the slave can be opened. The link in the test
    // folder points at the slave's path.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(::grantpt(m_master), 0);
        ASSERT_EQ(::unlockpt(m_master), 0);
        m_slave = ::ptsname(m_master);
        m_link = (fs::path(m_dir.path().toStdString()) / "ttyAdapter").string();
        fs::create_symlink(m_slave, m_link);
    }
    void TearDown() override { ::close(m_master); }

    // Unsets the other port variables and sets only ZORVAN_COM3 to the link, so the adapter maps
    // to COM3 alone. Settings go in the private config folder, and timeout bounds a hung run.
    // Output goes to files that are read back once the shell returns.
    Result Cli(const std::vector<std::string>& args) const
    {
        const fs::path dir = m_dir.path().toStdString();
        std::string cmd = "env -u ZORVAN_COM1 -u ZORVAN_COM2 -u ZORVAN_COM4 XDG_CONFIG_HOME=" +
            Quote((dir / "config").string()) + " ZORVAN_COM3=" + Quote(m_link) + " timeout 60 " + Quote(ZORVAN_CLI);
        for (const auto& a : args)
            cmd += " " + Quote(a);
        cmd += " >" + Quote((dir / "out").string()) + " 2>" + Quote((dir / "err").string());
        const int raw = std::system(cmd.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(dir / "out"), ReadFile(dir / "err")};
    }

    QTemporaryDir m_dir;
    int m_master = -1;
    std::string m_slave;
    std::string m_link;
};

// Parses one JSON object per non-empty line. A line that is not an object records a failure but
// still adds an empty object, so the events keep their count.
QList<QJsonObject> JsonLines(const std::string& out)
{
    QList<QJsonObject> events;
    for (const QByteArray& line : QByteArray::fromStdString(out).split('\n')) {
        if (line.isEmpty()) continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        EXPECT_TRUE(doc.isObject()) << line.toStdString();
        events << doc.object();
    }
    return events;
}

// Returns the first event for the device. When there is none, it records a failure and returns an
// empty object, so the caller's checks fail instead of crashing.
QJsonObject EventFor(const QList<QJsonObject>& events, const std::string& device)
{
    for (const QJsonObject& e : events) {
        if (e.value("device").toString().toStdString() == device) return e;
    }
    ADD_FAILURE() << "no event for " << device;
    return {};
}

// A lone present device gives exit 0. Adding a missing one makes the run exit 5, while the present
// adapter is still reported usable.
TEST_F(CliPorts, JsonGivesOnePortEventPerPortWithItsPortNumber)
{
    // This path lies inside the test folder and is never created.
    const std::string missing = m_dir.path().toStdString() + "/ttyUSB9";
    Result r = Cli({"ports", "--json", "--device", m_link});
    EXPECT_EQ(r.status, 0) << r.err;
    QList<QJsonObject> events = JsonLines(r.out);
    for (const QJsonObject& e : events)
        EXPECT_EQ(e.value("event").toString(), "port");
    QJsonObject adapter = EventFor(events, m_link);
    EXPECT_TRUE(adapter.value("usable").toBool());
    EXPECT_EQ(adapter.value("access").toString(), "usable");
    EXPECT_EQ(adapter.value("com").toArray(), QJsonArray{"COM3"});
    EXPECT_EQ(adapter.value("reason").toString(), "");

    r = Cli({"ports", "--json", "--device", m_link, "--device", missing});
    EXPECT_EQ(r.status, 5) << r.err;
    events = JsonLines(r.out);
    const QJsonObject gone = EventFor(events, missing);
    EXPECT_FALSE(gone.value("usable").toBool());
    EXPECT_EQ(gone.value("access").toString(), "missing");
    EXPECT_TRUE(gone.value("reason").toString().contains("plugged in"));
    EXPECT_TRUE(EventFor(events, m_link).value("usable").toBool());
}

// The test itself holds the device open, as a terminal program would: the table names it.
// Another program (a child here: this process is the pseudo-terminal's far end, which does
// not count) has the device open.
TEST_F(CliPorts, TableTellsWhoHoldsTheDevice)
{
    int ready[2];
    // The pipe makes the CLI run only after the child has tried to open the slave; without it, the
    // table could be printed before anyone holds the device.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(m_master);  // the child is a program on the line, not its far end
        const int fd = ::open(m_slave.c_str(), O_RDWR | O_NOCTTY);
        const char ok = fd >= 0 ? 1 : 0;
        // The child reports 1 or 0 for its open, then sleeps until it is killed.
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    // The holder is killed and reaped before any assertion, so a failing ASSERT cannot leave it
    // running.
    const Result r = Cli({"ports", "--device", m_slave});
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.out.find("DEVICE"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(m_slave), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("busy"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("pid " + std::to_string(holder)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("kill " + std::to_string(holder)), std::string::npos) << r.out;

    // With the holder reaped, only the test's master remains open, and that does not count, so the
    // device reads usable and the run exits 0.
    const Result freed = Cli({"ports", "--device", m_slave});
    EXPECT_EQ(freed.status, 0) << freed.out;
    EXPECT_NE(freed.out.find("usable"), std::string::npos) << freed.out;
}

TEST_F(CliPorts, HelpAndUsageErrors)
{
    const Result help = Cli({"ports", "--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 checks that the text starts with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: zorvan-cli ports", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--json"), std::string::npos);
    EXPECT_NE(help.out.find("--device"), std::string::npos);
    EXPECT_EQ(help.err, "");

    struct Case {
        std::vector<std::string> args;
        const char* why;
    };
    // An empty string after --device counts as no path, just like a missing value.
    const Case cases[] = {
        {{"ports", "--bogus"}, "unknown argument \"--bogus\""},
        {{"ports", "list"}, "unknown argument \"list\""},
        {{"ports", "--device"}, "--device needs a path"},
        {{"ports", "--json", "--device", ""}, "--device needs a path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Result r = Cli(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Each usage error exits 2 with empty output; stderr starts with the command prefix and
        // the reason, followed by the usage text.
        EXPECT_EQ(r.err.rfind(std::string("zorvan-cli ports: ") + c.why, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Usage: zorvan-cli ports"), std::string::npos) << r.err;
    }
}

}  // namespace
