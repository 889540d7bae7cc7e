/*
 * Rewrites a statement and its bindings into what libpq takes. ToPositional numbers the parameters
 * and puts the values in order, then ServerText turns each value into text, with nullopt standing
 * for NULL.
 */
#include "PostgresParameters.h"

#include "PositionalParameters.h"

#include <QDateTime>

namespace platform {

namespace {

// The value as the server reads it from text; dates and times as the
// station's wall-clock time, the way the layer binds them.
std::optional<std::string> ServerText(const QVariant& value)
{
    // Tested before the type, since a null QVariant can still carry one and would otherwise be
    // sent as an empty text.
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate).toStdString();
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toStdString();
    case QMetaType::Bool:
        return value.toBool() ? "true" : "false";
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits bring a double back bit for bit: 0.1 goes out as
        // 0.10000000000000001.
        return QString::number(value.toDouble(), 'g', 17).toStdString();
    case QMetaType::QByteArray:
        // The hex form of bytea: the bytes 01 and FF become \x01ff.
        return "\\x" + value.toByteArray().toHex().toStdString();
    default:
        return value.toString().toStdString();
    }
}

}  // namespace

PostgresStatement ToPostgresStatement(const QString& sql, const Bindings& bindings)
{
    const PositionalStatement positional = ToPositional(sql, bindings, [](int position) { return QLatin1Char('$') + QString::number(position); });
    PostgresStatement statement;
    statement.sql = positional.sql.toStdString();
    for (const QVariant& value : positional.values)
        statement.values.push_back(ServerText(value));
    return statement;
}

}  // namespace platform
