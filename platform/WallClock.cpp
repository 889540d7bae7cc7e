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
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    const QLocale locale;
    const QString timeFormat = locale.timeFormat(QLocale::LongFormat).remove(zone).trimmed();
    return locale.toString(value.date(), QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(value.time(), timeFormat);
}

}  // namespace platform
