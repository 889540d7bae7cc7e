#include "engine/TargetRange.h"

#include "files/HexFile.h"
#include "files/UtilsVCL.h"

#include <algorithm>

namespace {

// The highest page the programmer's 16-bit address pointer can name.
constexpr int64_t MaxPointerPage = 0xFFFF;

QString hexLoadMessage(int error)
{
    switch (error) {
    case HexImage::CannotOpen:
        return QStringLiteral("Hex file Read - Unable to open binary file.");
    case HexImage::ReadFailed:
        return QStringLiteral("Hex file Read - error reading file.");
    case HexImage::BadRecord:
        return QStringLiteral("Hex file Read - Illegal Intel HEX Format reading.");
    case HexImage::BadChecksum:
        return QStringLiteral("Hex file Read - Bad Checksum.");
    default:
        return QStringLiteral("Hex file Read - Unknown problem.");
    }
}

}  // namespace

bool makeTargetRange(int64_t start, int64_t length, int alignment, bool paged, TargetRange& range, QString& message)
{
    // Checked before any buffer is sized or file read.
    if (start + length > TargetMemoryLimit) {
        message = QStringLiteral("Start location and length reach past the %1 MiB of target memory.")
                      .arg(TargetMemoryLimit >> 20);
        return false;
    }
    range = {start, length, start, length};
    if (paged && alignment > 1 && length > 0) {
        const int64_t end = start + length - 1;
        range.alignedStart = start - start % alignment;
        range.alignedLength = end - end % alignment + alignment - range.alignedStart;
        if (range.alignedStart + range.alignedLength > TargetMemoryLimit) {
            message = QStringLiteral("Start location and length, widened to whole pages of %1 bytes, reach past the %2 MiB "
                                     "of target memory.")
                          .arg(alignment)
                          .arg(TargetMemoryLimit >> 20);
            return false;
        }
    }
    if (range.alignedStart / alignment > MaxPointerPage) {
        message = QStringLiteral("Start location %1 is out of reach of the programmer's address pointer.")
                      .arg(gIntToHex(QStringLiteral("0x"), 4, start));
        return false;
    }
    return true;
}

TargetRetry targetBlockRetry(int64_t firstPage, int64_t offset, int alignment)
{
    const int64_t page = firstPage + offset / alignment;
    if (offset % alignment != 0 || page > MaxPointerPage)
        return {false, std::nullopt};
    return {true, static_cast<uint16_t>(page)};
}

bool loadHexReference(const QString& fileName, std::vector<uint8_t>& image, QString& message)
{
    // A record may place its bytes anywhere in target memory, so the file is
    // read into a whole erased image. The image is kept between loads (each
    // cycle loads twice a channel): a fresh one costs the system every one
    // of its pages again, an erased one already in memory only the fill.
    thread_local std::vector<uint8_t> whole(static_cast<size_t>(TargetMemoryLimit));
    std::fill(whole.begin(), whole.end(), uint8_t{0xFF});
    HexImage hex;
    hex.buffer = whole;
    loadHexFile(fileName, hex);
    if (hex.error != HexImage::NoError) {
        message = hexLoadMessage(hex.error);
        return false;
    }
    image.assign(whole.begin(), whole.begin() + hex.highest);
    return true;
}
