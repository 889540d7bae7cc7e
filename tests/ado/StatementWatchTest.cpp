// The time limit on a round trip to a database server, against a server of
// the test's own on 127.0.0.1: one that takes connections into its queue
// and never answers (a stalled host), and one that answers a new
// connection at once while the watched round trip is slow.
#include "SilentServer.h"
#include "StatementWatch.h"

#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::ServerCheck;
using platform::StatementWatch;

namespace {

// Long enough that a test which waited for it would be stopped first.
constexpr int NoLimitInSightMs = 600000;
constexpr int GiveUpMs = 120000;

// Whether the socket has something to read (data, or its end) in time.
bool Readable(int socket)
{
    pollfd watched{socket, POLLIN, 0};
    return ::poll(&watched, 1, GiveUpMs) == 1;
}

TEST(StatementWatch, ARoundTripToAServerThatAnswersNothingEndsLongBeforeItsLimit)
{
    SilentServer stalled;
    const int client = stalled.Connect();
    const StatementWatch watch(client, NoLimitInSightMs);
    ASSERT_TRUE(Readable(client)) << "the round trip was left waiting for the limit";
    char byte = 0;
    EXPECT_EQ(::recv(client, &byte, 1, 0), 0) << "the socket was shut down";
    EXPECT_TRUE(watch.Expired());
    ::close(client);
}

TEST(StatementWatch, ASlowRoundTripOnAServerThatAnswersRunsToItsEnd)
{
    SilentServer live;
    const int client = live.Connect();
    std::array<unsigned char, 8> asked{};
    std::thread server([&] {
        const int session = live.Accept();
        // The server answers the watch's question, then the round trip.
        const int question = live.Accept();
        ::recv(question, asked.data(), asked.size(), MSG_WAITALL);
        ::send(question, "N", 1, MSG_NOSIGNAL);
        ::close(question);
        ::send(session, "R", 1, MSG_NOSIGNAL);
        ::close(session);
    });
    {
        const StatementWatch watch(client, NoLimitInSightMs, ServerCheck{50, GiveUpMs});
        ASSERT_TRUE(Readable(client));
        char byte = 0;
        EXPECT_EQ(::recv(client, &byte, 1, 0), 1);
        EXPECT_EQ(byte, 'R');
        EXPECT_FALSE(watch.Expired());
    }
    server.join();
    // Length 8 and the code of a request to talk about encryption.
    EXPECT_EQ(asked, (std::array<unsigned char, 8>{0, 0, 0, 8, 0x04, 0xD2, 0x16, 0x2F}));
    ::close(client);
}

// The client library closes a connection's socket itself when the round
// trip fails, before the watch ends; the socket's number may then be
// handed to another connection at once, which the watch must leave alone.
TEST(StatementWatch, ASocketClosedUnderTheWatchLeavesTheNextOneOfItsNumberAlone)
{
    SilentServer stalled;
    const int lost = stalled.Connect();
    const StatementWatch watch(lost, 200);
    ::close(lost);
    const int next = stalled.Connect();
    if (next != lost)
        GTEST_SKIP() << "the number went elsewhere";
    for (int waited = 0; !watch.Expired() && waited < GiveUpMs; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(watch.Expired());
    pollfd watched{next, POLLIN | POLLRDHUP, 0};
    EXPECT_EQ(::poll(&watched, 1, 0), 0) << "the other connection was shut down";
    ::close(next);
}

// A server that takes nothing more (stalled, or its network gone) leaves
// the rest of the round trip's request waiting on the station; given up
// on, it must never reach the server later, when a statement sent after
// the reconnection may already have looked for what it makes.
TEST(StatementWatch, WhatTheServerHadNotTakenWhenARoundTripWasGivenUpOnNeverReachesIt)
{
    SilentServer stalled;
    const int client = stalled.Connect();
    const int session = stalled.Accept();
    ::fcntl(client, F_SETFL, O_NONBLOCK);
    const std::vector<char> chunk(65536, 'q');
    size_t sent = 0;
    for (ssize_t n; (n = ::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL)) > 0;)
        sent += size_t(n);
    {
        const StatementWatch watch(client, 100);
        for (int waited = 0; !watch.Expired() && waited < GiveUpMs; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(watch.Expired());
        ::close(client);
    }
    size_t received = 0;
    std::vector<char> buffer(chunk.size());
    for (ssize_t n; Readable(session) && (n = ::recv(session, buffer.data(), buffer.size(), 0)) > 0;)
        received += size_t(n);
    EXPECT_LT(received, sent) << "the whole request reached the server after it was given up on";
    ::close(session);
}

}  // namespace
