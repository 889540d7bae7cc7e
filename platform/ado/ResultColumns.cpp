#include "ResultColumns.h"

#include <QSqlField>

namespace platform {

std::vector<ResultColumn> ReadResultColumns(const AdoConnection& connection, const QSqlRecord& record)
{
    std::vector<ResultColumn> columns;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        columns.push_back({field.name(), field.tableName(), FieldTypeFromValueType(field.metaType()), {}});
    }
    connection.Dialect().TypeResultColumns(connection, record, columns);
    return columns;
}

}  // namespace platform
