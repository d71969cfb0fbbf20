// zorvan-cli holds every command itself: it loads QtCore and QtSerialPort and no graphical
// library, and a copy of it alone in an empty folder answers every command line.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "../common/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

const std::string kCli = ZORVAN_CLI;

struct Result {
    int status;
    std::string out, err;
};

Result RunProgram(const std::string& program, const std::vector<std::string>& args)
{
    e2e::Child child;
    if (!child.Start(program, args)) return {-1, "", "could not start " + program};
    child.CloseInput();
    const int status = child.Wait(30000);
    return {status, child.out, child.err};
}

// What a shell command prints on standard output.
std::string Output(const std::string& command)
{
    std::string text;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
            text.append(buf, n);
        ::pclose(pipe);
    }
    return text;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The names of the shared objects ldd lists for `program`: every one the loader brings in,
// those the libraries need included.
std::vector<std::string> LoadedLibraries(const std::string& program)
{
    std::vector<std::string> names;
    std::istringstream lines(Output("ldd '" + program + "'"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name;
        if (words >> name) names.push_back(name);
    }
    return names;
}

// A copy of zorvan-cli alone in a folder of its own, removed at the end.
class LoneCopy {
public:
    LoneCopy() : folder(fs::temp_directory_path() / ("zorvan-cli-alone-" + std::to_string(::getpid())))
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
        program = (folder / "zorvan-cli").string();
        fs::copy_file(kCli, program);
        fs::permissions(program, fs::perms::owner_all);
    }
    ~LoneCopy() { fs::remove_all(folder); }
    fs::path folder;
    std::string program;
};

}  // namespace

TEST(CliPrograms, LoadsQtCoreAndSerialPortButNoGraphicalLibrary)
{
    const std::vector<std::string> libraries = LoadedLibraries(kCli);
    auto loaded = [&libraries](const std::string& part) {
        return std::any_of(libraries.begin(), libraries.end(), [&part](const std::string& name) {
            return Lower(name).find(part) != std::string::npos;
        });
    };
    // The listing is read: the libraries it must show are there.
    ASSERT_TRUE(loaded("libc.so"));
    EXPECT_TRUE(loaded("libqt6core"));
    EXPECT_TRUE(loaded("libqt6serialport"));
    for (const char* part : {"widgets", "gui", "dbus", "network", "libgl.so", "libegl", "libx11", "libxcb"})
        EXPECT_FALSE(loaded(part)) << part << " is loaded";
}

TEST(CliPrograms, EveryCommandLineIsAnsweredByTheProgramAlone)
{
    // Each command reached with a command line it answers by itself: its own usage error, or
    // what it found; nothing else lies beside this copy.
    LoneCopy copy;
    const struct {
        std::vector<std::string> args;
        int status;
        const char* text;  // in its standard output or error
    } cases[] = {
        {{}, 2, "Usage: zorvan-cli COMMAND"},
        {{"--help"}, 0, "Usage: zorvan-cli COMMAND"},
        {{"-h"}, 0, "Usage: zorvan-cli COMMAND"},
        {{"help"}, 0, "Usage: zorvan-cli COMMAND"},
        {{"--version"}, 0, "zorvan-cli " ZORVAN_EXPECTED_VERSION "\n"},
        {{"no-such-command"}, 2, "zorvan-cli: unknown command \"no-such-command\""},
        {{"Convert"}, 2, "zorvan-cli: unknown command \"Convert\""},
        {{"profile", "/nonexistent/model.m08"}, 4, "cannot open profile \"/nonexistent/model.m08\""},
        {{"convert", "--bogus"}, 2, "zorvan-cli convert:"},
        {{"send"}, 2, "zorvan-cli send:"},
        {{"set-password", "now"}, 2, "zorvan-cli set-password: takes no arguments"},
        {{"plan", "--profile", "/nonexistent/model.m08", "fw.s19"}, 4, "cannot open profile"},
        {{"check"}, 2, "zorvan-cli check:"},
        {{"ports", "--json", "--device", "/nonexistent/ttyUSB9"}, 5, "\"device\":\"/nonexistent/ttyUSB9\""},
        {{"history", "--last", "0"}, 2, "zorvan-cli history: --last needs a number of runs from 1 on"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += " " + a;
        SCOPED_TRACE("zorvan-cli" + line);
        const Result r = RunProgram(copy.program, c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
    }
}

TEST(CliPrograms, EveryListedCommandAnswersItsHelp)
{
    // The list keeps its own order, whatever order the commands register in.
    const std::string usage = RunProgram(kCli, {"--help"}).out;
    std::size_t at = 0;
    for (const char* name : {"profile", "convert", "send", "set-password", "plan", "check", "ports", "history", "station"}) {
        SCOPED_TRACE(name);
        const std::size_t found = usage.find(std::string("\n  ") + name + " ", at);
        const std::size_t bare = usage.find(std::string("\n  ") + name + "\n", at);
        const std::size_t next = std::min(found, bare);
        ASSERT_NE(next, std::string::npos) << name << " missing or out of order in:\n" << usage;
        at = next + 1;

        const Result help = RunProgram(kCli, {name, "--help"});
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(help.out.rfind(std::string("Usage: zorvan-cli ") + name, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("8  stopped or cancelled (SIGINT, SIGQUIT, SIGTERM, SIGHUP)"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
    }
}
