#include "FileLock.h"

#include <QFile>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// Holders keep the lock for one short step: ask again soon.
constexpr std::chrono::milliseconds RetryPause(1);

}  // namespace

FileLock::FileLock(const QString& path)
    : path_(path)
{
}

FileLock::~FileLock()
{
    if (fd_ >= 0)
        ::close(fd_);  // also lets go of the lock
}

bool FileLock::tryLock(uint32_t ms)
{
    if (held_)
        return true;
    if (fd_ < 0)
        fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(RetryPause);
    }
    held_ = true;
    return true;
}

}  // namespace platform
