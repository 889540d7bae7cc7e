// The device report: a plain-text list of the loaded libraries and their
// devices, then the devices each programmer model supports.
#include "files/DeviceList.h"
#include "files/DeviceTree.h"
#include "files/UtilsVCL.h"
#include "launch/FileVersionText.h"

#include "WallClock.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdarg>
#include <cstdio>
#include <optional>

namespace {

// The last model that has a section in the report.
constexpr int LastReportedType = ptKestro3;

QByteArray printf8(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf into 8-bit text, the layout of the report's lines.
QByteArray printf8(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    QByteArray text(qMax(size, 0), '\0');
    std::vsnprintf(text.data(), size_t(text.size()) + 1, format, again);
    va_end(again);
    return text;
}

// Every device node in tree order.
template <typename Visit>
void forEachDevice(const std::vector<TDeviceNode>& level, Visit visit)
{
    for (const TDeviceNode& node : level) {
        if (node.data)
            visit(*node.data);
        forEachDevice(node.children, visit);
    }
}

}  // namespace

bool TDeviceList::CreateDeviceReport(const QString& fileName)
{
    QFile::remove(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        CustomMessageDlg(QStringLiteral("Error Creating Device Report file."), platform::DialogType::Error, platform::mbOK);
        return false;
    }
    QByteArray report = "Corvane\n";
    report += printf8("Quistor Development Suite - %s\n",
                      GetFileVersionText(QCoreApplication::applicationFilePath()).toLatin1().constData());
    report += printf8("Created  %s\n", platform::DateTimeToStr(platform::Now()).toLatin1().constData());
    report += "\nDevice Libraries Loaded:\n";
    for (int library = 0; library < LibraryCount(); ++library) {
        const QByteArray entry = Libraries[library].toLatin1();
        report += "\n";
        report += printf8("Library:\t\t%.32s\n", gGetWord(entry, 1, "|").constData());
        report += printf8("Description:\t%.32s\n", gGetWord(entry, 2, "|").constData());
        report += printf8("Version:\t%.32s\n", gGetWord(entry, 3, "|").constData());
        report += "\n  Unique Id\tFamily\t\t\t\tDevice\t\t\t\tVersion\n";
        for (const TDeviceRecord& device : Devices)
            if (device.LibraryIndex() == library)
                report += printf8("  %d\t\t%-20s\t\t%-27s\t\t%-30s", device.Id(), device.Family().constData(),
                                  device.DeviceName().constData(), device.Version().constData())
                    + "\n";
    }
    report += "\nDevice Support List per programmer:\n";
    for (int type = 0; type <= LastReportedType; ++type)
        AddDeviceSummary(report, TProgTypes(type));
    // Write errors are not reported: the report is for reading only.
    file.write(report);
    return true;
}

void TDeviceList::AddDeviceSummary(QByteArray& report, TProgTypes type) const
{
    const TDeviceTree tree = BuildDeviceTree(*this, type);
    report += QByteArray(78, '-') + "\n";
    report += printf8("Programmer:\t%s\n", GetProgDescription(type).toLatin1().constData());
    report += printf8("Number of Manufacturers Supported:\t%d\n", SupportedManufacturerCount(tree));
    report += printf8("Number of Devices:\t%d\n", SupportedDeviceCount(tree));
    // What was printed last; nothing at first, so the first device's
    // manufacturer and family are always printed.
    std::optional<QByteArray> manufacturer;
    std::optional<QByteArray> family;
    forEachDevice(tree, [&](const TDeviceNodeData& data) {
        const TDeviceRecord& device = Devices[size_t(data.index)];
        if (device.Manufacturer() != manufacturer) {
            manufacturer = device.Manufacturer();
            report += printf8("\nManufacturer:\t%s\n", manufacturer->constData());
            // A new manufacturer always shows the family its devices are in.
            family.reset();
        }
        if (device.Family() != family) {
            family = device.Family();
            report += printf8("\nFamily:\t%s\n", family->constData());
        }
        report += device.DeviceName() + "\n";
    });
}
