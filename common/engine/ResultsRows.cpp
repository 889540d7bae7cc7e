#include "engine/ResultsRows.h"

#include "AdoSchema.h"
#include "files/UtilsVCL.h"

#include <QDateTime>

using platform::AdoQuery;
using platform::AdoSchema;

namespace results {

Reference SplitReference(const QString& reference)
{
    return {gGetWord(reference, 1, QStringLiteral(".")).trimmed(), gGetWord(reference, 2, QStringLiteral(".")).trimmed()};
}

void OpenCycleRows(AdoQuery& query, const QString& table, int id)
{
    const AdoSchema schema(query.Connection());
    query.SetSQL(QStringLiteral("SELECT * from %1 where %2 = :id").arg(schema.QuotedTableName(table), schema.QuotedColumnName(table, QStringLiteral("id"))));
    query.SetParameter(QStringLiteral("id"), id);
    query.Open();
}

void WriteCycleValue(AdoQuery& query, const QString& tableName, const QString& columnName, const QVariant& value, int id)
{
    const AdoSchema schema(query.Connection());
    const QString table = schema.QuotedTableName(tableName);
    const QString column = schema.QuotedColumnName(tableName, columnName);
    const QString idColumn = schema.QuotedColumnName(tableName, QStringLiteral("id"));
    const QString dateColumn = schema.OptionalColumnName(tableName, QStringLiteral("Update_date"));
    const auto bind = [&] {
        query.SetParameter(QStringLiteral("id"), id);
        query.SetParameter(QStringLiteral("value"), value);
        if (!dateColumn.isEmpty())
            query.SetParameter(QStringLiteral("now"), QDateTime::currentDateTime());
    };
    query.SetSQL(QStringLiteral("UPDATE %1 SET %2 = :value%3 WHERE %4 = :id")
                     .arg(table, column, dateColumn.isEmpty() ? QString() : QStringLiteral(", %1 = :now").arg(dateColumn), idColumn));
    bind();
    if (query.ExecSQL() > 0)
        return;
    query.SetSQL(QStringLiteral("INSERT INTO %1 (%2, %3%4) VALUES (:id, :value%5)")
                     .arg(table, idColumn, column, dateColumn.isEmpty() ? QString() : QStringLiteral(", ") + dateColumn,
                          dateColumn.isEmpty() ? QString() : QStringLiteral(", :now")));
    bind();
    query.ExecSQL();
}

}  // namespace results
