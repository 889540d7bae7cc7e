#include "ResultColumns.h"

#include "AdoSchema.h"

#include <QHash>
#include <QSqlField>

namespace platform {

std::vector<ResultColumn> ReadResultColumns(const AdoConnection& connection, const QSqlRecord& record)
{
    const DatabaseKind kind = connection.Kind();
    std::vector<ResultColumn> columns;
    QHash<QString, QHash<QString, FieldType>> declared;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        ResultColumn column {field.name(), field.tableName(), FieldTypeFromValueType(field.metaType()), {}};
        if (kind == DatabaseKind::PostgreSQL) {
            const FieldType byOid = FieldTypeFromPostgresOid(field.typeID());
            if (byOid != FieldType::Unknown)
                column.type = byOid;
        } else if (kind == DatabaseKind::SQLite && !column.table.isEmpty()) {
            if (!declared.contains(column.table)) {
                QHash<QString, FieldType>& types = declared[column.table];
                for (const ColumnInfo& info : AdoSchema(connection).KnownColumns(column.table))
                    types.insert(info.name.toLower(), info.dataType);
            }
            column.type = declared[column.table].value(column.name.toLower(), column.type);
        }
        columns.push_back(column);
    }
    return columns;
}

}  // namespace platform
