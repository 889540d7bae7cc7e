#pragma once
// What a write stored, set against what was typed, as far as the texts
// tell: a value the database only wrote in its own form (1.5 as 1.50, 1e3
// as 1000, yes as true, 07:00:00.000 as 07:00:00, a SET's members in its
// own order) was stored as typed. Where the texts differ otherwise, the
// writer asks the database whether the stored value is the one written
// as a value of its type (TableRowWriter); one it cut, clamped, rounded,
// made a zero date of, or a trigger of the table changed, was not, and
// the user is told which.
#include "ResultColumns.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

// Whether `stored` is, by its text, the value `typed` (as it was bound) in
// the column, whose type the catalog declares as `declaredType`.
bool StoredAsTyped(const platform::ResultColumn& column, const QString& declaredType, const QVariant& typed, const QVariant& stored);

// A field stored otherwise than typed: what the user typed, and what the
// database holds.
struct StoredValue {
    QString column;
    QString typed;
    QString stored;
};

// What the user is told of a written row of `table` whose fields in
// `changed` were stored otherwise than typed, with what the database said
// of the write (`warnings`); empty where no field was.
QString StoredOtherwiseText(const QString& table, const std::vector<StoredValue>& changed, const QStringList& warnings);

