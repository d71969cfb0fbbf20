#pragma once
// One programming run at a time per work folder. "tmp.bin" is written by the conversion and
// read back when the transfer starts; a second conversion into the same folder in between
// would hand the device another firmware. The lock is flock() on the folder itself, so no
// extra file is left behind, and the kernel drops it when the holder dies.

#include <string>

class WorkFolderLock {
public:
    WorkFolderLock() = default;
    ~WorkFolderLock();
    WorkFolderLock(const WorkFolderLock&) = delete;
    WorkFolderLock& operator=(const WorkFolderLock&) = delete;

    // Takes `dir` ("" is the current directory) for this run. False only when another run
    // holds it. A folder that cannot be opened is no one's: the conversion into it then fails
    // with its own message.
    bool Acquire(const std::string& dir);
    void Release();
    bool Held() const { return m_fd >= 0; }

    // The refusal a second run meets, naming the folder as the operator knows it.
    static std::string InUseMessage(const std::string& dir);

private:
    int m_fd = -1;
};
