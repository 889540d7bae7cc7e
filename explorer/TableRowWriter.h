#pragma once
// Writes the rows a table window's grid edits back to their table: a new
// row with the fields that were set, a changed row by its primary key, a
// deleted row by its key. Values come as the grid's texts and are
// converted to each column's type (a text that is no number for a number
// column is refused with a clear message); they always travel as bound
// parameters. Each write gives back the row as the table now holds it.
//
// Every failure throws platform::EDatabaseError.
#include "AdoConnection.h"
#include "AdoCursor.h"
#include "AdoQuery.h"
#include "DatabaseError.h"

#include <QString>
#include <QStringList>
#include <vector>

class TableRowWriter {
public:
    // `table` is a table's real name.
    TableRowWriter(platform::AdoConnection& connection, const QString& table);

    QString Table() const { return table_; }
    // Whether the table has a primary key: without one, rows can be
    // inserted but not found again to change or delete them.
    bool Keyed() const { return !key_.isEmpty(); }

    // The fields in `set` (by column index) take their `values`; the row
    // comes back in the order of `columns`.
    platform::ResultRow Insert(const std::vector<platform::ResultColumn>& columns, const platform::ResultRow& values,
                               const std::vector<bool>& set);
    // `original` is the row as it was read: its key finds the row.
    platform::ResultRow Update(const std::vector<platform::ResultColumn>& columns, const platform::ResultRow& original,
                               const platform::ResultRow& values, const std::vector<bool>& set);
    void Delete(const std::vector<platform::ResultColumn>& columns, const platform::ResultRow& original);

private:
    // The connection, opened afresh when it was lost: the write after a
    // loss connects again.
    platform::AdoConnection& Connection()
    {
        connection_.OpenAgainWhenLost();
        return connection_;
    }
    // Gives `query` the `statement` ("%1" the table, "%2" the condition
    // on its key) with the key values of `original` bound.
    void SetKeyedSQL(platform::AdoQuery& query, const QString& statement, const std::vector<platform::ResultColumn>& columns,
                     const platform::ResultRow& original) const;
    // A row another program changed or deleted meanwhile.
    platform::EDatabaseError RowGone() const;

    platform::AdoConnection& connection_;
    QString table_;
    QString quotedTable_;
    QStringList key_;
};
