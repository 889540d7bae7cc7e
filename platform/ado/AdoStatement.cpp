#include "AdoStatement.h"

#include "AdoConnection.h"
#include "DatabaseError.h"

#include <QDateTime>
#include <QSqlError>

namespace platform {

namespace {

// A date and time goes as the station's wall-clock time in the text form
// that SQLite keeps and PostgreSQL reads for its timestamp columns. (Qt's
// own PostgreSQL binding would turn it into UTC, and its SQLite binding
// keeps whatever zone the value carries.)
QVariant BindableValue(DatabaseKind kind, const QVariant& value)
{
    if (kind == DatabaseKind::Odbc || value.typeId() != QMetaType::QDateTime || value.isNull())
        return value;
    const QDateTime dateTime = value.toDateTime();
    if (!dateTime.isValid())
        return QVariant(QMetaType::fromType<QString>());
    return dateTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

}  // namespace

QSqlQuery RunStatement(const AdoConnection& connection, const QString& sql, const Bindings& bindings)
{
    // Not forward-only: Qt's PostgreSQL driver then loses the tables that
    // result columns come from, which Post needs.
    QSqlQuery query(connection.Database());
    bool ok = false;
    if (bindings.isEmpty()) {
        ok = query.exec(sql);
    } else {
        ok = query.prepare(sql);
        if (ok) {
            for (const auto& [name, value] : bindings)
                query.bindValue(name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name, BindableValue(connection.Kind(), value));
            ok = query.exec();
        }
    }
    if (!ok)
        throw EDatabaseError(DriverMessage(query.lastError()));
    return query;
}

}  // namespace platform
