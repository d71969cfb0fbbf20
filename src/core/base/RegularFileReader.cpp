#include "base/RegularFileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    RegularFileReader file;
    if (const FileRead r = file.Open(path, limit, error, wanted); r != FileRead::Ok || !wanted) return r;
    const std::size_t size = file.Size();
    char* data = buffer(size);
    *got = 0;
    for (std::size_t n = 1; n != 0 && *got < size; *got += n)
        if (const FileRead r = file.Read(data + *got, size - *got, &n, error); r != FileRead::Ok) return r;
    return FileRead::Ok;
}

}  // namespace

RegularFileReader::~RegularFileReader()
{
    if (m_fd >= 0) ::close(m_fd);
}

FileRead RegularFileReader::Open(const std::string& path, std::size_t limit, int* error, bool wanted)
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_size = m_read = 0;
    int err = 0;
    auto done = [&](FileRead result) {
        if (error) *error = err;
        if (result != FileRead::Ok || !wanted) {
            if (m_fd >= 0) ::close(m_fd);
            m_fd = -1;
        }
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
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0) {
        err = errno;
        return done(FileRead::OpenFailed);
    }
    if (::fstat(m_fd, &st) != 0) {
        err = errno;
        return done(FileRead::ReadFailed);
    }
    if (const FileRead r = Classify(st, limit, err); r != FileRead::Ok) return done(r);
    m_size = static_cast<std::size_t>(st.st_size);
    return done(FileRead::Ok);
}

FileRead RegularFileReader::Read(char* data, std::size_t size, std::size_t* got, int* error)
{
    *got = 0;
    if (error) *error = 0;
    // Read no more than the size seen: a file that grows meanwhile cannot pass the limit.
    size = std::min(size, m_size - m_read);
    while (m_fd >= 0 && size > 0) {
        const ssize_t n = ::read(m_fd, data, size);
        if (n >= 0) {
            *got = static_cast<std::size_t>(n);  // 0: it shrank meanwhile
            m_read += *got;
            return FileRead::Ok;
        }
        if (errno != EINTR) {
            if (error) *error = errno;
            return FileRead::ReadFailed;
        }
    }
    return FileRead::Ok;
}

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
