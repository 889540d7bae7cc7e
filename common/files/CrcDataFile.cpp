/*
 * Turns target memory into checksummed page records and back into a memory image. Both directions
 * put record i at i x blockSize, so a file has to be read with the block size it was made with.
 * The image is built only for the window asked for, each record being checked before its share is
 * copied.
 */
#include "files/CrcDataFile.h"

#include "files/ProjectStore.h"

#include <algorithm>

QByteArray CrcDataRecords(std::span<const uint8_t> area, int64_t length, int blockSize)
{
    // A partial block at the end makes no record: 300 bytes in 256-byte blocks give one.
    const int64_t records = std::max<int64_t>(1, length / blockSize);
    QByteArray file;
    file.reserve(static_cast<qsizetype>(records * PageRecord::Size));
    for (int64_t i = 0; i < records; ++i) {
        // A record takes 256 bytes even from smaller blocks: with length 256 and 128-byte blocks,
        // record 1 takes bytes 128 to 383, past `length`.
        const auto data = area.subspan(static_cast<size_t>(i * blockSize)).first<PageRecord::DataSize>();
        const PageRecord record = PageRecord::Make(static_cast<uint16_t>(i), data);
        file.append(reinterpret_cast<const char*>(record.bytes.data()), PageRecord::Size);
    }
    return file;
}

bool CrcDataImage(std::span<const uint8_t> file, int blockSize, int64_t from, int64_t count, std::vector<uint8_t>& image,
                  QString& message)
{
    if (file.size() % PageRecord::Size != 0) {
        message = QStringLiteral("Write File CRC failure");
        return false;
    }
    const size_t records = file.size() / PageRecord::Size;
    // Only the bytes asked for are made, however far apart the blocks place the records.
    image.assign(static_cast<size_t>(std::max<int64_t>(count, 0)), 0xFF);
    const int64_t end = from + static_cast<int64_t>(image.size());
    for (size_t i = 0; i < records; ++i) {
        PageRecord record;
        std::copy_n(file.begin() + static_cast<ptrdiff_t>(i * PageRecord::Size), PageRecord::Size, record.bytes.begin());
        if (!record.ChecksumOk()) {
            message = QStringLiteral("Write File CRC failure");
            return false;
        }
        // The position in the file sets the place, and where records overlap the later one wins.
        const int64_t at = static_cast<int64_t>(i) * blockSize;
        const int64_t first = std::max(at, from);
        const int64_t last = std::min<int64_t>(at + PageRecord::DataSize, end);
        // With 256-byte blocks, from 300 and count 100, record 1 starts at 256, so its bytes 44 to
        // 143 go to image bytes 0 to 99. A record outside the window has first >= last and is
        // skipped.
        if (first < last)
            std::copy(record.Data().begin() + (first - at), record.Data().begin() + (last - at), image.begin() + (first - from));
    }
    return true;
}
