#pragma once
// How a thread waits while a server is asked, off it, whether it takes a
// connection: with the thread's event loop running, so that a window goes
// on repainting and its timers on running, for no longer than the bound of
// the connection attempt. A program may show the wait and let the user end
// it (a box with Cancel); without that, the wait runs the loop without the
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
};

// Runs one wait until the answer came or the deadline passed; false when the
// user cancelled it.
using ConnectWaiter = std::function<bool(const ConnectWait& wait)>;

// The program's way to wait; an empty one restores the plain wait.
void SetConnectWaiter(ConnectWaiter waiter);

// Waits as the program says; false when the user cancelled the wait.
bool WaitForServer(const ConnectWait& wait);

// Runs the thread's event loop (with `flags`) until `done` says so or the
// deadline passes, blocked in it between short looks rather than spinning.
void RunEventsUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                    QEventLoop::ProcessEventsFlags flags);

}  // namespace platform
