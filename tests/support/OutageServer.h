#pragma once
// A database server of a test's own behind a relay (StallingProxy.h), on a
// way the programs reach one (ServerRoutes.h: PostgreSQL's own library,
// psqlodbc, MariaDB's ODBC driver), for what a plant's server and network
// do under the programs: the server restarted (every session ended by
// it), every connection cut on the way (a fail-over, a firewall's idle
// cut), the server frozen (SIGSTOP: connections stay open, nothing
// answers). Its database "results" is read back with the database's own
// client, never through the code under test.
#include "OwnMariaDbServer.h"
#include "OwnPostgresServer.h"
#include "ServerRoutes.h"
#include "StallingProxy.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

enum class Outage { Restart, Drop, Freeze };

inline const char* OutageName(Outage outage)
{
    return outage == Outage::Restart ? "restarted" : outage == Outage::Drop ? "every connection dropped" : "frozen";
}

class OutageServer {
public:
    explicit OutageServer(const ServerRoute& route);
    ~OutageServer();
    OutageServer(const OutageServer&) = delete;
    OutageServer& operator=(const OutageServer&) = delete;

    // Empty where the route can be tried; else why not.
    QString WhyNot() const { return whyNot_; }
    // Our connection string to "results" by the route, through the relay.
    QString ConnectionString() const { return connection_; }

    // The outage begins: a restart is over when this returns (the server
    // takes connections again), a drop is done; a freeze lasts until End.
    void Begin(Outage outage);
    void End();
    // The round trips the relay carried so far (StallingProxy::RoundTrips).
    int RoundTrips() const { return proxy_ ? proxy_->RoundTrips() : 0; }

    // Runs SQL on "results" with the database's own client, past the
    // relay; the rows of the last statement, each value as the client
    // prints it, NULL for a null. A failure is a test failure.
    QList<QStringList> Query(const QString& sql) const;
    void Exec(const QString& sql) const { Query(sql); }

private:
    const ServerRoute route_;
    std::optional<OwnPostgresServer> postgres_;
    std::optional<OwnMariaDbServer> mariadb_;
    std::optional<StallingProxy> proxy_;
    std::optional<Outage> under_;
    QString connection_;
    QString whyNot_;
};
