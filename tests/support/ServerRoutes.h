#pragma once
// The ways the programs reach a database server by its host and port: the
// PostgreSQL provider, and the PostgreSQL and MariaDB ODBC drivers that
// scripts/setup installs, each named by its library's file.
#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <ostream>

struct ServerRoute {
    const char* name;
    // %HOST%, %PORT% and %DRIVER% (the driver's library) stand for their values.
    const char* connection;
    // The ODBC driver's library; none for a provider of the program's own.
    const char* driverFile;
};

inline void PrintTo(const ServerRoute& route, std::ostream* out)
{
    *out << route.name;
}

inline const ServerRoute PostgresProvider{
    "PostgreSQL", "Provider=PostgreSQL;Server=%HOST%;Port=%PORT%;Database=results;User ID=station", nullptr};
inline const ServerRoute PostgresOdbc{
    "PostgreSQL_ODBC", "Provider=MSDASQL;Driver={%DRIVER%};Servername=%HOST%;Port=%PORT%;Database=results;Username=station", "psqlodbcw.so"};
inline const ServerRoute MariaDbOdbc{
    "MariaDB_ODBC", "Provider=MSDASQL;Driver={%DRIVER%};Server=%HOST%;Port=%PORT%;Database=results;User=station", "libmaodbc.so"};

// The path of an ODBC driver's library, as its package installs it; empty
// when it is not installed.
inline QString InstalledOdbcDriver(const QString& file)
{
    for (const QString& folder : QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-gnu")}, QDir::Dirs)) {
        const QString driver = QStringLiteral("/usr/lib/%1/odbc/%2").arg(folder, file);
        if (QFile::exists(driver))
            return driver;
    }
    return {};
}

// The connection string to the server at 127.0.0.1:`port` by `route`; empty
// when its driver is not installed.
inline QString ConnectionTo(const ServerRoute& route, int port)
{
    QString driver;
    if (route.driverFile) {
        driver = InstalledOdbcDriver(QString::fromLatin1(route.driverFile));
        if (driver.isEmpty())
            return {};
    }
    return QString::fromLatin1(route.connection)
        .replace(QStringLiteral("%HOST%"), QStringLiteral("127.0.0.1"))
        .replace(QStringLiteral("%PORT%"), QString::number(port))
        .replace(QStringLiteral("%DRIVER%"), driver);
}

// The test name of a route's case.
inline std::string RouteName(const testing::TestParamInfo<ServerRoute>& info)
{
    return info.param.name;
}
