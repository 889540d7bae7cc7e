#pragma once
// The columns of a statement's result: their names, the table each comes
// from, and their types as the programs see them. SQLite types its result
// columns by the values they hold, so a column of a table takes the type
// its table declares.
#include "AdoConnection.h"
#include "FieldType.h"

#include <QSqlRecord>
#include <QString>
#include <vector>

namespace platform {

struct ResultColumn {
    QString name;
    QString table;  // the table the column comes from; empty for computed columns
    FieldType type = FieldType::Unknown;
    // Why the column's values cannot be read exactly (see ExactValues);
    // empty when they can.
    QString inexact;
};

std::vector<ResultColumn> ReadResultColumns(const AdoConnection& connection, const QSqlRecord& record);

}  // namespace platform
