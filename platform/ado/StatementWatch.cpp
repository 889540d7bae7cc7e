#include "StatementWatch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace platform {

using Clock = std::chrono::steady_clock;

struct WatchedSocket {
    int socket = -1;
    Clock::time_point deadline;
    bool expired = false;
};

namespace {

// One thread watches every guarded round trip of the process. It is never
// stopped: a round trip may be under way while the program ends.
class Watcher {
public:
    static Watcher& Instance()
    {
        // Never destroyed, for the thread that outlives main().
        static Watcher* watcher = new Watcher;
        return *watcher;
    }

    void Add(const std::shared_ptr<WatchedSocket>& watched)
    {
        {
            const std::lock_guard lock(mutex_);
            watched_.push_back(watched);
        }
        changed_.notify_one();
    }

    // Once removed, the socket is never touched again.
    void Remove(const std::shared_ptr<WatchedSocket>& watched)
    {
        const std::lock_guard lock(mutex_);
        std::erase(watched_, watched);
    }

    bool Expired(const std::shared_ptr<WatchedSocket>& watched)
    {
        const std::lock_guard lock(mutex_);
        return watched->expired;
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
            Clock::time_point next = Clock::time_point::max();
            for (const auto& watched : watched_) {
                if (watched->expired)
                    continue;
                if (watched->deadline <= now) {
                    ::shutdown(watched->socket, SHUT_RDWR);
                    watched->expired = true;
                } else {
                    next = std::min(next, watched->deadline);
                }
            }
            if (next == Clock::time_point::max())
                changed_.wait(lock);
            else
                changed_.wait_until(lock, next);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<WatchedSocket>> watched_;
};

}  // namespace

StatementWatch::StatementWatch(int socket, int limitMs)
{
    if (socket < 0 || limitMs <= 0)
        return;
    watched_ = std::make_shared<WatchedSocket>();
    watched_->socket = socket;
    watched_->deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    Watcher::Instance().Add(watched_);
}

StatementWatch::~StatementWatch()
{
    if (watched_)
        Watcher::Instance().Remove(watched_);
}

bool StatementWatch::Expired() const
{
    return watched_ && Watcher::Instance().Expired(watched_);
}

}  // namespace platform
