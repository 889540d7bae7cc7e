/*
 * Supplies the current time from a replaceable source and formats moments by the default QLocale,
 * with DateTimeToStr relying on TimeToStr for its time part.
 */
#include "WallClock.h"

#include <QLocale>
#include <QRegularExpression>

namespace platform {

namespace {

std::function<QDateTime()>& nowSource()
{
    static std::function<QDateTime()> source;
    return source;
}

}  // namespace

QDateTime Now()
{
    if (nowSource())
        return nowSource()();
    return QDateTime::currentDateTime();
}

void SetNowSource(std::function<QDateTime()> source)
{
    nowSource() = std::move(source);
}

QString DateTimeToStr(const QDateTime& value)
{
    return QLocale().toString(value.date(), QLocale::ShortFormat) + QLatin1Char(' ') + TimeToStr(value.time());
}

QString TimeToStr(const QTime& value)
{
    // Cuts the zone letters together with the blanks around them, so "HH:mm:ss t" becomes
    // "HH:mm:ss".
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    const QLocale locale;
    return locale.toString(value, locale.timeFormat(QLocale::LongFormat).remove(zone).trimmed());
}

}  // namespace platform
