#pragma once
// The ways the programs reach a database server by its host and port: the
// PostgreSQL provider, and the PostgreSQL and MariaDB ODBC drivers (named
// as OdbcDrivers.h names them).
#include "ConnectionString.h"
#include "OdbcDrivers.h"

#include <QString>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

struct ServerRoute {
    const char* name;
    // None for the PostgreSQL provider of the program's own.
    std::optional<OdbcDriver> driver;
    // The driver's name for the server's host.
    const char* hostSetting;
};

inline void PrintTo(const ServerRoute& route, std::ostream* out)
{
    *out << route.name;
}

inline const ServerRoute PostgresProvider{"PostgreSQL", std::nullopt, "Server"};
inline const ServerRoute PostgresOdbc{"PostgreSQL_ODBC", OdbcDriver::PostgreSQL, "Servername"};
inline const ServerRoute MariaDbOdbc{"MariaDB_ODBC", OdbcDriver::MariaDB, "Server"};

// The connection string to the database "results" of the server at
// 127.0.0.1:`port` by `route`; empty, with the reason in `missing`, where
// the route's driver cannot be tried.
inline QString ConnectionTo(const ServerRoute& route, int port, QString& missing)
{
    platform::ConnectionString connection(QStringLiteral("Provider=PostgreSQL;Database=results;User ID=station"));
    if (route.driver) {
        missing = OdbcDriverMissing(*route.driver);
        if (!missing.isEmpty())
            return {};
        connection = platform::ConnectionString(OdbcConnectionString(*route.driver, QStringLiteral("results"), OdbcForm::Driver));
    }
    connection.SetValue(QLatin1String(route.hostSetting), QStringLiteral("127.0.0.1"));
    connection.SetValue(QStringLiteral("Port"), QString::number(port));
    return connection.ToString();
}

// The test name of a route's case.
inline std::string RouteName(const testing::TestParamInfo<ServerRoute>& info)
{
    return info.param.name;
}
