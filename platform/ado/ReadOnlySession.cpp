#include "ReadOnlySession.h"

#include "AdoStatement.h"
#include "DatabaseError.h"

namespace platform {

void SetReadOnly(AdoConnection& connection, bool readOnly)
{
    switch (connection.Kind()) {
    case DatabaseKind::SQLite:
        RunStatement(connection, readOnly ? QStringLiteral("PRAGMA query_only = ON") : QStringLiteral("PRAGMA query_only = OFF"));
        return;
    case DatabaseKind::PostgreSQL:
        RunStatement(connection, readOnly ? QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY")
                                          : QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE"));
        return;
    case DatabaseKind::Odbc:
        break;
    }
    throw EDatabaseError(QStringLiteral("An ODBC source cannot be held to reading only."));
}

}  // namespace platform
