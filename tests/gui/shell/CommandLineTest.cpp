/*
 * Table tests for the command-line helpers: FindOneOf gives the index just past the first of the
 * given characters, ScanModuleSwitch finds a register or unregister switch, and ParseCommandLine
 * turns the arguments into a startup command and its file.
 */
#include <gtest/gtest.h>

#include "shell/CommandLine.h"

TEST(FindOneOf, PositionAfterFirstMatch)
{
    // '-' sits at index 3, so the position after it is 4.
    EXPECT_EQ(FindOneOf("abc-def", "-/"), 4u);
    EXPECT_EQ(FindOneOf("/x", "-/"), 1u);
    // Whichever character of the set comes first wins: '/' at index 1 gives 2, before '-' at 3.
    EXPECT_EQ(FindOneOf("a/b-c", "-/"), 2u);
    EXPECT_EQ(FindOneOf("plain", "-/"), std::nullopt);
    EXPECT_EQ(FindOneOf("", "-/"), std::nullopt);
}

TEST(ScanModuleSwitch, Table)
{
    struct Case {
        std::vector<std::string> args;
        ModuleSwitch want;
    };
    // A switch matches with '-' or '/' in any letter case, but only as the whole last argument; a
    // '/' inside a path does not count.
    const Case cases[] = {
        {{"/RegServer"}, ModuleSwitch::RegServer},
        {{"-regserver"}, ModuleSwitch::RegServer},
        {{"/REGSERVER"}, ModuleSwitch::RegServer},
        {{"/UnregServer"}, ModuleSwitch::UnregServer},
        {{"-unregserver"}, ModuleSwitch::UnregServer},
        {{"fw.s19", "/RegServer"}, ModuleSwitch::RegServer},
        // It must be the rest of the line.
        {{"/RegServer", "fw.s19"}, ModuleSwitch::None},
        {{"/RegServerX"}, ModuleSwitch::None},
        {{"RegServer"}, ModuleSwitch::None},
        // A path that merely ends in a folder or file named so is a file, not a switch.
        {{"/tmp/RegServer"}, ModuleSwitch::None},
        {{"my-RegServer"}, ModuleSwitch::None},
        {{}, ModuleSwitch::None},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        // The joined line labels a failing case, since the cases have no names.
        EXPECT_EQ(ScanModuleSwitch(c.args), c.want) << line;
    }
}

TEST(ParseCommandLine, Table)
{
    using K = StartupCommand::Kind;
    struct Case {
        std::vector<std::string> args;
        K kind;
        std::string file;
    };
    // No arguments make a new document, and /automation counts as Embedding and drops its file.
    // /dde falls back to a new document, and of two files only the first opens.
    const Case cases[] = {
        {{}, K::NewDocument, ""},
        {{"fw.s19"}, K::OpenFile, "fw.s19"},
        {{"/home/op/fw.s19"}, K::OpenFile, "/home/op/fw.s19"},
        {{"-Embedding"}, K::Embedding, ""},
        {{"/automation", "fw.s19"}, K::Embedding, ""},
        {{"/Unregister"}, K::Unregister, ""},
        {{"/dde"}, K::NewDocument, ""},
        {{"a.s19", "b.s19"}, K::OpenFile, "a.s19"},
    };
    for (const auto& c : cases) {
        auto cmd = ParseCommandLine(c.args);
        // Only the first argument labels a failure, and an empty list gives an empty label.
        EXPECT_EQ(cmd.kind, c.kind) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(cmd.file, c.file);
    }
}
