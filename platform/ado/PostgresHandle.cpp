/*
 * Takes the PGconn pointer out of the Qt driver's handle.
 */
#include "PostgresHandle.h"

#include <QSqlDriver>
#include <QVariant>

Q_DECLARE_OPAQUE_POINTER(PGconn*)

namespace platform {

PGconn* PostgresHandle(const QSqlDatabase& database)
{
    if (!database.isValid() || !database.driver())
        return nullptr;
    const QVariant handle = database.driver()->handle();
    // constData() is untyped: without this check another driver's handle would be read as a PGconn
    // pointer.
    if (qstrcmp(handle.typeName(), QMetaType::fromType<PGconn*>().name()) != 0)
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

}  // namespace platform
