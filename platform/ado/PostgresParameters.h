#pragma once
// A statement of this layer (":name" parameters, values as bindings) in
// the form PostgreSQL's client library takes it: "$n" parameters and each
// value as the server's text, or none for NULL. The parameters are found
// as Qt SQL finds them: a ":" that follows no other ":" and is followed by
// a letter, digit or "_", outside quotes; each place gets a number of its
// own, and a name without a binding is NULL.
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
