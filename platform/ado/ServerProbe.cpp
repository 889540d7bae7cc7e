#include "ServerProbe.h"

#include "AdoProviders.h"
#include "StatementWatch.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <libpq-fe.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sql.h>
#include <sqlext.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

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

// Whether the server gets through the statement on the connection within
// its limit. One it still holds then (a lock another session keeps) is not
// through, however long it has been held: the caller would be held by it
// again.
bool GetsThrough(PGconn* connection, const ServerProbe::Statement& statement)
{
    std::vector<const char*> values;
    for (const std::optional<std::string>& value : statement.statement.values)
        values.push_back(value ? value->c_str() : nullptr);
    const StatementWatch watch(PQsocket(connection), statement.limitMs);
    PQclear(PQexec(connection, "BEGIN"));
    PQclear(PQexecParams(connection, statement.statement.sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    // Nothing of it stays, whatever it did or why it failed, and it holds
    // nothing once the answer is given.
    PQclear(PQexec(connection, "ROLLBACK"));
    return !watch.Expired();
}

// Whether the ODBC source takes a connection: a whole login through its
// driver, as opening it does.
bool OdbcConnects(const std::u16string& text, int timeoutSeconds)
{
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    bool connected = false;
    if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))
        && SQL_SUCCEEDED(SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))
        && SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection))) {
        SQLSetConnectAttr(connection, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(timeoutSeconds)), 0);
        std::u16string connectText = text;
        SQLSMALLINT length = 0;
        connected = SQL_SUCCEEDED(SQLDriverConnectW(connection, nullptr, reinterpret_cast<SQLWCHAR*>(connectText.data()),
                                                    SQLSMALLINT(connectText.size()), nullptr, 0, &length, SQL_DRIVER_NOPROMPT));
        if (connected)
            SQLDisconnect(connection);
    }
    if (connection != SQL_NULL_HDBC)
        SQLFreeHandle(SQL_HANDLE_DBC, connection);
    if (environment != SQL_NULL_HENV)
        SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return connected;
}

}  // namespace

ServerProbe::ServerProbe(const ProviderSettings& settings, int timeoutSeconds, std::optional<Statement> statement)
    : state_(std::make_shared<ProbeState>())
{
    if (settings.client == ClientLibrary::Odbc) {
        std::thread([state = state_, text = OdbcConnectText(settings).toStdU16String(), timeoutSeconds] {
            state->Answer(OdbcConnects(text, timeoutSeconds));
        }).detach();
        return;
    }
    const std::string host = settings.hostName.toStdString();
    const std::string port = settings.port > 0 ? std::to_string(settings.port) : std::string();
    const std::string database = settings.databaseName.toStdString();
    const std::string user = settings.userName.toStdString();
    const std::string password = settings.password.toStdString();
    const std::string timeout = std::to_string(timeoutSeconds);
    std::thread([state = state_, host, port, database, user, password, timeout, statement = std::move(statement)] {
        const char* keywords[] = {"host", "port", "dbname", "user", "password", "connect_timeout", "client_encoding", nullptr};
        const char* values[] = {host.c_str(), port.c_str(), database.c_str(), user.c_str(), password.c_str(), timeout.c_str(), "UTF8",
                                nullptr};
        PGconn* connection = PQconnectdbParams(keywords, values, 0);
        const bool connected = PQstatus(connection) == CONNECTION_OK;
        const bool through = connected && (!statement || GetsThrough(connection, *statement));
        PQfinish(connection);
        state->Answer(through);
    }).detach();
}

ServerProbe::~ServerProbe() = default;

std::optional<bool> ServerProbe::Answered() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->connected;
}

bool ServerProbe::WaitForAnswer(int ms) const
{
    std::unique_lock lock(state_->mutex);
    return state_->answered.wait_for(lock, std::chrono::milliseconds(ms), [this] { return state_->connected.has_value(); });
}

namespace {

// Waits for `events` on the socket until the deadline; false when it ran out.
bool WaitFor(int socket, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd watched{socket, events, 0};
        const int ready = ::poll(&watched, 1, int(left));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool AnswersOn(int socket, const sockaddr_storage& address, socklen_t addressLength, Clock::time_point deadline)
{
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), addressLength) != 0) {
        if (errno != EINPROGRESS || !WaitFor(socket, POLLOUT, deadline))
            return false;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return false;
    }
    // The request's length and its code, in network order.
    const uint32_t request[] = {htonl(8), htonl(80877103)};
    if (::send(socket, request, sizeof request, MSG_NOSIGNAL) != ssize_t(sizeof request))
        return false;
    char answer = 0;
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
