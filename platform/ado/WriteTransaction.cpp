#include "WriteTransaction.h"

#include "AdoProviders.h"
#include "AdoStatement.h"
#include "DatabaseError.h"

#include <QSqlDriver>
#include <QStringList>

namespace platform {

namespace {

// Begins the transaction and sets the session for it, in one round trip.
QString PostgresBegin()
{
    QStringList statements {QStringLiteral("BEGIN")};
    for (const auto& [name, value] : PostgresExactSettings())
        statements << QStringLiteral("SET LOCAL %1 = '%2'").arg(QLatin1String(name), QLatin1String(value));
    return statements.join(QStringLiteral("; "));
}

}  // namespace

WriteTransaction::WriteTransaction(const AdoConnection& connection)
    : connection_(connection)
{
    switch (connection_.Kind()) {
    case DatabaseKind::PostgreSQL:
        RunStatement(connection_, PostgresBegin())->finish();
        break;
    case DatabaseKind::SQLite:
        RunStatement(connection_, QStringLiteral("BEGIN"))->finish();
        break;
    case DatabaseKind::Odbc: {
        // ODBC has no statement for it: the driver leaves its automatic commit.
        QSqlDatabase database = connection_.Database();
        if (!database.driver()->hasFeature(QSqlDriver::Transactions))
            throw EDatabaseError(QStringLiteral("The ODBC data source cannot undo a write, so no row is written through it here."));
        if (!connection_.RoundTrip([&] { return database.transaction(); }))
            connection_.ThrowFailure(database.lastError());
        break;
    }
    }
    open_ = true;
}

WriteTransaction::~WriteTransaction()
{
    if (!open_ || !connection_.Connected() || connection_.Lost())
        return;
    try {
        if (connection_.Kind() == DatabaseKind::Odbc) {
            QSqlDatabase database = connection_.Database();
            connection_.RoundTrip([&] { return database.rollback(); });
        } else {
            RunStatement(connection_, QStringLiteral("ROLLBACK"))->finish();
        }
    } catch (const EDatabaseError&) {
        // A connection that failed here undoes the transaction by ending.
    }
}

void WriteTransaction::Commit()
{
    if (connection_.Kind() != DatabaseKind::Odbc) {
        RunStatement(connection_, QStringLiteral("COMMIT"))->finish();
    } else {
        QSqlDatabase database = connection_.Database();
        if (!connection_.RoundTrip([&] { return database.commit(); }))
            connection_.ThrowFailure(database.lastError());
    }
    open_ = false;
}

}  // namespace platform
