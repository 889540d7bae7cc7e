/*
 * Runs the statement once on a detached thread with a connection of its own, then leaves the
 * outcome in a mutex-guarded state shared with the object, where Through reads it without waiting
 * for the trial.
 */
#include "StatementTrial.h"

#include "DatabaseError.h"
#include "WriteTransaction.h"

#include <mutex>
#include <thread>

namespace platform {

struct TrialState {
    mutable std::mutex mutex;
    std::optional<bool> through;
};

StatementTrial::StatementTrial(const QString& connectionString, SqliteAccess access, const QString& sql, const Bindings& bindings, int limitMs)
    : state_(std::make_shared<TrialState>())
{
    // Everything is captured by value, the shared pointer to the state too, so the thread can
    // outlive the object and the caller's arguments.
    std::thread([state = state_, connectionString, access, sql, bindings, limitMs] {
        bool through = false;
        {
            // Destroyed with this block, so the trial's connection is gone before its result can
            // be seen.
            AdoConnection connection;
            connection.SetConnectionString(connectionString);
            connection.SetSqliteAccess(access);
            connection.SetTimeLimit(limitMs);
            try {
                connection.Open();
                connection.Run([&] {
                    const WriteTransaction write(connection);
                    RunStatement(connection, sql, bindings)->finish();
                });
                through = true;
            } catch (const EStatementLocked&) {
                // Still held by the lock.
            } catch (const EDatabaseError&) {
                // A failed Open leaves no connection and gives false; an error on a live one
                // counts as an answer.
                through = connection.Connected() && !connection.Lost();
            }
        }
        const std::lock_guard lock(state->mutex);
        state->through = through;
    }).detach();
}

StatementTrial::~StatementTrial() = default;

std::optional<bool> StatementTrial::Through() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->through;
}

}  // namespace platform
