#pragma once
// The pieces every write of a cycle's row is built from: an UPDATE made of
// assignments and conditions (each value bound under a mark of its own),
// the condition that a row is still in work, and the fence that keeps a
// write to the rows its run holds.
#include "AdoQuery.h"
#include "AdoSchema.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace results {

// The statuses of a row that has its outcome, in any case: a row's status
// is one of them at most once, and nothing changes it after.
extern const QStringList Outcomes;
// The condition that a row (its quoted Status column) is still in work:
// its status is none of an outcome's (a prepared row's, WAITING, one the
// script set, or none).
QString InWorkCondition(const QString& quotedStatus);
// Whether a status is an outcome.
bool IsOutcome(const QString& status);

// Whose a cycle's row must be for a write to reach it: the run's value of
// the main table's "Station" column, where the run records one; else its
// programmer's name in "QVR". An empty fence reaches any row.
struct Fence {
    QString mainTable;
    QString station;
    QString programmer;
    bool IsEmpty() const { return station.isEmpty() && programmer.isEmpty(); }
};

class RowUpdate {
public:
    explicit RowUpdate(const QString& quotedTable)
        : table_(quotedTable)
    {
    }
    void Assign(const QString& quotedColumn, const QVariant& value);
    // `expression` names the value by "?" (COALESCE(column, ?)).
    void AssignExpression(const QString& quotedColumn, const QString& expression, const QVariant& value);
    void AssignNull(const QString& quotedColumn);
    // The column equals the value (a null value: the column is null).
    void Require(const QString& quotedColumn, const QVariant& value);
    // A condition of its own; "?" marks stand for `values` in turn.
    void Condition(const QString& condition, const QList<QVariant>& values = {});
    // The row is one the fence reaches: a row of the main table, or, for
    // another table's rows of the cycle `id`, while the main table's row
    // `id` is one or is gone. Names are checked and quoted by `schema`.
    void RequireFence(const platform::AdoSchema& schema, const Fence& fence, const QString& table, int id);
    bool HasAssignments() const { return !assignments_.isEmpty(); }
    bool Assigns(const QString& quotedColumn) const { return assigned_.contains(quotedColumn); }
    // Runs it on the query; the rows it changed.
    int Run(platform::AdoQuery& query) const;
    // Runs it with `tail` (a RETURNING clause) and opens what it gives.
    void Open(platform::AdoQuery& query, const QString& tail) const;

private:
    // `update` is the dialect's UPDATE with its own conflict rule.
    QString sql(const QString& update, const QString& tail = {}) const;
    QString mark(const QVariant& value);
    void bind(platform::AdoQuery& query) const;
    // The rows the conditions find, whatever the assignments would change.
    int found(platform::AdoQuery& query) const;
    QString table_;
    QStringList assigned_;
    QStringList assignments_;
    QStringList conditions_;
    platform::Bindings values_;
};

}  // namespace results
