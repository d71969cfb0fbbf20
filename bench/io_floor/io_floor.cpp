// The floor under a conversion's time: read the firmware file once and write two files of the
// sizes of the listing and the image, each synced to disk, as the converter's own writes are.
//   io_floor FIRMWARE.s19 OUTDIR LISTING_BYTES IMAGE_BYTES

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "base/RegularFileReader.h"

namespace {

bool WriteSynced(const std::string& path, const char* data, std::size_t dataSize, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < size;) {
        const std::size_t n = std::min(size - done, std::max<std::size_t>(dataSize, 1));
        const ssize_t w = ::write(fd, data, n);
        ok = w > 0;
        if (ok) done += static_cast<std::size_t>(w);
    }
    ok = ::fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fputs("usage: io_floor FIRMWARE OUTDIR LISTING_BYTES IMAGE_BYTES\n", stderr);
        return 2;
    }
    FileBytes input;
    if (ReadRegularFileBytes(argv[1], std::size_t{1} << 30, &input) != FileRead::Ok) return 1;
    const std::string dir = argv[2];
    const bool ok = WriteSynced(dir + "/floor.txt", input.data.get(), input.size,
                                std::strtoull(argv[3], nullptr, 10)) &&
        WriteSynced(dir + "/floor.bin", input.data.get(), input.size, std::strtoull(argv[4], nullptr, 10));
    return ok ? 0 : 1;
}
