/*
 * Builds the SELECT that reads a table's rows, with an extra expression for each column whose
 * value the driver would not give whole. TableRowsStatement asks the dialect about the known
 * columns: if none needs an expression it selects *, otherwise ReadColumns makes the list and
 * records which column each extra belongs to.
 */
#include "TableStatements.h"

#include "AdoSchema.h"
#include "DatabaseError.h"

#include <algorithm>

namespace platform {

ColumnsRead ReadColumns(const AdoConnection& connection, const std::vector<DeclaredColumn>& columns)
{
    QStringList names;
    QStringList whole;
    ColumnsRead read;
    for (const DeclaredColumn& column : columns) {
        const QString expression = connection.Dialect().WholeValue(column.quoted, column.declared);
        if (!expression.isEmpty()) {
            whole << expression;
            // Taken before the name is appended, so it is the column's place counted from 0: for
            // a, b, c with only b needing an expression, wholeOf is {1}.
            read.wholeOf.push_back(int(names.size()));
        }
        names << column.quoted;
    }
    // The expressions follow all the names, so the columns' own places stay the same however many
    // are added.
    read.list = (names + whole).join(QStringLiteral(", "));
    return read;
}

CursorStatement TableRowsStatement(const AdoConnection& connection, const QString& table, const QStringList& orderBy)
{
    const AdoSchema schema(connection);
    const QList<ColumnInfo> known = schema.KnownColumns(table);
    std::vector<DeclaredColumn> columns;
    // Stays false for a table with no known columns, which is then read with *.
    bool whole = false;
    for (const ColumnInfo& column : known) {
        columns.push_back({schema.QuoteIdentifier(column.name), column});
        whole = whole || !connection.Dialect().WholeValue(columns.back().quoted, column).isEmpty();
    }
    CursorStatement statement;
    // Where every value reads whole as it is, the table's own columns, as
    // it has them when the statement runs; else each column named, and
    // the order by their places (a whole value may bear a column's name).
    QString list = QStringLiteral("*");
    QStringList order;
    if (whole) {
        ColumnsRead read = ReadColumns(connection, columns);
        list = read.list;
        statement.wholeOf = std::move(read.wholeOf);
        for (const QString& column : orderBy) {
            const auto at = std::find_if(known.begin(), known.end(), [&](const ColumnInfo& info) { return info.name == column; });
            if (at == known.end())
                throw EDatabaseError(QStringLiteral("Table '%1' has no column '%2'.").arg(table, column));
            // ORDER BY counts places from 1: the third column, at index 2, gives 3.
            order << QString::number(at - known.begin() + 1);
        }
    } else {
        for (const QString& column : orderBy)
            order << schema.QuoteIdentifier(column);
    }
    statement.sql = QStringLiteral("SELECT %1 FROM %2").arg(list, schema.QuotedTableName(table));
    if (!order.isEmpty())
        statement.sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    return statement;
}

}  // namespace platform
