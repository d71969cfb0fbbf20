#pragma once
// Helpers shared by the fuzz targets: the invariant check, a scratch folder in memory and
// the model profiles the targets run with.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "profile/ModelProfile.h"

// An invariant breach must stop the run where it happens, so that libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                        \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            std::fprintf(stderr, "invariant broken at %s:%d: %s\n", __FILE__, __LINE__, #cond); \
            __builtin_trap();                                                                   \
        }                                                                                       \
    } while (0)

namespace fuzz {

namespace fs = std::filesystem;

// One folder per process, in memory where the system has a tmpfs (ZORVAN_FUZZ_DIR chooses
// another parent), so that thousands of files a second cost no disk.
inline const std::string& ScratchDir()
{
    // Never destroyed: the clean-up at exit still needs the name.
    static const std::string& dir = *new std::string([] {
        fs::path parent;
        if (const char* env = std::getenv("ZORVAN_FUZZ_DIR"); env && *env)
            parent = env;
        else if (fs::is_directory("/dev/shm"))
            parent = "/dev/shm";
        else
            parent = fs::temp_directory_path();
        const fs::path d = parent / ("zorvan-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(d);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(ScratchDir(), ec);
        });
        return d.string();
    }());
    return dir;
}

inline std::string ScratchFile(const std::string& name) { return ScratchDir() + "/" + name; }

inline void WriteFile(const std::string& path, const uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FUZZ_CHECK(out.good());
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The three record layouts of the example profiles: 16-byte records with 16-bit addresses,
// 32-byte records with 24-bit addresses, 128-byte echo records.
inline ModelProfile Profile(int which)
{
    ModelProfile p;
    p.commPort = 1;
    p.valid = true;
    p.loaderProtect = true;
    switch (which % 3) {
    case 0:
        p.RAWDATASIZE = 16;
        p.ROMHEAD = 0xDC00;
        p.ROMTAIL = 0xFFF0;
        p.IAPMARK = 0xFFF0;
        p.IAPSTART = 0xFC00;
        p.IAPEND = 0xFDF0;
        p.INTSTART = 0xFFC0;
        p.INTEND = 0xFFD0;
        p.PAGESIZE = 64;
        break;
    case 1:
        p.RAWDATASIZE = 32;
        p.ROMHEAD = 0x010000;
        p.ROMTAIL = 0x03FFF0;
        p.IAPMARK = 0x03FE00;
        p.IAPSTART = 0x03F000;
        p.IAPEND = 0x03FDF0;
        p.INTSTART = 0x03FF80;
        p.INTEND = 0x03FFF0;
        p.PAGESIZE = 512;
        break;
    default:
        p.RAWDATASIZE = 128;
        p.ROMHEAD = 0xE000;
        p.ROMTAIL = 0xFFF0;
        p.IAPMARK = 0xFF80;
        p.IAPSTART = 0xFB00;
        p.IAPEND = 0xFDF0;
        p.INTSTART = 0xFFC0;
        p.INTEND = 0xFFD0;
        p.PAGESIZE = 128;
        break;
    }
    return p;
}

}  // namespace fuzz
