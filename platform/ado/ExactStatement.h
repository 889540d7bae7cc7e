#pragma once
// One statement with bound parameters whose rows come back as exactly as
// AdoCursor reads a table (see ExactValues and SqliteRows): what a write
// with RETURNING hands back is the same text, number or bytes that reading
// the table again would give. On SQLite it runs straight on SQLite, each
// bound value with its own storage class; through ODBC straight on the
// driver manager, each value bound with its own type and length.
//
// Every failure throws EDatabaseError.
#include "AdoConnection.h"
#include "AdoCursor.h"
#include "AdoStatement.h"

#include <vector>

namespace platform {

struct ExactResult {
    std::vector<ResultRow> rows;
    // For a statement that gave no rows.
    int rowsAffected = 0;
};

// The statement's last columns, one for each of `wholeOf`, may give the
// values of the columns named there whole (SqlDialect::WholeValue, only
// through ODBC): each is read in that column's place, and the rows are as
// wide as the columns before them.
ExactResult RunExactStatement(const AdoConnection& connection, const QString& sql, const Bindings& bindings, const std::vector<int>& wholeOf = {});

}  // namespace platform
