#include "engine/ResultsRows.h"

#include "AdoSchema.h"
#include "files/UtilsVCL.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <vector>

using platform::AdoQuery;
using platform::AdoSchema;

namespace results {

namespace {

// The value a write gives a column; an invalid one where it gives none.
QVariant ValueOf(const ColumnValues& values, const QString& column)
{
    const auto found = std::find_if(values.begin(), values.end(), [&column](const auto& value) { return value.first == column; });
    return found == values.end() ? QVariant() : found->second;
}

// A value into a column of a row being made or edited, converted by the
// column's type as the engine's own writes convert it.
void SetColumn(platform::AdoField column, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        column.SetAsString(value.toString());
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        column.SetValue(column.DataType() == platform::FieldType::String ? QVariant(value.toString())
                                                                          : QVariant(value.toLongLong()));
        return;
    default:
        column.SetValue(value);
        return;
    }
}

}  // namespace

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

void WriteCycleValues(AdoQuery& query, const QString& tableName, const ColumnValues& values, int id)
{
    const AdoSchema schema(query.Connection());
    const QString table = schema.QuotedTableName(tableName);
    const QString idColumn = schema.QuotedColumnName(tableName, QStringLiteral("id"));
    QStringList columns;
    for (const auto& value : values)
        columns << schema.QuotedColumnName(tableName, value.first);
    const QString dateColumn = schema.OptionalColumnName(tableName, QStringLiteral("Update_date"));
    if (!dateColumn.isEmpty())
        columns << dateColumn;
    const auto bind = [&] {
        query.SetParameter(QStringLiteral("id"), id);
        for (qsizetype n = 0; n < values.size(); ++n)
            query.SetParameter(QStringLiteral("v%1").arg(n), values[n].second);
        if (!dateColumn.isEmpty())
            query.SetParameter(QStringLiteral("v%1").arg(values.size()), QDateTime::currentDateTime());
    };
    QStringList assignments;
    QStringList marks;
    for (qsizetype n = 0; n < columns.size(); ++n) {
        assignments << QStringLiteral("%1 = :v%2").arg(columns[n]).arg(n);
        marks << QStringLiteral(":v%1").arg(n);
    }
    query.SetSQL(query.Connection().Dialect().Update() + QStringLiteral(" %1 SET %2 WHERE %3 = :id").arg(table, assignments.join(QStringLiteral(", ")), idColumn));
    bind();
    if (query.ExecSQL() > 0)
        return;
    query.SetSQL(query.Connection().Dialect().InsertInto() + QStringLiteral(" %1 (%2, %3) VALUES (:id, %4)")
                     .arg(table, idColumn, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    bind();
    query.ExecSQL();
}

namespace {

// Adds a row of its own for the cycle `id` (a diagnostics row), with the
// id in its column "Id". The columns in `optional` are left out where the
// table lacks them; any other column it lacks throws, and nothing is added.
void AddCycleRow(AdoQuery& query, const QString& table, int id, const ColumnValues& values, const QStringList& optional)
{
    query.OpenEmpty(table);
    try {
        query.Append();
        SetColumn(query.FieldByName(QStringLiteral("Id")), id);
        for (const auto& [name, value] : values) {
            if (std::optional<platform::AdoField> column = query.FindField(name))
                SetColumn(*column, value);
            else if (!optional.contains(name, Qt::CaseInsensitive))
                SetColumn(query.FieldByName(name), value);  // throws: the table lacks it
        }
        query.Post();
    } catch (...) {
        // The row not posted goes with the closed query.
        query.Close();
        throw;
    }
}

// Writes the values into the cycle's first row of the table; nothing where
// the cycle has no row there or the table lacks one of the columns.
void WriteFirstCycleRow(AdoQuery& query, const QString& table, int id, const ColumnValues& values)
{
    OpenCycleRows(query, table, id);
    if (query.Eof())
        return;
    std::vector<std::pair<platform::AdoField, QVariant>> columns;
    for (const auto& [name, value] : values) {
        std::optional<platform::AdoField> column = query.FindField(name);
        if (!column)
            return;
        columns.emplace_back(*column, value);
    }
    query.Edit();
    for (auto& [column, value] : columns)
        SetColumn(column, value);
    query.Post();
}

// Puts the project that ran (values "Project" and "Update_date") into the
// cycle's main row: into "AutoProgram1" while that holds none (or this
// project), else into "AutoProgram2".
void WriteProjectRan(AdoQuery& query, const QString& tableName, int id, const ColumnValues& values)
{
    const AdoSchema schema(query.Connection());
    const QString first = schema.QuotedColumnName(tableName, QStringLiteral("AutoProgram1"));
    const QString second = schema.QuotedColumnName(tableName, QStringLiteral("AutoProgram2"));
    // The first column takes the project while it holds none (or this
    // one); a further project goes into the second.
    const QString intoFirst = QStringLiteral("(%1 IS NULL OR %1 = '' OR %1 = '(null)' OR %1 = :project)").arg(first);
    query.SetSQL(query.Connection().Dialect().Update() + QStringLiteral(" %1 SET %2 = CASE WHEN %3 THEN :project ELSE %2 END, "
                                "%4 = CASE WHEN %3 THEN %4 ELSE :project END, %5 = :now WHERE %6 = :id")
                     .arg(schema.QuotedTableName(tableName), first, intoFirst, second,
                          schema.QuotedColumnName(tableName, QStringLiteral("Update_date")),
                          schema.QuotedColumnName(tableName, QStringLiteral("Id"))));
    query.SetParameter(QStringLiteral("project"), ValueOf(values, QStringLiteral("Project")));
    query.SetParameter(QStringLiteral("now"), ValueOf(values, QStringLiteral("Update_date")));
    query.SetParameter(QStringLiteral("id"), id);
    query.ExecSQL();
}

bool NewRowMade(AdoQuery& query, const KeptWrite& write)
{
    const QVariant when = ValueOf(write.values, QStringLiteral("Update_date"));
    if (!when.isValid())
        return false;
    const AdoSchema schema(query.Connection());
    query.SetSQL(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = :id AND %3 = :when")
                     .arg(schema.QuotedTableName(write.table), schema.QuotedColumnName(write.table, QStringLiteral("Id")),
                          schema.QuotedColumnName(write.table, QStringLiteral("Update_date"))));
    query.SetParameter(QStringLiteral("id"), write.id);
    query.SetParameter(QStringLiteral("when"), when);
    query.Open();
    return query.Fields(0).AsInteger() > 0;
}

}  // namespace

void WriteCycleWrite(AdoQuery& query, const KeptWrite& write)
{
    switch (write.row) {
    case KeptWrite::Row::New:
        if (!write.mayBeMade || !NewRowMade(query, write))
            AddCycleRow(query, write.table, write.id, write.values, write.optional);
        return;
    case KeptWrite::Row::First:
        WriteFirstCycleRow(query, write.table, write.id, write.values);
        return;
    case KeptWrite::Row::Project:
        WriteProjectRan(query, write.table, write.id, write.values);
        return;
    case KeptWrite::Row::Cycle:
        WriteCycleValues(query, write.table, write.values, write.id);
        return;
    }
}

int UpdateMainRows(AdoQuery& query, const QString& tableName, const ColumnValues& key, const ColumnValues& values,
                   const QString& whileStatus)
{
    const AdoSchema schema(query.Connection());
    QList<QPair<QString, QVariant>> columns;  // quoted
    for (const auto& [name, value] : values) {
        const QString column = schema.OptionalColumnName(tableName, name);
        if (!column.isEmpty())
            columns.append({column, value});
    }
    QStringList assignments;
    for (int n = 0; n < columns.size(); ++n)
        assignments << QStringLiteral("%1 = :v%2").arg(columns[n].first).arg(n);
    if (assignments.isEmpty())
        return -1;
    QStringList conditions;
    for (int n = 0; n < key.size(); ++n)
        conditions << QStringLiteral("%1 = :k%2").arg(schema.QuotedColumnName(tableName, key[n].first)).arg(n);
    if (!whileStatus.isEmpty())
        conditions << QStringLiteral("%1 = :whileStatus").arg(schema.QuotedColumnName(tableName, QStringLiteral("Status")));
    query.SetSQL(query.Connection().Dialect().Update() + QStringLiteral(" %1 SET %2 WHERE %3")
                     .arg(schema.QuotedTableName(tableName), assignments.join(QStringLiteral(", ")), conditions.join(QStringLiteral(" AND "))));
    for (int n = 0; n < columns.size(); ++n)
        query.SetParameter(QStringLiteral("v%1").arg(n), columns[n].second);
    for (int n = 0; n < key.size(); ++n)
        query.SetParameter(QStringLiteral("k%1").arg(n), key[n].second);
    if (!whileStatus.isEmpty())
        query.SetParameter(QStringLiteral("whileStatus"), whileStatus);
    return query.ExecSQL();
}

int WriteKeptMainRow(AdoQuery& query, const KeptWrite& write)
{
    const AdoSchema schema(query.Connection());
    const QString table = schema.QuotedTableName(write.table);
    const QString idColumn = schema.QuotedColumnName(write.table, QStringLiteral("Id"));
    // The cycle's row is found by its id; the row of an insert whose answer
    // was lost, by the very values it was made with. An insert that never
    // reached the table leaves nothing to write, nor do values the table
    // has no column for.
    const ColumnValues key = write.lostInsert ? write.board : ColumnValues{{QStringLiteral("Id"), write.id}};
    if (UpdateMainRows(query, write.table, key, write.values, write.whileStatus) != 0 || write.lostInsert)
        return 0;
    if (!write.whileStatus.isEmpty()) {
        // A row that finished meanwhile keeps its outcome.
        query.SetSQL(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = :id").arg(table, idColumn));
        query.SetParameter(QStringLiteral("id"), write.id);
        query.Open();
        const bool stillThere = query.Fields(0).AsInteger() > 0;
        query.Close();
        if (stillThere)
            return 0;
    }
    // The row is gone: the board's outcome becomes a row of its own, made
    // as the engine makes a cycle's row.
    query.OpenEmpty(write.table);
    query.Append();
    for (const ColumnValues& values : {write.board, write.values}) {
        for (const auto& [name, value] : values) {
            if (auto field = query.FindField(name))
                field->SetValue(value);
        }
    }
    query.Post();
    return query.LastInsertId().toInt();
}

}  // namespace results
