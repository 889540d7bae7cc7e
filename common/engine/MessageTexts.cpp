/*
 * Builds message texts from the caller's values; the functions share no state, and only the
 * elapsed time reads the clock.
 */
#include "engine/MessageTexts.h"

// The caller must supply four readable bytes; no terminator is needed.
QString versionText(const uint8_t* reply)
{
    const auto character = [reply](int i) { return QChar::fromLatin1(static_cast<char>(reply[i])); };
    return QStringLiteral("Version ") + character(0) + QLatin1Char('.') + character(1) + character(2) + character(3);
}

QString timeoutAdvice(uint32_t timeoutMs)
{
    // Begins with a line break so it can be appended directly to a failure message.
    return QStringLiteral("\nCommunications Timeout Error, Timeout is set to be %1ms.\nTry increasing the Communications Timeout")
        .arg(timeoutMs);
}

QString incrementalBusyMessage(const QString& name)
{
    return QStringLiteral("The incremental value ") + name
        + QStringLiteral(" is held by another program; try again when it has finished");
}

// Minutes and seconds only: 61 minutes and 5 seconds read 01:05.
QString elapsedMinutesSeconds(const QDateTime& start)
{
    const qint64 seconds = start.secsTo(QDateTime::currentDateTime());
    // 7384 seconds give 123 minutes, cut to 3, and 4 seconds: "03:04".
    return QStringLiteral("%1:%2")
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
