#pragma once
// The catalogue of target devices the programmers support. Every device
// library ("*.lib" in the "Lib" folder below a given folder) is read,
// unscrambled and checked, and its device records are kept, at most 1000 in
// all. The list can be arranged as a manufacturer, group, family and device
// tree for one programmer model (DeviceTree.h) and written out as a
// plain-text device report.
//
// A library file, once unscrambled with the script key byte, is a header
// of HeaderSize bytes and the device records, RecordSize bytes each;
// numbers are little-endian and texts NUL-terminated within their fields.
// The 8-bit sum of the header, and of each record, is 0.
#include "Dialogs.h"
#include "record/QVRInfo.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

namespace devicelib {

inline constexpr int HeaderSize = 181;
inline constexpr int RecordSize = 8978;
inline constexpr int MaxDevices = 1000;

// Header fields: offset and size.
inline constexpr int DescriptionAt = 0, DescriptionSize = 32;
inline constexpr int VersionAt = 32, VersionSize = 6;
inline constexpr int CountAt = 38;
inline constexpr int TextAt = 80, TextSize = 100;

// Record fields: offset and size. The device name shares the bytes up to
// the library index with the device's programming data.
inline constexpr int IdAt = 0;
inline constexpr int SortKeyAt = 2;
inline constexpr int ManufacturerAt = 4, GroupAt = 54, FamilyAt = 104, NameFieldSize = 50;
inline constexpr int DeviceNameAt = 154, DeviceNameSize = 8838 - 154;
inline constexpr int LibraryIndexAt = 8838;
inline constexpr int DeviceVersionAt = 8868, DeviceVersionSize = 11;
inline constexpr int ProgTypeMaskAt = 8879;

}  // namespace devicelib

// One device record as loaded, its bytes as in the library except the
// library index.
class TDeviceRecord {
public:
    uint16_t Id() const;
    uint16_t SortKey() const;
    QByteArray Manufacturer() const;
    QByteArray Group() const;
    QByteArray Family() const;
    QByteArray DeviceName() const;
    QByteArray Version() const;
    // The index in the list of libraries of the library it came from.
    uint8_t LibraryIndex() const;
    // Bit n set: programmer model n supports the device.
    uint32_t ProgTypeMask() const;
    bool SupportedBy(TProgTypes type) const;

    std::array<uint8_t, devicelib::RecordSize> bytes{};
};

class TDeviceList : public QObject {
    Q_OBJECT
public:
    // Loads every library below `folder`. In console mode messages go to
    // standard output, line by line, and need no answer.
    TDeviceList(QObject* owner, const QString& folder, bool consoleMode);

    int DeviceCount() const { return int(Devices.size()); }
    int LibraryCount() const { return int(Libraries.size()); }

    // The index of the first loaded record with that id, -1 when none.
    int FindDevice(int id) const;
    // The record's device name; empty for an index outside the list.
    QString DeviceName(int index) const;
    // The record; none for an index outside the list.
    const TDeviceRecord* GetDevice(int index) const;

    // One entry per loaded library: file name, description, version and
    // further text, separated by "|"; empty for an index outside the list.
    int GetLibraryCount() const { return LibraryCount(); }
    QString GetLibrary(int index) const;

    // Checks one library file and keeps it, unscrambled, as the library
    // under test; false, with a message when `showMessages`, when it is
    // missing, unreadable or corrupt, or would duplicate a loaded device.
    bool ValidateLibrary(const QString& path, bool showMessages);
    bool ValidateLibraryCRC(bool showMessages, const QString& path);

    // The device report: every library with its devices, then the devices
    // each programmer model supports. False, after a message, when the file
    // cannot be created.
    bool CreateDeviceReport(const QString& fileName);

    // In console mode writes the message and gives back the dialog type;
    // otherwise shows it and gives back the button pressed.
    int CustomMessageDlg(const QString& message, platform::DialogType type, int buttons);
    // Writes each line of the message to standard output.
    static void WriteMessage(const QString& message);

private:
    void LoadDevices();
    void AddLibrary(const QString& fileName);
    void ReportDuplicates();
    void Refuse(bool showMessages, const QString& message);
    void AddDeviceSummary(QByteArray& report, TProgTypes type) const;

    QString Folder;
    bool ConsoleMode;
    // The library under test, unscrambled: its header, then its records.
    QByteArray Library;
    std::vector<TDeviceRecord> Devices;
    QStringList Libraries;
};
