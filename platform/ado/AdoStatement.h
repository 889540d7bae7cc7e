#pragma once
// Running one statement of the layer: values only ever travel as bound
// parameters, never inside the SQL text.
#include <QList>
#include <QPair>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <memory>

namespace platform {

class AdoConnection;

// Parameters by name, as in ":name" in the statement (the colon optional here).
using Bindings = QList<QPair<QString, QVariant>>;

// A statement that ran; a prepared one stays with its connection for the next run.
using Statement = std::shared_ptr<QSqlQuery>;

// Runs the statement on the open connection and hands back the query,
// positioned before its first row; the caller calls finish() on it once it
// has what it needs (on SQLite a statement's write is committed then). A
// statement with parameters is prepared once per connection and kept, so
// every run gives every parameter of its text (one left out would keep the
// value of the run before); one
// without runs as it is, so that statements a backend cannot prepare (DDL
// on PostgreSQL) work too. Throws EDatabaseError with the driver's reason.
// The statement runs as a step of the connection (AdoConnection::Run); the
// query it gives is read inside a step too, outside the layer only where
// no step runs (a test's own statements).
Statement RunStatement(const AdoConnection& connection, const QString& sql, const Bindings& bindings = {});

}  // namespace platform
