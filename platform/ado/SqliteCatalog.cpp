#include "SqliteCatalog.h"

#include "AdoStatement.h"
#include "CatalogRows.h"
#include "DatabaseError.h"

#include <QSet>
#include <optional>

namespace platform::sqlite {

namespace {

// Table-valued pragmas take the table name as a parameter.
const char* const TablesSql =
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'";
const char* const ViewsSql = "SELECT name FROM sqlite_master WHERE type = 'view'";
// sqlite_master does not list itself, so its name is added by hand. The underscore is escaped
// because LIKE takes a bare one for any character: a table named sqlitedata would otherwise pass
// for a system table.
const char* const SystemTablesSql =
    "SELECT 'sqlite_master' UNION SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'sqlite\\_%' ESCAPE '\\'";
// KeyFactsOf reads these by position: 0 name, 1 type, 2 nullable, 3 has a default, 4 place in the
// key. The place counts from 1 and is 0 for a column outside the key.
const char* const ColumnsSql = "SELECT name, type, \"notnull\" = 0, dflt_value IS NOT NULL, pk FROM pragma_table_info(:table) ORDER BY cid";
// Ordered by place in the key, not in the table: PRIMARY KEY (b, a) gives b, then a.
const char* const PrimaryKeySql = "SELECT name FROM pragma_table_info(:table) WHERE pk > 0 ORDER BY pk";
// One row for each column of an index; the order keeps an index's rows together and its columns in
// their indexed sequence.
const char* const IndexesSql =
    "SELECT l.name, l.\"unique\", i.name FROM pragma_index_list(:table) AS l JOIN pragma_index_info(l.name) AS i "
    "ORDER BY l.name, i.seqno";
// A key that is no alias of the row id has an index of its own.
const char* const KeyIndexSql = "SELECT COUNT(*) FROM pragma_index_list(:table) WHERE origin = 'pk'";
// Whether the table keeps no row id (SQLite 3.37 and later say so).
const char* const WithoutRowIdSql = "SELECT wr FROM pragma_table_list WHERE schema = 'main' AND name = :table";

Bindings TableBinding(const QString& table)
{
    return {{QStringLiteral("table"), table}};
}

// Whether the table keeps a row id; nothing where SQLite cannot say.
std::optional<bool> HasRowId(const AdoConnection& connection, const QString& table)
{
    try {
        const Statement query = RunStatement(connection, QString::fromLatin1(WithoutRowIdSql), TableBinding(table));
        // Stays empty when the query gives no row, as for a table outside the main schema.
        std::optional<bool> hasRowId;
        if (query->next())
            hasRowId = query->value(0).toInt() == 0;
        query->finish();
        return hasRowId;
    } catch (const EConnectionLost&) {
        throw;
    } catch (const EDatabaseError&) {
        return std::nullopt;  // an older SQLite
    }
}

struct KeyColumn {
    QString name;
    QString type;
    bool nullable = true;
    bool hasDefault = false;
};

}  // namespace

QList<TableName> Tables(const AdoConnection& connection, TableKind kind)
{
    const char* sql = kind == TableKind::View ? ViewsSql : kind == TableKind::SystemTable ? SystemTablesSql : TablesSql;
    QList<TableName> tables;
    for (const QString& name : FirstColumn(RunStatement(connection, QString::fromLatin1(sql))))
        tables.append({QString(), name, name});
    return tables;
}

QList<ColumnInfo> Columns(const AdoConnection& connection, const QString& table)
{
    return DeclaredColumns(RunStatement(connection, QString::fromLatin1(ColumnsSql), TableBinding(table)));
}

QStringList PrimaryKey(const AdoConnection& connection, const QString& table)
{
    return FirstColumn(RunStatement(connection, QString::fromLatin1(PrimaryKeySql), TableBinding(table)));
}

QList<IndexInfo> Indexes(const AdoConnection& connection, const QString& table)
{
    return IndexColumns(RunStatement(connection, QString::fromLatin1(IndexesSql), TableBinding(table)));
}

KeyFacts KeyFactsOf(const AdoConnection& connection, const QString& table, const QStringList& key)
{
    // Lower-cased because SQLite matches column names without regard to case: a column RowID hides
    // the row id's name just as rowid does.
    QSet<QString> names;
    QList<KeyColumn> keyColumns;
    {
        const Statement query = RunStatement(connection, QString::fromLatin1(ColumnsSql), TableBinding(table));
        while (query->next()) {
            const QString name = query->value(0).toString();
            names.insert(name.toLower());
            if (query->value(4).toInt() > 0)
                keyColumns.append({name, query->value(1).toString().trimmed(), query->value(2).toInt() != 0, query->value(3).toInt() != 0});
        }
        query->finish();
    }
    KeyFacts facts;
    // Three answers are possible. An unknown one counts as no row id in the two tests that follow,
    // yet is not equal to false, so it does not take the WITHOUT ROWID branch either.
    const std::optional<bool> hasRowId = HasRowId(connection, table);
    if (hasRowId.value_or(false)) {
        // A column of the same name hides the row id under that name, so the first free one is
        // taken: with a column called rowid, the result is _rowid_.
        for (const char* name : {"rowid", "_rowid_", "oid"}) {
            if (!names.contains(QLatin1String(name))) {
                facts.rowId = QLatin1String(name);
                break;
            }
        }
    }
    if (hasRowId.value_or(false) && key.size() == 1 && keyColumns.size() == 1
        && keyColumns.first().type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0) {
        // The declared type alone does not settle it: INTEGER PRIMARY KEY DESC passes the test
        // above but is an ordinary key with its own index, so the count is 1 and it is no alias.
        const Statement query = RunStatement(connection, QString::fromLatin1(KeyIndexSql), TableBinding(table));
        facts.rowIdAlias = query->next() && query->value(0).toInt() == 0;
        query->finish();
    }
    // A table without a row id keeps its key's columns from null and
    // numbers none of them (INTEGER PRIMARY KEY included): a row that
    // gives one no value, and it has no default, is refused.
    if (hasRowId == false) {
        // For a key (a, b DEFAULT 0) only a is listed, since b can fill itself.
        QStringList unnumbered;
        for (const KeyColumn& column : keyColumns) {
            if (!column.hasDefault)
                unnumbered << column.name;
        }
        if (!unnumbered.isEmpty())
            facts.unnumberedKey = QStringLiteral("SQLite numbers no key column of a table WITHOUT ROWID, and refuses a new row "
                                                 "that gives its key column '%1' no value")
                                      .arg(unnumbered.join(QStringLiteral("', '")));
        return facts;
    }
    // A row id's alias is numbered; any other key column SQLite leaves
    // null unless it has a default or refuses a null.
    if (facts.rowIdAlias)
        return facts;
    // Each column of a composite key is judged alone: of (a NOT NULL, b, c DEFAULT 1) only b is
    // reported.
    for (const KeyColumn& column : keyColumns) {
        if (column.nullable && !column.hasDefault)
            facts.nullKeyColumns << column.name;
    }
    if (!facts.nullKeyColumns.isEmpty())
        facts.nullKey = QStringLiteral("SQLite leaves the key column '%1' of a new row null where no value is given: "
                                       "only a column declared INTEGER PRIMARY KEY is numbered by SQLite")
                            .arg(facts.nullKeyColumns.join(QStringLiteral("', '")));
    return facts;
}

NewRowKey NewRowKeyOf(const AdoConnection& connection, const QString& table, const QStringList& key, NewRowKey::Way otherwise)
{
    const KeyFacts facts = KeyFactsOf(connection, table, key);
    NewRowKey way;
    way.nullKey = facts.nullKey;
    way.nullKeyColumns = facts.nullKeyColumns;
    way.unnumberedKey = facts.unnumberedKey;
    // Stands only if neither branch below applies: the row id is missing or unknown, or its names
    // are all taken by columns.
    way.way = otherwise;
    // Tested before rowId, which is filled for such a table too: here the number returned is
    // already the key and no second read is needed. last_insert_rowid() belongs to the connection,
    // so it has to be asked on the one that ran the INSERT.
    if (facts.rowIdAlias) {
        way.way = NewRowKey::Way::SessionFunction;
        way.statement = QStringLiteral("SELECT last_insert_rowid()");
    } else if (!facts.rowId.isEmpty()) {
        way.way = NewRowKey::Way::RowId;
        way.statement = QStringLiteral("SELECT last_insert_rowid()");
        way.rowId = facts.rowId;
    }
    return way;
}

}  // namespace platform::sqlite
