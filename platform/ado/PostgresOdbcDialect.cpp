// PostgreSQL behind its ODBC driver (psqlodbc).
#include "OdbcDialect.h"

#include "AdoConnection.h"
#include "AdoStatement.h"
#include "DatabaseError.h"
#include "Dialects.h"
#include "ExactStatement.h"
#include "StatementCancel.h"

#include <QSet>
#include <QSqlError>

namespace platform {

namespace {

// Every schema's tables (or views), and whether the search path shows
// each by its bare name. Other sessions' temporary tables are left out.
const char* const TablesSql =
    "SELECT n.nspname, c.relname, CASE WHEN pg_table_is_visible(c.oid) THEN 1 ELSE 0 END FROM pg_class c "
    "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.relkind IN (%1) "
    "AND n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname NOT LIKE 'pg\\_toast%' "
    "AND (n.nspname NOT LIKE 'pg\\_temp\\_%' OR n.oid = pg_my_temp_schema()) ORDER BY 3 DESC, 1, 2";
// The columns of a table (by its quoted name) whose type is a composite
// one, or a domain over one.
const char* const CompositeColumnsSql =
    "SELECT a.attname FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid LEFT JOIN pg_type b ON b.oid = t.typbasetype "
    "WHERE a.attrelid = to_regclass(:table) AND a.attnum > 0 AND NOT a.attisdropped AND (t.typtype = 'c' OR b.typtype = 'c')";
const char* const SystemTablesSql =
    "SELECT n.nspname, c.relname, 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relkind = 'r' AND n.nspname = 'pg_catalog'";

class PostgresOdbc final : public OdbcDialect {
public:
    PostgresOdbc() : OdbcDialect(QStringLiteral("PostgreSQL"), QLatin1Char('"')) {}

    DatabaseProduct Product() const override { return DatabaseProduct::PostgreSQL; }

    // The driver cancels only through the handle of the statement under
    // way: the server is asked to end its session's statement instead. In
    // the same round trip, a session with a time limit has the server end
    // a statement whose client has gone (servers 14 and later): one given
    // up on at the limit must not run on.
    std::unique_ptr<StatementCancel> StatementCanceller(const AdoConnection& connection) const override
    {
        const QString check = connection.TimeLimit() > 0 ? QStringLiteral(", CASE WHEN current_setting('server_version_num')::int >= 140000 "
                                                                          "THEN set_config('client_connection_check_interval', '200', false) END")
                                                         : QString();
        const Statement backend = RunStatement(connection, QStringLiteral("SELECT pg_backend_pid()") + check);
        if (!backend->next())
            throw EDatabaseError(QStringLiteral("The server does not name its session's process."));
        const qint64 process = backend->value(0).toLongLong();
        backend->finish();
        return PostgresBackendCancel(connection, process);
    }

    int KeepLockWait(const AdoConnection& connection, int ms) const override { return PostgresKeepLockWait(connection, ms); }
    // The driver gives the server's SQL state; its own number tells nothing.
    bool WaitedForLock(const QSqlError& error, const OdbcCodes& odbc) const override
    {
        const QLatin1String lock(PostgresLockNotAvailable);
        return odbc.state == lock || error.nativeErrorCode() == lock;
    }

    // The driver hands back the rows an INSERT ... RETURNING writes; a key
    // the INSERT gives no value gets its default, or the row is refused.
    NewRowKey NewRowKeyOf(const AdoConnection& connection, const TableName& table, const QStringList& key) const override
    {
        NewRowKey way;
        way.way = NewRowKey::Way::ReturnedRow;
        way.unnumberedKey = PostgresUnnumberedKey(connection, table, key);
        return way;
    }

    // A timestamptz the driver gave without its zone reads, compared, in
    // the session's zone, as the driver wrote it.
    QString HoldsValue(const QString& column, const QString& mark, const ColumnInfo& declared, bool) const override
    {
        return PostgresHoldsValue(column, mark, declared);
    }
    QString HoldsAsRead(const QString& column, const QString& mark, const ColumnInfo& declared, const QVariant&, bool, bool) const override
    {
        return PostgresHoldsValue(column, mark, declared);
    }

    // The driver writes an infinity of a date or a timestamp as a far date
    // ("9999-12-31 23:59:59", "0000-00-00"), a date before the common era
    // without its era, a year past 9999 cut, an instant without its zone:
    // these are read as the server writes them.
    QString WholeValue(const QString& column, const ColumnInfo& declared) const override
    {
        if (declared.dataType != FieldType::Date && declared.dataType != FieldType::DateTime)
            return {};
        return QStringLiteral("CAST(%1 AS text)").arg(column);
    }

    // The driver's catalogue, and which of the columns are of a composite
    // type, which the driver does not say.
    QList<ColumnInfo> Columns(const AdoConnection& connection, const TableName& table) const override
    {
        QList<ColumnInfo> columns = OdbcDialect::Columns(connection, table);
        QSet<QString> composite;
        for (const ResultRow& row :
             RunExactStatement(connection, QString::fromLatin1(CompositeColumnsSql), {{QStringLiteral("table"), QuoteTable(table)}}).rows)
            composite.insert(row.front().toString());
        for (ColumnInfo& column : columns)
            column.composite = composite.contains(column.name);
        return columns;
    }

    // A table the search path shows is listed by its bare name, any other
    // by its schema too, so that each is reached and none stands for
    // another of the same name. (The driver's own list gives every
    // schema's tables under their bare names.)
    QList<TableName> Tables(const AdoConnection& connection, TableKind kind) const override
    {
        const QString sql = kind == TableKind::SystemTable ? QString::fromLatin1(SystemTablesSql)
                                                           : QString::fromLatin1(TablesSql).arg(kind == TableKind::View ? QStringLiteral("'v', 'm'")
                                                                                                                        : QStringLiteral("'r', 'p'"));
        QList<TableName> tables;
        QSet<QString> listed;
        const Statement query = RunStatement(connection, sql);
        while (query->next()) {
            TableName table {query->value(0).toString(), query->value(1).toString(), {}};
            const bool visible = query->value(2).toInt() != 0;
            table.listed = visible ? table.name : table.schema + QLatin1Char('.') + table.name;
            // A bare name with a dot in it may read as another schema's table.
            if (!visible && listed.contains(table.listed))
                table.listed = QuoteTable(table);
            listed.insert(table.listed);
            tables << table;
        }
        query->finish();
        return tables;
    }
};

}  // namespace

std::unique_ptr<SqlDialect> PostgresOdbcDialect()
{
    return std::make_unique<PostgresOdbc>();
}

}  // namespace platform
