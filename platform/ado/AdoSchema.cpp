#include "AdoSchema.h"

#include "AdoStatement.h"
#include "DatabaseError.h"
#include "OdbcCatalog.h"

#include <QSqlDriver>

namespace platform {

namespace {

// SQLite's catalog. Table-valued pragmas take the table name as a parameter.
const char* const SqliteTables =
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'";
const char* const SqliteViews = "SELECT name FROM sqlite_master WHERE type = 'view'";
const char* const SqliteSystemTables =
    "SELECT 'sqlite_master' UNION SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'sqlite\\_%' ESCAPE '\\'";
const char* const SqliteColumns = "SELECT name, type, \"notnull\" = 0 FROM pragma_table_info(:table) ORDER BY cid";
const char* const SqlitePrimaryKey = "SELECT name FROM pragma_table_info(:table) WHERE pk > 0 ORDER BY pk";
const char* const SqliteIndexes =
    "SELECT l.name, l.\"unique\", i.name FROM pragma_index_list(:table) AS l JOIN pragma_index_info(l.name) AS i "
    "ORDER BY l.name, i.seqno";

// PostgreSQL's catalog: the objects that the search path shows without a
// schema name, which are the ones a statement reaches by their bare name.
const char* const PostgresTables =
    "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relkind IN ('r', 'p') AND n.nspname NOT IN ('pg_catalog', 'information_schema') "
    "AND pg_table_is_visible(c.oid)";
const char* const PostgresViews =
    "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relkind IN ('v', 'm') AND n.nspname NOT IN ('pg_catalog', 'information_schema') "
    "AND pg_table_is_visible(c.oid)";
const char* const PostgresSystemTables =
    "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relkind = 'r' AND n.nspname = 'pg_catalog'";
const char* const PostgresProcedures =
    "SELECT DISTINCT p.proname FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
    "WHERE n.nspname NOT IN ('pg_catalog', 'information_schema') AND pg_function_is_visible(p.oid)";
const char* const PostgresColumns =
    "SELECT a.attname, format_type(a.atttypid, a.atttypmod), NOT a.attnotnull FROM pg_attribute a "
    "WHERE a.attrelid = to_regclass(quote_ident(:table)) AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";
const char* const PostgresPrimaryKey =
    "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) "
    "WHERE i.indrelid = to_regclass(quote_ident(:table)) AND i.indisprimary "
    "ORDER BY array_position(i.indkey::int2[], a.attnum)";
const char* const PostgresIndexes =
    "SELECT c.relname, i.indisunique, a.attname FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
    "CROSS JOIN LATERAL unnest(i.indkey::int2[]) WITH ORDINALITY AS k(attnum, ord) "
    "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum "
    "WHERE i.indrelid = to_regclass(quote_ident(:table)) ORDER BY c.relname, k.ord";

const char* const PostgresConstraints =
    "SELECT CASE c.contype WHEN 'p' THEN 'PRIMARY KEY' WHEN 'f' THEN 'FOREIGN KEY' WHEN 'u' THEN 'UNIQUE' "
    "WHEN 'c' THEN 'CHECK' WHEN 'x' THEN 'EXCLUDE' ELSE 'TRIGGER' END, c.conname FROM pg_constraint c "
    "WHERE c.conrelid = to_regclass(quote_ident(:table)) ORDER BY c.oid";

QString Pick(const AdoConnection& connection, const char* sqlite, const char* postgres)
{
    return QString::fromLatin1(connection.Kind() == DatabaseKind::SQLite ? sqlite : postgres);
}

QStringList FirstColumn(const Statement& query)
{
    QStringList names;
    while (query->next())
        names << query->value(0).toString();
    query->finish();
    return names;
}

// The one name of `names` that `wanted` means: the exact one, else the only
// one that differs in case alone.
QString MatchName(const QStringList& names, const QString& wanted, const QString& notFound, const QString& kind)
{
    if (names.contains(wanted))
        return wanted;
    QStringList matches;
    for (const QString& name : names) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            matches << name;
    }
    if (matches.size() == 1)
        return matches.first();
    if (matches.isEmpty())
        throw EDatabaseError(notFound);
    throw EDatabaseError(QStringLiteral("The %1 name '%2' is ambiguous: %3.").arg(kind, wanted, matches.join(QStringLiteral(", "))));
}

}  // namespace

