#pragma once
// Whether a server takes connections, asked off the caller's thread: a
// server that is stopped or stalled keeps a connection attempt waiting for
// its whole time-out, which the caller must not, and one that takes the
// connection and never answers keeps some ODBC drivers waiting for good,
// whatever time-out they were given. A PostgreSQL server is asked through
// its client library, an ODBC source through its driver.
#include <QString>
#include <memory>
#include <optional>
#include <sys/socket.h>

namespace platform {

struct ProviderSettings;
struct ProbeState;

class ServerProbe {
public:
    // Starts one connection attempt with the settings (a PostgreSQL server
    // or an ODBC source), given up after `timeoutSeconds` where the driver
    // keeps to it.
    ServerProbe(const ProviderSettings& settings, int timeoutSeconds);
    // Leaves an attempt still under way to end on its own.
    ~ServerProbe();
    ServerProbe(const ServerProbe&) = delete;
    ServerProbe& operator=(const ServerProbe&) = delete;

    // Empty while the attempt is under way; then whether it connected.
    std::optional<bool> Answered() const;
    // Waits for the answer for up to `ms`, blocking the thread; whether it came.
    bool WaitForAnswer(int ms) const;

    // Attempts still under way, also those whose probe was given up on: a
    // driver that keeps to no login time-out (MariaDB's) holds its attempt
    // on a server that never answers for as long as the server keeps the
    // connection, and the attempt is left to it, never waited for.
    static int UnderWay();

private:
    std::shared_ptr<ProbeState> state_;
};

// Whether the server at `address` (a connected socket's peer) answers a new
// connection within `answerMs`. It is sent the request that opens the talk
// about encryption, which a live server answers at once with one byte,
// before any login; a stalled server or network leaves it unanswered.
bool ServerAnswers(const sockaddr_storage& address, socklen_t addressLength, int answerMs);

}  // namespace platform
