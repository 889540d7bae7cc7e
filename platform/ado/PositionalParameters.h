#pragma once
// A statement of this layer (":name" parameters, values as bindings) with
// its parameters in the places' order, for a client interface that numbers
// them ("$1" for PostgreSQL's client library, "?" for ODBC). The parameters
// are found as Qt SQL finds them: a ":" that follows no other ":" and is
// followed by a letter, digit or "_", outside quotes; each place gets a
// value of its own, and a name without a binding is null.
#include "AdoStatement.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

namespace platform {

struct PositionalStatement {
    QString sql;
    QList<QVariant> values;
};

// `mark` writes the place of the parameter at `position` (from 1).
PositionalStatement ToPositional(const QString& sql, const Bindings& bindings, const std::function<QString(int position)>& mark);

}  // namespace platform
