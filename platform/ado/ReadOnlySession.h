#pragma once
// Holding a connection to reading only: while it is, the database itself
// refuses every statement that would change data or the schema (SQLite's
// query_only, PostgreSQL's read-only transactions), so a statement run
// again on its own can never change anything. Where the database's
// description (SqlDialect.h) knows no way to, as behind ODBC, this throws
// EDatabaseError.
#include "AdoConnection.h"

namespace platform {

void SetReadOnly(AdoConnection& connection, bool readOnly);

}  // namespace platform
