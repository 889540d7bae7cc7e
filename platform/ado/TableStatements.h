#pragma once
// The statements that read a table's rows as a grid shows, edits and finds
// them again: every value as the database holds it. Where the connection's
// driver gives a column's values otherwise (SqlDialect::WholeValue), the
// statement gives them once more whole after the columns, read in their
// place (CursorStatement, RunExactStatement).
#include "AdoConnection.h"
#include "AdoCursor.h"
#include "CatalogEntries.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace platform {

// A select list: the columns' quoted names, then the expressions that give
// the values of some of them whole.
struct ColumnsRead {
    QString list;
    // For each of those expressions, the place of its column in the list.
    std::vector<int> wholeOf;
};

// `columns` as the catalog declares them, each with its name quoted.
struct DeclaredColumn {
    QString quoted;
    ColumnInfo declared;
};
ColumnsRead ReadColumns(const AdoConnection& connection, const std::vector<DeclaredColumn>& columns);

// Every row of `table` (its real name), in the order of `orderBy` (real
// column names): every column, as SELECT * gives them.
CursorStatement TableRowsStatement(const AdoConnection& connection, const QString& table, const QStringList& orderBy);

}  // namespace platform
