/*
 * Finds out in two ways whether a server responds. ServerProbe makes a whole login on a detached
 * thread and leaves the result in a ProbeState, which the thread and the probe share, so either
 * may end first. ServerAnswers works on the caller's thread instead, with a non-blocking socket of
 * its own and one deadline for all its steps.
 */
#include "ServerProbe.h"

#include "AdoProviders.h"
#include "OdbcStatement.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <libpq-fe.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace platform {

// The mutex guards `connected`, which stays empty until Answer sets it and wakes the waiting
// threads.
struct ProbeState {
    mutable std::mutex mutex;
    mutable std::condition_variable answered;
    std::optional<bool> connected;

    void Answer(bool connects)
    {
        {
            const std::lock_guard lock(mutex);
            connected = connects;
        }
        answered.notify_all();
    }
};

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> attemptsUnderWay {0};

// An attempt is counted from before its thread starts, so a caller sees it
// at once, until its thread ends.
struct AttemptEnd {
    // Runs as the thread's function ends, after Answer, so UnderWay may for a moment still count
    // an attempt whose answer can already be read.
    ~AttemptEnd() { --attemptsUnderWay; }
};

}  // namespace

ServerProbe::ServerProbe(const ProviderSettings& settings, int timeoutSeconds)
    : state_(std::make_shared<ProbeState>())
{
    if (settings.client == ClientLibrary::Odbc) {
        ++attemptsUnderWay;
        // The lambda holds copies of the state and the text, never `this`, because the detached
        // thread may outlive the probe and the settings.
        std::thread([state = state_, text = OdbcConnectText(settings).toStdU16String(), timeoutSeconds] {
            const AttemptEnd end;
            // A whole login through its driver, as opening it does.
            state->Answer(OdbcLogin(text, timeoutSeconds).Connected());
        }).detach();
        return;
    }
    const std::string host = settings.hostName.toStdString();
    // An empty port makes libpq use its default.
    const std::string port = settings.port > 0 ? std::to_string(settings.port) : std::string();
    const std::string database = settings.databaseName.toStdString();
    const std::string user = settings.userName.toStdString();
    const std::string password = settings.password.toStdString();
    const std::string timeout = std::to_string(timeoutSeconds);
    ++attemptsUnderWay;
    std::thread([state = state_, host, port, database, user, password, timeout] {
        const AttemptEnd end;
        // Two parallel arrays, matched by index and each ended by a null pointer: a new keyword
        // needs its value at the same place.
        const char* keywords[] = {"host", "port", "dbname", "user", "password", "connect_timeout", "client_encoding", nullptr};
        const char* values[] = {host.c_str(), port.c_str(), database.c_str(), user.c_str(), password.c_str(), timeout.c_str(), "UTF8",
                                nullptr};
        // The last argument, 0, has dbname taken as a plain name and not expanded as a connection
        // string.
        PGconn* connection = PQconnectdbParams(keywords, values, 0);
        const bool connected = PQstatus(connection) == CONNECTION_OK;
        // A failed attempt also returns a PGconn that has to be freed, so this runs whatever the
        // status.
        PQfinish(connection);
        state->Answer(connected);
    }).detach();
}

ServerProbe::~ServerProbe() = default;

int ServerProbe::UnderWay()
{
    return attemptsUnderWay;
}

std::optional<bool> ServerProbe::Answered() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->connected;
}

bool ServerProbe::WaitForAnswer(int ms) const
{
    std::unique_lock lock(state_->mutex);
    // The predicate is tested before waiting, so an answer that came earlier is not missed, and
    // spurious wake-ups do not end the wait.
    return state_->answered.wait_for(lock, std::chrono::milliseconds(ms), [this] { return state_->connected.has_value(); });
}

namespace {

// Waits for `events` on the socket until the deadline; false when it ran out.
bool WaitFor(int socket, short events, Clock::time_point deadline)
{
    for (;;) {
        // Worked out anew each round, so a poll cut short by a signal (EINTR) waits only for the
        // rest. Less than a whole millisecond left counts as run out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd watched{socket, events, 0};
        const int ready = ::poll(&watched, 1, int(left));
        // Errors and hang-ups also make poll return a positive number, so the caller still has to
        // check what happened to the socket.
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool AnswersOn(int socket, const sockaddr_storage& address, socklen_t addressLength, Clock::time_point deadline)
{
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), addressLength) != 0) {
        // A non-blocking connect normally reports EINPROGRESS; the socket turns writable once the
        // attempt has ended, well or badly.
        if (errno != EINPROGRESS || !WaitFor(socket, POLLOUT, deadline))
            return false;
        int error = 0;
        socklen_t length = sizeof error;
        // SO_ERROR tells how the connect ended: 0 for connected, otherwise the error, such as a
        // refusal.
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return false;
    }
    // The request's length and its code, in network order.
    const uint32_t request[] = {htonl(8), htonl(80877103)};
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE, which
    // would by default end the process.
    if (::send(socket, request, sizeof request, MSG_NOSIGNAL) != ssize_t(sizeof request))
        return false;
    char answer = 0;
    // Whatever the byte says, it counts as an answer; a connection closed without one makes recv
    // return 0 and counts as none.
    return WaitFor(socket, POLLIN, deadline) && ::recv(socket, &answer, 1, 0) == 1;
}

}  // namespace

bool ServerAnswers(const sockaddr_storage& address, socklen_t addressLength, int answerMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(answerMs);
    const int socket = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return true;  // no way to ask: the time limit alone decides
    const bool answered = AnswersOn(socket, address, addressLength, deadline);
    ::close(socket);
    return answered;
}

}  // namespace platform
