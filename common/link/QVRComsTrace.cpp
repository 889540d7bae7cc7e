// The link's trace file: every frame sent, every reply received, stale input
// thrown away, and a line per try of an exchange. Each entry opens the file
// for appending and closes it again, so the file can be read while the
// program runs and a new one begins at midnight.
#include "link/QVRComs.h"

#include "launch/FileVersionText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>

#include <algorithm>

namespace {

QString timeStamp()
{
    const QDateTime now = QDateTime::currentDateTime();
    return QLocale::system().toString(now.date(), QLocale::ShortFormat) + QLatin1Char('\t')
        + now.time().toString(QStringLiteral("hh:mm:ss:zzz"));
}

QByteArray hexByte(uint8_t byte)
{
    return QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
}

QByteArray bracketedHex(std::span<const uint8_t> bytes)
{
    QByteArray text;
    text.reserve(static_cast<qsizetype>(bytes.size()) * 4);
    for (uint8_t byte : bytes)
        text += '[' + hexByte(byte) + ']';
    return text;
}

QString commsErrorWord(uint8_t result)
{
    switch (result) {
    case TQVRComs::ErrBadAddress: return QStringLiteral("\nComms Error - BAD_ADDRESS");
    case TQVRComs::ErrBadFrame: return QStringLiteral("\nComms Error - BAD_FRAME");
    case TQVRComs::ErrCorruptData: return QStringLiteral("\nComms Error - CORRUPT_DATA");
    case TQVRComs::ErrBadCrc: return QStringLiteral("\nComms Error - BAD_CRC");
    case TQVRComs::ErrTimeout: return QStringLiteral("\nComms Error - TIMEOUT");
    default: return QString();
    }
}

}  // namespace

void TQVRComs::SetDebug(bool debug)
{
    debug_ = debug;
}

void TQVRComs::SetLogFile(const QString& name)
{
    if (name.isEmpty()) {
        logFile_ = QStringLiteral("Debug_%s.txt");
        return;
    }
    // folder + base name + "_%s" + extension
    const qsizetype folderEnd = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1;
    const QString folder = name.left(folderEnd);
    const QString fileName = name.mid(folderEnd);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? fileName : fileName.left(dot);
    const QString extension = dot < 0 ? QString() : fileName.mid(dot);
    logFile_ = folder + base + QStringLiteral("_%s") + extension;
    if (debug_)
        writeTraceHeader();
}

QString TQVRComs::traceFileName() const
{
    // Plain replacement: the pattern comes from settings and is never a format.
    QString fileName = logFile_;
    return fileName.replace(QStringLiteral("%s"), QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd")));
}

void TQVRComs::appendToTrace(const QByteArray& entry)
{
    QFile file(traceFileName());
    // A trace that cannot be written is dropped; it never changes an exchange.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(entry);
}

void TQVRComs::writeTraceHeader()
{
    QString program = QCoreApplication::applicationFilePath();
    const QString quoted = QLatin1Char('\'') + program.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
    LogDebugEx(false, QString(106, QLatin1Char('*')) + QStringLiteral("\nStarting ") + quoted + QStringLiteral(", Version ")
                          + GetFileVersionText(QCoreApplication::applicationFilePath()) + QStringLiteral(" at ") + timeStamp()
                          + QStringLiteral("\nCom Port:") + PortDisplayName() + QStringLiteral(", Baud Rate:")
                          + QString::number(Baud()) + QStringLiteral(", Timeout:") + QString::number(Timeout)
                          + QStringLiteral("ms."));
}

void TQVRComs::LogDebug(bool transmit, bool flush, char address, uint8_t command,
                        std::span<const uint8_t> bytes, int dataCount, uint8_t result)
{
    QString text;
    if (flush) {
        text = QStringLiteral("\nFlush: ") + timeStamp() + QStringLiteral("\nCOM port input buffer is not empty, flushing...");
    } else if (transmit) {
        text = QStringLiteral("\nTransmit: ") + timeStamp() + QStringLiteral("\nAt address ") + QChar::fromLatin1(address)
            + QStringLiteral(", Command = %1(%2) Sent %3 Data Byte(s)").arg(command).arg(GetCommandName(command)).arg(dataCount);
    } else {
        QString ending = QStringLiteral("s");
        if (dataCount == 1 && bytes.size() >= 3) {
            // The first byte of the data field as received tells what came back.
            const uint8_t first = bytes[2];
            ending = first == Ack ? QStringLiteral(", returned [ACK]")
                : first == Nak    ? QStringLiteral(", returned [NACK]")
                                  : QStringLiteral(", returned [%1]").arg(QString::fromLatin1(hexByte(first)));
        }
        text = QStringLiteral("\nReceive: ") + timeStamp() + QStringLiteral("\nAt address ") + QChar::fromLatin1(address)
            + QStringLiteral(", Returned %1 Data Byte").arg(dataCount) + ending + commsErrorWord(result);
    }
    appendToTrace(text.toLatin1() + '\n' + bracketedHex(bytes) + '\n');
}

void TQVRComs::LogDebugEx(bool separator, const QString& text)
{
    const QByteArray body = text.toLatin1();
    appendToTrace(separator ? QByteArray(87, '-') + '\n' + body + '\n' : '\n' + body + "\n\n");
}
