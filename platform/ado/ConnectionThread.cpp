/*
 * Hands steps from calling threads to one worker thread and carries their outcome back. Run queues
 * a Step, wakes RunSteps and waits until the worker marks that step over; an exception travels
 * back in the Step and is rethrown in the caller. One mutex guards the queue, the ending flag and
 * each step's outcome, with a condition variable for each direction. The destructor sets the flag
 * and joins, and the worker leaves only once the queue is empty.
 */
#include "ConnectionThread.h"


#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace platform {

namespace {

// How long a step is waited for with the caller's thread blocked: most
// take far less, and so short a pause passes for the click's own.
constexpr std::chrono::milliseconds QuickStep(250);

}  // namespace

// One step asked of the thread; the caller waits for it, so `step` stays.
struct Step {
    const std::function<void()>* step = nullptr;
    bool over = false;
    std::exception_ptr failure;
};

struct ConnectionSteps {
    std::mutex mutex;
    std::condition_variable asked;
    std::condition_variable over;
    std::deque<std::shared_ptr<Step>> queue;
    bool ending = false;

    bool Over(const Step& step)
    {
        const std::lock_guard lock(mutex);
        return step.over;
    }
};

namespace {

void RunSteps(ConnectionSteps& steps)
{
    for (;;) {
        std::shared_ptr<Step> step;
        {
            std::unique_lock lock(steps.mutex);
            steps.asked.wait(lock, [&] { return steps.ending || !steps.queue.empty(); });
            if (steps.queue.empty())
                return;
            step = steps.queue.front();
            steps.queue.pop_front();
        }
        std::exception_ptr failure;
        try {
            (*step->step)();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(steps.mutex);
            // Both are set under the mutex, so a caller that has seen `over` may read `failure`
            // without the lock.
            step->failure = failure;
            step->over = true;
        }
        // Several callers may be waiting, each for its own step, so notifying just one could wake
        // the wrong one.
        steps.over.notify_all();
    }
}

}  // namespace

ConnectionThread::ConnectionThread()
    : steps_(std::make_shared<ConnectionSteps>())
    , thread_([steps = steps_] { RunSteps(*steps); })
    , id_(thread_.get_id())
{
}

ConnectionThread::~ConnectionThread()
{
    {
        const std::lock_guard lock(steps_->mutex);
        steps_->ending = true;
    }
    steps_->asked.notify_one();
    thread_.join();
}

void ConnectionThread::Run(const std::function<void()>& step, const QString& server, const std::function<void()>& cancel,
                           ConnectWait::For waitingFor)
{
    const auto asked = std::make_shared<Step>();
    asked->step = &step;
    {
        const std::lock_guard lock(steps_->mutex);
        steps_->queue.push_back(asked);
    }
    steps_->asked.notify_one();
    // Takes the mutex itself, so it must not be called while the lock below is held.
    const auto over = [&] { return steps_->Over(*asked); };
    {
        std::unique_lock lock(steps_->mutex);
        if (OnMainThread())
            steps_->over.wait_for(lock, QuickStep, [&] { return asked->over; });
        else
            steps_->over.wait(lock, [&] { return asked->over; });
    }
    if (!over()) {
        const ServerWaitScope waiting;
        if (cancel && !WaitForServer({server, over, std::chrono::steady_clock::time_point::max(), waitingFor}))
            cancel();
        // The wait goes on even after a cancel, since the worker still reaches the caller's `step`
        // through a plain pointer.
        RunEventsUntil(over, std::chrono::steady_clock::time_point::max(), QEventLoop::ExcludeUserInputEvents);
    }
    if (asked->failure)
        std::rethrow_exception(asked->failure);
}

}  // namespace platform
