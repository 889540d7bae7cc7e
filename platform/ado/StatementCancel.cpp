#include "StatementCancel.h"

#include "AdoConnection.h"
#include "AdoProviders.h"
#include "OdbcStatement.h"
#include "PostgresHandle.h"
#include "SqliteRows.h"

#include <chrono>
#include <mutex>
#include <utility>
#include <libpq-fe.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <thread>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// SQLite's wait for another connection's lock, for as long as the session
// keeps (AdoConnection::SessionLockWait), which ends at once when the step
// is ending. Called on the connection's thread, `tries` counting from 0 for
// each lock waited for.
int WaitWhileBusy(void* data, int tries)
{
    thread_local Clock::time_point since;
    if (tries == 0)
        since = Clock::now();
    const auto* connection = static_cast<const AdoConnection*>(data);
    const int kept = connection->SessionLockWait();
    const std::chrono::milliseconds wait(kept >= 0 ? kept : SqliteBusyTimeoutMs);
    if (connection->StepEnding() || Clock::now() - since >= wait)
        return 0;
    // Soon at first, as a lock is mostly held for a moment; then in short
    // steps, so that an ending step is seen.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(tries + 1, 10)));
    return 1;
}

class SqliteInterruptCancel final : public StatementCancel {
public:
    explicit SqliteInterruptCancel(sqlite3* database) : database_(database) {}
    void Cancel() override
    {
        const std::lock_guard lock(mutex_);
        if (database_)
            sqlite3_interrupt(database_);
    }
    void Release() override
    {
        const std::lock_guard lock(mutex_);
        database_ = nullptr;
    }

private:
    std::mutex mutex_;
    sqlite3* database_;
};

class PostgresCancel final : public StatementCancel {
public:
    explicit PostgresCancel(PGconn* connection) : cancel_(PQgetCancel(connection)) {}
    ~PostgresCancel() override { PQfreeCancel(cancel_); }
    void Cancel() override
    {
        char reason[256];
        if (cancel_)
            PQcancel(cancel_, reason, int(sizeof reason));
    }

private:
    PGcancel* cancel_;
};

class OdbcCancel final : public StatementCancel {
public:
    explicit OdbcCancel(const AdoConnection& connection)
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, OdbcConnectionHandle(connection), &statement_)))
            statement_ = SQL_NULL_HSTMT;
    }
    ~OdbcCancel() override { Release(); }
    void Cancel() override
    {
        const std::lock_guard lock(mutex_);
        if (statement_ != SQL_NULL_HSTMT)
            SQLCancel(statement_);
    }
    void Release() override
    {
        const std::lock_guard lock(mutex_);
        if (statement_ == SQL_NULL_HSTMT)
            return;
        // A handle the driver manager no longer knows went with its
        // session, and its number may be another statement's by now.
        const SQLRETURN freed = SQLFreeHandle(SQL_HANDLE_STMT, std::exchange(statement_, SQLHSTMT(SQL_NULL_HSTMT)));
        Q_ASSERT_X(freed != SQL_INVALID_HANDLE, "OdbcCancel", "statement handle freed after its connection");
    }

private:
    std::mutex mutex_;
    SQLHSTMT statement_ = SQL_NULL_HSTMT;
};

// A statement the server runs for a session, ended on a login of its own.
class ServerSideCancel final : public StatementCancel {
public:
    ServerSideCancel(std::u16string text, int timeoutSeconds, QString statement)
        : text_(std::move(text))
        , timeoutSeconds_(timeoutSeconds)
        , statement_(std::move(statement))
    {
    }
    void Cancel() override
    {
        OdbcLogin login(text_, timeoutSeconds_);
        login.Execute(statement_);
    }

private:
    std::u16string text_;
    int timeoutSeconds_;
    QString statement_;
};

// The connection's text for a login of its own.
std::u16string LoginText(const AdoConnection& connection)
{
    const ProviderSettings settings = ProviderSettingsFor(ConnectionString(connection.ConnectionString()), connection.SqliteAccessMode());
    return OdbcConnectText(settings).toStdU16String();
}

}  // namespace

std::unique_ptr<StatementCancel> SqliteInterrupt(const AdoConnection& connection)
{
    sqlite3* database = SqliteHandle(connection);
    sqlite3_busy_handler(database, WaitWhileBusy, const_cast<AdoConnection*>(&connection));
    return std::make_unique<SqliteInterruptCancel>(database);
}

std::unique_ptr<StatementCancel> PostgresCancelRequest(const AdoConnection& connection)
{
    return std::make_unique<PostgresCancel>(PostgresHandle(connection.Database()));
}

std::unique_ptr<StatementCancel> OdbcConnectionCancel(const AdoConnection& connection)
{
    return std::make_unique<OdbcCancel>(connection);
}

std::unique_ptr<StatementCancel> PostgresBackendCancel(const AdoConnection& connection, qint64 backend)
{
    return std::make_unique<ServerSideCancel>(LoginText(connection), DefaultConnectTimeoutSeconds,
                                              QStringLiteral("SELECT pg_cancel_backend(%1)").arg(backend));
}

std::unique_ptr<StatementCancel> MariaDbKillQuery(const AdoConnection& connection, qint64 session)
{
    return std::make_unique<ServerSideCancel>(LoginText(connection), DefaultConnectTimeoutSeconds, QStringLiteral("KILL QUERY %1").arg(session));
}

}  // namespace platform
