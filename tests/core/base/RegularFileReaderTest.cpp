/*
 * Tests ReadRegularFile, which opens a path, refuses anything that is not a regular file or is
 * larger than a byte limit, and can either return the contents or only check. It also tests the
 * two helpers that turn its outcomes into messages. Every path is read twice, once with a string
 * to fill and once with nullptr. Each read runs under ExpectNoWaitOnFifo, so a reader that waits
 * on a FIFO with no writer fails the test instead of hanging it.
 */
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "../common/Fifo.h"
#include "base/RegularFileReader.h"

namespace fs = std::filesystem;

namespace {

// One call's outcome: the result, the error number it reported, and the contents it returned.
struct Read {
    FileRead result;
    int error;
    std::string contents;
};

}  // namespace

TEST(ReadRegularFile, TakesRegularFilesUpToTheLimitAndRefusesTheRest)
{
    const fs::path dir = fs::temp_directory_path() / ("zorvan-regular-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Ten bytes is exactly the limit of 10 used below, so this file is accepted. With a limit of 9
    // it is TooLarge.
    std::ofstream(dir / "ten", std::ios::binary) << "0123456789";
    std::ofstream(dir / "empty", std::ios::binary);
    const std::string fifo = test_support::MakeFifo((dir / "fifo").string());

    struct Case {
        std::string path;
        Read want;
    } cases[] = {
        {(dir / "ten").string(), {FileRead::Ok, 0, "0123456789"}},
        {(dir / "empty").string(), {FileRead::Ok, 0, ""}},
        {fifo, {FileRead::NotRegular, 0, ""}},
        {"/dev/zero", {FileRead::NotRegular, 0, ""}},
        {"/dev/null", {FileRead::NotRegular, 0, ""}},
        {dir.string(), {FileRead::OpenFailed, EISDIR, ""}},
        {(dir / "missing").string(), {FileRead::OpenFailed, ENOENT, ""}},
    };
    for (const auto& c : cases) {
        for (const bool check : {false, true}) {
            SCOPED_TRACE(c.path + (check ? ", check only" : ""));
            // The error starts at -1, so each case shows that the reader writes an error number: 0
            // on success and for the not-regular refusals.
            Read got{FileRead::Ok, -1, "left alone"};
            got.result = test_support::ExpectNoWaitOnFifo(
                c.path, [&] { return ReadRegularFile(c.path, 10, check ? nullptr : &got.contents, &got.error); });
            EXPECT_EQ(got.result, c.want.result);
            EXPECT_EQ(got.error, c.want.error);
            if (!check && c.want.result == FileRead::Ok) {
                EXPECT_EQ(got.contents, c.want.contents);
            }
        }
    }
    std::string contents;
    // The same 10-byte file against a limit of 9 is refused, both when reading and when only
    // checking.
    EXPECT_EQ(ReadRegularFile((dir / "ten").string(), 9, &contents), FileRead::TooLarge);
    EXPECT_EQ(ReadRegularFile((dir / "ten").string(), 9, nullptr), FileRead::TooLarge);
    fs::remove_all(dir);
}

TEST(ReadRegularFile, MessagesSayWhatIsWrongAndTheLimit)
{
    // 64u << 20 is 64 MiB, so the message states the limit in MiB.
    EXPECT_EQ(FileRefusalMessage("Read File Error", "fw.s19", FileRead::NotRegular, 64u << 20),
              "Read File Error: \"fw.s19\" is not a regular file !");
    EXPECT_EQ(FileRefusalMessage("Read File Error", "fw.s19", FileRead::TooLarge, 64u << 20),
              "Read File Error: \"fw.s19\" is larger than 64 MiB !");
    EXPECT_EQ(FileReadProblem(FileRead::TooLarge, 1u << 20), "larger than 1 MiB");
    // 3000 is not a whole number of MiB, so the limit is given in bytes.
    EXPECT_EQ(FileReadProblem(FileRead::TooLarge, 3000), "larger than 3000 bytes");
    // With OpenFailed the problem text is the system's text for the error number.
    EXPECT_EQ(FileReadProblem(FileRead::OpenFailed, 10, ENOENT), "No such file or directory");
}
