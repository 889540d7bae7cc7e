// Which description a connection that has just opened gets.
#include "Dialects.h"

#include "OdbcStatement.h"

namespace platform {

// Only Odbc breaks out of the switch; the other two clients settle the dialect without a question
// to the connection.
std::unique_ptr<SqlDialect> ChooseDialect(const AdoConnection& connection, ClientLibrary client)
{
    switch (client) {
    case ClientLibrary::Sqlite:
        return SqliteDialect();
    case ClientLibrary::Postgres:
        return PostgresDialect();
    case ClientLibrary::Odbc:
        break;
    }
    // Behind ODBC, the database its driver names.
    const QString database = OdbcDatabaseName(connection);
    // An exact name but for case: "postgresql" matches, a longer name holding the word does not
    // and falls through.
    if (database.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0)
        return PostgresOdbcDialect();
    if (database.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0)
        return SqliteOdbcDialect();
    // Part of the name is enough here, and the full name goes on to the dialect.
    if (database.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive) || database.contains(QLatin1String("MySQL"), Qt::CaseInsensitive))
        return MariaDbOdbcDialect(database);
    return OtherOdbcDialect(connection, database);
}

}  // namespace platform
