#include "StatementWatch.h"

#include "ServerProbe.h"
#include "StatementCancel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

using Clock = std::chrono::steady_clock;

namespace {

constexpr Clock::time_point Never = Clock::time_point::max();
// How often a cancel is asked again while the step goes on: one that came
// between two statements of the step, or before the database began one,
// found nothing to end.
constexpr std::chrono::milliseconds CancelRepeat(250);
// How long the database has to take the user's cancel before a watched
// socket is shut down: a live server takes it at once.
constexpr std::chrono::milliseconds CancelGrace(1000);
// How long the watch's end waits for a cancel under way: a live server
// takes one in a round trip or a login.
constexpr std::chrono::milliseconds CancelWait(1000);

}  // namespace

struct WatchedStep {
    // A copy of the connection's socket, closed when the watch ends: the
    // client library may close its own as the step fails, and the number
    // then goes to whatever is opened next.
    int socket = -1;
    std::shared_ptr<StatementCancel> cancel;
    Clock::time_point deadline = Never;
    Clock::time_point askAt = Never;
    Clock::time_point cancelAt = Never;
    Clock::time_point shutAt = Never;
    int answerMs = 0;
    // The server was asked and answered: it holds the step (a lock), and
    // can take a cancel.
    bool serverAnswered = false;
    bool expired = false;
    bool cancelled = false;
    bool watched = false;
    // Held by a cancel under way; once the step is over no cancel is
    // asked, so a late one never ends the session's next statement.
    std::timed_mutex cancelling;
    std::atomic<bool> over = false;
    // The watch ended while a cancel was still under way.
    bool lateCancel = false;

    Clock::time_point Next() const { return std::min({expired ? Never : deadline, askAt, cancelAt, shutAt}); }
};

namespace {

// One thread watches every step of the process. It is never stopped: a
// step may be under way while the program ends.
class Watcher {
public:
    static Watcher& Instance()
    {
        // Never destroyed, for the thread that outlives main().
        static Watcher* watcher = new Watcher;
        return *watcher;
    }

    void Add(const std::shared_ptr<WatchedStep>& step)
    {
        {
            const std::lock_guard lock(mutex_);
            Watch(step);
        }
        changed_.notify_one();
    }

    // Once removed, the socket is never touched again, and no cancel is
    // asked. Whether a cancel asked before is still under way.
    bool Remove(const std::shared_ptr<WatchedStep>& step)
    {
        {
            const std::lock_guard lock(mutex_);
            if (step->over)
                return step->lateCancel;
        }
        std::unique_lock cancelling(step->cancelling, std::defer_lock);
        const bool waited = cancelling.try_lock_for(CancelWait);
        step->over = true;
        const std::lock_guard lock(mutex_);
        step->lateCancel = !waited;
        std::erase(watched_, step);
        if (step->socket >= 0)
            ::close(std::exchange(step->socket, -1));
        return step->lateCancel;
    }

    void Cancel(const std::shared_ptr<WatchedStep>& step)
    {
        {
            const std::lock_guard lock(mutex_);
            if (step->cancelled || step->over)
                return;
            Watch(step);
            step->cancelled = true;
            const Clock::time_point now = Clock::now();
            if (step->cancel)
                step->cancelAt = now;
            if (step->socket >= 0)
                step->shutAt = step->cancel ? now + CancelGrace : now;
        }
        changed_.notify_one();
    }

    template <class Flag>
    bool Read(const std::shared_ptr<WatchedStep>& step, Flag flag)
    {
        const std::lock_guard lock(mutex_);
        return flag(*step);
    }

private:
    Watcher()
    {
        std::thread([this] { Run(); }).detach();
    }

