#pragma once
// The thread a database connection lives on. A client library holds the
// thread that calls it for as long as the database takes (a statement that
// waits for another session's lock, a server that stops answering), and Qt
// SQL binds a connection to the thread that made it: so a connection is
// made, used and closed on a thread of its own, its steps run there one
// after another in the order they were asked, and the caller waits for
// each as the program waits for a server (ConnectWait.h): a moment with
// the thread blocked, as a step usually takes no longer, then with its
// event loop running, so that its windows stay live.
#include "ConnectWait.h"

#include <QString>
#include <functional>
#include <memory>
#include <thread>

namespace platform {

struct ConnectionSteps;

class ConnectionThread {
public:
    ConnectionThread();
    // Ends the thread once the steps asked before are done, and waits for it.
    ~ConnectionThread();
    ConnectionThread(const ConnectionThread&) = delete;
    ConnectionThread& operator=(const ConnectionThread&) = delete;

    // Whether the calling thread is this one.
    bool IsCurrent() const { return std::this_thread::get_id() == id_; }

    // Runs `step` on this thread after the steps asked before it, and waits
    // for it to be over, however it ends; an exception it throws is thrown
    // here. Never called on this thread itself. The program's main thread
    // waits as WaitForServer says, naming `server`, where `cancel` is given:
    // a user who cancels that wait makes the waiting thread call `cancel`,
    // and the wait goes on (without the user's input) until the step is
    // over. Without `cancel` the main thread waits without the user's
    // input; any other thread waits blocked.
    void Run(const std::function<void()>& step, const QString& server, const std::function<void()>& cancel = {},
             ConnectWait::For waitingFor = ConnectWait::For::Statement);

private:
    std::shared_ptr<ConnectionSteps> steps_;
    std::thread thread_;
    std::thread::id id_;
};

}  // namespace platform
