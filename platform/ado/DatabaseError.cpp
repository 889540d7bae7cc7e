#include "DatabaseError.h"

#include <QRegularExpression>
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
    // PostgreSQL points at where a statement went wrong with the statement's
    // text ("LINE 1: EXECUTE qpsqlpstmt_6 ('abc','2')" and a caret below):
    // the driver's own statement, which tells the operator nothing.
    static const QRegularExpression position(QStringLiteral("^LINE \\d+: .*\\n *\\^ *(\\n|$)"), QRegularExpression::MultilineOption);
    QString database = error.databaseText();
    database.remove(position);
    database = database.trimmed();
    return database.isEmpty() ? error.driverText().trimmed() : database;
}

QString ErrorMessage(const std::exception& error)
{
    if (const auto* database = dynamic_cast<const EDatabaseError*>(&error))
        return database->Message();
    return QString::fromLocal8Bit(error.what());
}

}  // namespace platform
