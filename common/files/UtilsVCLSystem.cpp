// Helpers that look at the program's surroundings: its command line and
// the user's registry settings.
#include "files/UtilsVCL.h"

#include "RegistryStore.h"

#include <QCoreApplication>

// The first argument is dropped because it is the program's own path, not a switch; the rest go to
// the overload below.
bool FindSwitch(const QString& name, QString& value)
{
    return FindSwitch(QCoreApplication::arguments().mid(1), name, value);
}

// Only the argument is upper-cased, so the name must be passed in upper case or it never matches.
// The first match wins, and the value is left untouched when none is found.
bool FindSwitch(const QStringList& arguments, const QString& name, QString& value)
{
    const QString equals = QStringLiteral("=");
    for (const QString& argument : arguments)
        if (gGetWord(argument.toUpper(), 1, equals) == name) {
            // Taken from the argument as typed, so the value keeps its case. "port=Com3" gives
            // "Com3", a bare "port" gives an empty value but still counts as found, and "port=a=b"
            // gives "a", since the field ends at the next "=".
            value = gGetWord(argument, 2, equals);
            return true;
        }
    return false;
}

// Writes the scanner sections only while the "Supported" entry reads 0, so later calls leave the
// user's changes alone.
void SetDefaultScanners()
{
    platform::RegistryStore barcode(QStringLiteral("Software\\Corvane\\Barcode"));
    const QString scanners = QStringLiteral("Barcode Scanners");
    const QString supported = QStringLiteral("Supported");
    if (barcode.ReadInteger(scanners, supported, 0) != 0)
        return;

    struct Default {
        const char* name;
        bool sendCommand;
        bool ignoreRules;
    };
    const Default defaults[] = {
        {"Welch Allyn Fixed Barcode", true, true},
        {"Welch Allyn Hand Held 232", false, true},
        {"Custom Scanner", false, false},
    };
    // The bound matches the table above and the 3 written at the end; the sections are numbered
    // from 0.
    for (int i = 0; i < 3; ++i) {
        const Default& d = defaults[i];
        const QString section = QStringLiteral("Scanner %1").arg(i);
        barcode.WriteString(section, QStringLiteral("Name"), QString::fromLatin1(d.name));
        barcode.WriteInteger(section, QStringLiteral("Baud"), 4800);
        barcode.WriteInteger(section, QStringLiteral("DataBits"), 8);
        barcode.WriteInteger(section, QStringLiteral("StopBits"), 1);
        barcode.WriteString(section, QStringLiteral("Parity"), QStringLiteral("None"));
        barcode.WriteString(section, QStringLiteral("Command"), QStringLiteral("<1>"));
        barcode.WriteInteger(section, QStringLiteral("Ack Char"), 13);
        barcode.WriteBool(section, QStringLiteral("Send Command"), d.sendCommand);
        if (d.ignoreRules) {
            barcode.WriteInteger(section, QStringLiteral("Ignore Bytes"), 2);
            barcode.WriteString(section, QStringLiteral("Ignore If"), QStringLiteral("1 NR"));
        }
    }
    // Last, so that set-up interrupted half-way is done again next time.
    barcode.WriteInteger(scanners, supported, 3);
}
