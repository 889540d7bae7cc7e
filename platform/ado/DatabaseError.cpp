#include "DatabaseError.h"

#include <QSqlError>

namespace platform {

EDatabaseError::EDatabaseError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

QString EDatabaseError::Message() const
{
    return QString::fromStdString(what());
}

QString DriverMessage(const QSqlError& error)
{
    const QString database = error.databaseText().trimmed();
    return database.isEmpty() ? error.driverText().trimmed() : database;
}

QString ErrorMessage(const std::exception& error)
{
    if (const auto* database = dynamic_cast<const EDatabaseError*>(&error))
        return database->Message();
    return QString::fromLocal8Bit(error.what());
}

}  // namespace platform
