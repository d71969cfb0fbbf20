#pragma once
// Input files read whole, with a size limit. Firmware and profiles are named by the operator,
// who may point at a FIFO without a writer (an open would wait for ever), a device such as
// /dev/zero (a read would go on until memory runs out) or a file far larger than any real
// one; such names are refused at once instead.

#include <cstddef>
#include <memory>
#include <string>

enum class FileRead {
    Ok,
    OpenFailed,  // missing, no permission, a folder; `error` tells which
    NotRegular,  // a FIFO, a device, a socket
    TooLarge,    // larger than the caller's limit
    ReadFailed,  // `error` tells why
};

// Opens `path` without blocking, refuses anything but a regular file of at most `limit`
// bytes, and reads it whole into `*contents`; with `contents` null it only checks that it
// could. `*error`, when given, gets errno for OpenFailed and ReadFailed, else 0.
FileRead ReadRegularFile(const std::string& path, std::size_t limit, std::string* contents, int* error = nullptr);

// The bytes of a file read whole, not zero-filled before the read: a firmware file may be
// tens of megabytes.
struct FileBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
};
FileRead ReadRegularFileBytes(const std::string& path, std::size_t limit, FileBytes* contents,
                              int* error = nullptr);

// A regular file read piece by piece, refused as ReadRegularFile refuses it: a firmware file
// of tens of megabytes goes through one small buffer instead of being held whole.
class RegularFileReader {
public:
    RegularFileReader() = default;
    ~RegularFileReader();
    RegularFileReader(const RegularFileReader&) = delete;
    RegularFileReader& operator=(const RegularFileReader&) = delete;

    // Ok when `path` is a regular file of at most `limit` bytes, now open; `*error` as for
    // ReadRegularFile. With `wanted` false it is only judged and closed again.
    FileRead Open(const std::string& path, std::size_t limit, int* error = nullptr, bool wanted = true);
    // The size when it was opened; no more than that is read, should the file grow meanwhile.
    std::size_t Size() const { return m_size; }
    // Up to `size` bytes into `data`; `*got` is 0 at the end. ReadFailed with `*error` set.
    FileRead Read(char* data, std::size_t size, std::size_t* got, int* error = nullptr);

private:
    int m_fd = -1;
    std::size_t m_size = 0;
    std::size_t m_read = 0;
};

// What is wrong, for NotRegular and TooLarge: "not a regular file", "larger than 64 MiB";
// the system's text for `error` otherwise.
std::string FileReadProblem(FileRead result, std::size_t limit, int error = 0);

// The operator's message for NotRegular and TooLarge: `title`: "`path`" is <problem> !
std::string FileRefusalMessage(const std::string& title, const std::string& path, FileRead result,
                               std::size_t limit);
