/*
 * Builds an UPDATE piece by piece and runs it. Assignments and conditions gather as text while
 * their values go into one list under generated names; sql() joins the text and bind() hands the
 * values over. Conditions are joined with AND, and without any the statement has no WHERE and
 * reaches the whole table. Column and table names go in as given, so callers quote them first.
 */
#include "engine/RowStatement.h"

#include <QRegularExpression>

namespace results {

const QStringList Outcomes = {QStringLiteral("PASS"), QStringLiteral("FAIL"), QStringLiteral("LINE_LOST"),
                              QStringLiteral("AUTO_ABORTED"), QStringLiteral("ABORT")};

// A null status is tested by itself, since NULL NOT IN (...) is not true in SQL and such a row
// would be missed. The outer parentheses let callers join the condition with AND or put NOT before
// it. The outcomes are literals, so it brings no values to bind.
QString InWorkCondition(const QString& quotedStatus)
{
    QStringList outcomes;
    for (const QString& outcome : Outcomes)
        outcomes << QLatin1Char('\'') + outcome + QLatin1Char('\'');
    // Outside applications write ABORT in any case.
    return QStringLiteral("(%1 IS NULL OR UPPER(%1) NOT IN (%2))").arg(quotedStatus, outcomes.join(QStringLiteral(", ")));
}

bool IsOutcome(const QString& status)
{
    return Outcomes.contains(status.trimmed().toUpper());
}

QString RowUpdate::mark(const QVariant& value)
{
    // The list only grows, so its size gives each value a new name: u0, then u1.
    const QString name = QStringLiteral("u%1").arg(values_.size());
    values_.append({name, value});
    return QLatin1Char(':') + name;
}

void RowUpdate::Assign(const QString& quotedColumn, const QVariant& value)
{
    assigned_ << quotedColumn;
    assignments_ << quotedColumn + QStringLiteral(" = ") + mark(value);
}

void RowUpdate::AssignExpression(const QString& quotedColumn, const QString& expression, const QVariant& value)
{
    assigned_ << quotedColumn;
    // Each "?" becomes the same mark, so the value is bound once: COALESCE(c, ?) turns into
    // COALESCE(c, :u0).
    assignments_ << quotedColumn + QStringLiteral(" = ") + QString(expression).replace(QLatin1Char('?'), mark(value));
}

void RowUpdate::AssignNull(const QString& quotedColumn)
{
    assigned_ << quotedColumn;
    assignments_ << quotedColumn + QStringLiteral(" = NULL");
}

void RowUpdate::Require(const QString& quotedColumn, const QVariant& value)
{
    // "= NULL" matches no row, so a missing value asks IS NULL instead. A null QString inside a
    // QVariant needs its own test, as Qt 6 does not report that variant as null; an empty string
    // that is not null is still compared as a value.
    const bool none = !value.isValid() || value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isNull());
    conditions_ << (none ? quotedColumn + QStringLiteral(" IS NULL") : quotedColumn + QStringLiteral(" = ") + mark(value));
}

void RowUpdate::Condition(const QString& condition, const QList<QVariant>& values)
{
    QString text;
    qsizetype next = 0;
    for (const QChar c : condition) {
        if (c == QLatin1Char('?') && next < values.size())
            text += mark(values[next++]);
        else
            text += c;
    }
    // The parentheses keep an OR inside the condition from splitting the AND list it joins.
    conditions_ << QLatin1Char('(') + text + QLatin1Char(')');
}

void RowUpdate::RequireFence(const platform::AdoSchema& schema, const Fence& fence, const QString& table, int id)
{
    if (fence.IsEmpty())
        return;
    const QString station = fence.station.isEmpty() ? QString() : schema.OptionalColumnName(fence.mainTable, QStringLiteral("Station"));
    const QString column = station.isEmpty() ? schema.QuotedColumnName(fence.mainTable, QStringLiteral("QVR")) : station;
    const QVariant holder = station.isEmpty() ? fence.programmer : fence.station;
    if (holder.toString().isEmpty())
        return;
    // The id is not used here: for the main table itself the caller names the row with its own
    // condition.
    if (table.compare(fence.mainTable, Qt::CaseInsensitive) == 0) {
        Require(column, holder);
        return;
    }
    // A row of the cycle may be written while its main row is the fence's,
    // or gone (nobody's but the cycle's).
    Condition(QStringLiteral("NOT EXISTS (SELECT 1 FROM %1 WHERE %2 = ? AND (%3 IS NULL OR %3 <> ?))")
                  .arg(schema.QuotedTableName(fence.mainTable), schema.QuotedColumnName(fence.mainTable, QStringLiteral("Id")), column),
              {id, holder});
}

QString RowUpdate::sql(const QString& update, const QString& tail) const
{
    QString sql = update + QStringLiteral(" %1 SET %2").arg(table_, assignments_.join(QStringLiteral(", ")));
    if (!conditions_.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions_.join(QStringLiteral(" AND "));
    if (!tail.isEmpty())
        sql += QLatin1Char(' ') + tail;
    return sql;
}

void RowUpdate::bind(platform::AdoQuery& query) const
{
    for (const auto& [name, value] : values_)
        query.SetParameter(name, value);
}

int RowUpdate::Run(platform::AdoQuery& query) const
{
    query.SetSQL(sql(query.Connection().Dialect().Update()));
    bind(query);
    const int changed = query.ExecSQL();
    if (changed > 0 || !query.Connection().Dialect().CountsOnlyChangedRows())
        return changed;
    // A driver that counts only the rows a statement changed reads a row
    // that already held every value (a write sent again after its answer
    // was lost) as no row: asked whether the row is there as the write
    // requires, it counts as taken.
    return found(query);
}

// Repeats the conditions in a SELECT. The assignments' marks are not in that text, so only the
// names found in it are bound.
int RowUpdate::found(platform::AdoQuery& query) const
{
    QString where = QStringLiteral("SELECT COUNT(*) FROM %1").arg(table_);
    if (!conditions_.isEmpty())
        where += QStringLiteral(" WHERE ") + conditions_.join(QStringLiteral(" AND "));
    query.SetSQL(where);
    for (const auto& [name, value] : values_) {
        // The word boundary keeps u1 from being found in :u10.
        if (where.contains(QRegularExpression(QStringLiteral(":%1\\b").arg(name))))
            query.SetParameter(name, value);
    }
    query.Open();
    const int rows = query.Eof() ? 0 : query.Fields(0).AsInteger();
    query.Close();
    return rows;
}

// The query is left open for the caller to read and close, and no count is taken as in Run.
void RowUpdate::Open(platform::AdoQuery& query, const QString& tail) const
{
    query.SetSQL(sql(query.Connection().Dialect().Update(), tail));
    bind(query);
    query.Open();
}

}  // namespace results
