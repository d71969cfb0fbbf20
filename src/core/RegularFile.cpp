#include "core/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// A folder is told as the open error it is, the way opening it for reading reports it.
FileRead Classify(const struct stat& st, std::size_t limit, int& error)
{
    if (S_ISDIR(st.st_mode)) {
        error = EISDIR;
        return FileRead::OpenFailed;
    }
    if (!S_ISREG(st.st_mode)) return FileRead::NotRegular;
    if (static_cast<unsigned long long>(st.st_size) > limit) return FileRead::TooLarge;
    return FileRead::Ok;
}

std::string SizeText(std::size_t bytes)
{
    constexpr std::size_t kKiB = 1024, kMiB = kKiB * kKiB;
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// `buffer(size)` gives room for the file's bytes once its size is known; the result is how
// many were read.
template <typename Buffer>
FileRead ReadInto(const std::string& path, std::size_t limit, bool wanted, Buffer buffer, std::size_t* got,
                  int* error)
{
    int err = 0;
    auto done = [&](FileRead result) {
        if (error) *error = err;
        return result;
    };
    // Judged by name first, so that a device is never opened: opening a serial line or a
    // tape drive does things of its own.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        err = errno;
        return done(FileRead::OpenFailed);
    }
    if (const FileRead r = Classify(st, limit, err); r != FileRead::Ok) return done(r);

    // The name may have been replaced since: the open must not wait for a FIFO's writer,
    // and what counts is the file actually opened.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) {
        err = errno;
        return done(FileRead::OpenFailed);
    }
    if (::fstat(fd.Get(), &st) != 0) {
        err = errno;
        return done(FileRead::ReadFailed);
    }
    if (const FileRead r = Classify(st, limit, err); r != FileRead::Ok) return done(r);
    if (!wanted) return done(FileRead::Ok);

    // Read no more than the size seen: a file that grows meanwhile cannot pass the limit.
    const auto size = static_cast<std::size_t>(st.st_size);
    char* data = buffer(size);
    *got = 0;
    while (*got < size) {
        const ssize_t n = ::read(fd.Get(), data + *got, size - *got);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return done(FileRead::ReadFailed);
        }
        if (n == 0) break;  // it shrank meanwhile
        *got += static_cast<std::size_t>(n);
    }
    return done(FileRead::Ok);
}

}  // namespace

FileRead ReadRegularFile(const std::string& path, std::size_t limit, std::string* contents, int* error)
{
    std::size_t got = 0;
    const FileRead result = ReadInto(
        path, limit, contents != nullptr,
        [contents](std::size_t size) {
            contents->resize(size);
            return contents->data();
        },
        &got, error);
    if (contents) contents->resize(got);
    return result;
}

FileRead ReadRegularFileBytes(const std::string& path, std::size_t limit, FileBytes* contents, int* error)
{
    std::size_t got = 0;
    const FileRead result = ReadInto(
        path, limit, contents != nullptr,
        [contents](std::size_t size) {
            contents->data.reset(new char[size > 0 ? size : 1]);
            return contents->data.get();
        },
        &got, error);
    if (contents) contents->size = got;
    return result;
}

std::string FileReadProblem(FileRead result, std::size_t limit, int error)
{
    switch (result) {
    case FileRead::NotRegular: return "not a regular file";
    case FileRead::TooLarge: return "larger than " + SizeText(limit);
    case FileRead::Ok: return "readable";
    case FileRead::OpenFailed:
    case FileRead::ReadFailed: break;
    }
    return std::strerror(error);
}

std::string FileRefusalMessage(const std::string& title, const std::string& path, FileRead result,
                               std::size_t limit)
{
    return title + ": \"" + path + "\" is " + FileReadProblem(result, limit) + " !";
}
