/*
 * Rewrites a statement in one pass, copying everything but the parameters. Each value is appended
 * before its mark is asked for, so the list's size is the position, from 1.
 */
#include "PositionalParameters.h"

namespace platform {

namespace {

bool IsNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

QVariant BoundValue(const Bindings& bindings, const QString& name)
{
    // The first match wins; a bound name may carry its leading colon or not.
    for (const auto& [bound, value] : bindings) {
        if ((bound.startsWith(QLatin1Char(':')) ? bound.mid(1) : bound) == name)
            return value;
    }
    return {};
}

}  // namespace

PositionalStatement ToPositional(const QString& sql, const Bindings& bindings, const std::function<QString(int position)>& mark)
{
    PositionalStatement statement;
    QChar closingQuote;
    for (qsizetype i = 0; i < sql.size();) {
        const QChar c = sql[i];
        // A doubled quote, as in 'it''s', closes and reopens at once, so the rest stays quoted.
        if (!closingQuote.isNull()) {
            if (c == closingQuote)
                closingQuote = QChar();
            statement.sql += c;
            ++i;
            continue;
        }
        // In "a::int" neither colon starts a parameter: the first has no name character after it,
        // the second follows a colon.
        if (c == QLatin1Char(':') && (i == 0 || sql[i - 1] != QLatin1Char(':')) && i + 1 < sql.size() && IsNameCharacter(sql[i + 1])) {
            qsizetype end = i + 1;
            while (end < sql.size() && IsNameCharacter(sql[end]))
                ++end;
            statement.values.append(BoundValue(bindings, sql.mid(i + 1, end - i - 1)));
            statement.sql += mark(int(statement.values.size()));
            i = end;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`'))
            closingQuote = c;
        statement.sql += c;
        ++i;
    }
    return statement;
}

}  // namespace platform
