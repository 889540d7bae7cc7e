#include "PostgresParameters.h"

#include <QDateTime>

namespace platform {

namespace {

bool IsNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// The value as the server reads it from text; dates and times as the
// station's wall-clock time, the way the layer binds them.
std::optional<std::string> ServerText(const QVariant& value)
{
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
        return QString::number(value.toDouble(), 'g', 17).toStdString();
    case QMetaType::QByteArray:
        return "\\x" + value.toByteArray().toHex().toStdString();
    default:
        return value.toString().toStdString();
    }
}

QVariant BoundValue(const Bindings& bindings, const QString& name)
{
    for (const auto& [bound, value] : bindings) {
        if ((bound.startsWith(QLatin1Char(':')) ? bound.mid(1) : bound) == name)
            return value;
    }
    return {};
}

}  // namespace

PostgresStatement ToPostgresStatement(const QString& sql, const Bindings& bindings)
{
    PostgresStatement statement;
    QString text;
    QChar closingQuote;
    for (qsizetype i = 0; i < sql.size();) {
        const QChar c = sql[i];
        if (!closingQuote.isNull()) {
            if (c == closingQuote)
                closingQuote = QChar();
            text += c;
            ++i;
            continue;
        }
        if (c == QLatin1Char(':') && (i == 0 || sql[i - 1] != QLatin1Char(':')) && i + 1 < sql.size() && IsNameCharacter(sql[i + 1])) {
            qsizetype end = i + 1;
            while (end < sql.size() && IsNameCharacter(sql[end]))
                ++end;
            statement.values.push_back(ServerText(BoundValue(bindings, sql.mid(i + 1, end - i - 1))));
            text += QLatin1Char('$') + QString::number(statement.values.size());
            i = end;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`'))
            closingQuote = c;
        text += c;
        ++i;
    }
    statement.sql = text.toStdString();
    return statement;
}

}  // namespace platform
