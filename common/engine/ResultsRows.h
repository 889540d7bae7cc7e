#pragma once
// Statements on the rows of a cycle that the engine's database cases share.
// Table and column names come from scripts or settings: each is checked
// against the catalog the connection keeps and quoted by the driver; values
// travel as parameters.
#include "AdoConnection.h"
#include "AdoQuery.h"
#include "engine/ResultsJournal.h"
#include "engine/RowStatement.h"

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

// How a write of a cycle's row ended. A write that does not reach its row
// changes nothing at all.
enum class RowWrite {
    Written,
    // The row has its outcome: nothing changes it after.
    Final,
    // The row is not the writer's: another run's, or nobody's.
    NotHeld,
    // There is no such row.
    Gone,
};

// Runs `work` with a query of its own as one step on the connection's
// thread: a write's catalog lookups and its statements then cost one hand-
// over to that thread, not one each, which a shared server's stations pay
// for every row. The engine's shared queries, which the window's events
// may use while the step is waited for, are not touched there; `work` is
// given only what it needs, read before.
template <class Work>
auto OneStep(platform::AdoConnection& connection, Work&& work)
{
    return connection.Run([&] {
        platform::AdoQuery query(connection);
        return work(query);
    });
}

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

// Every write of a cycle's row of the main table: `update` (its values)
// goes into the row `id` only while `fence` reaches it and the row is in
// work. Database errors throw.
RowWrite WriteMainRow(platform::AdoQuery& query, const QString& table, int id, RowUpdate update, const Fence& fence);

// Writes columns of the cycle's row of a table in one statement, with the
// time in "Update_date" where the table has that column, and adds the row
// (with its id, or it could never be found again) when the table has none
// yet. User tables need no key of their own: the row is the one with the
// cycle's id. Only while the fence reaches the cycle's main row (the main
// table's own row as WriteMainRow writes it).
RowWrite WriteCycleValues(platform::AdoQuery& query, const QString& table, const ColumnValues& values, int id, const Fence& fence);

// Writes a write of a cycle that is not of the main row's columns, as its
// `row` says: the same when it is made at once and when it was kept, and
// only while the fence reaches the cycle's main row. A new row whose
// answer was lost (`mayBeMade`) may be there already: a row of the cycle
// with the same "Update_date" is that row, and no second one is added.
RowWrite WriteCycleWrite(platform::AdoQuery& query, const KeptWrite& write, const Fence& fence);

// The fence a kept write was made under: the run and programmer of the
// board it was kept for.
Fence KeptFence(const KeptWrite& write, const QString& mainTable);

// Writes a kept write of a main table's row: the values into the cycle's
// row, found by its id, as WriteMainRow writes them (under the fence of
// the run that kept it, and, where it was kept so, while the row's Status
// is `whileStatus`); or, where that row is gone, a new row of the board's
// data and the values. The row of a lost insert is found by the board's
// data and takes the values where it exists. Columns the table lacks are
// left out. The id of the new row, or 0 when no row was made; `outcome`
// (when given) says how the write ended. Database errors throw.
int WriteKeptMainRow(platform::AdoQuery& query, const KeptWrite& write, RowWrite* outcome = nullptr);

}  // namespace results
