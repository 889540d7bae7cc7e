#pragma once
// How a connection string becomes the settings of a Qt SQL connection.
#include "AdoConnection.h"
#include "SqlDialect.h"

#include <QString>
#include <utility>
#include <vector>

namespace platform {

struct ProviderSettings {
    ClientLibrary client = ClientLibrary::Sqlite;
    // A server, asked off the caller's thread before it is opened; false for a file.
    bool server = false;
    QString driver;        // the Qt SQL driver
    QString databaseName;  // what the driver opens: a file URI, a database or an ODBC string
    QString hostName;
    int port = -1;
    QString userName;
    QString password;
    QString connectOptions;  // the driver's, with the connection time-out
    QString displayName;   // the file, database or data source, for messages
    // An ODBC source's server port where its connection string names one;
    // 0 where it does not (its data source may).
    int odbcPort = 0;
    QString readOnlyReason; // why it is opened for reading only; empty when for writing
};

// How long a statement waits for another program's lock on a SQLite file
// (the wait is the connection's own, see StatementCancel.h).
constexpr int SqliteBusyTimeoutMs = 5000;

// How long opening a connection to a server may take before it fails,
// where no time limit of the connection says otherwise.
constexpr int DefaultConnectTimeoutSeconds = 10;

// Throws EDatabaseError for a provider that does not exist here or a string
// that lacks what its provider needs.
// `sqliteAccess` says how a SQLite file is opened, `connectTimeoutSeconds`
// how long opening a server's connection may take.
ProviderSettings ProviderSettingsFor(const ConnectionString& connection, SqliteAccess sqliteAccess,
                                     int connectTimeoutSeconds = DefaultConnectTimeoutSeconds);

// The whole connection text that the ODBC driver manager gets for an ODBC
// source's settings.
QString OdbcConnectText(const ProviderSettings& settings);

// The driver's connect options for PostgreSQL: the time-out, and the
// session settings below.
QString PostgresConnectOptions(int connectTimeoutSeconds);

// The session settings that reading values as the server's text and
// finding a row again by such a text rely on, by name and value. The
// session's time zone is not among them: every instant's text carries its
// offset, and a time typed without one is meant in the session's zone.
const std::vector<std::pair<const char*, const char*>>& PostgresExactSettings();

}  // namespace platform
