#pragma once
// Ending the statement a connection runs, from another thread: each
// client library's own cancel, asked of the database for whatever the
// session runs at that moment. A statement that waits for another
// session's lock ends at once, with the database's reason; one that the
// cancel finds over already, or not begun yet, is left alone, so a cancel
// is asked again for as long as the step it is meant for runs.
//
// The database's description (SqlDialect.h) makes one for its session when
// the connection opens; it is asked only while a step of that session runs,
// and may take a round trip of its own.
#include <QString>
#include <memory>

namespace platform {

class AdoConnection;

class StatementCancel {
public:
    virtual ~StatementCancel() = default;
    virtual void Cancel() = 0;
    // Before the session closes: lets go of what the cancel holds of the
    // session, once a cancel under way that uses it is over; a cancel
    // asked after does nothing. A cancel that reaches the database on a
    // connection of its own holds nothing of the session: it may be under
    // way still as the session closes.
    virtual void Release() {}
};

// SQLite's interrupt. SQLite's own wait for another connection's lock does
// not end at an interrupt: the connection gets a wait of its own, which
// ends when the step is ending, else after the wait the session keeps for
// another session's lock (SqliteBusyTimeoutMs unless set).
std::unique_ptr<StatementCancel> SqliteInterrupt(const AdoConnection& connection);
// PostgreSQL's cancel request, on a connection of its own to the server.
std::unique_ptr<StatementCancel> PostgresCancelRequest(const AdoConnection& connection);
// An ODBC driver's SQLCancel on a statement handle of the connection's
// own, for drivers that cancel whatever their connection runs in process
// (SQLite's).
std::unique_ptr<StatementCancel> OdbcConnectionCancel(const AdoConnection& connection);
// The statement a MariaDB server runs for the connection's session
// (`session`, its connection id) ended by the server itself, asked on a
// new connection through the same ODBC driver. The driver's own SQLCancel
// does the same, but reads the session's settings as it logs in, which a
// session closed meanwhile no longer has.
std::unique_ptr<StatementCancel> MariaDbKillQuery(const AdoConnection& connection, qint64 session);
// The statement a PostgreSQL server runs for the connection's session
// (`backend`, its process id) ended by the server itself, asked on a new
// connection through the same ODBC driver: psqlodbc cancels only through
// the handle of the statement under way, which Qt's driver does not hand
// out while the statement runs.
std::unique_ptr<StatementCancel> PostgresBackendCancel(const AdoConnection& connection, qint64 backend);

}  // namespace platform
