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
//
// A connection lives on a thread of its own (ConnectionThread.h), made at
// its first Open: every step on it (opening, each statement, reading rows,
// the catalog, closing) runs there, in the order asked, while the caller
// waits with its windows live, and no step waits on the caller. A step
// past the connection's time limit is ended (StatementWatch.h), and the
// user may end one sooner where the program shows the wait.
#include "AdoStatement.h"
#include "ConnectionString.h"
#include "SessionSocket.h"
#include "SqlDialect.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace platform {

class AdoQuery;
class ConnectionThread;
class ServerProbe;
class StatementCancel;
class StatementTrial;
class StatementWatch;
struct CatalogCache;
struct ProviderSettings;
struct StepCancel;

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
    bool Connected() const { return open_; }
    // The database ended the connection or it broke (the server ended the
    // session, the network went), or a step ran out the time limit: every
    // step on it throws EConnectionLost until Open opens it again.
    bool Lost() const { return open_ && lost_; }
    // The open database can only be read: a SQLite file the user may not
    // write, or one in a folder the user may not write, opened for reading
    // (every write is refused with SQLite's reason).
    bool ReadOnly() const { return !ReadOnlyReason().isEmpty(); }
    // Why, in a few words ("the database file can only be read"); empty
    // when the database can be written.
    QString ReadOnlyReason() const;
    // True opens (throws EDatabaseError with the reason on failure), false closes.
    void SetConnected(bool connected);
    // Opens a closed connection, and a lost one afresh; an open one stays.
    // A server is asked off this thread first whether it takes the
    // connection, and waited for with the event loop running
    // (ConnectWait.h), at most the connection's time-out: one that does not
    // answer in that time fails the open, and a wait the user cancels
    // throws EOpenCancelled. The open itself is a step under the time limit
    // that the user may cancel too (a SQLite file another session locks).
    void Open();
    // Opens a lost connection afresh; an open or a closed one stays as it is.
    void OpenAgainWhenLost();
    // Closes every query on this connection first, and forgets what the
    // connection kept (below). Closing a closed connection does nothing.
    void Close();

    // The longest a server may take over connecting and over any one step
    // (a statement, a batch of rows), in milliseconds; 0 (the default) sets
    // no limit beyond the connection attempt's own
    // (DefaultConnectTimeoutSeconds). A step past it is ended, and the
    // connection counts as lost: the server is stopped, stalled, out of
    // reach, or holds the statement where the database's wait for another
    // session's lock cannot be bounded (SetLockWait). The session is ended
    // with it, so that nothing it began stays held on the server. The
    // connection time-out takes effect on the next Open.
    void SetTimeLimit(int ms);
    // The same limit for the steps alone: connecting keeps its own time-out.
    void SetStepTimeLimit(int ms) { stepLimitMs_ = ms; }
    int TimeLimit() const { return stepLimitMs_; }
    // How long a statement waits for a lock another session holds (a row
    // it writes, a table locked whole) before the database ends it with
    // EStatementLocked, the connection left open: `ms` as given (0: no wait
    // at all), rounded down to what the database keeps (MariaDB: whole
    // seconds). Unless set, three quarters of the step time limit, so that
    // the database ends a wait for a lock before the limit ends it as a
    // lost connection; without a limit, as long as the database's own
    // setting says (SQLite: SqliteBusyTimeoutMs). A wait set at or past the
    // time limit is ended by the limit. SQLite's ODBC driver takes it only
    // as it connects.
    void SetLockWait(int ms) { lockWaitMs_ = ms; }
    // What SetLockWait set; -1 unless set.
    int LockWait() const { return lockWaitMs_; }
    // The wait a statement is to keep, in ms, as SetLockWait and the time
    // limit say (a NoLockWait scope aside); -1: the database's own.
    int ConfiguredLockWait() const;
    // The wait the open session keeps for another session's lock, in ms;
    // -1 where the database's own wait holds. On the connection's thread.
    int SessionLockWait() const { return keptLockWaitMs_; }

    // Whether Open may be tried again on a connection that was lost or did
    // not open: for a server, a connection attempt off this thread must
    // have succeeded first (each call while none is under way starts one,
    // and false is the answer until it is done); a file is always worth
    // a try. After a statement ran out the time limit, the database (a
    // server or a file) must instead have got through that statement off
    // this thread (StatementTrial.h), so that one which answers but holds
    // it (a lock another session keeps) holds this thread's step no more
    // than the once.
    bool ReadyToOpen();

    // Runs `work` where the connection's steps run (at once where it runs
    // there already, or where the connection never opened) and gives its
    // result; what it throws is thrown here. The whole of `work` is one
    // step: it runs under the time limit, and a user who cancels the wait
    // for it ends it (EStatementCancelled). Whatever touches the database
    // runs inside a step.
    template <class Work>
    auto Run(Work&& work) const -> std::invoke_result_t<Work&>;
    // Inside a step: whether it is being ended (past the time limit, or
    // cancelled), for a wait of the client library's own to end too.
    bool StepEnding() const;

    // What the open connection's database does where databases differ
    // (SqlDialect.h), chosen when it opened; throws when closed.
    const SqlDialect& Dialect() const;
    // The open Qt SQL connection for the layer's own statements, inside a
    // step; throws when closed, and EConnectionLost when lost.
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
    // Throws the driver's reason for a step that failed, with what an ODBC
    // driver said of it besides its text: EStatementLocked where the
    // database ended the statement for the wait for another session's lock.
    [[noreturn]] void ThrowFailure(const QSqlError& error, const OdbcCodes& odbc) const;
    // On PostgreSQL, a statement of the transaction under way failed: the
    // server ignores every other one until the transaction ends.
    bool InFailedTransaction() const;
    // The steps handed over to the connection's thread so far: each costs
    // its caller a hand-over and a wait, which a row's writes pay each time.
    uint64_t StepsHandedOver() const { return stepsHandedOver_; }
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
    friend class NoLockWait;
    friend class WriteTransaction;
    friend class AdoSchema;
    friend Statement RunStatement(const AdoConnection& connection, const QString& sql, const Bindings& bindings);
    friend NewRowKey NewRowKeyOf(const AdoConnection& connection, const QString& realTable);
    void Attach(AdoQuery* query);
    void Detach(AdoQuery* query);
    int OpenTimeoutSeconds() const;
    bool OnConnectionThread() const;
    void AwaitServer(const ProviderSettings& settings);
    // On the connection's thread: opening and closing the session, and one
    // step of `work` under the time limit, ended when `cancel` asks.
    void OpenStep(const ProviderSettings& settings, StepCancel& cancel);
    void OpenSession(const ProviderSettings& settings);
    void CloseSession();
    void RunOnThread(const std::function<void()>& work) const;
    void RunStep(const std::function<void()>& work, StepCancel& cancel) const;
    // The session is not to be used again (a step ran out the time limit,
    // or a cancel may still reach it): the connection is lost, and the
    // session ended.
    void AbandonSession() const;
    // Inside a step that failed: whether the driver knows the session gone
    // where its error did not say so (ODBC drivers, OdbcSessionGone).
    bool DriverSaysGone() const;
    // Frees the statements this side holds on the session (the cancel's
    // own, the prepared ones): always before the session closes, and only
    // while no step's watch may ask the cancel.
    void ReleaseStatements() const;
    QString LostMessage(const QString& reason) const;
    // Inside a step: the session set to wait for another session's lock
    // as long as asked now, outside a write (a setting changed in a write
    // would be undone with it).
    void KeepLockWait() const;
    QString LockedMessage() const;
    QString DisplayName() const;
    // The socket the session talks to its server through, for the step's
    // watch to shut down; -1 where it is not known.
    int SessionSocketNow() const;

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
    // The session, made, used and ended on the connection's thread. What the
    // caller reads of it from its own thread is atomic, or read under
    // `session_`: with the windows live, the caller may ask while a step runs.
    std::unique_ptr<ConnectionThread> thread_;
    mutable std::mutex session_;
    std::atomic<bool> open_ = false;
    QString qtName_;  // the Qt SQL connection name while open
    mutable QSqlDatabase database_;
    SessionSocket socket_;  // where the client library does not hand it out
    std::unique_ptr<SqlDialect> dialect_;
    // Shared with a cancel under way on the watcher's side.
    mutable std::shared_ptr<StatementCancel> cancel_;
    // The watch of the step under way, on the connection's thread.
    mutable const StatementWatch* watch_ = nullptr;
    SqliteAccess sqliteAccess_ = SqliteAccess::UserFile;
    QString readOnlyReason_;
    QString displayName_;  // the database as messages name it
    // The setting the database's description asked to connect with
    // (SqlDialect::ConnectSetting), given from the first connect of the
    // next open of the same connection string.
    QString connectSetting_;
    mutable std::atomic<bool> lost_ = false;
    mutable std::atomic<bool> timedOut_ = false;  // lost by the time limit
    // ThrowFailure found the session alive, and no round trip ran since.
    mutable bool aliveAfterFailure_ = false;
    std::atomic<int> stepLimitMs_ = 0;
    std::atomic<int> lockWaitMs_ = -1;
    // The NoLockWait scopes alive, and the writes under way.
    mutable std::atomic<int> noLockWaits_ = 0;
    mutable std::atomic<int> writesOpen_ = 0;
    // The wait the session was set to (NotSet: none yet), and what it keeps.
    static constexpr int NotSet = -2;
    mutable int sessionLockWaitMs_ = NotSet;
    mutable std::atomic<int> keptLockWaitMs_ = -1;
    int connectSeconds_ = 0;  // 0: DefaultConnectTimeoutSeconds
    std::unique_ptr<ServerProbe> probe_;
    std::unique_ptr<StatementTrial> trial_;
    // ReadyToOpen found the server answering: the next Open asks it no more.
    bool serverAnswered_ = false;
    // The statement that last ran out the time limit, until one got through.
    struct GivenUp {
        QString sql;
        Bindings bindings;
    };
    mutable std::optional<GivenUp> givenUp_;
    std::function<bool(const QString& sql, const Bindings& bindings)> roundTripFilter_;
    mutable std::atomic<uint64_t> stepsHandedOver_ = 0;
    std::vector<AdoQuery*> queries_;
    mutable std::unique_ptr<CatalogCache> catalog_;
    mutable QHash<QString, Statement> statements_;
};

// While it lives, the connection's statements wait for no lock another
// session holds: one that meets such a lock ends at once (EStatementLocked).
// For a caller that asks again later anyway (a channel whose row another
// session locks), so that its statement holds none of the connection's
// other statements back meanwhile. Without `active` it changes nothing.
class NoLockWait {
public:
    explicit NoLockWait(const AdoConnection& connection, bool active = true);
    ~NoLockWait();
    NoLockWait(const NoLockWait&) = delete;
    NoLockWait& operator=(const NoLockWait&) = delete;

private:
    const AdoConnection* connection_;
};

template <class Work>
auto AdoConnection::Run(Work&& work) const -> std::invoke_result_t<Work&>
{
    using Result = std::invoke_result_t<Work&>;
    if (!thread_ || OnConnectionThread())
        return work();
    if constexpr (std::is_void_v<Result>) {
        RunOnThread([&] { work(); });
    } else {
        std::optional<Result> result;
        RunOnThread([&] { result.emplace(work()); });
        return std::move(*result);
    }
}

}  // namespace platform
