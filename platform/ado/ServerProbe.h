#pragma once
// Whether a PostgreSQL server takes connections again, asked off the
// caller's thread: a server that is stopped or stalled keeps a connection
// attempt waiting for its whole time-out, which the caller must not.
#include <QString>
#include <memory>
#include <optional>
#include <sys/socket.h>

namespace platform {

struct ProviderSettings;
struct ProbeState;

class ServerProbe {
public:
    // Starts one connection attempt with the settings, given up after
    // `timeoutSeconds`.
    ServerProbe(const ProviderSettings& settings, int timeoutSeconds);
    // Leaves an attempt still under way to end on its own.
    ~ServerProbe();
    ServerProbe(const ServerProbe&) = delete;
    ServerProbe& operator=(const ServerProbe&) = delete;

    // Empty while the attempt is under way; then whether it connected.
    std::optional<bool> Answered() const;

private:
    std::shared_ptr<ProbeState> state_;
};

// Whether the server at `address` (a connected socket's peer) answers a new
// connection within `answerMs`. It is sent the request that opens the talk
// about encryption, which a live server answers at once with one byte,
// before any login; a stalled server or network leaves it unanswered.
bool ServerAnswers(const sockaddr_storage& address, socklen_t addressLength, int answerMs);

}  // namespace platform
