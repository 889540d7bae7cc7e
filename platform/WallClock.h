#pragma once
// The date and time of day as the programs write them into their logs and
// reports, with a seam so that tests can fix the clock.
#include <QDateTime>
#include <QString>
#include <functional>

namespace platform {

// The local date and time now, or what the installed source gives.
QDateTime Now();

// Tests install a source to fix the clock; an empty function restores the
// real one.
void SetNowSource(std::function<QDateTime()> source);

// The user's short date and long time, as logs and reports show a moment
// (the time without a zone name).
QString DateTimeToStr(const QDateTime& value);
// The user's long time without a zone name.
QString TimeToStr(const QTime& value);

}  // namespace platform
