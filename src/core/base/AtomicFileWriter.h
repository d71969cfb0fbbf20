#pragma once
// A file that appears whole or not at all: bytes go to a temporary file beside the target,
// which replaces the target only when Commit() succeeds. Destroying an uncommitted writer
// removes the temporary file and leaves the target as it was.

#include <cstddef>
#include <cstdio>
#include <string>

enum class PairCommit {
    Ok,
    FirstFailed,
    SecondFailed
};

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
    // Writes `size` bytes at `offset` of the temporary file, beside Write() and not mixed with
    // it: several threads may each write their own part of a file whose layout is fixed. Each
    // part is handed to the disk as it is written. False when the bytes could not be written;
    // the file must not be finished then.
    bool WriteAt(std::size_t offset, const void* data, std::size_t size) const;
    // Hands what is written so far to the disk without waiting for it, so that the sync of
    // Commit() finds most of it there already. Write() does this every megabyte.
    void StartWriteback();
    // The temporary file complete on disk (synced) and closed, the target not yet replaced:
    // the thread that wrote a file can wait for its sync while another file is still being
    // written. Commit() and CommitPair() then only rename. False, and the temporary file
    // removed, when a write or the sync failed.
    bool Finish();
    bool Commit();
    void Abort();

private:
    friend PairCommit CommitPair(AtomicFileWriter& first, AtomicFileWriter& second);

    bool Replace();  // the temporary file renamed over the target
    std::string LinkToTarget() const;

    std::string m_path;
    std::string m_tempPath;
    std::FILE* m_file = nullptr;
    bool m_failed = false;
    std::size_t m_written = 0;        // bytes given to Write()
    std::size_t m_writebackFrom = 0;  // bytes before this are on their way to the disk
};

// Two files that belong together (a listing and the image it describes) replace their
// targets together or not at all: both temporary files are completed before either is
// renamed, and if the second rename fails the first target is put back as it was (or
// removed, when it did not exist or could not be kept), so the folder never holds one new
// file beside one old one. What remains: if the process dies between the two renames, the
// new first file stands beside the old second one (and a "<first>.old.XXXXXX" may be left).
PairCommit CommitPair(AtomicFileWriter& first, AtomicFileWriter& second);
