/*
 * Hands the switch to the connection's dialect, inside the connection's Run.
 */
#include "ReadOnlySession.h"

namespace platform {

void SetReadOnly(AdoConnection& connection, bool readOnly)
{
    connection.Run([&] { connection.Dialect().HoldToReading(connection, readOnly); });
}

}  // namespace platform
