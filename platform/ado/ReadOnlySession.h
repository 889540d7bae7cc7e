#pragma once
// Holding a connection to reading only: while it is, the database itself
// refuses every statement that would change data or the schema (SQLite's
// query_only, PostgreSQL's read-only transactions), so a statement run
// again on its own can never change anything. An ODBC source cannot be
// held to it: there this throws EDatabaseError.
#include "AdoConnection.h"

namespace platform {

void SetReadOnly(AdoConnection& connection, bool readOnly);

}  // namespace platform
