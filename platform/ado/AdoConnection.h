#pragma once
// A database connection in the manner of an ADO connection, on Qt SQL.
//
// Providers (the "Provider" property of the connection string):
//   SQLite      Provider=SQLite;Data Source=<database file>
//               The embedded database. The file must exist (a mistyped path
//               never creates an empty database). It is opened with a WAL
//               journal and a busy time-out, because other programs read
//               and write the same file.
//   PostgreSQL  Provider=PostgreSQL;Server=<host>;Port=<port>;Database=<name>;
//               User ID=<user>;Password=<password>
//               ("Data Source" or "Host" also name the server, "Initial
//               Catalog" the database, "UID" the user, "PWD" the password).
//   MSDASQL     Provider=MSDASQL;DSN=<data source> or Provider=MSDASQL;
//               Driver={<ODBC driver>};... : any ODBC source; the other
//               properties go to the ODBC driver as they are.
// Access database providers (Jet, ACE) do not exist here: naming one is an
// error that points to SQLite.
#include "ConnectionString.h"

#include <QSqlDatabase>
#include <QString>
#include <vector>

namespace platform {

class AdoQuery;

enum class DatabaseKind { SQLite, PostgreSQL, Odbc };

class AdoConnection {
public:
    AdoConnection();
    // Closes the connection (and its queries) and removes it from Qt SQL.
    ~AdoConnection();
    AdoConnection(const AdoConnection&) = delete;
    AdoConnection& operator=(const AdoConnection&) = delete;

    QString ConnectionString() const { return connectionString_; }
    // Only while closed, as with ADO; throws EDatabaseError when open.
    void SetConnectionString(const QString& text);

    bool Connected() const { return !qtName_.isEmpty(); }
    // True opens (throws EDatabaseError with the reason on failure), false closes.
    void SetConnected(bool connected);
    void Open();
    // Closes every query on this connection first. Closing a closed connection does nothing.
    void Close();

    // The backend of the open connection; throws when closed.
    DatabaseKind Kind() const;
    // Whether INSERT and UPDATE can hand the written rows back (RETURNING),
    // with the values the database filled in: SQLite and PostgreSQL can.
    // Throws when closed.
    bool ReturnsWrittenRows() const { return Kind() != DatabaseKind::Odbc; }
    // The open Qt SQL connection for the layer's own statements; throws when closed.
    QSqlDatabase Database() const;

private:
    friend class AdoQuery;
    void Attach(AdoQuery* query);
    void Detach(AdoQuery* query);

    QString connectionString_;
    QString qtName_;  // the Qt SQL connection name while open, empty while closed
    DatabaseKind kind_ = DatabaseKind::SQLite;
    std::vector<AdoQuery*> queries_;
};

}  // namespace platform
