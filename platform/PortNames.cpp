/*
 * Maps stored port names to device paths and lists the devices present. A name is first tested for
 * the COM form; a number found there is looked up in the registry store, with a ttyS device as
 * fallback, while other text passes through trimmed.
 */
#include "PortNames.h"

#include "RegistryStore.h"

#include <QDir>
#include <QRegularExpression>
#include <QSerialPortInfo>

namespace platform {

QString PortDeviceForNumber(int number)
{
    const QString name = QStringLiteral("COM%1").arg(number);
    const QString configured = RegistryStore(QStringLiteral("Software\\Corvane\\Ports")).ReadString(QString(), name, QString());
    if (!configured.trimmed().isEmpty())
        return configured.trimmed();
    // COM numbers start at 1 and ttyS numbers at 0, so COM3 without a configured value becomes
    // /dev/ttyS2.
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
}

int PortNumberOf(const QString& stored)
{
    static const QRegularExpression comName(QStringLiteral("^COM([0-9]{1,3})$"), QRegularExpression::CaseInsensitiveOption);
    const auto match = comName.match(stored.trimmed());
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QString PortDevice(const QString& stored)
{
    const int number = PortNumberOf(stored);
    return number > 0 ? PortDeviceForNumber(number) : stored.trimmed();
}

QStringList AvailablePorts()
{
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names << info.systemLocation();
    // USB adapters the system has not announced (yet) are there all the same.
    const QDir devices(QStringLiteral("/dev"));
    // Device nodes are not regular files, so entryList leaves them out unless QDir::System is
    // given.
    for (const QString& device : devices.entryList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")}, QDir::System, QDir::Name)) {
        const QString path = devices.filePath(device);
        if (!names.contains(path))
            names << path;
    }
    return names;
}

}  // namespace platform
