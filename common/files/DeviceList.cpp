// Loading and checking the device libraries, and looking devices up.
#include "files/DeviceList.h"

#include "PathResolver.h"
#include "files/UtilsVCL.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <set>

using namespace devicelib;

namespace {

// The most a library can hold that the list could take.
constexpr qint64 FileBufferSize = HeaderSize + qint64(MaxDevices) * RecordSize;

// Low byte first: 0x34 0x12 gives 0x1234. The caller makes sure that both bytes are inside the
// buffer.
uint16_t word(const uint8_t* bytes, int at)
{
    return uint16_t(bytes[at] | bytes[at + 1] << 8);
}

// A NUL-terminated text that never runs past its field.
QByteArray text(const uint8_t* bytes, int at, int size)
{
    // Without a NUL the search stops at the field's end and the whole field is the text.
    const auto* begin = reinterpret_cast<const char*>(bytes + at);
    return QByteArray(begin, qsizetype(std::find(begin, begin + size, '\0') - begin));
}

// The uint8_t start value keeps the running sum in eight bits, so it wraps: 0xFF and 0x01 add up
// to 0.
bool sumIsZero(const uint8_t* bytes, int size)
{
    return std::accumulate(bytes, bytes + size, uint8_t(0)) == 0;
}

// The pointer goes into the array's own storage, so it must not be used after `data` is changed.
const uint8_t* bytesOf(const QByteArray& data, qint64 at = 0)
{
    return reinterpret_cast<const uint8_t*>(data.constData()) + at;
}

// The fault follows the closing quote directly, so each one passed in starts with its own space.
QString libraryFileMessage(const QString& path, const QString& fault)
{
    return QStringLiteral("The Device Library File '") + path + QLatin1Char('\'') + fault;
}

}  // namespace

// --- Records ---------------------------------------------------------------

uint16_t TDeviceRecord::Id() const { return word(bytes.data(), IdAt); }
uint16_t TDeviceRecord::SortKey() const { return word(bytes.data(), SortKeyAt); }
QByteArray TDeviceRecord::Manufacturer() const { return text(bytes.data(), ManufacturerAt, NameFieldSize); }
QByteArray TDeviceRecord::Group() const { return text(bytes.data(), GroupAt, NameFieldSize); }
QByteArray TDeviceRecord::Family() const { return text(bytes.data(), FamilyAt, NameFieldSize); }
QByteArray TDeviceRecord::DeviceName() const { return text(bytes.data(), DeviceNameAt, DeviceNameSize); }
QByteArray TDeviceRecord::Version() const { return text(bytes.data(), DeviceVersionAt, DeviceVersionSize); }
uint8_t TDeviceRecord::LibraryIndex() const { return bytes[LibraryIndexAt]; }

uint32_t TDeviceRecord::ProgTypeMask() const
{
    // Two 16-bit halves, the low one first, make the 32-bit mask.
    return uint32_t(word(bytes.data(), ProgTypeMaskAt)) | uint32_t(word(bytes.data(), ProgTypeMaskAt + 2)) << 16;
}

bool TDeviceRecord::SupportedBy(TProgTypes type) const
{
    // The range check comes first because shifting a 32-bit value by 32 or more is undefined. A
    // mask of 5 supports models 0 and 2.
    return type < 32 && (ProgTypeMask() >> type & 1) != 0;
}

// --- The list ----------------------------------------------------------------

TDeviceList::TDeviceList(QObject* owner, const QString& folder, bool consoleMode)
    : QObject(owner), Folder(folder), ConsoleMode(consoleMode)
{
    // The load needs Folder to find the libraries and ConsoleMode to know where messages go, so
    // both are set before it runs.
    LoadDevices();
}

