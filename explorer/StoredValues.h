#pragma once
// What a write stored, set against what was typed: a value the database
// only wrote in its own form (1.5 as 1.50, 1e3 as 1000, yes as true,
// 07:00:00.000 as 07:00:00) was stored as typed; one it cut, clamped,
// rounded, made a zero date of, or a trigger of the table changed, was not,
// and the user is told which.
#include "ResultColumns.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

// Whether `stored` is the value `typed` (as it was bound) in the column.
bool StoredAsTyped(const platform::ResultColumn& column, const QVariant& typed, const QVariant& stored);

// What the user is told of a written row of `table`: each field in `set`
// whose stored value is not what was typed, and what the database said of
// the write (`warnings`); empty when there is nothing to tell.
QString StoredOtherwiseText(const QString& table, const std::vector<platform::ResultColumn>& columns, const std::vector<QVariant>& typed,
                            const std::vector<QVariant>& stored, const std::vector<bool>& set, const QStringList& warnings);
