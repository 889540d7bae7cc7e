/*
 * Runs one statement and gathers its whole result in memory, by a route picked from the dialect's
 * client library. SQLite rows come from SqliteRows, ODBC rows from an OdbcStatement read through
 * OdbcValues, and the rest from a QSqlQuery read through ExactValues. RunExactStatement does no
 * more than pass this work to connection.Run.
 */
#include "ExactStatement.h"

#include "DatabaseError.h"
#include "ExactValues.h"
#include "OdbcStatement.h"
#include "OdbcValues.h"
#include "SqliteRows.h"

#include <QSqlRecord>

namespace platform {

namespace {

ExactResult Run(const AdoConnection& connection, const QString& sql, const Bindings& bindings, const std::vector<int>& wholeOf)
{
    ExactResult result;
    const ClientLibrary client = connection.Dialect().Client();
    // Refused before anything is sent, so a wrong call has no effect on the database.
    if (client != ClientLibrary::Odbc && !wholeOf.empty())
        throw EDatabaseError(QStringLiteral("Only values read through ODBC are read whole."));
    if (client == ClientLibrary::Sqlite) {
        SqliteRows rows(connection, sql, bindings);
        const int width = rows.Record().count();
        // The row is moved into the result, so assign gives it back its full width of nulls before
        // the next read.
        for (ResultRow row(width); rows.Next(row); row.assign(width, QVariant()))
            result.rows.push_back(std::move(row));
        result.rowsAffected = rows.RowsAffected();
        return result;
    }
    if (client == ClientLibrary::Odbc) {
        OdbcStatement statement(connection);
        statement.Run(sql, bindings);
        // Returning here leaves rowsAffected at 0 for a statement that gives rows; its callers
        // count the rows instead.
        if (!statement.ReturnsRows()) {
            result.rowsAffected = int(statement.RowsAffected());
            return result;
        }
        OdbcValues values(connection, statement.Handle(), OdbcValues::Checking::AskDatabase, wholeOf);
        for (int width = values.Width(); statement.Next();) {
            ResultRow row(width);
            values.Read(statement.Handle(), row);
            result.rows.push_back(std::move(row));
        }
        return result;
    }
    const Statement statement = RunStatement(connection, sql, bindings);
    QSqlQuery& query = *statement;
    if (query.isSelect()) {
        ExactValues values(connection, query);
        const int width = query.record().count();
        while (query.next()) {
            ResultRow row(width);
            values.Read(query, row);
            result.rows.push_back(std::move(row));
        }
    } else {
        result.rowsAffected = query.numRowsAffected();
    }
    query.finish();
    return result;
}

}  // namespace

ExactResult RunExactStatement(const AdoConnection& connection, const QString& sql, const Bindings& bindings, const std::vector<int>& wholeOf)
{
    return connection.Run([&] { return Run(connection, sql, bindings, wholeOf); });
}

}  // namespace platform
