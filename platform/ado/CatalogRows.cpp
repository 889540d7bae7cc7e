/*
 * Turns the rows of catalog queries into lists of names, columns and indexes. Each reader takes
 * the values by position, reads from where the query stands to its end and then finishes it, so a
 * query serves one reading.
 */
#include "CatalogRows.h"

#include <QSqlRecord>

namespace platform {

QStringList FirstColumn(const Statement& query)
{
    QStringList names;
    while (query->next())
        names << query->value(0).toString();
    query->finish();
    return names;
}

QList<ColumnInfo> DeclaredColumns(const Statement& query)
{
    QList<ColumnInfo> columns;
    while (query->next()) {
        ColumnInfo column;
        column.name = query->value(0).toString();
        column.typeName = query->value(1).toString();
        column.dataType = FieldTypeFromDeclared(column.typeName);
        const DeclaredSize size = DeclaredSizeOf(column.typeName, column.dataType);
        column.length = size.length;
        column.precision = size.precision;
        column.scale = size.scale;
        column.nullable = query->value(2).toBool();
        // The count is looked at first, so a query of three values leaves the flag false.
        column.composite = query->record().count() > 3 && query->value(3).toBool();
        columns << column;
    }
    query->finish();
    return columns;
}

QList<IndexInfo> IndexColumns(const Statement& query)
{
    QList<IndexInfo> indexes;
    while (query->next()) {
        const QString name = query->value(0).toString();
        // Only the last entry is compared: rows of a, a, b give two indexes, but a, b, a would
        // give three.
        if (indexes.isEmpty() || indexes.last().name != name)
            indexes.append({name, query->value(1).toBool(), {}});
        indexes.last().columns << query->value(2).toString();
    }
    query->finish();
    return indexes;
}

}  // namespace platform
