#pragma once
// A database connection in the manner of an ADO connection, on Qt SQL.
//
// Providers (the "Provider" property of the connection string):
//   SQLite      Provider=SQLite;Data Source=<database file>
//               The embedded database. The file must exist (a mistyped path
//               never creates an empty database). It is opened with a busy
//               time-out, because other programs read and write the same
//               file; what else opening does depends on whose file it is
//               (SqliteAccess below).
//   PostgreSQL  Provider=PostgreSQL;Server=<host>;Port=<port>;Database=<name>;
//               User ID=<user>;Password=<password>
//               ("Data Source" or "Host" also name the server, "Initial
//               Catalog" the database, "UID" the user, "PWD" the password).
//   MSDASQL     Provider=MSDASQL;DSN=<data source> or Provider=MSDASQL;
//               Driver={<ODBC driver>};... : any ODBC source; the other
//               properties go to the ODBC driver as they are.
// Access database providers (Jet, ACE) do not exist here: naming one is an
// error that points to SQLite.
#include "AdoStatement.h"
#include "ConnectionString.h"
#include "SqlDialect.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class AdoQuery;
class ServerProbe;
struct CatalogCache;
struct ProviderSettings;

// Whose SQLite file a connection opens.
enum class SqliteAccess {
    // A user's file: left as it was found (its journal mode is not
    // touched), and one the user may only read is opened for reading.
    UserFile,
    // The program's own database: switched to a WAL journal for good, so
    // that other programs read it while this one writes; a file that
    // cannot be written fails to open.
    OwnDatabase,
};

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

    // How the next Open treats a SQLite file; a user's file unless told.
    void SetSqliteAccess(SqliteAccess access) { sqliteAccess_ = access; }
    SqliteAccess SqliteAccessMode() const { return sqliteAccess_; }

    // Open, as far as this side knows; a lost connection (below) still is.
    bool Connected() const { return !qtName_.isEmpty(); }
    // The database ended the connection or it broke (the server ended the
    // session, the network went): every step on it throws EConnectionLost
    // until Open opens it again.
    bool Lost() const { return Connected() && (lost_ || !database_.isOpen()); }
    // The open database can only be read: a SQLite file the user may not
    // write, or one in a folder the user may not write, opened for reading
    // (every write is refused with SQLite's reason).
    bool ReadOnly() const { return !ReadOnlyReason().isEmpty(); }
    // Why, in a few words ("the database file can only be read"); empty
    // when the database can be written.
    QString ReadOnlyReason() const { return Connected() ? readOnlyReason_ : QString(); }
    // True opens (throws EDatabaseError with the reason on failure), false closes.
    void SetConnected(bool connected);
    // Opens a closed connection, and a lost one afresh; an open one stays.
    // A server is asked off this thread first whether it takes the
    // connection, and waited for with the event loop running
    // (ConnectWait.h), at most the connection's time-out: one that does not
    // answer in that time fails the open, and a wait the user cancels
    // throws EOpenCancelled.
    void Open();
    // Opens a lost connection afresh; an open or a closed one stays as it is.
    void OpenAgainWhenLost();
    // Closes every query on this connection first, and forgets what the
    // connection kept (below). Closing a closed connection does nothing.
    void Close();

    // The longest a server may take over connecting and over any one
    // statement, in milliseconds; 0 (the default) sets no limit beyond
    // the connection attempt's own (DefaultConnectTimeoutSeconds). A
    // statement past it fails, and the connection counts as lost: the
    // server is stopped, stalled or out of reach. Takes effect on the next
    // Open.
    void SetTimeLimit(int ms) { timeLimitMs_ = ms; }
    int TimeLimit() const { return timeLimitMs_; }
    // Whether Open may be tried again on a connection that was lost or did
    // not open: for a server, a connection attempt off this thread must
    // have succeeded first (each call while none is under way starts one,
    // and false is the answer until it is done); a file is always worth
    // a try. After a statement ran out the time limit, the server must
    // also have got through that statement off this thread (rolled back
    // there), so that a server which answers but holds it (a lock another
    // session keeps) holds this thread no more than the once.
    bool ReadyToOpen();

    // What the open connection's database does where databases differ
    // (SqlDialect.h), chosen when it opened; throws when closed.
    const SqlDialect& Dialect() const;
    // The open Qt SQL connection for the layer's own statements; throws when
    // closed, and EConnectionLost when lost.
    QSqlDatabase Database() const;
    // Throws the driver's reason for a step that failed: EConnectionLost,
    // naming the loss, when the connection went with it.
    [[noreturn]] void ThrowFailure(const QSqlError& error) const;
    // Runs one round trip to the database (`step` gives false when it
    // failed) under the time limit: one cut short by it leaves the
    // connection lost, and ThrowFailure then says so. `sql` and `bindings`
    // are the statement it runs or prepares; none for a transaction's own
    // begin, commit or rollback.
    bool RoundTrip(const std::function<bool()>& step, const QString& sql = {}, const Bindings& bindings = {}) const;
    // On PostgreSQL, a statement of the transaction under way failed: the
    // server ignores every other one until the transaction ends.
    bool InFailedTransaction() const;
    // The network seam: asked before every round trip with what it runs;
    // false holds it, as a network cut off holds it: it never reaches the
    // database, and the connection counts as lost. Tests use it to cut a
    // station off; an empty function removes it.
    void SetRoundTripFilter(std::function<bool(const QString& sql, const Bindings& bindings)> carried)
    {
        roundTripFilter_ = std::move(carried);
    }

