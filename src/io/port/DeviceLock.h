#pragma once
// One run per device, whatever name it is reached by. A /dev/serial/by-id link and the path
// it leads to are one device; so are two gangs or two processes given either. The lock is
// keyed by the device number (st_rdev) of the character device the path finally leads to:
// flock() on a small file named after it in a lock folder all runs of this machine share.
// The kernel drops it when the holder dies. The file keeps the holder's pid and the name it
// was given, so a refused run can say who has the device.

#include <QString>
#include <cstdint>

class DeviceLock {
public:
    DeviceLock() = default;
    ~DeviceLock();
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    enum class Result {
        Taken,
        Held,     // another run has the device; HolderPid and HolderName say which
        NoDevice, // the path does not lead to a character device
        Failed,   // the lock file cannot be made; Error says why
    };

    // Takes the device behind `path`; `lockDir` empty: DefaultDir().
    Result Acquire(const QString& path, const QString& lockDir = {});
    void Release();
    bool Held() const { return m_fd >= 0; }

    int64_t HolderPid() const { return m_holderPid; }
    const QString& HolderName() const { return m_holderName; }
    const QString& Error() const { return m_error; }

    // The first of /run/lock, /var/lock and the temporary folder that this user may write:
    // every process on the machine finds the same one.
    static QString DefaultDir();
    // "zorvan-device-<major>-<minor>.lock".
    static QString FileNameFor(uint64_t rdev);

private:
    int m_fd = -1;
    int64_t m_holderPid = 0;
    QString m_holderName;
    QString m_error;
};
