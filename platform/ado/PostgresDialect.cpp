// PostgreSQL through its own client library: a server a plant's stations share.
#include "Dialects.h"

#include "AdoConnection.h"
#include "AdoProviders.h"
#include "AdoStatement.h"
#include "CatalogRows.h"
#include "PostgresHandle.h"
#include "ResultColumns.h"
#include "StatementCancel.h"

#include <QSqlError>
#include <QSqlField>
#include <algorithm>

namespace platform {

namespace {

// The objects that the search path shows without a schema name, which are
// the ones a statement reaches by their bare name.
const char* const TablesSql =
    "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relkind IN ('r', 'p') AND n.nspname NOT IN ('pg_catalog', 'information_schema') "
    "AND pg_table_is_visible(c.oid)";
const char* const ViewsSql =
    "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relkind IN ('v', 'm') AND n.nspname NOT IN ('pg_catalog', 'information_schema') "
    "AND pg_table_is_visible(c.oid)";
const char* const SystemTablesSql =
    "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relkind = 'r' AND n.nspname = 'pg_catalog'";
const char* const ProceduresSql =
    "SELECT DISTINCT p.proname FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
    "WHERE n.nspname NOT IN ('pg_catalog', 'information_schema') AND pg_function_is_visible(p.oid)";
// Each column's type, and whether it is a composite type (or a domain over one).
const char* const ColumnsSql =
    "SELECT a.attname, format_type(a.atttypid, a.atttypmod), NOT a.attnotnull, "
    "EXISTS (SELECT 1 FROM pg_type t LEFT JOIN pg_type b ON b.oid = t.typbasetype WHERE t.oid = a.atttypid "
    "AND (t.typtype = 'c' OR b.typtype = 'c')) FROM pg_attribute a "
    "WHERE a.attrelid = to_regclass(quote_ident(:table)) AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";
const char* const PrimaryKeySql =
    "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) "
    "WHERE i.indrelid = to_regclass(quote_ident(:table)) AND i.indisprimary "
    "ORDER BY array_position(i.indkey::int2[], a.attnum)";
const char* const IndexesSql =
    "SELECT c.relname, i.indisunique, a.attname FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
    "CROSS JOIN LATERAL unnest(i.indkey::int2[]) WITH ORDINALITY AS k(attnum, ord) "
    "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum "
    "WHERE i.indrelid = to_regclass(quote_ident(:table)) ORDER BY c.relname, k.ord";
const char* const ConstraintsSql =
    "SELECT CASE c.contype WHEN 'p' THEN 'PRIMARY KEY' WHEN 'f' THEN 'FOREIGN KEY' WHEN 'u' THEN 'UNIQUE' "
    "WHEN 'c' THEN 'CHECK' WHEN 'x' THEN 'EXCLUDE' ELSE 'TRIGGER' END, c.conname FROM pg_constraint c "
    "WHERE c.conrelid = to_regclass(quote_ident(:table)) ORDER BY c.oid";

Bindings TableBinding(const TableName& table)
{
    return {{QStringLiteral("table"), table.name}};
}

// Begins a write and sets the session for it, in one round trip.
QString Begin()
{
    QStringList statements {QStringLiteral("BEGIN")};
    for (const auto& [name, value] : PostgresExactSettings())
        statements << QStringLiteral("SET LOCAL %1 = '%2'").arg(QLatin1String(name), QLatin1String(value));
    return statements.join(QStringLiteral("; "));
}

class Postgres final : public SqlDialect {
public:
    QString Name() const override { return QStringLiteral("PostgreSQL"); }
    ClientLibrary Client() const override { return ClientLibrary::Postgres; }
    DatabaseProduct Product() const override { return DatabaseProduct::PostgreSQL; }
    bool ServedByServer() const override { return true; }

