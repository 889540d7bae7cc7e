// The programmer's 8-byte date records.
#include "files/UtilsVCL.h"

#include <QtEndian>
#include <algorithm>
#include <bit>
#include <cmath>

namespace {

const QDate DayZero(1899, 12, 30);
constexpr int64_t MillisecondsPerDay = 86400000;

// Date-time values count days from day zero and hold the time of day as the
// fraction (taken without its sign, also before day zero). They span the
// years 1 to 9999.
QDateTime fromDays(double days)
{
    if (!(days > -693594.0 && days < 2958466.0))
        return ZeroDateTime();
    const double whole = std::trunc(days);
    const int64_t milliseconds = std::min<int64_t>(std::llround(std::fabs(days - whole) * MillisecondsPerDay), MillisecondsPerDay - 1);
    return QDateTime(DayZero.addDays(int64_t(whole)), QTime::fromMSecsSinceStartOfDay(int(milliseconds)), Qt::UTC);
}

}  // namespace

QDateTime ZeroDateTime()
{
    return QDateTime(DayZero, QTime(0, 0), Qt::UTC);
}

QDateTime gByteDateTimeToDT(std::span<const uint8_t, 8> bytes)
{
    if (bytes[0] == 'P') {
        const int year = bytes[3] | (bytes[4] << 8);
        const QDate date(year, bytes[2], bytes[1]);
        const QTime time(bytes[5], bytes[6], bytes[7]);
        if (year < 1 || year > 9999 || !date.isValid() || !time.isValid())
            return ZeroDateTime();
        return QDateTime(date, time, Qt::UTC);
    }
    return fromDays(std::bit_cast<double>(qFromLittleEndian<quint64>(bytes.data())));
}
