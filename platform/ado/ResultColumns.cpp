#include "ResultColumns.h"

#include <QSqlField>

namespace platform {

std::vector<ResultColumn> ReadResultColumns(const AdoConnection& connection, const QSqlRecord& record)
{
    std::vector<ResultColumn> columns;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        // Qt's ODBC driver hands the table's name on with its terminating
        // zero and what its buffer held behind it.
        QString table = field.tableName();
        if (const qsizetype end = table.indexOf(QChar(0)); end >= 0)
            table.truncate(end);
        columns.push_back({field.name(), table, FieldTypeFromValueType(field.metaType()), {}});
    }
    connection.Dialect().TypeResultColumns(connection, record, columns);
    return columns;
}

}  // namespace platform
