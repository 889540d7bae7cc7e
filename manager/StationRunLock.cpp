#include "StationRunLock.h"

#include "RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

// Another program holds the file alone only while it closes its own rows.
constexpr std::chrono::seconds ShareWait(10);
constexpr std::chrono::milliseconds RetryPause(5);

}  // namespace

StationRunLock::StationRunLock(const QString& path)
    : path_(path)
{
}

StationRunLock::~StationRunLock()
{
    if (fd_ >= 0)
        ::close(fd_);  // also lets go of the file
}

QString StationRunLock::StationRunFile()
{
    return platform::RegistryStore(QStringLiteral("Software\\Corvane\\Station")).fileName() + QStringLiteral(".run");
}

bool StationRunLock::Join(const std::function<void()>& whileAlone)
{
    if (fd_ < 0) {
        QDir().mkpath(QFileInfo(path_).absolutePath());
        fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    // A file that cannot be made tells nothing: no other program may be
    // taken to be absent.
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        share();
        return false;
    }
    try {
        whileAlone();
    } catch (...) {
        share();
        throw;
    }
    share();
    return true;
}

void StationRunLock::share()
{
    if (fd_ < 0)
        return;
    // A change of hold lets go first: another program may take the file
    // alone in between, for as long as it closes its rows.
    const auto deadline = std::chrono::steady_clock::now() + ShareWait;
    while (::flock(fd_, LOCK_SH | LOCK_NB) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(RetryPause);
}
