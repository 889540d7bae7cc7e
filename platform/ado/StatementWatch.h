#pragma once
// A time limit on one round trip to a database server. A server that stops
// answering (stopped, stalled, a pulled cable) would otherwise hold the
// caller until the network gives up, minutes later; past the limit the
// watch shuts the connection's socket down, so that the round trip fails at
// once and the connection counts as lost.
#include <memory>

namespace platform {

struct WatchedSocket;

class StatementWatch {
public:
    // A socket below 0 or a limit of 0 watches nothing.
    StatementWatch(int socket, int limitMs);
    ~StatementWatch();
    StatementWatch(const StatementWatch&) = delete;
    StatementWatch& operator=(const StatementWatch&) = delete;

    // Whether the limit ran out and the socket was shut down.
    bool Expired() const;

private:
    std::shared_ptr<WatchedSocket> watched_;
};

}  // namespace platform
