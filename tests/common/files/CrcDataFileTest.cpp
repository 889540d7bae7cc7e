// CRC data files: the records a read makes, and the memory a file gives back.
#include "files/CrcDataFile.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A read area of `length` counting bytes and the 256 zero bytes behind them.
Bytes readArea(size_t length)
{
    Bytes area(length + 256, 0x00);
    for (size_t i = 0; i < length; ++i)
        area[i] = static_cast<uint8_t>(i * 13 + 1);
    return area;
}

std::span<const uint8_t> bytesOf(const QByteArray& file)
{
    return {reinterpret_cast<const uint8_t*>(file.constData()), static_cast<size_t>(file.size())};
}

TEST(CrcDataFile, RecordsOfARead)
{
    struct Case {
        size_t length;
        int blockSize;
        int records;
    } cases[] = {
        {512, 256, 2},  // consecutive pages
        {512, 64, 8},   // overlapping records
        {10, 64, 1},    // shorter than a block: one record, zeros past the data
        {300, 256, 1},  // the part past the last whole block stays out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes area = readArea(c.length);
        const QByteArray file = CrcDataRecords(area, int64_t(c.length), c.blockSize);
        ASSERT_EQ(file.size(), c.records * 259);
        for (int i = 0; i < c.records; ++i) {
            SCOPED_TRACE(i);
            const auto record = bytesOf(file).subspan(size_t(i) * 259, 259);
            EXPECT_TRUE(std::equal(record.begin(), record.begin() + 256, area.begin() + i * c.blockSize));
            EXPECT_EQ(record[256], i >> 8);
            EXPECT_EQ(record[257], i & 0xFF);
            EXPECT_EQ(std::accumulate(record.begin(), record.end(), 0u) & 0xFF, 0u);
        }
    }
}

TEST(CrcDataFile, TheMemoryComesBackWhereItWasRead)
{
    for (const int blockSize : {256, 64, 128}) {
        SCOPED_TRACE(blockSize);
        const Bytes area = readArea(1024);
        Bytes image;
        QString message;
        ASSERT_TRUE(CrcDataImage(bytesOf(CrcDataRecords(area, 1024, blockSize)), blockSize, 0, 1024, image, message));
        EXPECT_EQ(image, Bytes(area.begin(), area.begin() + 1024));
    }
    // Only the bytes asked for are made, however far apart the blocks
    // place the records; erased where none reaches.
    const Bytes area = readArea(768);
    Bytes image;
    QString message;
    ASSERT_TRUE(CrcDataImage(bytesOf(CrcDataRecords(area, 768, 256)), 0x40000000, 0x40000000 + 250, 16, image, message));
    Bytes expected(area.begin() + 256 + 250, area.begin() + 512);
    expected.resize(16, 0xFF);
    EXPECT_EQ(image, expected);
}

TEST(CrcDataFile, ABadRecordOrAPartRecordFails)
{
    const Bytes area = readArea(512);
    QByteArray file = CrcDataRecords(area, 512, 256);
    Bytes image;
    QString message;

    QByteArray corrupt = file;
    corrupt[300] = static_cast<char>(corrupt[300] ^ 0x01);
    EXPECT_FALSE(CrcDataImage(bytesOf(corrupt), 256, 0, 512, image, message));
    EXPECT_EQ(message, "Write File CRC failure");

    message.clear();
    EXPECT_FALSE(CrcDataImage(bytesOf(file.left(300)), 256, 0, 512, image, message));
    EXPECT_EQ(message, "Write File CRC failure");

    // A record whose sum is right passes whatever its number.
    file[256] = 0x12;
    file[258] = static_cast<char>(file[258] - 0x12);
    EXPECT_TRUE(CrcDataImage(bytesOf(file), 256, 0, 512, image, message));
}

}  // namespace
