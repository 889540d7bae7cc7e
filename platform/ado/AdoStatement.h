#pragma once
// Running one statement of the layer: values only ever travel as bound
// parameters, never inside the SQL text.
#include <QList>
#include <QPair>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace platform {

class AdoConnection;

// Parameters by name, as in ":name" in the statement (the colon optional here).
using Bindings = QList<QPair<QString, QVariant>>;

// Runs the statement on the open connection and hands back the query,
// positioned before its first row. A statement without parameters runs as
// it is, so that statements a backend cannot prepare (DDL on PostgreSQL)
// work too. Throws EDatabaseError with the driver's reason.
QSqlQuery RunStatement(const AdoConnection& connection, const QString& sql, const Bindings& bindings = {});

}  // namespace platform
