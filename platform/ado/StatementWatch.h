#pragma once
// A time limit on one step on a database connection, and the way to end
// that step before it is over. A statement that waits for another
// session's lock, and a server that stops answering (stopped, stalled, a
// pulled cable), would otherwise hold the step until the lock goes or the
// network gives up, minutes later.
//
// Past the limit the watch ends the step. Where it watches the
// connection's socket (a server reached through PostgreSQL's own client
// library), it shuts the socket down, so that the step fails at once and
// the connection counts as lost. Otherwise it asks the session's cancel
// (StatementCancel.h), again and again until the step is over, so that the
// statement ends with the database's reason.
//
// The limit must leave room for a statement that is slow on a live server,
// so it is seconds long; a stalled server is found sooner. A step still
// under way after `askAfterMs` makes the watch ask the server, on a
// connection of its own, whether it still answers: a server that does not
// answer within `answerMs` ends the step as the limit would.
//
// Cancel ends the step the same way at once, for a user who will not wait;
// where the database does not take the cancel within a moment (a server
// that does not answer), a watched socket is shut down after all.
//
// A cancel is asked on a thread of its own, and may take long (a login to
// a server that stopped answering): the watch's end waits for one under
// way only a moment, and says whether one may still reach the session.
#include <memory>

namespace platform {

class StatementCancel;
struct WatchedStep;

struct ServerCheck {
    int askAfterMs = 300;
    int answerMs = 500;
};

class StatementWatch {
public:
    // A socket below 0 watches none, and a limit of 0 sets none; without
    // `cancel`, a step without a socket is only told that it is ending
    // (Ending), for a wait of its own to end. The server is asked only
    // where its answer could come before the limit. A cancel under way
    // keeps `cancel` with it.
    StatementWatch(int socket, int limitMs, std::shared_ptr<StatementCancel> cancel, ServerCheck check = {});
    StatementWatch(int socket, int limitMs, ServerCheck check = {}) : StatementWatch(socket, limitMs, nullptr, check) {}
    // Ends the watch (End).
    ~StatementWatch();
    // Ends the watch before its end of life: no cancel is asked from now
    // on. True where one asked before is still under way after a moment's
    // wait: it may yet end the session's next statement, so the session
    // is not to be used again.
    bool End();
    StatementWatch(const StatementWatch&) = delete;
    StatementWatch& operator=(const StatementWatch&) = delete;

    // Ends the step now; from any thread.
    void Cancel();

    // Whether the limit ran out, or the server did not answer.
    bool Expired() const;
    // Whether Cancel was asked.
    bool Cancelled() const;
    // Either: the step is being ended.
    bool Ending() const;

private:
    std::shared_ptr<WatchedStep> watched_;
};

}  // namespace platform