    void SessionOpened(AdoConnection& connection) const override
    {
        // A round trip given up at the time limit may still be running on a
        // live server, and a row it makes later would never be looked for
        // again: the server is told to end a statement whose client has gone.
        // Servers before 14 know no such setting.
        constexpr int CheckIntervalMs = 200;
        if (connection.TimeLimit() <= 0 || PQserverVersion(PostgresHandle(connection.Database())) < 140000)
            return;
        RunStatement(connection, QStringLiteral("SET client_connection_check_interval = %1").arg(CheckIntervalMs));
    }
    std::unique_ptr<StatementCancel> StatementCanceller(const AdoConnection& connection) const override
    {
        return PostgresCancelRequest(connection);
    }
    int KeepLockWait(const AdoConnection& connection, int ms) const override { return PostgresKeepLockWait(connection, ms); }
    bool WaitedForLock(const QSqlError& error, const OdbcCodes&) const override
    {
        return error.nativeErrorCode() == QLatin1String(PostgresLockNotAvailable);
    }
    // A write also sets, for its own length, the session settings that
    // reading a value as the server's text relies on: a statement the user
    // ran on the same connection may have changed them.
    void BeginWrite(const AdoConnection& connection) const override { RunStatement(connection, Begin())->finish(); }
    void CommitWrite(const AdoConnection& connection) const override { RunStatement(connection, QStringLiteral("COMMIT"))->finish(); }
    void RollbackWrite(const AdoConnection& connection) const override { RunStatement(connection, QStringLiteral("ROLLBACK"))->finish(); }
    void HoldToReading(AdoConnection& connection, bool readOnly) const override
    {
        RunStatement(connection, readOnly ? QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY")
                                          : QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE"));
    }

    bool ReturnsWrittenRows() const override { return true; }
    QString HoldsValue(const QString& column, const QString& mark, const ColumnInfo& declared, bool) const override
    {
        return PostgresHoldsValue(column, mark, declared);
    }
    QString HoldsAsRead(const QString& column, const QString& mark, const ColumnInfo& declared, const QVariant&, bool, bool) const override
    {
        return PostgresHoldsValue(column, mark, declared);
    }
    bool ReadsUpdatedRowByReturning() const override { return true; }
    bool RefusesStaleStatements() const override { return true; }

    // A key the INSERT gives no value gets its default, or the row is
    // refused: a primary key keeps no null.
    NewRowKey NewRowKeyOf(const AdoConnection& connection, const TableName& table, const QStringList& key) const override
    {
        NewRowKey way;
        way.way = NewRowKey::Way::ReturnedRow;
        way.unnumberedKey = PostgresUnnumberedKey(connection, table, key);
        return way;
    }

    void TypeResultColumns(const AdoConnection&, const QSqlRecord& record, std::vector<ResultColumn>& columns) const override
    {
        for (int i = 0; i < record.count(); ++i) {
            const FieldType byOid = FieldTypeFromPostgresOid(record.field(i).typeID());
            if (byOid != FieldType::Unknown)
                columns[i].type = byOid;
        }
    }

    QList<TableName> Tables(const AdoConnection& connection, TableKind kind) const override
    {
        const char* sql = kind == TableKind::View ? ViewsSql : kind == TableKind::SystemTable ? SystemTablesSql : TablesSql;
        QList<TableName> tables;
        for (const QString& name : FirstColumn(RunStatement(connection, QString::fromLatin1(sql))))
            tables.append({QString(), name, name});
        return tables;
    }
    QList<ColumnInfo> Columns(const AdoConnection& connection, const TableName& table) const override
    {
        return DeclaredColumns(RunStatement(connection, QString::fromLatin1(ColumnsSql), TableBinding(table)));
    }
    QStringList PrimaryKey(const AdoConnection& connection, const TableName& table) const override
    {
        return FirstColumn(RunStatement(connection, QString::fromLatin1(PrimaryKeySql), TableBinding(table)));
    }
    QStringList Procedures(const AdoConnection& connection) const override
    {
        return FirstColumn(RunStatement(connection, QString::fromLatin1(ProceduresSql)));
    }
    QList<IndexInfo> Indexes(const AdoConnection& connection, const TableName& table) const override
    {
        return IndexColumns(RunStatement(connection, QString::fromLatin1(IndexesSql), TableBinding(table)));
    }
    std::optional<QList<ConstraintInfo>> Constraints(const AdoConnection& connection, const TableName& table) const override
    {
        QList<ConstraintInfo> constraints;
        const Statement query = RunStatement(connection, QString::fromLatin1(ConstraintsSql), TableBinding(table));
        while (query->next())
            constraints.append({query->value(0).toString(), query->value(1).toString()});
        query->finish();
        return constraints;
    }
    bool ListsProcedureParameters() const override { return true; }
};

}  // namespace

QString PostgresHoldsValue(const QString& column, const QString& mark, const ColumnInfo& declared)
{
    static const QStringList withoutEquality {QStringLiteral("json"), QStringLiteral("xml"),  QStringLiteral("point"),   QStringLiteral("line"),
                                              QStringLiteral("lseg"), QStringLiteral("box"),  QStringLiteral("path"),    QStringLiteral("polygon"),
                                              QStringLiteral("circle")};
    // A composite type's value is read from a text only where its type is
    // named ("input of anonymous composite types is not implemented"): it
    // is compared by its text, as the server writes it.
    if (declared.composite || withoutEquality.contains(declared.typeName.trimmed(), Qt::CaseInsensitive))
        return QStringLiteral("CAST(%1 AS text) = :%2").arg(column, mark);
    return QStringLiteral("%1 = :%2").arg(column, mark);
}

int PostgresKeepLockWait(const AdoConnection& connection, int ms)
{
    if (ms < 0) {
        RunStatement(connection, QStringLiteral("SET lock_timeout = DEFAULT"))->finish();
        return -1;
    }
    // A lock_timeout of 0 waits for good: a millisecond is the shortest wait.
    RunStatement(connection, QStringLiteral("SET lock_timeout = %1").arg(std::max(ms, 1)))->finish();
    return ms;
}

QString PostgresUnnumberedKey(const AdoConnection& connection, const TableName& table, const QStringList& key)
{
    if (key.size() != 1)
        return {};
    // A default (a serial's sequence, any expression), an identity or a
    // generated value: the server gives the column one of its own.
    const QString relation = table.schema.isEmpty() ? QStringLiteral("quote_ident(:table)") : QStringLiteral("quote_ident(:schema) || '.' || quote_ident(:table)");
    Bindings bindings{{QStringLiteral("table"), table.name}, {QStringLiteral("column"), key.first()}};
    if (!table.schema.isEmpty())
        bindings.append({QStringLiteral("schema"), table.schema});
    const Statement query = RunStatement(connection,
                                         QStringLiteral("SELECT a.atthasdef OR a.attidentity <> '' OR a.attgenerated <> '' FROM pg_attribute a "
                                                        "WHERE a.attrelid = to_regclass(%1) AND a.attname = :column")
                                             .arg(relation),
                                         bindings);
    const bool numbered = !query->next() || query->value(0).toBool();
    query->finish();
    if (numbered)
        return {};
    return QStringLiteral("PostgreSQL gives the key column '%1' of a new row no value of its own (it has no default, serial or identity), "
                          "and refuses a new row without one")
        .arg(key.first());
}

std::unique_ptr<SqlDialect> PostgresDialect()
{
    return std::make_unique<Postgres>();
}

}  // namespace platform
