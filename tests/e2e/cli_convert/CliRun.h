#pragma once
// Runs zorvan-cli as a program for the end-to-end tests: in a folder of its own, its exit
// status and both output streams kept.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace cli_test {

namespace fs = std::filesystem;

const std::string kSource = ZORVAN_SOURCE_DIR;
const std::string kProfiles = kSource + "/examples/profiles/";
const std::string kFirmware = kSource + "/examples/firmware/";
const std::string kSamples = kSource + "/tests/data/firmware/";
const std::string kCheckData = kSource + "/tests/data/check/";

inline std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TempDir {
public:
    TempDir()
    {
        static int n = 0;
        path = fs::temp_directory_path() /
            ("zorvan-cli-convert-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

struct Result {
    int status;
    std::string out, err;
};

// Runs zorvan-cli with `args` in the folder `cwd`.
inline Result Cli(const std::vector<std::string>& args, const fs::path& cwd)
{
    // A run that hangs is ended (status 124) so that it fails instead of stopping the suite.
    std::string cmd = "cd " + Quote(cwd.string()) + " && timeout 60 " + Quote(ZORVAN_CLI);
    for (const auto& a : args)
        cmd += " " + Quote(a);
    const fs::path out = cwd / ".stdout", err = cwd / ".stderr";
    cmd += " >" + Quote(out.string()) + " 2>" + Quote(err.string());
    const int raw = std::system(cmd.c_str());
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
    fs::remove(out);
    fs::remove(err);
    return r;
}

}  // namespace cli_test
