#pragma once
// A server of a test's own on a free port of 127.0.0.1 that takes
// connections into its queue and never answers, as a stalled host or a
// server that hangs does: a client's connection is made by the queue, and
// whatever the client sends waits there unread. The test may take a
// connection off the queue to answer it itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class SilentServer {
public:
    SilentServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 8) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        address_ = address;
    }
    ~SilentServer() { ::close(listener_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int Port() const { return ntohs(address_.sin_port); }

    // A client connection; the queue completes it without the server.
    int Connect() const
    {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0)
            ADD_FAILURE() << "no connection";
        return client;
    }
    int Accept() const { return ::accept(listener_, nullptr, nullptr); }
    // Whether a client's connection waits in the queue.
    bool HasWaitingConnection() const
    {
        pollfd watched{listener_, POLLIN, 0};
        return ::poll(&watched, 1, 0) == 1;
    }

private:
    int listener_ = -1;
    sockaddr_in address_{};
};
