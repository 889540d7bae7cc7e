/*
 * Inserts a row and learns the primary key it was given, by the way the dialect names for the
 * table: the INSERT's own RETURNING, a session function, a row id, or a search for the values
 * written. NewRowKeyOf asks the dialect and keeps its answer in the connection's catalog cache,
 * where the other functions find it. InsertFindingKey makes its refusals first, then inserts,
 * checks the number of rows and reads the key. WhyNoNewRowKey tells a caller beforehand, as a
 * text, what would stand in the way.
 */
#include "NewRowKey.h"

#include "AdoConnection.h"
#include "AdoSchema.h"
#include "DatabaseError.h"
#include "ExactStatement.h"

namespace platform {

namespace {

// A condition that finds the rows holding the values written, each value
// bound as it was written; a null finds a null.
QString WrittenCondition(const SqlDialect& dialect, const std::vector<WrittenValue>& written, Bindings& bindings)
{
    // Values 5, null and 'x' for columns a, b and c give a = :w0 AND b IS NULL AND c = :w1, with
    // the names quoted. Nulls need IS NULL because an equality with null is never true in SQL.
    QStringList conditions;
    for (const WrittenValue& value : written) {
        const QString column = dialect.QuoteIdentifier(value.column);
        if (value.value.isNull()) {
            conditions << column + QStringLiteral(" IS NULL");
            continue;
        }
        // Numbered by the bindings so far, so a null takes no number and no mark is used twice.
        const QString mark = QStringLiteral("w%1").arg(bindings.size());
        conditions << QStringLiteral("%1 = :%2").arg(column, mark);
        bindings.append({mark, value.value});
    }
    // With no values written the condition fits every row, so the count before an insert is 0 only
    // in an empty table.
    return conditions.isEmpty() ? QStringLiteral("1 = 1") : conditions.join(QStringLiteral(" AND "));
}

QString KeyList(const SqlDialect& dialect, const QStringList& key)
{
    QStringList columns;
    for (const QString& column : key)
        columns << dialect.QuoteIdentifier(column);
    return columns.join(QStringLiteral(", "));
}

// A null counts as not written, since it leaves the key without a value. Column names are compared
// with their case.
bool Writes(const std::vector<WrittenValue>& written, const QString& column)
{
    for (const WrittenValue& value : written) {
        if (value.column == column && !value.value.isNull())
            return true;
    }
    return false;
}

// The one row a statement gives, or why there is not exactly one.
std::vector<QVariant> OneRow(ExactResult result, const QString& table, const char* how)
{
    if (result.rows.size() != 1)
        throw EDatabaseError(QStringLiteral("The new row of table '%1' cannot be found again: %2 found %3 rows; nothing was written.")
                                 .arg(table, QLatin1String(how))
                                 .arg(result.rows.size()));
    return std::move(result.rows.front());
}

}  // namespace

NewRowKey NewRowKeyOf(const AdoConnection& connection, const QString& realTable)
{
    return connection.Run([&]() -> NewRowKey {
        CatalogCache& cache = connection.Catalog();
        const auto found = cache.newRowKeys.constFind(realTable);
        // Returned as a copy, so a caller may change its own without touching the cache.
        if (found != cache.newRowKeys.constEnd())
            return *found;
        const AdoSchema schema(connection);
        const NewRowKey way = connection.Dialect().NewRowKeyOf(connection, schema.TableNamed(realTable), schema.KnownPrimaryKey(realTable));
        // Asking may have made the connection forget its catalog (a statement
        // it refused): kept from now on.
        connection.Catalog().newRowKeys.insert(realTable, way);
        return way;
    });
}

// An empty answer means that nothing known stands in the way. Unlike InsertFindingKey, which
// throws, this returns the reason as a text, and it also turns down a table whose key has no
// column or several.
QString WhyNoNewRowKey(const AdoConnection& connection, const QString& table)
{
    return connection.Run([&]() -> QString {
        const AdoSchema schema(connection);
        QString realTable;
        try {
            // A lost connection goes on to the caller, but a name that cannot be resolved gives
            // the empty answer.
            realTable = schema.RealTableName(table);
        } catch (const EConnectionLost&) {
            throw;
        } catch (const EDatabaseError&) {
            return {};
        }
        const QStringList key = schema.KnownPrimaryKey(realTable);
        if (key.size() != 1)
            return QStringLiteral("The table '%1' has no primary key of one column by which a new row is found.").arg(realTable);
        const NewRowKey way = NewRowKeyOf(connection, realTable);
        if (way.way == NewRowKey::Way::None)
            return QStringLiteral("The key of a new row of table '%1' cannot be had: %2.").arg(realTable, way.reason);
        // The first reason that is not empty is given, a null key before an unnumbered one.
        for (const QString& reason : {way.nullKey, way.unnumberedKey}) {
            if (!reason.isEmpty())
                return QStringLiteral("The key of a new row of table '%1' cannot be had: %2.").arg(realTable, reason);
        }
        return {};
    });
}

// Meant to run before the INSERT: each column listed in nullKeyColumns must be written with a
// value that is not null. An empty list refuses nothing.
void RefuseNullKey(const NewRowKey& way, const QString& realTable, const std::vector<WrittenValue>& written)
{
    for (const QString& column : way.nullKeyColumns) {
        if (!Writes(written, column))
            throw EDatabaseError(QStringLiteral("The new row of table '%1' needs a value of its key column '%2': %3; nothing was written.")
                                     .arg(realTable, column, way.nullKey));
    }
}

// Has to run on the session that made the insert, before another insert there changes what the
// statement answers. For a session function that answer is the key itself; for a row id it only
// leads to the row, whose key columns are then read.
std::vector<QVariant> KeyOfLastInsert(const AdoConnection& connection, const QString& realTable, const NewRowKey& way)
{
    return connection.Run([&]() -> std::vector<QVariant> {
        const std::vector<QVariant> number = OneRow(RunExactStatement(connection, way.statement, {}), realTable, "the database's number of it");
        if (way.way != NewRowKey::Way::RowId)
            return number;
        const SqlDialect& dialect = connection.Dialect();
        const AdoSchema schema(connection);
        const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :rowid")
                                .arg(KeyList(dialect, schema.KnownPrimaryKey(realTable)), dialect.QuoteTable(schema.TableNamed(realTable)), way.rowId);
        return OneRow(RunExactStatement(connection, sql, {{QStringLiteral("rowid"), number.front()}}), realTable, "its row id");
    });
}

std::vector<QVariant> InsertFindingKey(const AdoConnection& connection, const QString& realTable, const QString& insert, const Bindings& bindings,
                                       const std::vector<WrittenValue>& written, const std::function<void()>& afterInsert)
{
    return connection.Run([&]() -> std::vector<QVariant> {
        const SqlDialect& dialect = connection.Dialect();
        const AdoSchema schema(connection);
        const QStringList key = schema.KnownPrimaryKey(realTable);
        // A copy, as the way may be changed below for this one insert.
        NewRowKey way = NewRowKeyOf(connection, realTable);
        RefuseNullKey(way, realTable, written);
        if (way.way == NewRowKey::Way::None)
            throw EDatabaseError(QStringLiteral("The table '%1' takes no new row here: %2; nothing was written.").arg(realTable, way.reason));
        // A session function marked onlyUngivenKey tells only of keys the database gave. If the
        // caller writes 42 into an auto-numbered key, the row is looked for by its values instead.
        if (way.way == NewRowKey::Way::SessionFunction && way.onlyUngivenKey && Writes(written, key.value(0)))
            way.way = NewRowKey::Way::WrittenValues;

        const QString table = dialect.QuoteTable(schema.TableNamed(realTable));
        Bindings found;
        // Built once and used twice, before the insert to count rows that are alike and after it
        // to find the new one, so both look for the same thing.
        const QString condition = WrittenCondition(dialect, written, found);
        if (way.way == NewRowKey::Way::WrittenValues && !key.isEmpty()) {
            // Only a row that no other row is like is found again by its values.
            const ExactResult alike = RunExactStatement(connection, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, condition), found);
            // With none alike beforehand, a single match afterwards is the new row. If only name =
            // 'x' is written and some row already holds 'x', the count is 1 and the insert is
            // refused.
            if (alike.rows.empty() || alike.rows.front().front().toLongLong() != 0)
                throw EDatabaseError(QStringLiteral("The new row of table '%1' could not be told from the rows that hold the same values, "
                                                    "as the database gives back no key of a new row; nothing was written.")
                                         .arg(realTable));
        }

        const bool returned = way.way == NewRowKey::Way::ReturnedRow && !key.isEmpty();
        const ExactResult inserted =
            RunExactStatement(connection, returned ? insert + QStringLiteral(" RETURNING ") + KeyList(dialect, key) : insert, bindings);
        // Called before the number of rows is checked and before the key is read, so it runs even
        // where the insert took no row; what it throws ends the insert here.
        if (afterInsert)
            afterInsert();
        // A RETURNING insert is counted by the rows it hands back, because rowsAffected is meant
        // for statements that give none.
        const qsizetype count = returned ? qsizetype(inserted.rows.size()) : inserted.rowsAffected;
        if (count == 0)
            throw EDatabaseError(QStringLiteral("Table '%1' took no new row; nothing was changed.").arg(realTable));
        if (count != 1)
            throw EDatabaseError(QStringLiteral("The change would have written %1 rows of table '%2' instead of the one new row; "
                                                "it was undone, and nothing was changed.").arg(count).arg(realTable));
        // Without a known key the row is still inserted, and the caller gets an empty list.
        if (key.isEmpty())
            return {};

        std::vector<QVariant> values;
        switch (way.way) {
        case NewRowKey::Way::ReturnedRow:
            values = inserted.rows.front();
            break;
        case NewRowKey::Way::SessionFunction:
        case NewRowKey::Way::RowId:
            values = KeyOfLastInsert(connection, realTable, way);
            break;
        case NewRowKey::Way::WrittenValues:
            values = OneRow(RunExactStatement(connection, QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(KeyList(dialect, key), table, condition), found),
                            realTable, "the values written");
            break;
        // Already refused before the insert; listed so that the switch names every way.
        case NewRowKey::Way::None:
            break;
        }
        // The values stand in the order of the key's columns, so the index also names the column
        // at fault. A null among them could not find the row again by an equality.
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i].isNull())
                throw EDatabaseError(QStringLiteral("The new row of table '%1' would have no value of its key column '%2', "
                                                    "which finds no row; nothing was written.")
                                         .arg(realTable, key.value(int(i))));
        }
        return values;
    });
}

}  // namespace platform
