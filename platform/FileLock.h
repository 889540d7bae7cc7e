#pragma once
// A lock that programs of one machine share through a file: held by at most
// one process at a time, and let go by the system when its holder ends,
// however it ends, so a crashed program never leaves it held.
#include <QString>
#include <cstdint>

namespace platform {

class FileLock {
public:
    explicit FileLock(const QString& path);
    ~FileLock();  // lets go
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Waits up to `ms` for the lock; false when another holder kept it
    // (or the file cannot be made).
    bool tryLock(uint32_t ms);

private:
    QString path_;
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace platform
