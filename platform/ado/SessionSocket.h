#pragma once
// The network socket a client library talks to its server through, where
// the library does not hand it out (the ODBC drivers): found as the session
// opens, as the one TCP socket of the process that the opening made, and
// known afterwards by its two ends, so that a number the library closed
// and the system gave to something else is never taken for it.
//
// With it, a step on a stalled server or network is ended as one through
// PostgreSQL's own library is (StatementWatch.h): the socket is shut down
// and the driver's call fails at once. Where the opening made no socket
// or several (a file, a local socket, another connection to that server
// opened at the same moment), there is none, and the step is ended by its
// cancel alone.
#include <sys/socket.h>
#include <vector>

namespace platform {

struct SocketEnds {
    int socket = -1;
    sockaddr_storage local{};
    socklen_t localLength = 0;
    sockaddr_storage peer{};
    socklen_t peerLength = 0;
};

// The connected TCP sockets the process holds now.
std::vector<SocketEnds> ConnectedSockets();

class SessionSocket {
public:
    SessionSocket() = default;
    // The one socket of `after` whose ends none of `before` had, to a
    // server's `port` where it is given (not 0): the process may hold the
    // other end of the connection too (a relay of its own); none where
    // there is not exactly one.
    SessionSocket(const std::vector<SocketEnds>& before, const std::vector<SocketEnds>& after, int port);

    // Its number while it is still the socket that was found; -1 else.
    int Current() const;

private:
    SocketEnds ends_;
};

}  // namespace platform
