#pragma once
// Whether a database gets through a statement that ran out a connection's
// time limit, asked off the caller's thread: a database that answers but
// holds the statement (another session keeps a lock on its table) would
// hold the caller's next try of it for the whole limit again. The
// statement runs on a connection of its own, opened as the caller's is, in
// a write that is undone (nothing of it stays, whatever it did or why it
// failed), within `limitMs`: one still held then is not through, however
// long the database has held it, and a new trial asks again. A statement
// the database refuses is through: the database answered.
#include "AdoConnection.h"
#include "AdoStatement.h"

#include <QString>
#include <memory>
#include <optional>

namespace platform {

struct TrialState;

class StatementTrial {
public:
    StatementTrial(const QString& connectionString, SqliteAccess access, const QString& sql, const Bindings& bindings, int limitMs);
    // Leaves a trial under way to end on its own.
    ~StatementTrial();
    StatementTrial(const StatementTrial&) = delete;
    StatementTrial& operator=(const StatementTrial&) = delete;

    // Empty while the trial is under way; then whether the database got through.
    std::optional<bool> Through() const;

private:
    std::shared_ptr<TrialState> state_;
};

}  // namespace platform
