/*
 * Picks out the socket that opening a session created, by comparing two lists from
 * ConnectedSockets, one taken before the opening and one after. The constructor keeps the single
 * new entry, and Current reads that descriptor's ends again at each call before giving out its
 * number.
 */
#include "SessionSocket.h"

#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <string>

namespace platform {

namespace {

bool SameAddress(const sockaddr_storage& a, socklen_t aLength, const sockaddr_storage& b, socklen_t bLength)
{
    // Comparing raw bytes works because SocketEnds starts with its addresses zeroed, so bytes the
    // system leaves unwritten are equal.
    return aLength == bLength && std::memcmp(&a, &b, aLength) == 0;
}

// Leaves out the descriptor number: the same connection under a duplicated descriptor still counts
// as the same.
bool SameEnds(const SocketEnds& a, const SocketEnds& b)
{
    return SameAddress(a.local, a.localLength, b.local, b.localLength) && SameAddress(a.peer, a.peerLength, b.peer, b.peerLength);
}

// The ends of `socket` where it is a connected TCP socket.
bool EndsOf(int socket, SocketEnds& ends)
{
    int type = 0;
    socklen_t typeLength = sizeof type;
    if (::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM)
        return false;
    ends.socket = socket;
    ends.localLength = sizeof ends.local;
    ends.peerLength = sizeof ends.peer;
    // getpeername fails on a socket without a peer, which sorts out listening and unconnected
    // ones. `ends` may be partly filled by then, so it counts only when this returns true.
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&ends.local), &ends.localLength) != 0
        || ::getpeername(socket, reinterpret_cast<sockaddr*>(&ends.peer), &ends.peerLength) != 0)
        return false;
    const sa_family_t family = ends.peer.ss_family;
    return family == AF_INET || family == AF_INET6;
}

}  // namespace

std::vector<SocketEnds> ConnectedSockets()
{
    std::vector<SocketEnds> sockets;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return sockets;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are no numbers, and the descriptor that reads this folder.
        if (end == entry->d_name || *end != '\0' || number == own)
            continue;
        SocketEnds ends;
        if (EndsOf(int(number), ends))
            sockets.push_back(ends);
    }
    ::closedir(folder);
    return sockets;
}

namespace {

// Expects an IPv4 or IPv6 address, the only families EndsOf lets through.
int PortOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

}  // namespace

SessionSocket::SessionSocket(const std::vector<SocketEnds>& before, const std::vector<SocketEnds>& after, int port)
{
    int found = 0;
    for (const SocketEnds& candidate : after) {
        bool known = false;
        for (const SocketEnds& old : before)
            known = known || SameEnds(old, candidate);
        if (known || (port != 0 && PortOf(candidate.peer) != port))
            continue;
        ends_ = candidate;
        ++found;
    }
    // With two new sockets there is no telling which is the session's, so the last one kept is
    // dropped again and Current gives -1.
    if (found != 1)
        ends_ = SocketEnds{};
}

int SessionSocket::Current() const
{
    SocketEnds now;
    // The number may have been closed and reused since; a different local or peer address shows
    // that.
    if (ends_.socket < 0 || !EndsOf(ends_.socket, now) || !SameEnds(now, ends_))
        return -1;
    return ends_.socket;
}

}  // namespace platform
