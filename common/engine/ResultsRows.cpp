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

namespace {

bool IsMainTable(const QString& table, const Fence& fence)
{
    return !fence.mainTable.isEmpty() && table.compare(fence.mainTable, Qt::CaseInsensitive) == 0;
}

// The column a fence names the holder of a row by, quoted, and the value
// it must hold; nothing for an empty fence.
std::optional<QPair<QString, QString>> FenceColumn(const AdoSchema& schema, const Fence& fence)
{
    if (fence.IsEmpty())
        return std::nullopt;
    if (!fence.station.isEmpty()) {
        if (const QString station = schema.OptionalColumnName(fence.mainTable, QStringLiteral("Station")); !station.isEmpty())
            return QPair<QString, QString>{station, fence.station};
    }
    if (fence.programmer.isEmpty())
        return std::nullopt;
    return QPair<QString, QString>{schema.QuotedColumnName(fence.mainTable, QStringLiteral("QVR")), fence.programmer};
}

// Why the cycle's main row `id` did not take a write: it is gone, it is
// not the fence's, or (a write of its status) it has its outcome.
RowWrite NotWritten(AdoQuery& query, int id, const Fence& fence)
{
    const AdoSchema schema(query.Connection());
    const std::optional<QPair<QString, QString>> holder = FenceColumn(schema, fence);
    query.SetSQL(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :id")
                     .arg(holder ? holder->first : QStringLiteral("1"), schema.QuotedTableName(fence.mainTable),
                          schema.QuotedColumnName(fence.mainTable, QStringLiteral("Id"))));
    query.SetParameter(QStringLiteral("id"), id);
    query.Open();
    const bool there = !query.Eof();
    const bool held = there && (!holder || query.Fields(0).AsString() == holder->second);
    query.Close();
    if (!there)
        return RowWrite::Gone;
    return held ? RowWrite::Final : RowWrite::NotHeld;
}

// Whether a row of another table may be written for the cycle `id`, where
// that write cannot carry the fence in its own statement: while the fence
// reaches the cycle's main row, or no run holds it (it is gone).
RowWrite MainRowHeld(AdoQuery& query, int id, const Fence& fence)
{
    if (fence.IsEmpty())
        return RowWrite::Written;
    return NotWritten(query, id, fence) == RowWrite::NotHeld ? RowWrite::NotHeld : RowWrite::Written;
}

}  // namespace

RowWrite WriteMainRow(AdoQuery& query, const QString& table, int id, RowUpdate update, const Fence& fence)
{
    const AdoSchema schema(query.Connection());
    const QString status = schema.QuotedColumnName(table, QStringLiteral("Status"));
    update.Require(schema.QuotedColumnName(table, QStringLiteral("Id")), id);
    Fence main = fence;
    main.mainTable = table;
    update.RequireFence(schema, main, table, id);
    // A row with its outcome changes no more: a final status is written
    // once, and nothing after it.
    update.Condition(InWorkCondition(status));
    if (update.Run(query) > 0)
        return RowWrite::Written;
    return NotWritten(query, id, main);
}

