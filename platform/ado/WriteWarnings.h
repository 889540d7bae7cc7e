#pragma once
// What the database said of the values of the write it just ran: a
// database that stores a value it had to change (cut, clamped, rounded,
// made a zero date) rather than refuse it warns of each (MariaDB without a
// strict mode). Read on the connection right after the write, before any
// other statement, which would clear them.
//
// Every failure throws EDatabaseError.
#include "AdoConnection.h"

#include <QStringList>

namespace platform {

// Each warning as "Level Code: Message"; none where the database keeps no
// such list.
QStringList WriteWarnings(const AdoConnection& connection);

}  // namespace platform
