// Post: writing an appended or edited row back to its table.
#include "AdoQuery.h"

#include "AdoSchema.h"
#include "DatabaseError.h"
#include "NewRowKey.h"
#include "WriteTransaction.h"

#include <QSqlRecord>
#include <optional>

namespace platform {

// Finds the one table that the dataset can be written to. Columns without a table are passed over:
// "item", "", "item" gives "item", while "item", "stock" throws. The names are compared exactly,
// case included.
QString AdoQuery::UpdateTable(const Dataset& data)
{
    QString table;
    for (const Column& column : data.columns) {
        if (column.table.isEmpty())
            continue;
        if (!table.isEmpty() && column.table != table)
            throw EDatabaseError(QStringLiteral("The dataset cannot be written: its columns come from more than one table."));
        table = column.table;
    }
    if (table.isEmpty())
        throw EDatabaseError(QStringLiteral("The dataset cannot be written: its columns come from no table."));
    return table;
}

// Values are matched by name, since RETURNING * gives the table's columns in its own order and the
// dataset may hold fewer or others. A column that is not in the returned row keeps what the buffer
// holds. The query must already stand on a row.
void AdoQuery::TakeReturnedRow(Dataset& data, QSqlQuery& query)
{
    const QSqlRecord record = query.record();
    for (size_t i = 0; i < data.columns.size(); ++i) {
        const int index = record.indexOf(data.columns[i].name);
        if (index >= 0)
            data.buffer[i] = query.value(index);
    }
}

// The lists run in parallel, and a key column missing from the dataset is skipped. The values {7}
// make lastInsertId 7; {7, 2} go into the buffer too but leave lastInsertId invalid, as do no
// values at all.
void AdoQuery::TakeKey(Dataset& data, const QStringList& key, const std::vector<QVariant>& values, QVariant& lastInsertId)
{
    lastInsertId = values.size() == 1 ? values.front() : QVariant();
    for (qsizetype i = 0; i < key.size() && i < qsizetype(values.size()); ++i) {
        const int index = data.ColumnIndex(key[i]);
        if (index >= 0)
            data.buffer[index] = values[i];
    }
}

void AdoQuery::PostInsert(const AdoConnection& connection, Dataset& data, QVariant& lastInsertId)
{
    // Throws before any statement runs when the columns name no table or several.
    const QString table = UpdateTable(data);
    const AdoSchema schema(connection);
    QStringList names;
    QStringList marks;
    Bindings bindings;
    std::vector<WrittenValue> written;
    for (size_t i = 0; i < data.columns.size(); ++i) {
        if (!data.changed[i])
            continue;
        // Numbered by the values bound so far, not by column: with columns 0 and 2 set the marks
        // are v0 and v1. The SQL gets the mark with a colon, the binding without it, as in
        // SetParameter.
        const QString mark = QStringLiteral("v%1").arg(bindings.size());
        names << schema.QuoteIdentifier(data.columns[i].name);
        marks << QLatin1Char(':') + mark;
        bindings.append({mark, data.buffer[i]});
        // Here the plain column name is kept, while the SQL text gets the quoted one.
        written.push_back({data.columns[i].name, data.buffer[i]});
    }
    QString sql = connection.Dialect().InsertInto() + QLatin1Char(' ') + schema.QuotedTableName(table);
    // Nothing was set, and an empty column list is not valid everywhere, so the row is made of
    // defaults alone.
    if (names.isEmpty())
        sql += QStringLiteral(" DEFAULT VALUES");
    else
        sql += QStringLiteral(" (%1) VALUES (%2)").arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    const QStringList key = schema.KnownPrimaryKey(table);
    // Asked before anything is written: a row that would not be found
    // again is refused.
    const NewRowKey way = NewRowKeyOf(connection, table);
    RefuseNullKey(way, table, written);
    if (connection.Dialect().ReturnsWrittenRows()) {
        // The written row as the statement saw it; its key as the database
        // holds it once the table's triggers ran, where a session function
        // tells (in one write with the row, so no row stays without it).
        const bool keyAfter = !key.isEmpty() && (way.way == NewRowKey::Way::SessionFunction || way.way == NewRowKey::Way::RowId);
        std::optional<WriteTransaction> transaction;
        // A transaction is needed only when a second query for the key follows the INSERT; a
        // single statement stands by itself.
        if (keyAfter)
            transaction.emplace(connection);
        const Statement statement = RunStatement(connection, sql + QStringLiteral(" RETURNING *"), bindings);
        QSqlQuery& query = *statement;
        // The row id of a table without a key of one column, where the
        // database numbers rows.
        lastInsertId = query.lastInsertId();
        if (query.next()) {
            TakeReturnedRow(data, query);
            // For a key of one column the returned value replaces the driver's id. It is taken
            // from the query's record, so it is found even when the dataset does not show the key
            // column.
            if (key.size() == 1) {
                const int index = query.record().indexOf(key.first());
                if (index >= 0)
                    lastInsertId = query.value(index);
            }
        }
        // Finished before the key is asked for and the transaction commits; SQLite, for one,
        // refuses a COMMIT while a writing statement is still running.
        query.finish();
        if (keyAfter) {
            TakeKey(data, key, KeyOfLastInsert(connection, table, way), lastInsertId);
            transaction->Commit();
        }
    } else {
        // Only the new key comes back, as the database made it.
        WriteTransaction transaction(connection);
        const std::vector<QVariant> keyValues = InsertFindingKey(connection, table, sql, bindings, written);
        transaction.Commit();
        // The other fields stay as they were set: one left unset remains null in the dataset even
        // if the database gave it a default.
        TakeKey(data, key, keyValues, lastInsertId);
    }

    // The new row goes to the end of the rows, wherever the cursor stood, and becomes the current
    // one. It is not sorted into the order of the query.
    data.rows.push_back(data.buffer);
    data.current = data.rows.size() - 1;
    data.eof = false;
    data.state = State::Browse;
}

void AdoQuery::PostEdit(const AdoConnection& connection, Dataset& data)
{
    const QString table = UpdateTable(data);
    const AdoSchema schema(connection);
    const QStringList key = schema.KnownPrimaryKey(table);
    if (key.isEmpty())
        throw EDatabaseError(QStringLiteral("The table '%1' has no primary key, so its rows cannot be edited.").arg(table));

    QStringList assignments;
    Bindings bindings;
    for (size_t i = 0; i < data.columns.size(); ++i) {
        if (!data.changed[i])
            continue;
        const QString mark = QStringLiteral("v%1").arg(bindings.size());
        assignments << schema.QuoteIdentifier(data.columns[i].name) + QStringLiteral(" = :") + mark;
        bindings.append({mark, data.buffer[i]});
    }
    // With no field set there is nothing to write, so the edit ends without a statement and
    // without asking for the key columns.
    if (assignments.isEmpty()) {
        data.state = State::Browse;
        return;
    }
    // The row is found by the key it had when it was read.
    QStringList conditions;
    for (const QString& keyColumn : key) {
        const int index = data.ColumnIndex(keyColumn);
        // Every column of the key is required, since a part of it could match several rows.
        if (index < 0)
            throw EDatabaseError(QStringLiteral("The row cannot be written: the dataset lacks the key column '%1' of table '%2'.").arg(keyColumn, table));
        const QString mark = QStringLiteral("k%1").arg(conditions.size());
        conditions << schema.QuoteIdentifier(keyColumn) + QStringLiteral(" = :") + mark;
        // Taken from the stored row, not the buffer. If id 5 was changed to 8, the statement is
        // SET id = :v0 WHERE id = :k0 with v0 = 8 and k0 = 5. The prefixes keep the two sets of
        // names apart.
        bindings.append({mark, data.rows[data.current][index]});
    }
    // One arg call with three texts fills the places in a single pass, so a percent sign inside a
    // quoted name is not taken for a place marker.
    QString sql = connection.Dialect().Update() + QStringLiteral(" %1 SET %2 WHERE %3")
        .arg(schema.QuotedTableName(table), assignments.join(QStringLiteral(", ")), conditions.join(QStringLiteral(" AND ")));
    const bool returnsRow = connection.Dialect().ReturnsWrittenRows();
    if (returnsRow)
        sql += QStringLiteral(" RETURNING *");

    const Statement statement = RunStatement(connection, sql, bindings);
    QSqlQuery& query = *statement;
    // A returned row proves the update where the backend gives one; otherwise the count must be
    // above 0, so an unknown count of -1 is treated as not found.
    const bool found = returnsRow ? query.next() : query.numRowsAffected() > 0;
    if (returnsRow && found)
        TakeReturnedRow(data, query);
    query.finish();
    // Thrown inside the step, so RunStep leaves the query in Edit with the entered values.
    if (!found)
        throw EDatabaseError(QStringLiteral("The row to update is no longer in table '%1'; another program may have changed or deleted it.").arg(table));

    data.rows[data.current] = data.buffer;
    data.state = State::Browse;
}

}  // namespace platform
