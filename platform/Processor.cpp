#include "Processor.h"

#include <QDir>
#include <cstdio>
#include <sched.h>
#include <sys/types.h>

namespace platform {

namespace {
std::function<void()>& beepHandler()
{
    static std::function<void()> handler;
    return handler;
}

bool pinning = true;
}  // namespace

void SetProcessorPinning(bool on)
{
    pinning = on;
}

bool PinProcessToFirstProcessor()
{
    if (!pinning)
        return true;
    cpu_set_t first;
    CPU_ZERO(&first);
    CPU_SET(0, &first);
    // On Linux the mask belongs to a thread: set it on each thread the process
    // has now; threads started later inherit it from their creator.
    bool pinned = sched_setaffinity(0, sizeof first, &first) == 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks)
        pinned = sched_setaffinity(static_cast<pid_t>(task.toInt()), sizeof first, &first) == 0 && pinned;
    return pinned;
}

void MessageBeep()
{
    if (beepHandler()) {
        beepHandler()();
        return;
    }
    std::fputc('\a', stderr);
    std::fflush(stderr);
}

void SetBeepHandler(std::function<void()> handler)
{
    beepHandler() = std::move(handler);
}

}  // namespace platform
