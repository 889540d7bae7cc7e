#pragma once
// The client library's handle of a Qt SQL connection to PostgreSQL.
#include <QSqlDatabase>
#include <libpq-fe.h>

namespace platform {

// Null for a connection that is not open, or not to PostgreSQL.
PGconn* PostgresHandle(const QSqlDatabase& database);

}  // namespace platform