private:
    friend class AdoQuery;
    friend class AdoSchema;
    friend Statement RunStatement(const AdoConnection& connection, const QString& sql, const Bindings& bindings);
    friend NewRowKey NewRowKeyOf(const AdoConnection& connection, const QString& realTable);
    void Attach(AdoQuery* query);
    void Detach(AdoQuery* query);
    int OpenTimeoutSeconds() const;
    void AwaitServer(const ProviderSettings& settings);

    // While open, a connection keeps what the catalog said of the tables it
    // was asked about, and every statement with parameters prepared once:
    // a plant's stations share one server, where each round trip counts.
    // Both are forgotten when the connection closes and when a statement
    // fails (the table may have changed); the catalog also when a statement
    // of this connection creates, alters or drops something.
    CatalogCache& Catalog() const;
    void ForgetCatalog() const;
    // The statement prepared on this connection; `reused` tells whether it
    // was prepared before. Throws when the database refuses it.
    Statement PreparedStatement(const QString& sql, const Bindings& bindings, bool& reused) const;
    void ForgetStatement(const QString& sql) const;

    QString connectionString_;
    QString qtName_;  // the Qt SQL connection name while open, empty while closed
    QSqlDatabase database_;
    std::unique_ptr<SqlDialect> dialect_;
    SqliteAccess sqliteAccess_ = SqliteAccess::UserFile;
    QString readOnlyReason_;
    QString displayName_;  // the database as messages name it
    mutable bool lost_ = false;
    mutable bool timedOut_ = false;  // lost by the time limit
    int timeLimitMs_ = 0;
    std::unique_ptr<ServerProbe> probe_;
    // ReadyToOpen found the server answering: the next Open asks it no more.
    bool serverAnswered_ = false;
    // The statement that last ran out the time limit, until one got through.
    struct GivenUp {
        QString sql;
        Bindings bindings;
    };
    mutable std::optional<GivenUp> givenUp_;
    std::function<bool(const QString& sql, const Bindings& bindings)> roundTripFilter_;
    std::vector<AdoQuery*> queries_;
    mutable std::unique_ptr<CatalogCache> catalog_;
    mutable QHash<QString, Statement> statements_;
};

}  // namespace platform
