#pragma once
// How the program's main thread waits for a database, whose work goes on
// off it: a server asked whether it takes a connection, or a statement
// running on its connection's thread (ConnectionThread.h). The wait runs
// the thread's event loop, so that a window goes on repainting and its
// timers on running. A program may show the wait and let the user end it
// (a box with Cancel); without that, the wait runs the loop without the
// user's input, which comes once it is over.
#include <QEventLoop>
#include <QString>
#include <chrono>
#include <functional>

namespace platform {

struct ConnectWait {
    // The database as messages name it.
    QString server;
    // Whether the server has answered.
    std::function<bool()> answered;
    // When the wait ends without the answer.
    std::chrono::steady_clock::time_point deadline;
    // What is waited for: a connection, which takes a moment only when the
    // server is away, or a statement, which may take its time on a live
    // server (its wait is worth showing once it has lasted a moment). A
    // statement's wait has no deadline: the statement's own time limit
    // ends it.
    enum class For { Connection, Statement };
    For waitingFor = For::Connection;
};

// Runs one wait until the answer came or the deadline passed; false when the
// user cancelled it.
using ConnectWaiter = std::function<bool(const ConnectWait& wait)>;

// The program's way to wait; an empty one restores the plain wait.
void SetConnectWaiter(ConnectWaiter waiter);

// Waits as the program says; false when the user cancelled the wait. On
// any other thread than the main one the wait blocks that thread.
bool WaitForServer(const ConnectWait& wait);

// Whether this is the program's main thread, the one its windows live on.
bool OnMainThread();

// Whether the main thread is inside a wait for a server. Its timers run
// meanwhile; one that would run a statement of its own holds off, so that
// statements never start in the middle of another.
bool WaitingForServer();

// Counts as a wait for a server while it lives.
class ServerWaitScope {
public:
    ServerWaitScope();
    ~ServerWaitScope();
    ServerWaitScope(const ServerWaitScope&) = delete;
    ServerWaitScope& operator=(const ServerWaitScope&) = delete;
};

// Runs the thread's event loop (with `flags`) until `done` says so or the
// deadline passes, blocked in it between short looks rather than spinning;
// off the main thread, only blocked.
void RunEventsUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                    QEventLoop::ProcessEventsFlags flags);

}  // namespace platform
