/*
 * Fetches the warnings a MariaDB connection over ODBC holds and turns them into text lines; other
 * databases give an empty list.
 */
#include "WriteWarnings.h"

#include "ExactStatement.h"
#include "OdbcStatement.h"

namespace platform {

QStringList WriteWarnings(const AdoConnection& connection)
{
    if (connection.Kind() != DatabaseKind::Odbc || OdbcDatabaseName(connection) != QLatin1String("MariaDB"))
        return {};
    QStringList warnings;
    for (const std::vector<QVariant>& row : RunExactStatement(connection, QStringLiteral("SHOW WARNINGS"), {}).rows) {
        // Level, code and message are read by position, so shorter rows are skipped.
        if (row.size() >= 3)
            warnings << QStringLiteral("%1 %2: %3").arg(row[0].toString(), row[1].toString(), row[2].toString());
    }
    return warnings;
}

}  // namespace platform
