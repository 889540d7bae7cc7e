#pragma once
// Statements on the rows of a cycle that the engine's database cases share.
// Table and column names come from scripts or settings: each is checked
// against the catalog the connection keeps and quoted by the driver; values
// travel as parameters.
#include "AdoConnection.h"
#include "AdoQuery.h"
#include "engine/ResultsJournal.h"

#include <QString>
#include <QVariant>

namespace results {

// A column of the main table and its value, for the engine's writes of a
// cycle's main row; an optional column is left out where the table lacks it.
struct MainColumnValue {
    const char* column;
    QVariant value;
    bool optional = false;
};

// <table>.<field> of a script line, split at the first "." and trimmed.
struct Reference {
    QString table;
    QString field;
    bool operator==(const Reference&) const = default;
};
Reference SplitReference(const QString& reference);

// The rows of a table that belong to the cycle `id` (its column "id"), on a
// work query.
void OpenCycleRows(platform::AdoQuery& query, const QString& table, int id);

// Writes columns of the cycle's row of a table in one statement, with the
// time in "Update_date" where the table has that column, and adds the row
// (with its id, or it could never be found again) when the table has none
// yet. User tables need no key of their own: the row is the one with the
// cycle's id.
void WriteCycleValues(platform::AdoQuery& query, const QString& table, const ColumnValues& values, int id);

// Writes a write of a cycle that is not of the main row's columns, as its
// `row` says: the same when it is made at once and when it was kept. A new
// row whose answer was lost (`mayBeMade`) may be there already: a row of
// the cycle with the same "Update_date" is that row, and no second one is
// added.
void WriteCycleWrite(platform::AdoQuery& query, const KeptWrite& write);

// Writes `values` into the rows of a main table whose columns hold `key`
// (while their Status is `whileStatus`, where that is given). Value
// columns the table lacks are left out. The rows changed, -1 when the
// table has none of the value columns; database errors throw.
int UpdateMainRows(platform::AdoQuery& query, const QString& table, const ColumnValues& key, const ColumnValues& values,
                   const QString& whileStatus = QString());

// Writes a kept write of a main table's row: the values into the cycle's
// row, found by its id, or, where that row is gone, a new row of the
// board's data and the values. The row of a lost insert is found by the
// board's data and takes the values where it exists. Columns the table lacks are left out. The
// id of the new row, or 0 when the cycle's row took the values; database
// errors throw.
int WriteKeptMainRow(platform::AdoQuery& query, const KeptWrite& write);

}  // namespace results