void TDeviceList::LoadDevices()
{
    Devices.clear();
    // Room for the full list up front: records are about 9 KB each, and growing the vector step by
    // step would copy them again and again.
    Devices.reserve(MaxDevices);
    const QString libFolder = platform::ResolveExisting(Folder, QStringLiteral("Lib"));
    // Name order, whatever order the file system keeps, so that which of two
    // duplicates is refused and each library's index never change.
    QStringList names = libFolder.isEmpty()
        ? QStringList()
        : QDir(libFolder).entryList({QStringLiteral("*.lib")}, QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // Names that differ only in case compare equal here, so the exact comparison below settles
        // their order.
        const int order = a.compare(b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
    for (const QString& name : names) {
        // Once the list is full, the remaining files are not even opened.
        if (DeviceCount() >= MaxDevices)
            break;
        AddLibrary(name);
    }
    if (DeviceCount() > 0)
        ReportDuplicates();
    else
        CustomMessageDlg(QStringLiteral("Device Library Error, no devices have been found.\nPlease uninstall Quistor and re-install."),
                         platform::DialogType::Error, platform::mbOK);
}

void TDeviceList::ReportDuplicates()
{
    std::set<int> ids;
    for (const TDeviceRecord& device : Devices) {
        // insert reports false when the id is already in the set. The first repeat ends the
        // search, so there is one message at most; both records stay in the list, and FindDevice
        // gives the earlier one.
        if (!ids.insert(device.Id()).second) {
            CustomMessageDlg(QStringLiteral("Device Library Error, the same device '") + QString::fromLatin1(device.DeviceName())
                                 + QStringLiteral("' has been found in two libraries.\nPlease uninstall Quistor and re-install."),
                             platform::DialogType::Error, platform::mbOK);
            return;
        }
    }
}

// Validation leaves the unscrambled file in Library, and the records are then copied out of it. A
// refused file adds neither a library entry nor devices, so library indexes count accepted files
// only.
void TDeviceList::AddLibrary(const QString& fileName)
{
    const QString libFolder = platform::ResolveExisting(Folder, QStringLiteral("Lib"));
    if (!ValidateLibrary(QDir(libFolder).filePath(fileName), true))
        return;
    // Validation has already made sure that the file holds this many records and that the list has
    // room for them, so the slices below stay inside Library.
    const int count = word(bytesOf(Library), CountAt);
    // Taken before the entry is appended, so it is the index that entry will get: 2 when two
    // libraries are loaded.
    const int libraryIndex = LibraryCount();
    const uint8_t* header = bytesOf(Library);
    // The order of the parts matters: CreateDeviceReport picks file name, description and version
    // out of the entry as words 1 to 3.
    Libraries << fileName + QLatin1Char('|') + QString::fromLatin1(text(header, DescriptionAt, DescriptionSize)) + QLatin1Char('|')
            + QString::fromLatin1(text(header, VersionAt, VersionSize)) + QLatin1Char('|')
            + QString::fromLatin1(text(header, TextAt, TextSize));
    for (int i = 0; i < count; ++i) {
        TDeviceRecord& device = Devices.emplace_back();
        // Record 0 starts at byte 181, right behind the header, and record 1 at 181 + 8978 = 9159.
        const QByteArrayView record = QByteArrayView(Library).sliced(HeaderSize + qint64(i) * RecordSize, RecordSize);
        std::copy(record.begin(), record.end(), device.bytes.begin());
        // This replaces a byte the record's checksum covers, so the sum can be tested only before
        // this point, as validation does.
        device.bytes[LibraryIndexAt] = uint8_t(libraryIndex);
    }
}

// Refusals during validation pass through here, so a silent check differs from a loud one only in
// its messages; returning false is left to the caller.
void TDeviceList::Refuse(bool showMessages, const QString& message)
{
    if (showMessages)
        CustomMessageDlg(message, platform::DialogType::Error, platform::mbOK);
}

bool TDeviceList::ValidateLibrary(const QString& path, bool showMessages)
{
    // Emptied first, so that a missing or unopenable file does not leave the previous library
    // under test.
    Library.clear();
    if (!QFileInfo::exists(path)) {
        Refuse(showMessages, QStringLiteral("Failed to find Device Library!\n") + path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Refuse(showMessages, QStringLiteral("Failed to open Device Library!\n") + path);
        return false;
    }
    // Anything past what the list could ever take is not read.
    Library = file.read(FileBufferSize);
    file.close();
    // The header is scrambled too, so the whole buffer is turned back before its count or any
    // checksum is read.
    for (char& byte : Library)
        byte = char(uint8_t(byte) ^ ScrambleKey);
    return ValidateLibraryCRC(showMessages, path);
}

// Works on what Library holds at the moment; `path` only appears in messages. The checks build on
// each other: the size makes the header readable, the header sum vouches for the count, and the
// count bounds the walk over the records.
bool TDeviceList::ValidateLibraryCRC(bool showMessages, const QString& path)
{
    // Has to come first, since the header sum and the count read these bytes without a check of
    // their own.
    if (Library.size() < HeaderSize) {
        Refuse(showMessages, libraryFileMessage(path, QStringLiteral(" is Corrupt, the file is shorter than its header!")));
        return false;
    }
    if (!sumIsZero(bytesOf(Library), HeaderSize)) {
        Refuse(showMessages, libraryFileMessage(path, QStringLiteral(" is Corrupt, Invalid CRC in Header!")));
        return false;
    }
    const int count = word(bytesOf(Library), CountAt);
    // Whole records only: a file of 18237 bytes holds (18237 - 181) / 8978 = 2, and the 100 bytes
    // left over are ignored.
    const qint64 held = (Library.size() - HeaderSize) / RecordSize;
    if (count > held) {
        Refuse(showMessages, libraryFileMessage(path, QStringLiteral(" is Corrupt, its header lists %1 devices but the file holds %2!")
                                                          .arg(count)
                                                          .arg(held)));
        return false;
    }
    // A library is taken whole or not at all: with 990 devices loaded, one that lists 11 is
    // refused.
    if (count > MaxDevices - DeviceCount()) {
        Refuse(showMessages, libraryFileMessage(path, QStringLiteral(" holds %1 devices, more than the %2 the device list can still take, "
                                                                     "and will be ignored!")
                                                          .arg(count)
                                                          .arg(MaxDevices - DeviceCount())));
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const uint8_t* record = bytesOf(Library, HeaderSize + qint64(i) * RecordSize);
        // The search covers devices already in the list, and this library's own are added only
        // after validation. Checking a library that is already loaded therefore ends here as a
        // duplicate. The id is looked at before the record's sum, so a damaged record with a known
        // id is reported as a duplicate too.
        if (FindDevice(word(record, IdAt)) >= 0) {
            Refuse(showMessages, libraryFileMessage(path, QStringLiteral(" contains a duplicate device '")
                                                              + QString::fromLatin1(text(record, DeviceNameAt, DeviceNameSize))
                                                              + QStringLiteral("', and will be ignored!")));
            return false;
        }
        if (!sumIsZero(record, RecordSize)) {
            Refuse(showMessages, libraryFileMessage(path, QStringLiteral(" is Corrupt, CRC Failure")));
            return false;
        }
    }
    return true;
}

int TDeviceList::FindDevice(int id) const
{
    // A linear search in load order, which is why the earliest record wins when an id occurs
    // twice.
    const auto found = std::find_if(Devices.begin(), Devices.end(), [id](const TDeviceRecord& device) { return device.Id() == id; });
    return found == Devices.end() ? -1 : int(found - Devices.begin());
}

QString TDeviceList::DeviceName(int index) const
{
    // GetDevice does the range check, so a bad index arrives here as a null pointer.
    const TDeviceRecord* device = GetDevice(index);
    return device ? QString::fromLatin1(device->DeviceName()) : QString();
}

const TDeviceRecord* TDeviceList::GetDevice(int index) const
{
    // Points into the list's own storage: the caller must not delete it or use it after the list
    // is gone.
    return index >= 0 && index < DeviceCount() ? &Devices[size_t(index)] : nullptr;
}

QString TDeviceList::GetLibrary(int index) const
{
    return index >= 0 && index < LibraryCount() ? Libraries[index] : QString();
}

int TDeviceList::CustomMessageDlg(const QString& message, platform::DialogType type, int buttons)
{
    // Console mode returns without waiting, so an unattended run is not held up; `buttons` plays
    // no part in it.
    if (ConsoleMode) {
        WriteMessage(message);
        return int(type);
    }
    return platform::MessageDlg(message, type, buttons);
}

void TDeviceList::WriteMessage(const QString& message)
{
    for (const QString& line : message.split(QLatin1Char('\n')))
        std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    // Output to a pipe or file is usually buffered, and the flush makes the message appear at
    // once.
    std::fflush(stdout);
}
