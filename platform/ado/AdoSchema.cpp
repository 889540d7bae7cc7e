/*
 * Reads the database's catalog through the connection's dialect and turns names from outside into
 * real, quoted ones. Tables, Columns, PrimaryKey and their like ask the dialect at each call,
 * while the Known methods answer from the connection's CatalogCache and fill it on a miss. That
 * cache belongs to the connection, so separate AdoSchema objects on one connection share it. A
 * name usually passes through RealTableName, then TableNamed, then the dialect's quoting. The
 * methods call one another inside connection_.Run, so they depend on Run accepting nested calls.
 */
#include "AdoSchema.h"

#include "AdoStatement.h"
#include "DatabaseError.h"

#include <algorithm>

namespace platform {

namespace {

// The one name of `names` that `given` means: the exact one (blanks at its
// ends included, which a name may hold), else the only one that differs in
// case alone from it without such blanks.
QString MatchName(const QStringList& names, const QString& given, const QString& notFound, const QString& kind)
{
    // With the names "Order" and "ORDER", "Order" and " Order " both give "Order", but "order"
    // differs in case from two names and is refused as ambiguous.
    if (names.contains(given))
        return given;
    const QString wanted = given.trimmed();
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

QStringList AdoSchema::Listed(TableKind kind) const
{
    QStringList names;
    for (const TableName& table : connection_.Dialect().Tables(connection_, kind))
        names << table.listed;
    // One order on every database, as people read names.
    names.sort(Qt::CaseInsensitive);
    return names;
}

QStringList AdoSchema::Tables() const
{
    return connection_.Run([&] {
        return Listed(TableKind::Table);
    });
}

QStringList AdoSchema::Views() const
{
    return connection_.Run([&] {
        return Listed(TableKind::View);
    });
}

QStringList AdoSchema::SystemTables() const
{
    return connection_.Run([&] {
        return Listed(TableKind::SystemTable);
    });
}

QStringList AdoSchema::Procedures() const
{
    return connection_.Run([&] {
        QStringList names = connection_.Dialect().Procedures(connection_);
        names.sort(Qt::CaseInsensitive);
        return names;
    });
}

QList<ColumnInfo> AdoSchema::Columns(const QString& table) const
{
    return connection_.Run([&] {
        // TableNamed compares exactly, so the name must be the real one; a name as typed goes
        // through RealTableName first.
        return connection_.Dialect().Columns(connection_, TableNamed(table));
    });
}

QStringList AdoSchema::PrimaryKey(const QString& table) const
{
    return connection_.Run([&] {
        return connection_.Dialect().PrimaryKey(connection_, TableNamed(table));
    });
}

QList<IndexInfo> AdoSchema::Indexes(const QString& table) const
{
    return connection_.Run([&] {
        return connection_.Dialect().Indexes(connection_, TableNamed(table));
    });
}

QList<ConstraintInfo> AdoSchema::Constraints(const QString& table) const
{
    return connection_.Run([&] {
        const std::optional<QList<ConstraintInfo>> constraints = connection_.Dialect().Constraints(connection_, TableNamed(table));
        // No value means that the database cannot tell, which is different from an empty list for
        // a table without constraints.
        if (!constraints)
            throw EDatabaseError(QStringLiteral("This database keeps no catalog of constraints."));
        return *constraints;
    });
}

QList<ColumnInfo> AdoSchema::KnownColumns(const QString& realTable) const
{
    return connection_.Run([&] {
        CatalogCache& cache = connection_.Catalog();
        const auto found = cache.columns.constFind(realTable);
        if (found != cache.columns.constEnd())
            return *found;
        const QList<ColumnInfo> columns = Columns(realTable);
        // Stored only after Columns has returned, so a failed read leaves nothing behind in the
        // cache.
        cache.columns.insert(realTable, columns);
        return columns;
    });
}

QStringList AdoSchema::KnownPrimaryKey(const QString& realTable) const
{
    return connection_.Run([&] {
        CatalogCache& cache = connection_.Catalog();
        const auto found = cache.primaryKeys.constFind(realTable);
        // A table without a primary key is kept as an empty list, and that counts as found: it is
        // not asked for again until forgotten.
        if (found != cache.primaryKeys.constEnd())
            return *found;
        const QStringList key = PrimaryKey(realTable);
        cache.primaryKeys.insert(realTable, key);
        return key;
    });
}

// Gives the tables first, then the views. Both listings are read again together, even if just one
// is missing. It does not enter Run itself; the callers here do.
QList<TableName> AdoSchema::KnownTablesAndViews(bool refresh) const
{
    CatalogCache& cache = connection_.Catalog();
    if (refresh || !cache.tables || !cache.views) {
        const SqlDialect& dialect = connection_.Dialect();
        cache.tables = dialect.Tables(connection_, TableKind::Table);
        cache.views = dialect.Tables(connection_, TableKind::View);
    }
    return *cache.tables + *cache.views;
}

bool AdoSchema::IsKnownView(const QString& realTable) const
{
    return connection_.Run([&] {
        // Dereferences the optional without a test, so KnownTablesAndViews must have filled the
        // cache before this is called.
        const auto listed = [&](const std::optional<QList<TableName>>& names) {
            return std::any_of(names->begin(), names->end(), [&](const TableName& table) { return table.listed == realTable; });
        };
        const CatalogCache& cache = connection_.Catalog();
        // One made since the listing was read is looked for again.
        KnownTablesAndViews(false);
        // Both listings are tested, so an ordinary table does not cause a new read. A name in
        // neither listing after the second read counts as no view.
        if (!listed(cache.tables) && !listed(cache.views))
            KnownTablesAndViews(true);
        return listed(cache.views);
    });
}

void AdoSchema::Forget() const
{
    connection_.ForgetCatalog();
}

void AdoSchema::Forget(const QString& realTable) const
{
    // The listings go as a whole, since the table may have been created, dropped or renamed; what
    // is kept of other tables' columns and keys stays.
    CatalogCache& cache = connection_.Catalog();
    cache.tables.reset();
    cache.views.reset();
    cache.columns.remove(realTable);
    cache.primaryKeys.remove(realTable);
    cache.newRowKeys.remove(realTable);
}

QString AdoSchema::RealTableName(const QString& name) const
{
    return connection_.Run([&] {
        const QString notFound = QStringLiteral("The database has no table '%1'.").arg(name);
        const auto listed = [&](bool refresh) {
            QStringList names;
            for (const TableName& table : KnownTablesAndViews(refresh))
                names << table.listed;
            return names;
        };
        // The kept listing is tried first and a fresh one after a failure, so a table created in
        // the meantime is found. An ambiguous name also gets the second try. A name that truly
        // does not exist costs one new read and then throws from the catch block. A match in the
        // kept listing is taken without asking the database.
        try {
            return MatchName(listed(false), name, notFound, QStringLiteral("table"));
        } catch (const EDatabaseError&) {
            return MatchName(listed(true), name, notFound, QStringLiteral("table"));
        }
    });
}

TableName AdoSchema::TableNamed(const QString& realTable) const
{
    return connection_.Run([&]() -> TableName {
        // The second round reads the listings afresh, for a table made since they were kept. A
        // name they never show, such as a system table's, causes that new read at each call.
        for (bool refresh : {false, true}) {
            for (const TableName& table : KnownTablesAndViews(refresh)) {
                if (table.listed == realTable)
                    return table;
            }
        }
        // A table the listings do not show (a system table): by its bare name.
        return {QString(), realTable, realTable};
    });
}

QString AdoSchema::QuotedTableName(const QString& name) const
{
    return connection_.Run([&] {
        // A name that is already real passes through unchanged, because MatchName prefers the
        // exact match; Post relies on this.
        return connection_.Dialect().QuoteTable(TableNamed(RealTableName(name)));
    });
}

QString AdoSchema::QuotedColumnName(const QString& table, const QString& column) const
{
    return connection_.Run([&] {
        return MatchColumn(table, column, true);
    });
}

QString AdoSchema::OptionalColumnName(const QString& table, const QString& column) const
{
    return connection_.Run([&] {
        return MatchColumn(table, column, false);
    });
}

// Gives the column's quoted real name. A missing column yields an empty string when it is not
// required and an error when it is. An ambiguous name throws in both cases.
QString AdoSchema::MatchColumn(const QString& table, const QString& column, bool required) const
{
    const QString realTable = RealTableName(table);
    const auto columnNames = [&] {
        QStringList names;
        for (const ColumnInfo& info : KnownColumns(realTable))
            names << info.name;
        return names;
    };
    QStringList names = columnNames();
    if (!names.contains(column, Qt::CaseInsensitive) && !names.contains(column.trimmed(), Qt::CaseInsensitive)) {
        // A column a table may lack is taken as the kept columns say.
        if (!required)
            return {};
        // Without dropping the entry, KnownColumns would give the same kept list again. The
        // columns are read once more, for one added since, and if the name is still missing
        // MatchName throws.
        connection_.Catalog().columns.remove(realTable);
        names = columnNames();
    }
    const QString notFound = QStringLiteral("The table '%1' has no column '%2'.").arg(realTable, column);
    return QuoteIdentifier(MatchName(names, column, notFound, QStringLiteral("column")));
}

// Quotes the name as given without looking it up, so the caller must pass one that came from the
// catalog or a result's columns.
QString AdoSchema::QuoteIdentifier(const QString& realName) const
{
    return connection_.Dialect().QuoteIdentifier(realName);
}

}  // namespace platform
