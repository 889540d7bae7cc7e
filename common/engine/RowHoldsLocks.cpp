// Renewing the rows another session locks: each on its own, waiting for
// no lock, so that a lock on one row holds no other row's renewal, and
// none of the connection's other statements waits behind it.
#include "engine/RowHolds.h"

#include "DatabaseError.h"

namespace results {

void RowHolds::renewLockedRows(platform::AdoConnection& connection, const QString& table, const QHash<int, int>& channels,
                               uint32_t sent)
{
    const platform::NoLockWait noWait(connection);
    for (auto row = channels.cbegin(); row != channels.cend(); ++row) {
        try {
            renewRows(connection, table, {{row.key(), row.value()}}, sent);
            lockedRows_.remove(row.key());
        } catch (const platform::EStatementLocked&) {
            lockedRows_.insert(row.key());
        }
    }
}

}  // namespace results
