#pragma once
// Serial ports are named as on the machine (/dev/ttyUSB0, a pseudo-terminal
// path...). Configuration files and command lines may still say "COM" + n.
#include <QString>
#include <QStringList>

namespace platform {

// The device for port number n: the one configured under the registry key
// "Software\Corvane\Ports" as value "COMn", else /dev/ttyS<n-1>.
QString PortDeviceForNumber(int number);

// A stored port name: "COMn" (any case) goes through PortDeviceForNumber,
// anything else is already a device name.
QString PortDevice(const QString& stored);

// The number in a "COMn" name, 0 for a device name.
int PortNumberOf(const QString& stored);

// The ports this machine has, by device name.
QStringList AvailablePorts();

}  // namespace platform
