#include "files/HexFile.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <optional>

namespace {

// Lines are read in pieces of at most this many characters (the line break
// not counted), as a fixed line buffer reads them: a record longer than that
// (more than 122 data bytes) is not valid, and the rest of its line is read
// as a line of its own.
constexpr qsizetype MaxLineChars = 256;
constexpr int64_t SegmentSize = 65536;
// Ranges ending above this are addressed with extended linear records.
constexpr uint64_t SegmentReach = 0x100000;
constexpr uint64_t LinearReach = uint64_t(1) << 32;
constexpr qsizetype MaxRecordBytes = 16;

enum RecordType : int { Data = 0, EndOfFile = 1, ExtendedSegment = 2, ExtendedLinear = 4 };
constexpr int InvalidRecord = -1;
constexpr int ChecksumError = -2;

// `digits` hexadecimal digits of the line from `at`; nothing when one is
// missing or not a hexadecimal digit.
std::optional<uint32_t> hexValue(QByteArrayView line, qsizetype at, int digits)
{
    uint32_t value = 0;
    for (int i = 0; i < digits; ++i) {
        if (at + i >= line.size())
            return std::nullopt;
        const char c = line[at + i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

struct DataRecord {
    int64_t address = 0;
    qsizetype count = 0;
    std::array<uint8_t, 256> bytes{};
};

// One record: its type, InvalidRecord or ChecksumError. Address records
// move the base; the checksum of a record other than a data record is not
// read.
int expandHexLine(QByteArrayView line, int64_t& base, DataRecord& record)
{
    const auto count = hexValue(line, 1, 2);
    const auto address = hexValue(line, 3, 4);
    const auto type = hexValue(line, 7, 2);
    if (!count || !address || !type)
        return InvalidRecord;
    uint32_t sum = *count + (*address >> 8) + (*address & 0xFF) + *type;
    if (*type == ExtendedSegment || *type == ExtendedLinear) {
        const auto value = hexValue(line, 9, 4);
        if (!value)
            return InvalidRecord;
        base = int64_t(*value) * (*type == ExtendedSegment ? 16 : SegmentSize);
        return static_cast<int>(*type);
    }
    if (*type != Data)
        return static_cast<int>(*type);
    record.count = *count;
    if (record.count == 0)
        return Data;
    record.address = int64_t(*address) + base;
    for (qsizetype i = 0; i < record.count; ++i) {
        const auto byte = hexValue(line, 9 + 2 * i, 2);
        if (!byte)
            return InvalidRecord;
        record.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(*byte);
        sum += *byte;
    }
    const auto checksum = hexValue(line, 9 + 2 * record.count, 2);
    if (!checksum)
        return InvalidRecord;
    sum += *checksum;
    return (sum & 0xFF) == 0 ? Data : ChecksumError;
}

// Stores one record, cut at the image's end.
void mergeBuffers(const DataRecord& record, HexImage& image)
{
    const auto size = static_cast<int64_t>(image.buffer.size());
    const int64_t start = record.address;
    const int64_t end = start + record.count;
    if (end > size)
        image.flags |= HexImage::DataCut;
    const int64_t stored = std::min(end, size);
    if (start >= stored)
        return;
    image.highest = std::max(image.highest, stored);
    image.lowest = std::min(image.lowest, start);
    std::copy_n(record.bytes.begin(), stored - start, image.buffer.begin() + start);
    image.loaded += stored - start;
}

QByteArray hexByte(uint32_t value)
{
    return QByteArray::number(value & 0xFF, 16).toUpper().rightJustified(2, '0');
}

// One record with its checksum and line end.
void appendRecord(QByteArray& out, uint8_t type, uint16_t address, std::span<const uint8_t> data)
{
    uint32_t sum = static_cast<uint32_t>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    out += ':' + hexByte(static_cast<uint32_t>(data.size())) + hexByte(address >> 8) + hexByte(address) + hexByte(type);
    for (uint8_t byte : data) {
        out += hexByte(byte);
        sum += byte;
    }
    out += hexByte(0u - sum) + "\r\n";
}

// The record that sets the base of the 64 KiB block `block`.
void appendBlockRecord(QByteArray& out, uint32_t block, bool linear)
{
    const auto value = static_cast<uint16_t>(linear ? block : block * 4096);
    const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
    appendRecord(out, linear ? ExtendedLinear : ExtendedSegment, 0, bytes);
}

}  // namespace

bool loadHexFile(const QString& fileName, HexImage& image)
{
    int64_t base = 0;
    image.lowest = static_cast<int64_t>(image.buffer.size());
    image.highest = 0;
    image.loaded = 0;
    image.error = HexImage::NoError;
    image.flags = 0;
    bool endSeen = false;

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        image.error = HexImage::CannotOpen;
        return false;
    }
    QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        image.error = HexImage::ReadFailed;
        return false;
    }
    // Read as a text file: CR LF is one line break.
    text.replace("\r\n", "\n");

    DataRecord record;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype lineEnd = text.indexOf('\n', at);
        if (lineEnd < 0)
            lineEnd = text.size();
        const qsizetype length = std::min(MaxLineChars, lineEnd - at);
        const QByteArrayView line(text.constData() + at, length);
        at += length;
        // The break that ends a piece goes with it.
        if (at == lineEnd)
            ++at;
        if (!line.startsWith(':'))
            continue;
        const int type = expandHexLine(line, base, record);
        if (type == InvalidRecord || type == ChecksumError) {
            image.error = type == InvalidRecord ? HexImage::BadRecord : HexImage::BadChecksum;
            return false;
        }
        if (type == EndOfFile) {
            endSeen = true;
        } else if (type == Data && record.count > 0) {
            if (endSeen)
                image.flags |= HexImage::DataAfterEnd;
            else
                mergeBuffers(record, image);
        }
    }
    if (image.loaded == 0)
        image.error = HexImage::ReadFailed;
    return true;
}

bool SaveHexFile(const QString& fileName, std::span<const uint8_t> data, uint32_t start)
{
    const uint64_t end = uint64_t(start) + data.size();
    if (end > LinearReach)
        return false;
    const bool linear = end > SegmentReach;
    uint32_t block = start / SegmentSize;
    int64_t offset = start % SegmentSize;

    QByteArray out;
    if (end > uint64_t(SegmentSize))
        appendBlockRecord(out, block, linear);
    for (size_t at = 0; at < data.size();) {
        if (offset == SegmentSize) {
            offset = 0;
            appendBlockRecord(out, ++block, linear);
        }
        const auto n = static_cast<size_t>(std::min<int64_t>({int64_t(data.size() - at), MaxRecordBytes, SegmentSize - offset}));
        appendRecord(out, Data, static_cast<uint16_t>(offset), data.subspan(at, n));
        at += n;
        offset += static_cast<int64_t>(n);
    }
    out += ":00000001FF\r\n";

    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(out) == out.size() && file.flush();
}