RowWrite WriteCycleValues(AdoQuery& query, const QString& tableName, const ColumnValues& values, int id, const Fence& fence)
{
    const AdoSchema schema(query.Connection());
    const QString table = schema.QuotedTableName(tableName);
    const QString idColumn = schema.QuotedColumnName(tableName, QStringLiteral("id"));
    QStringList columns;
    QList<QVariant> written;
    for (const auto& value : values) {
        columns << schema.QuotedColumnName(tableName, value.first);
        written << value.second;
    }
    if (const QString dateColumn = schema.OptionalColumnName(tableName, QStringLiteral("Update_date")); !dateColumn.isEmpty()) {
        columns << dateColumn;
        written << QDateTime::currentDateTime();
    }
    RowUpdate update(table);
    for (qsizetype n = 0; n < columns.size(); ++n)
        update.Assign(columns[n], written[n]);
    RowWrite outcome = RowWrite::Gone;
    if (IsMainTable(tableName, fence)) {
        outcome = WriteMainRow(query, tableName, id, update, fence);
    } else {
        update.Require(idColumn, id);
        update.RequireFence(schema, fence, tableName, id);
        if (update.Run(query) > 0)
            return RowWrite::Written;
        // The cycle's main row is the writer's, but the table has no row of
        // the cycle yet.
        outcome = MainRowHeld(query, id, fence);
        if (outcome == RowWrite::Written)
            outcome = RowWrite::Gone;
    }
    if (outcome != RowWrite::Gone)
        return outcome;
    QStringList marks;
    for (qsizetype n = 0; n < columns.size(); ++n)
        marks << QStringLiteral(":v%1").arg(n);
    query.SetSQL(query.Connection().Dialect().InsertInto() + QStringLiteral(" %1 (%2, %3) VALUES (:id, %4)")
                     .arg(table, idColumn, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    query.SetParameter(QStringLiteral("id"), id);
    for (qsizetype n = 0; n < written.size(); ++n)
        query.SetParameter(QStringLiteral("v%1").arg(n), written[n]);
    query.ExecSQL();
    return RowWrite::Written;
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
RowWrite WriteProjectRan(AdoQuery& query, const QString& tableName, int id, const ColumnValues& values, const Fence& fence)
{
    const AdoSchema schema(query.Connection());
    const QString first = schema.QuotedColumnName(tableName, QStringLiteral("AutoProgram1"));
    const QString second = schema.QuotedColumnName(tableName, QStringLiteral("AutoProgram2"));
    const QVariant project = ValueOf(values, QStringLiteral("Project"));
    // The first column takes the project while it holds none (or this
    // one); a further project goes into the second.
    const QString intoFirst = QStringLiteral("(%1 IS NULL OR %1 = '' OR %1 = '(null)' OR %1 = ?)").arg(first);
    RowUpdate update(schema.QuotedTableName(tableName));
    // Every "?" of an expression stands for its one value.
    update.AssignExpression(first, QStringLiteral("CASE WHEN %1 THEN ? ELSE %2 END").arg(intoFirst, first), project);
    update.AssignExpression(second, QStringLiteral("CASE WHEN %1 THEN %2 ELSE ? END").arg(intoFirst, second), project);
    update.Assign(schema.QuotedColumnName(tableName, QStringLiteral("Update_date")), ValueOf(values, QStringLiteral("Update_date")));
    return WriteMainRow(query, tableName, id, update, fence);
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

RowWrite WriteCycleWrite(AdoQuery& query, const KeptWrite& write, const Fence& fence)
{
    if (write.row == KeptWrite::Row::Project)
        return WriteProjectRan(query, write.table, write.id, write.values, fence);
    if (write.row == KeptWrite::Row::Cycle)
        return WriteCycleValues(query, write.table, write.values, write.id, fence);
    // A row's statement of its own cannot name the cycle's main row: it is
    // asked first.
    if (const RowWrite held = MainRowHeld(query, write.id, fence); held != RowWrite::Written)
        return held;
    if (write.row == KeptWrite::Row::New) {
        if (!write.mayBeMade || !NewRowMade(query, write))
            AddCycleRow(query, write.table, write.id, write.values, write.optional);
    } else {
        WriteFirstCycleRow(query, write.table, write.id, write.values);
    }
    return RowWrite::Written;
}

Fence KeptFence(const KeptWrite& write, const QString& mainTable)
{
    Fence fence;
    fence.mainTable = mainTable;
    fence.station = ValueOf(write.board, QStringLiteral("Station")).toString();
    fence.programmer = ValueOf(write.board, QStringLiteral("QVR")).toString();
    return fence;
}

int WriteKeptMainRow(AdoQuery& query, const KeptWrite& write, RowWrite* outcome)
{
    const AdoSchema schema(query.Connection());
    RowUpdate update(schema.QuotedTableName(write.table));
    for (const auto& [name, value] : write.values) {
        if (const QString column = schema.OptionalColumnName(write.table, name); !column.isEmpty())
            update.Assign(column, value);
    }
    RowWrite done = RowWrite::Written;
    if (!update.HasAssignments()) {
        // Nothing the table has a column for.
    } else if (write.lostInsert) {
        // The row of an insert whose answer was lost, found by the very
        // values it was made with (its run among them), where it was made.
        for (const auto& [name, value] : write.board)
            update.Require(schema.QuotedColumnName(write.table, name), value);
        if (!write.whileStatus.isEmpty())
            update.Require(schema.QuotedColumnName(write.table, QStringLiteral("Status")), write.whileStatus);
        update.Condition(InWorkCondition(schema.QuotedColumnName(write.table, QStringLiteral("Status"))));
        if (update.Run(query) == 0)
            done = RowWrite::Gone;
    } else {
        if (!write.whileStatus.isEmpty())
            update.Require(schema.QuotedColumnName(write.table, QStringLiteral("Status")), write.whileStatus);
        done = WriteMainRow(query, write.table, write.id, update, KeptFence(write, write.table));
    }
    if (outcome)
        *outcome = done;
    if (done != RowWrite::Gone || write.lostInsert)
        return 0;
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
