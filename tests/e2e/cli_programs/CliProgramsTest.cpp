// zorvan-cli holds the converter commands and starts without Qt; every other command line
// goes to the full program, which it finds from its own file, with the same exit status and
// output as the full program run directly.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "../common/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

const std::string kCli = ZORVAN_CLI;
const std::string kFull = ZORVAN_CLI_FULL;

struct Result {
    int status;
    std::string out, err;
};

Result RunProgram(const std::string& program, const std::vector<std::string>& args)
{
    e2e::Child child;
    if (!child.Start(program, args)) return {-1, "", "could not start " + program};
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

class TempDir {
public:
    TempDir() : path(fs::temp_directory_path() / ("zorvan-cli-programs-" + std::to_string(::getpid())))
    {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

// A copy of zorvan-cli at `to`, its folders made.
void PlaceCli(const fs::path& to)
{
    fs::create_directories(to.parent_path());
    fs::copy_file(kCli, to);
    fs::permissions(to, fs::perms::owner_all);
}

// A program named as the full program that is not it: were it run, the test would see "decoy".
void PlaceDecoy(const fs::path& at)
{
    fs::create_directories(at.parent_path());
    std::ofstream(at) << "#!/bin/sh\necho decoy\nexit 42\n";
    fs::permissions(at, fs::perms::owner_all);
}

const std::string kVersionLine = std::string("zorvan-cli ") + ZORVAN_EXPECTED_VERSION + "\n";

}  // namespace

TEST(CliPrograms, ZorvanCliLoadsNoQt)
{
    // ldd lists every library the loader brings in, those of the libraries too.
    const std::string full = Output("ldd '" + kFull + "'");
    ASSERT_NE(full.find("libQt6Core"), std::string::npos) << full;  // the listing shows Qt where it is
    const std::string cli = Output("ldd '" + kCli + "'");
    ASSERT_NE(cli.find("libc.so"), std::string::npos) << cli;
    EXPECT_EQ(cli.find("libQt"), std::string::npos) << cli;
    EXPECT_EQ(cli.find("libicu"), std::string::npos) << cli;
    EXPECT_EQ(cli.find("libglib"), std::string::npos) << cli;
}

TEST(CliPrograms, OtherCommandLinesAreTheFullProgramsUnchanged)
{
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{}, 2},
        {{"--help"}, 0},
        {{"-h"}, 0},
        {{"--version"}, 0},
        {{"send"}, 2},
        {{"send", "--help"}, 0},
        {{"ports", "--bogus"}, 2},
        {{"history", "--last", "0"}, 2},
        {{"profile", "/nonexistent/model.m08"}, 4},
        {{"no-such-command"}, 2},
        {{"Convert"}, 2},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += " " + a;
        const Result viaCli = RunProgram(kCli, c.args);
        const Result full = RunProgram(kFull, c.args);
        EXPECT_EQ(viaCli.status, c.status) << line << "\n" << viaCli.err;
        EXPECT_EQ(viaCli.status, full.status) << line;
        EXPECT_EQ(viaCli.out, full.out) << line;
        EXPECT_EQ(viaCli.err, full.err) << line;
        EXPECT_FALSE(viaCli.out.empty() && viaCli.err.empty()) << line;
    }
    EXPECT_EQ(RunProgram(kCli, {"--version"}).out, kVersionLine);
}

TEST(CliPrograms, UsageListsEveryCommandInItsOrder)
{
    // Both programs register commands as their objects are linked; the list does not follow that.
    const std::string usage = RunProgram(kCli, {"--help"}).out;
    std::size_t at = 0;
    for (const char* name : {"profile", "convert", "send", "set-password", "plan", "check", "ports", "history"}) {
        const std::size_t found = usage.find(std::string("\n  ") + name + " ", at);
        const std::size_t bare = usage.find(std::string("\n  ") + name + "\n", at);
        const std::size_t next = std::min(found, bare);
        ASSERT_NE(next, std::string::npos) << name << " missing or out of order in:\n" << usage;
        at = next + 1;
    }
}

TEST(CliPrograms, FullProgramIsFoundFromZorvanClisOwnFile)
{
    TempDir dir;
    const fs::path prefix = dir.path / "usr";
    PlaceCli(prefix / "bin/zorvan-cli");
    fs::create_directories(prefix / "libexec/zorvan-program");
    fs::create_symlink(kFull, prefix / "libexec/zorvan-program/zorvan-cli-full");
    // The installed place comes first; nor does a link to zorvan-cli, the folder it is called
    // from or argv[0] decide.
    PlaceDecoy(prefix / "bin/zorvan-cli-full");
    PlaceDecoy(dir.path / "elsewhere/zorvan-cli-full");
    fs::create_symlink(prefix / "bin/zorvan-cli", dir.path / "elsewhere/zorvan-cli");

    for (const fs::path& cli : {prefix / "bin/zorvan-cli", dir.path / "elsewhere/zorvan-cli"}) {
        const Result r = RunProgram(cli.string(), {"--version"});
        EXPECT_EQ(r.status, 0) << cli << r.out << r.err;
        EXPECT_EQ(r.out, kVersionLine) << cli;
        EXPECT_EQ(RunProgram(cli.string(), {"send"}).status, 2) << cli;
    }

    // A build tree: the two side by side.
    PlaceCli(dir.path / "build/zorvan-cli");
    fs::create_symlink(kFull, dir.path / "build/zorvan-cli-full");
    const Result built = RunProgram((dir.path / "build/zorvan-cli").string(), {"--version"});
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.out, kVersionLine);
}

TEST(CliPrograms, MissingOrBrokenFullProgramIsNamed)
{
    TempDir dir;
    const fs::path alone = dir.path / "alone/bin/zorvan-cli";
    PlaceCli(alone);
    const Result missing = RunProgram(alone.string(), {"ports"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("zorvan-cli-full is missing"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find((dir.path / "alone/libexec/zorvan-program/zorvan-cli-full").string()), std::string::npos)
        << missing.err;
    EXPECT_NE(missing.err.find("reinstall the zorvan-cli package"), std::string::npos) << missing.err;
    // Its own commands, and its version, need nothing else.
    const Result own = RunProgram(alone.string(), {"convert", "--help"});
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_NE(own.out.find("Usage: zorvan-cli convert"), std::string::npos) << own.out;
    const Result version = RunProgram(alone.string(), {"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "zorvan-cli " ZORVAN_VERSION "\n");

    // There, but not a program this user may run.
    const fs::path cli = dir.path / "broken/bin/zorvan-cli";
    PlaceCli(cli);
    const fs::path full = dir.path / "broken/libexec/zorvan-program/zorvan-cli-full";
    fs::create_directories(full.parent_path());
    std::ofstream(full) << "not a program\n";
    fs::permissions(full, fs::perms::owner_read | fs::perms::owner_write);
    const Result broken = RunProgram(cli.string(), {"ports"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "");
    EXPECT_NE(broken.err.find("cannot run " + full.string()), std::string::npos) << broken.err;
    EXPECT_NE(broken.err.find("reinstall the zorvan-cli package"), std::string::npos) << broken.err;
}
