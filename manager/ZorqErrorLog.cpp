// The per-programmer error log: one line per failed run, with the error
// codes and the programmer's current and timing measurements read from it
// at that moment. One file per programmer node and clock hour.
#include "ZorqMain.h"

#include "WallClock.h"
#include "engine/QVRScript.h"
#include "ZorqTile.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <array>

namespace {

const char* const LogHeader =
    "System Error Code;System State;Time;Firmware Version;Target Version;Pre-programming Current(mA);Supply Current(mA);"
    "Flash Total Write Time(ms);Flash Worst Write Time(ms);EEPROM total time(ms);EEPROM Worst time(ms);"
    "Target Total programming time(ms)";

uint32_t bigEndian32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

}  // namespace

QString TfZorq::ErrorLogFileName(int node, const QDateTime& when) const
{
    // "3 - 2 PM 05_03_2026.LOG": node, hour of the clock, date.
    const QLocale english(QLocale::English);
    return LogFolder + QLatin1Char('/') + QString::number(node) + QStringLiteral(" - ")
        + english.toString(when, QStringLiteral("h AP dd_MM_yyyy")) + QStringLiteral(".LOG");
}

bool TfZorq::readMeasurement(TZorq& record, uint8_t command, std::span<uint8_t> reply, int expected)
{
    // Plain send-and-read pairs: the link's own tries do not apply here.
    TQVRComs& link = *QVRScript->Coms;
    uint8_t error = 0;
    for (int attempt = 0; attempt < RetryCount; ++attempt) {
        link.SendMessageA(record.AddressChar(), command);
        if (link.GetResponse(record.AddressChar(), reply, error) == expected && error == 0)
            return true;
    }
    record.SetCommsErrorStatus(error);
    return false;
}

void TfZorq::LogToFile(int ch)
{
    TZorq& record = Tiles[ch]->Record();
    const QDateTime now = platform::Now();
    QString line = QStringLiteral("%1;%2;%3;%4;Firmware;")
                       .arg(record.GetSystemErrorStatus())
                       .arg(record.GetSystemStatus())
                       .arg(platform::TimeToStr(now.time()), record.GetVersionNumber());

    std::array<uint8_t, TQVRComs::BufferSize> reply{};
    if (readMeasurement(record, cmd::SUPPLY_CURRENT, reply, 4))
        line += QStringLiteral("%1;%2;").arg(reply[0] * 256 + reply[1]).arg(reply[2] * 256 + reply[3]);
    else
        line += QStringLiteral(";;");
    if (readMeasurement(record, cmd::TIME_ELAPSED, reply, 14))
        line += QStringLiteral("%1;%2;%3;%4;%5;")
                    .arg(bigEndian32(&reply[4]))
                    .arg(reply[8])
                    .arg(bigEndian32(&reply[9]))
                    .arg(reply[13])
                    .arg(bigEndian32(&reply[0]));
    else
        line += QStringLiteral(";;;;;");

    QFile file(ErrorLogFileName(record.AddressNode(), now));
    const bool isNew = !file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    if (isNew)
        file.write(QByteArray(LogHeader) + "\r\n");
    file.write(line.toLatin1() + "\r\n");
}