    void Run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Never;
            for (const auto& step : watched_) {
                if (!step->expired && step->deadline <= now)
                    Expire(*step, now, step->serverAnswered);
                if (step->askAt <= now) {
                    step->askAt = Never;
                    Ask(step);
                }
                if (step->shutAt <= now) {
                    step->shutAt = Never;
                    ShutDown(*step);
                }
                if (step->cancelAt <= now) {
                    step->cancelAt = now + CancelRepeat;
                    AskToCancel(step);
                }
                next = std::min(next, step->Next());
            }
            if (next == Never)
                changed_.wait(lock);
            else
                changed_.wait_until(lock, next);
        }
    }

    // Called with the lock held, while the step is watched. A server that
    // answers and holds the step is asked to end it first, so that what it
    // began is undone by the server rather than left to run once the
    // socket is gone (a statement that waits for a lock runs when the lock
    // goes, with nobody to tell); one that does not answer takes no cancel.
    static void Expire(WatchedStep& step, Clock::time_point now, bool serverAnswers)
    {
        step.expired = true;
        if (step.cancel && (step.socket < 0 || serverAnswers)) {
            step.cancelAt = now;
            if (step.socket >= 0)
                step.shutAt = now + CancelGrace;
        } else if (step.socket >= 0) {
            ShutDown(step);
        }
    }

    static void ShutDown(WatchedStep& step)
    {
        // What the server has not taken yet is dropped when the socket
        // closes, not sent once it takes data again: a statement given up
        // on must not run after the reconnection.
        const linger dropUnsent{1, 0};
        ::setsockopt(step.socket, SOL_SOCKET, SO_LINGER, &dropUnsent, sizeof dropUnsent);
        ::shutdown(step.socket, SHUT_RDWR);
    }

    // Called with the lock held.
    void Watch(const std::shared_ptr<WatchedStep>& step)
    {
        if (!step->watched)
            watched_.push_back(step);
        step->watched = true;
    }

    // Asks the session's cancel on a thread of its own (it may take a
    // round trip), one at a time. Called with the lock held.
    static void AskToCancel(const std::shared_ptr<WatchedStep>& step)
    {
        try {
            std::thread([step, cancel = step->cancel] {
                const std::unique_lock cancelling(step->cancelling, std::try_to_lock);
                if (cancelling.owns_lock() && !step->over)
                    cancel->Cancel();
            }).detach();
        } catch (const std::system_error&) {
            // No thread to ask with: asked again at the next turn.
        }
    }

    // Asks the server on a thread of its own, so that the other watched
    // steps keep their limits meanwhile. Called with the lock held.
    void Ask(const std::shared_ptr<WatchedStep>& step)
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(step->socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        try {
            std::thread([this, step, address, length] {
                const bool answers = ServerAnswers(address, length, step->answerMs);
                const std::lock_guard lock(mutex_);
                step->serverAnswered = answers;
                const bool stillWatched = std::find(watched_.begin(), watched_.end(), step) != watched_.end();
                if (!answers && stillWatched && !step->expired)
                    Expire(*step, Clock::now(), false);
            }).detach();
        } catch (const std::system_error&) {
            // No thread to ask with: the time limit alone decides.
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<WatchedStep>> watched_;
};

}  // namespace

StatementWatch::StatementWatch(int socket, int limitMs, std::shared_ptr<StatementCancel> cancel, ServerCheck check)
    : watched_(std::make_shared<WatchedStep>())
{
    watched_->cancel = std::move(cancel);
    if (socket >= 0)
        watched_->socket = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (limitMs <= 0)
        return;
    const Clock::time_point now = Clock::now();
    watched_->deadline = now + std::chrono::milliseconds(limitMs);
    if (watched_->socket >= 0 && check.askAfterMs + check.answerMs < limitMs) {
        watched_->askAt = now + std::chrono::milliseconds(check.askAfterMs);
        watched_->answerMs = check.answerMs;
    }
    Watcher::Instance().Add(watched_);
}

StatementWatch::~StatementWatch()
{
    End();
}

bool StatementWatch::End()
{
    return Watcher::Instance().Remove(watched_);
}

void StatementWatch::Cancel()
{
    Watcher::Instance().Cancel(watched_);
}

bool StatementWatch::Expired() const
{
    return Watcher::Instance().Read(watched_, [](const WatchedStep& step) { return step.expired; });
}

bool StatementWatch::Cancelled() const
{
    return Watcher::Instance().Read(watched_, [](const WatchedStep& step) { return step.cancelled; });
}

bool StatementWatch::Ending() const
{
    return Watcher::Instance().Read(watched_, [](const WatchedStep& step) { return step.expired || step.cancelled; });
}

}  // namespace platform
