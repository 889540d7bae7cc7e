/*
 * Holds a thread until a condition is met or a deadline passes. On the main thread a wait is
 * counted and then goes to the installed waiter or, without one, to an event loop run in short
 * steps; other threads sleep between looks.
 */
#include "ConnectWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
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

// Waits under way on the main thread, inner ones included.
int waitsUnderWay = 0;

}  // namespace

ServerWaitScope::ServerWaitScope()
{
    ++waitsUnderWay;
}

ServerWaitScope::~ServerWaitScope()
{
    // A count, not a flag: when an inner wait ends it falls from 2 to 1, and the outer one still
    // shows.
    --waitsUnderWay;
}

bool WaitingForServer()
{
    return waitsUnderWay > 0;
}

void SetConnectWaiter(ConnectWaiter waiter)
{
    InstalledWaiter() = std::move(waiter);
}

bool OnMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    // Without an application object no thread counts as the main one, so waits then sleep.
    return application && QThread::currentThread() == application->thread();
}

bool WaitForServer(const ConnectWait& wait)
{
    if (!OnMainThread()) {
        RunEventsUntil(wait.answered, wait.deadline, QEventLoop::AllEvents);
        return true;
    }
    const ServerWaitScope waiting;
    if (InstalledWaiter())
        return InstalledWaiter()(wait);
    RunEventsUntil(wait.answered, wait.deadline, QEventLoop::ExcludeUserInputEvents);
    // True means only that nobody cancelled; the deadline may have passed without an answer.
    return true;
}

void RunEventsUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                    QEventLoop::ProcessEventsFlags flags)
{
    using Clock = std::chrono::steady_clock;
    while (!done() && Clock::now() < deadline) {
        // The last step is cut to the time left: 4 ms before the deadline it is 4 ms, not 10.
        const auto step = std::min<Clock::duration>(LookInterval, deadline - Clock::now());
        if (!OnMainThread()) {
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