QStringList AdoSchema::NameList(const char* sqliteSql, const char* postgresSql, const char* odbcTypes) const
{
    QStringList names;
    switch (connection_.Kind()) {
    case DatabaseKind::SQLite:
        if (sqliteSql)
            names = FirstColumn(RunStatement(connection_, QString::fromLatin1(sqliteSql)));
        break;
    case DatabaseKind::PostgreSQL:
        names = FirstColumn(RunStatement(connection_, QString::fromLatin1(postgresSql)));
        break;
    case DatabaseKind::Odbc:
        if (odbcTypes)
            names = OdbcTableNames(connection_, QLatin1String(odbcTypes));
        break;
    }
    // One order on every backend, as people read names.
    names.sort(Qt::CaseInsensitive);
    return names;
}

QStringList AdoSchema::Tables() const
{
    return NameList(SqliteTables, PostgresTables, "TABLE");
}

QStringList AdoSchema::Views() const
{
    return NameList(SqliteViews, PostgresViews, "VIEW");
}

QStringList AdoSchema::SystemTables() const
{
    return NameList(SqliteSystemTables, PostgresSystemTables, "SYSTEM TABLE");
}

QStringList AdoSchema::Procedures() const
{
    return NameList(nullptr, PostgresProcedures, nullptr);
}

QList<ColumnInfo> AdoSchema::Columns(const QString& table) const
{
    QList<ColumnInfo> columns;
    if (connection_.Kind() == DatabaseKind::Odbc)
        return OdbcColumns(connection_, table);
    const Statement query = RunStatement(connection_, Pick(connection_, SqliteColumns, PostgresColumns), {{QStringLiteral("table"), table}});
    while (query->next()) {
        ColumnInfo column;
        column.name = query->value(0).toString();
        column.typeName = query->value(1).toString();
        column.dataType = FieldTypeFromDeclared(column.typeName);
        const DeclaredSize size = DeclaredSizeOf(column.typeName, column.dataType);
        column.length = size.length;
        column.precision = size.precision;
        column.scale = size.scale;
        column.nullable = query->value(2).toBool();
        columns << column;
    }
    query->finish();
    return columns;
}

QStringList AdoSchema::PrimaryKey(const QString& table) const
{
    if (connection_.Kind() == DatabaseKind::Odbc)
        return OdbcPrimaryKey(connection_, table);
    return FirstColumn(RunStatement(connection_, Pick(connection_, SqlitePrimaryKey, PostgresPrimaryKey), {{QStringLiteral("table"), table}}));
}

QList<IndexInfo> AdoSchema::Indexes(const QString& table) const
{
    QList<IndexInfo> indexes;
    if (connection_.Kind() == DatabaseKind::Odbc)
        return indexes;
    const Statement query = RunStatement(connection_, Pick(connection_, SqliteIndexes, PostgresIndexes), {{QStringLiteral("table"), table}});
    while (query->next()) {
        const QString name = query->value(0).toString();
        if (indexes.isEmpty() || indexes.last().name != name)
            indexes.append({name, query->value(1).toBool(), {}});
        indexes.last().columns << query->value(2).toString();
    }
    query->finish();
    return indexes;
}

