// Post: writing an appended or edited row back to its table.
#include "AdoQuery.h"

#include "AdoSchema.h"
#include "DatabaseError.h"
#include "NewRowKey.h"

#include <QSqlRecord>

namespace platform {

QString AdoQuery::UpdateTable() const
{
    QString table;
    for (const Column& column : columns_) {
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

void AdoQuery::TakeReturnedRow(QSqlQuery& query)
{
    const QSqlRecord record = query.record();
    for (size_t i = 0; i < columns_.size(); ++i) {
        const int index = record.indexOf(columns_[i].name);
        if (index >= 0)
            buffer_[i] = query.value(index);
    }
}

void AdoQuery::PostInsert()
{
    const QString table = UpdateTable();
    const AdoSchema schema(Connection());
    QStringList names;
    QStringList marks;
    Bindings bindings;
    NewRowKey newKey;
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (!changed_[i])
            continue;
        const QString mark = QStringLiteral("v%1").arg(bindings.size());
        names << schema.QuoteIdentifier(columns_[i].name);
        marks << QLatin1Char(':') + mark;
        bindings.append({mark, buffer_[i]});
    }
    QString sql = QStringLiteral("INSERT INTO ") + schema.QuoteIdentifier(table);
    if (names.isEmpty())
        sql += QStringLiteral(" DEFAULT VALUES");
    else
        sql += QStringLiteral(" (%1) VALUES (%2)").arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    const bool returnsRow = Connection().ReturnsWrittenRows();
    const QStringList key = schema.KnownPrimaryKey(table);
    if (returnsRow) {
        sql += QStringLiteral(" RETURNING *");
    } else {
        // Through ODBC only the new key, as far as the connection can give it.
        newKey = key.size() == 1 ? NewRowKeyOf(Connection(), table, key.first()) : NewRowKey();
        if (newKey.way == NewRowKey::Way::ReturnedRow)
            sql += QStringLiteral(" RETURNING ") + schema.QuoteIdentifier(key.first());
    }

    const Statement statement = RunStatement(Connection(), sql, bindings);
    QSqlQuery& query = *statement;
    // SQLite's row id, where the table has no key of one column.
    lastInsertId_ = Connection().Kind() == DatabaseKind::SQLite ? query.lastInsertId() : QVariant();
    if (returnsRow && query.next()) {
        TakeReturnedRow(query);
        if (key.size() == 1) {
            const int index = query.record().indexOf(key.first());
            if (index >= 0)
                lastInsertId_ = query.value(index);
        }
    } else if (newKey.way == NewRowKey::Way::ReturnedRow && query.next()) {
        lastInsertId_ = query.value(0);
    }
    query.finish();
    if (newKey.way == NewRowKey::Way::SessionFunction) {
        const Statement last = RunStatement(Connection(), newKey.statement);
        if (last->next())
            lastInsertId_ = last->value(0);
        last->finish();
    }

    rows_.push_back(buffer_);
    current_ = rows_.size() - 1;
    eof_ = false;
    state_ = State::Browse;
}

void AdoQuery::PostEdit()
{
    const QString table = UpdateTable();
    const AdoSchema schema(Connection());
    const QStringList key = schema.KnownPrimaryKey(table);
    if (key.isEmpty())
        throw EDatabaseError(QStringLiteral("The table '%1' has no primary key, so its rows cannot be edited.").arg(table));

    QStringList assignments;
    Bindings bindings;
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (!changed_[i])
            continue;
        const QString mark = QStringLiteral("v%1").arg(bindings.size());
        assignments << schema.QuoteIdentifier(columns_[i].name) + QStringLiteral(" = :") + mark;
        bindings.append({mark, buffer_[i]});
    }
    if (assignments.isEmpty()) {
        state_ = State::Browse;
        return;
    }
    // The row is found by the key it had when it was read.
    QStringList conditions;
    for (const QString& keyColumn : key) {
        const int index = ColumnIndex(keyColumn);
        if (index < 0)
            throw EDatabaseError(QStringLiteral("The row cannot be written: the dataset lacks the key column '%1' of table '%2'.").arg(keyColumn, table));
        const QString mark = QStringLiteral("k%1").arg(conditions.size());
        conditions << schema.QuoteIdentifier(keyColumn) + QStringLiteral(" = :") + mark;
        bindings.append({mark, rows_[current_][index]});
    }
    QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
        .arg(schema.QuoteIdentifier(table), assignments.join(QStringLiteral(", ")), conditions.join(QStringLiteral(" AND ")));
    const bool returnsRow = Connection().ReturnsWrittenRows();
    if (returnsRow)
        sql += QStringLiteral(" RETURNING *");

    const Statement statement = RunStatement(Connection(), sql, bindings);
    QSqlQuery& query = *statement;
    const bool found = returnsRow ? query.next() : query.numRowsAffected() > 0;
    if (returnsRow && found)
        TakeReturnedRow(query);
    query.finish();
    if (!found)
        throw EDatabaseError(QStringLiteral("The row to update is no longer in table '%1'; another program may have changed or deleted it.").arg(table));

    rows_[current_] = buffer_;
    state_ = State::Browse;
}

}  // namespace platform
