// SQLite behind its ODBC driver: a file, whose driver hands back no row
// an INSERT ... RETURNING writes.
#include "OdbcDialect.h"

#include "AdoConnection.h"
#include "AdoProviders.h"
#include "ConnectionString.h"
#include "Dialects.h"
#include "SqliteCatalog.h"

#include <QSqlError>
#include <algorithm>

namespace platform {

namespace {

class SqliteOdbc final : public OdbcDialect {
public:
    SqliteOdbc() : OdbcDialect(QStringLiteral("SQLite"), QLatin1Char('"')) {}

    DatabaseProduct Product() const override { return DatabaseProduct::SQLite; }

    // The driver waits for another connection's lock in a loop of its own
    // that no cancel ends, for its "Timeout" (100 s unless the source says;
    // 0 waits for good): a statement waits twice that, and a look into the
    // catalog, which asks the file several times, longer. Unless the
    // connection string sets one, a statement waits half as long as the
    // connection lets it wait for a lock (AdoConnection::SetLockWait), which
    // ends it, and a look into the catalog, before the step's time limit
    // does. The driver takes it only when it connects.
    QString ConnectSetting(const AdoConnection& connection) const override
    {
        bool given = false;
        const int set = ConnectionString(connection.ConnectionString()).Value(QStringLiteral("Timeout")).toInt(&given);
        if (given) {
            connectedWaitMs_ = set > 0 ? 2 * set : -1;
            return {};
        }
        const int wait = connection.ConfiguredLockWait();
        const int timeout = std::max(1, (wait < 0 ? SqliteBusyTimeoutMs : wait) / 4);
        connectedWaitMs_ = 2 * timeout;
        return QStringLiteral("Timeout=%1").arg(timeout);
    }
    // The wait the driver took as it connected, whatever is asked since.
    int KeepLockWait(const AdoConnection&, int) const override { return connectedWaitMs_; }
    // The driver gives SQLite's own number: SQLITE_BUSY.
    bool WaitedForLock(const QSqlError& error, const OdbcCodes& odbc) const override
    {
        const QLatin1String busy("5");
        return odbc.native == busy || error.nativeErrorCode() == busy;
    }
    bool ServedByServer() const override { return false; }
    // As through SQLite's own library: a table's ON CONFLICT REPLACE would
    // have a write delete another row.
    QString ConflictRule() const override { return QStringLiteral("OR ABORT"); }
    bool KeepsAnyValueInAnyColumn() const override { return true; }
    bool KeepsTextLength() const override { return false; }

    // The driver gives a REAL (in any column) with 15 digits, as SQLite's
    // own text of it: a value it read so is compared as that text.
    QString HoldsValue(const QString& column, const QString& mark, const ColumnInfo& declared, bool inexact) const override
    {
        return inexact ? QStringLiteral("CAST(%1 AS TEXT) = :%2").arg(column, mark) : OdbcDialect::HoldsValue(column, mark, declared, false);
    }
    QString FullText(const QString& column) const override
    {
        return QStringLiteral("CASE WHEN typeof(%1) = 'real' THEN printf('%!.17g', %1) ELSE CAST(%1 AS TEXT) END").arg(column);
    }

    // A table without a row id is found by the values written: the driver
    // hands back no row an INSERT ... RETURNING writes.
    NewRowKey NewRowKeyOf(const AdoConnection& connection, const TableName& table, const QStringList& key) const override
    {
        return sqlite::NewRowKeyOf(connection, table.name, key, NewRowKey::Way::WrittenValues);
    }

    // SQLite's own key: the driver's catalogue function takes a table's
    // unique indexes, nullable or not, for a key where it has none.
    QStringList PrimaryKey(const AdoConnection& connection, const TableName& table) const override
    {
        return sqlite::PrimaryKey(connection, table.name);
    }

private:
    mutable int connectedWaitMs_ = -1;
};

}  // namespace

std::unique_ptr<SqlDialect> SqliteOdbcDialect()
{
    return std::make_unique<SqliteOdbc>();
}

}  // namespace platform
