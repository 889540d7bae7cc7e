#include "ReadOnlySession.h"

namespace platform {

void SetReadOnly(AdoConnection& connection, bool readOnly)
{
    connection.Dialect().HoldToReading(connection, readOnly);
}

}  // namespace platform