QList<ConstraintInfo> AdoSchema::Constraints(const QString& table) const
{
    if (connection_.Kind() != DatabaseKind::PostgreSQL)
        throw EDatabaseError(QStringLiteral("This database keeps no catalog of constraints."));
    QList<ConstraintInfo> constraints;
    const Statement query = RunStatement(connection_, QString::fromLatin1(PostgresConstraints), {{QStringLiteral("table"), table}});
    while (query->next())
        constraints.append({query->value(0).toString(), query->value(1).toString()});
    query->finish();
    return constraints;
}

QList<ColumnInfo> AdoSchema::KnownColumns(const QString& realTable) const
{
    CatalogCache& cache = connection_.Catalog();
    const auto found = cache.columns.constFind(realTable);
    if (found != cache.columns.constEnd())
        return *found;
    const QList<ColumnInfo> columns = Columns(realTable);
    cache.columns.insert(realTable, columns);
    return columns;
}

QStringList AdoSchema::KnownPrimaryKey(const QString& realTable) const
{
    CatalogCache& cache = connection_.Catalog();
    const auto found = cache.primaryKeys.constFind(realTable);
    if (found != cache.primaryKeys.constEnd())
        return *found;
    const QStringList key = PrimaryKey(realTable);
    cache.primaryKeys.insert(realTable, key);
    return key;
}

QStringList AdoSchema::KnownTablesAndViews(bool refresh) const
{
    CatalogCache& cache = connection_.Catalog();
    if (refresh || !cache.tablesAndViews)
        cache.tablesAndViews = Tables() + Views();
    return *cache.tablesAndViews;
}

QString AdoSchema::RealTableName(const QString& name) const
{
    const QString wanted = name.trimmed();
    const QString notFound = QStringLiteral("The database has no table '%1'.").arg(name);
    try {
        return MatchName(KnownTablesAndViews(false), wanted, notFound, QStringLiteral("table"));
    } catch (const EDatabaseError&) {
        return MatchName(KnownTablesAndViews(true), wanted, notFound, QStringLiteral("table"));
    }
}

QString AdoSchema::QuotedTableName(const QString& name) const
{
    return QuoteIdentifier(RealTableName(name));
}

QString AdoSchema::QuotedColumnName(const QString& table, const QString& column) const
{
    return MatchColumn(table, column, true);
}

QString AdoSchema::OptionalColumnName(const QString& table, const QString& column) const
{
    return MatchColumn(table, column, false);
}

QString AdoSchema::MatchColumn(const QString& table, const QString& column, bool required) const
{
    const QString realTable = RealTableName(table);
    const QString wanted = column.trimmed();
    const auto columnNames = [&] {
        QStringList names;
        for (const ColumnInfo& info : KnownColumns(realTable))
            names << info.name;
        return names;
    };
    QStringList names = columnNames();
    if (!names.contains(wanted, Qt::CaseInsensitive)) {
        // A column a table may lack is taken as the kept columns say.
        if (!required)
            return {};
        connection_.Catalog().columns.remove(realTable);
        names = columnNames();
    }
    const QString notFound = QStringLiteral("The table '%1' has no column '%2'.").arg(realTable, column);
    return QuoteIdentifier(MatchName(names, wanted, notFound, QStringLiteral("column")));
}

QString AdoSchema::QuoteIdentifier(const QString& realName) const
{
    const QString quoted = connection_.Database().driver()->escapeIdentifier(realName, QSqlDriver::FieldName);
    // The driver leaves some names as they are (with brackets, or already in
    // quotes); only a name wrapped whole, its quote characters doubled, is
    // safe in a statement.
    if (quoted.size() >= 2 && !realName.isEmpty()) {
        const QChar open = quoted.front();
        const QChar close = quoted.back();
        const QString closeDoubled = QString(2, close);
        if (!open.isLetterOrNumber() && quoted.mid(1, quoted.size() - 2) == QString(realName).replace(close, closeDoubled))
            return quoted;
    }
    throw EDatabaseError(QStringLiteral("The name '%1' cannot be quoted safely for this database.").arg(realName));
}

}  // namespace platform
