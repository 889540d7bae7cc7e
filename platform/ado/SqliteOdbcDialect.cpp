// SQLite behind its ODBC driver: a file, whose driver hands back no row
// an INSERT ... RETURNING writes.
#include "OdbcDialect.h"

#include "AdoConnection.h"
#include "AdoProviders.h"
#include "ConnectionString.h"
#include "Dialects.h"
#include "SqliteCatalog.h"

#include <algorithm>

namespace platform {

namespace {

class SqliteOdbc final : public OdbcDialect {
public:
    SqliteOdbc() : OdbcDialect(QStringLiteral("SQLite"), QLatin1Char('"')) {}

    DatabaseProduct Product() const override { return DatabaseProduct::SQLite; }

    // The driver waits for another connection's lock in a loop of its own
    // that no cancel ends, for its "Timeout" (100 s unless the source says):
    // unless the connection string sets one, it waits as long as through
    // SQLite's own library, and never past the step's time limit, so that a
    // cancelled or timed-out step ends in time. The driver takes it only
    // when it connects.
    QString ConnectSetting(const AdoConnection& connection) const override
    {
        if (!ConnectionString(connection.ConnectionString()).Value(QStringLiteral("Timeout")).isEmpty())
            return {};
        const int limit = connection.TimeLimit();
        return QStringLiteral("Timeout=%1").arg(limit > 0 ? std::min(limit, SqliteBusyTimeoutMs) : SqliteBusyTimeoutMs);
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
};

}  // namespace

std::unique_ptr<SqlDialect> SqliteOdbcDialect()
{
    return std::make_unique<SqliteOdbc>();
}

}  // namespace platform
