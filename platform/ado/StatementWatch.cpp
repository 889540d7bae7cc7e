#include "StatementWatch.h"

#include "ServerProbe.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

using Clock = std::chrono::steady_clock;

struct WatchedSocket {
    // A copy of the connection's socket, closed when the watch ends: the
    // client library may close its own as the round trip fails, and the
    // number then goes to whatever is opened next.
    int socket = -1;
    Clock::time_point deadline;
    Clock::time_point askAt = Clock::time_point::max();
    int answerMs = 0;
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
        ::close(watched->socket);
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
                    Expire(*watched);
                    continue;
                }
                if (watched->askAt <= now) {
                    watched->askAt = Clock::time_point::max();
                    Ask(watched);
                }
                next = std::min({next, watched->deadline, watched->askAt});
            }
            if (next == Clock::time_point::max())
                changed_.wait(lock);
            else
                changed_.wait_until(lock, next);
        }
    }

    // Called with the lock held, while the socket is watched.
    static void Expire(WatchedSocket& watched)
    {
        // What the server has not taken yet is dropped when the socket
        // closes, not sent once it takes data again: a statement given up
        // on must not run after the reconnection.
        const linger dropUnsent{1, 0};
        ::setsockopt(watched.socket, SOL_SOCKET, SO_LINGER, &dropUnsent, sizeof dropUnsent);
        ::shutdown(watched.socket, SHUT_RDWR);
        watched.expired = true;
    }

    // Asks the server on a thread of its own, so that the other watched
    // round trips keep their limits meanwhile. Called with the lock held.
    void Ask(const std::shared_ptr<WatchedSocket>& watched)
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(watched->socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        try {
            std::thread([this, watched, address, length] {
                if (ServerAnswers(address, length, watched->answerMs))
                    return;
                const std::lock_guard lock(mutex_);
                const bool stillWatched = std::find(watched_.begin(), watched_.end(), watched) != watched_.end();
                if (stillWatched && !watched->expired)
                    Expire(*watched);
            }).detach();
        } catch (const std::system_error&) {
            // No thread to ask with: the time limit alone decides.
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<WatchedSocket>> watched_;
};

}  // namespace

StatementWatch::StatementWatch(int socket, int limitMs, ServerCheck check)
{
    if (socket < 0 || limitMs <= 0)
        return;
    const int copy = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return;
    watched_ = std::make_shared<WatchedSocket>();
    watched_->socket = copy;
    const Clock::time_point now = Clock::now();
    watched_->deadline = now + std::chrono::milliseconds(limitMs);
    if (check.askAfterMs + check.answerMs < limitMs) {
        watched_->askAt = now + std::chrono::milliseconds(check.askAfterMs);
        watched_->answerMs = check.answerMs;
    }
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
