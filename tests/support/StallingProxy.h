#pragma once
// A relay of a test's own on a free port of 127.0.0.1 in front of a real
// server, that can stall as a hung host does: once stalled it passes no
// byte either way and leaves new connections unanswered in its queue,
// without closing anything; resumed, it relays again. It can also cut
// every connection it relays, as a fail-over or a firewall's idle cut
// does: each side gets a reset, and new connections are relayed as ever.
// It counts the round trips it relays, as a slow link charges them: each
// connection made, and each time a client speaks after its server did.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

class StallingProxy {
public:
    // Relays to the server at 127.0.0.1:`serverPort`.
    explicit StallingProxy(int serverPort)
        : serverPort_(serverPort)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 16) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        port_ = ntohs(address.sin_port);
        relay_ = std::thread([this] { Relay(); });
    }
    ~StallingProxy()
    {
        stop_ = true;
        relay_.join();
        for (const auto& [client, server] : pairs_) {
            ::close(client);
            ::close(server);
        }
        ::close(listener_);
    }
    StallingProxy(const StallingProxy&) = delete;
    StallingProxy& operator=(const StallingProxy&) = delete;

    int Port() const { return port_; }
    int RoundTrips() const { return roundTrips_; }
    void Stall(bool stalled) { stalled_ = stalled; }
    // Cuts every connection relayed now; returns once they are cut.
    void Drop()
    {
        dropAsked_ = true;
        while (dropAsked_)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

private:
    int ConnectToServer() const
    {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(serverPort_));
        if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(server);
            return -1;
        }
        return server;
    }

    // Passes what one side sent to the other; false once either closed.
    static bool Pass(int from, int to)
    {
        char buffer[16384];
        const ssize_t read = ::recv(from, buffer, sizeof buffer, 0);
        if (read <= 0)
            return false;
        for (ssize_t sent = 0; sent < read;) {
            const ssize_t written = ::send(to, buffer + sent, size_t(read - sent), MSG_NOSIGNAL);
            if (written <= 0)
                return false;
            sent += written;
        }
        return true;
    }

    // Closed with a reset, not an orderly end.
    static void Cut(int socket)
    {
        const linger reset{1, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(socket);
    }

    void Relay()
    {
        while (!stop_) {
            if (dropAsked_) {
                for (const auto& [client, server] : pairs_) {
                    Cut(client);
                    Cut(server);
                }
                pairs_.clear();
                serverSpoke_.clear();
                dropAsked_ = false;
            }
            if (stalled_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            std::vector<pollfd> watched{{listener_, POLLIN, 0}};
            for (const auto& [client, server] : pairs_) {
                watched.push_back({client, POLLIN, 0});
                watched.push_back({server, POLLIN, 0});
            }
            if (::poll(watched.data(), watched.size(), 10) <= 0)
                continue;
            std::vector<std::pair<int, int>> open;
            std::vector<bool> serverSpoke;
            for (size_t i = 0; i < pairs_.size(); ++i) {
                const auto [client, server] = pairs_[i];
                bool alive = true;
                bool spoke = serverSpoke_[i];
                if (watched[1 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    alive = Pass(client, server);
                    if (alive && spoke)
                        ++roundTrips_;
                    spoke = false;
                }
                if (alive && (watched[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR))) {
                    alive = Pass(server, client);
                    spoke = true;
                }
                if (alive) {
                    open.emplace_back(client, server);
                    serverSpoke.push_back(spoke);
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
            if (watched[0].revents & POLLIN) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = client >= 0 ? ConnectToServer() : -1;
                if (server >= 0) {
                    open.emplace_back(client, server);
                    // A new connection's first words cost no turn of their
                    // own: the connect did.
                    serverSpoke.push_back(false);
                    ++roundTrips_;
                } else if (client >= 0) {
                    ::close(client);
                }
            }
            pairs_ = std::move(open);
            serverSpoke_ = std::move(serverSpoke);
        }
    }

    int serverPort_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stalled_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> dropAsked_{false};
    std::vector<std::pair<int, int>> pairs_;  // client, server; the relay's thread's own
    std::vector<bool> serverSpoke_;           // per pair: the server spoke last
    std::atomic<int> roundTrips_{0};
    std::thread relay_;
};
