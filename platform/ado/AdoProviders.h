#pragma once
// How a connection string becomes the settings of a Qt SQL connection.
#include "AdoConnection.h"

#include <QString>

namespace platform {

struct ProviderSettings {
    DatabaseKind kind = DatabaseKind::SQLite;
    QString driver;        // the Qt SQL driver
    QString databaseName;  // what the driver opens: a file URI, a database or an ODBC string
    QString hostName;
    int port = -1;
    QString userName;
    QString password;
    QString connectOptions;
    QString displayName;   // the file, database or data source, for messages
    QString readOnlyReason; // why it is opened for reading only; empty when for writing
};

// Throws EDatabaseError for a provider that does not exist here or a string
// that lacks what its provider needs.
// `sqliteAccess` says how a SQLite file is opened.
ProviderSettings ProviderSettingsFor(const ConnectionString& connection, SqliteAccess sqliteAccess);

// The driver's connect options for PostgreSQL.
QString PostgresConnectOptions(int connectTimeoutSeconds);

}  // namespace platform
