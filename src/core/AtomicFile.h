#pragma once
// A file that appears whole or not at all: bytes go to a temporary file beside the target,
// which replaces the target only when Commit() succeeds. Destroying an uncommitted writer
// removes the temporary file and leaves the target as it was.

#include <cstddef>
#include <cstdio>
#include <string>

class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // False when the target is a read-only file or the temporary file cannot be made.
    bool Open(const std::string& path);
    bool Write(const void* data, std::size_t size);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    bool Commit();
    void Abort();

private:
    std::string m_path;
    std::string m_tempPath;
    std::FILE* m_file = nullptr;
    bool m_failed = false;
};
