#pragma once
// Every way the programs reach a database, each to a database of the
// test's own whose own client reads it back: SQLite and PostgreSQL through
// their own libraries, and the PostgreSQL, SQLite and MariaDB ODBC drivers
// (MariaDB strict, as the server is set, and not).
#include "BackendFixture.h"
#include "ConnectionString.h"
#include "OdbcDrivers.h"

#include <ostream>
#include <string>

struct DialectRoute {
    const char* name;
    OdbcDriver database;  // whose server and client hold the database
    bool odbc;            // reached through the ODBC driver, else the database's own library
    bool loose;           // MariaDB without its strict mode
};

inline void PrintTo(const DialectRoute& route, std::ostream* out)
{
    *out << route.name;
}

inline std::string DialectRouteName(const testing::TestParamInfo<DialectRoute>& info)
{
    return info.param.name;
}

inline const DialectRoute DialectRoutes[] = {
    {"SQLite", OdbcDriver::SQLite, false, false},      {"PostgreSQL", OdbcDriver::PostgreSQL, false, false},
    {"SQLiteOdbc", OdbcDriver::SQLite, true, false},   {"psqlodbc", OdbcDriver::PostgreSQL, true, false},
    {"MariaDBOdbc", OdbcDriver::MariaDB, true, false}, {"MariaDBOdbcLoose", OdbcDriver::MariaDB, true, true},
};

// Our connection string to `database` by `route`.
inline QString DialectRouteConnection(const DialectRoute& route, const OdbcDatabase& database)
{
    QString text = database.ConnectionString();
    if (!route.odbc) {
        if (route.database == OdbcDriver::SQLite) {
            text = QStringLiteral("Provider=SQLite;Data Source=") + database.Name();
        } else {
            platform::ConnectionString server(TestServerConnectionString());
            server.SetValue(QStringLiteral("Database"), database.Name());
            text = server.ToString();
        }
    }
    if (route.loose)
        text += QStringLiteral(";InitStmt=SET SESSION sql_mode=''");
    return text;
}

// A test on each route, with a database of its own and our connection to
// it open; skipped, saying why, where the route cannot be tried.
class DialectRouteTest : public testing::TestWithParam<DialectRoute> {
protected:
    void SetUp() override
    {
        database.emplace(GetParam().database);
        if (!database->Missing().isEmpty())
            GTEST_SKIP() << database->Missing().toStdString();
        connection.SetConnectionString(DialectRouteConnection(GetParam(), *database));
        connection.Open();
    }

    std::optional<OdbcDatabase> database;
    platform::AdoConnection connection;
};
