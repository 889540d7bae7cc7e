#include "ConnectWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <thread>

namespace platform {

namespace {

ConnectWaiter& InstalledWaiter()
{
    static ConnectWaiter waiter;
    return waiter;
}

// How often the wait looks whether the answer came.
constexpr std::chrono::milliseconds LookInterval(10);

}  // namespace

void SetConnectWaiter(ConnectWaiter waiter)
{
    InstalledWaiter() = std::move(waiter);
}

bool WaitForServer(const ConnectWait& wait)
{
    if (InstalledWaiter())
        return InstalledWaiter()(wait);
    RunEventsUntil(wait.answered, wait.deadline, QEventLoop::ExcludeUserInputEvents);
    return true;
}

void RunEventsUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                    QEventLoop::ProcessEventsFlags flags)
{
    using Clock = std::chrono::steady_clock;
    while (!done() && Clock::now() < deadline) {
        const auto step = std::min<Clock::duration>(LookInterval, deadline - Clock::now());
        if (!QCoreApplication::instance()) {
            std::this_thread::sleep_for(step);
            continue;
        }
        // Blocked in the loop until an event or the next look.
        QEventLoop loop;
        QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(step), &loop, &QEventLoop::quit);
        loop.exec(flags);
    }
}

}  // namespace platform
