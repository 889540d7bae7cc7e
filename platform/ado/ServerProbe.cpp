#include "ServerProbe.h"

#include "AdoProviders.h"

#include <atomic>
#include <libpq-fe.h>
#include <thread>

namespace platform {

struct ProbeState {
    std::atomic<int> outcome = -1;  // -1 under way, 0 refused, 1 connected
};

ServerProbe::ServerProbe(const ProviderSettings& settings, int timeoutSeconds)
    : state_(std::make_shared<ProbeState>())
{
    const std::string host = settings.hostName.toStdString();
    const std::string port = settings.port > 0 ? std::to_string(settings.port) : std::string();
    const std::string database = settings.databaseName.toStdString();
    const std::string user = settings.userName.toStdString();
    const std::string password = settings.password.toStdString();
    const std::string timeout = std::to_string(timeoutSeconds);
    std::thread([state = state_, host, port, database, user, password, timeout] {
        const char* keywords[] = {"host", "port", "dbname", "user", "password", "connect_timeout", nullptr};
        const char* values[] = {host.c_str(), port.c_str(), database.c_str(), user.c_str(), password.c_str(), timeout.c_str(), nullptr};
        PGconn* connection = PQconnectdbParams(keywords, values, 0);
        state->outcome = PQstatus(connection) == CONNECTION_OK ? 1 : 0;
        PQfinish(connection);
    }).detach();
}

ServerProbe::~ServerProbe() = default;

std::optional<bool> ServerProbe::Answered() const
{
    const int outcome = state_->outcome;
    if (outcome < 0)
        return std::nullopt;
    return outcome == 1;
}

}  // namespace platform
