#pragma once
// A statement of this layer (":name" parameters, values as bindings) in
// the form PostgreSQL's client library takes it: "$n" parameters (found as
// PositionalParameters.h says) and each value as the server's text, or
// none for NULL.
#include "AdoStatement.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct PostgresStatement {
    std::string sql;
    std::vector<std::optional<std::string>> values;
};

PostgresStatement ToPostgresStatement(const QString& sql, const Bindings& bindings);

}  // namespace platform
