#pragma once
// A time limit on one round trip to a database server. A server that stops
// answering (stopped, stalled, a pulled cable) would otherwise hold the
// caller until the network gives up, minutes later; past the limit the
// watch shuts the connection's socket down, so that the round trip fails at
// once and the connection counts as lost.
//
// The limit must leave room for a statement that is slow on a live server,
// so it is seconds long; a stalled server is found sooner. A round trip
// still under way after `askAfterMs` makes the watch ask the server, on a
// connection of its own, whether it still answers: a server that does not
// answer within `answerMs` ends the round trip as the limit would.
#include <memory>

namespace platform {

struct WatchedSocket;

struct ServerCheck {
    int askAfterMs = 300;
    int answerMs = 500;
};

class StatementWatch {
public:
    // A socket below 0 or a limit of 0 watches nothing. The server is asked
    // only where its answer could come before the limit.
    StatementWatch(int socket, int limitMs, ServerCheck check = {});
    ~StatementWatch();
    StatementWatch(const StatementWatch&) = delete;
    StatementWatch& operator=(const StatementWatch&) = delete;

    // Whether the limit ran out, or the server did not answer, and the
    // socket was shut down.
    bool Expired() const;

private:
    std::shared_ptr<WatchedSocket> watched_;
};

}  // namespace platform
