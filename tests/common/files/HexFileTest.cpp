// Intel HEX files: golden files written by an independent tool, round trips
// below and above 1 MiB, and records that must never reach outside the
// caller's image.
#include "files/HexFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes the golden files hold: byte i is seed + 7 x i.
Bytes pattern(size_t n, uint8_t seed)
{
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(seed + 7 * i);
    return bytes;
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

class HexFileTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    // A file of the given text.
    QString write(const char* name, const QByteArray& text)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path(name);
    }

    // An image of `size` bytes prefilled with 0xFF, loaded from `file`.
    bool load(const QString& file, size_t size)
    {
        buffer.assign(size, 0xFF);
        image = HexImage{};
        image.buffer = buffer;
        return loadHexFile(file, image);
    }

    QTemporaryDir dir;
    Bytes buffer;
    HexImage image;
};

TEST_F(HexFileTest, WritesTheGoldenFiles)
{
    struct Case {
        const char* golden;
        size_t count;
        uint8_t seed;
        uint32_t start;
    } cases[] = {
        {"from1000.hex", 40, 1, 0x1000},        // three data records, no segment record
        {"crossFFF0.hex", 32, 2, 0xFFF0},       // a segment record before each 64 KiB block
        {"from12000.hex", 20, 3, 0x12000},      // the first segment record for 0x1000
        {"empty.hex", 0, 0, 0},                 // the end record alone
        {"empty20000.hex", 0, 0, 0x20000},      // ... after the segment record of the start
        {"cross10FFF0.hex", 32, 4, 0x10FFF0},   // above 1 MiB: extended linear addresses
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const QString golden = QStringLiteral(CORVANE_TEST_DATA "/hex/") + QLatin1String(c.golden);
        ASSERT_TRUE(SaveHexFile(path("out.hex"), pattern(c.count, c.seed), c.start));
        EXPECT_EQ(contentsOf(path("out.hex")), contentsOf(golden));

        // Read back, each byte at its address.
        ASSERT_TRUE(load(golden, 0x200000));
        EXPECT_EQ(image.error, c.count == 0 ? HexImage::ReadFailed : HexImage::NoError);
        EXPECT_EQ(image.loaded, int64_t(c.count));
        if (c.count > 0) {
            EXPECT_EQ(image.lowest, int64_t(c.start));
            EXPECT_EQ(image.highest, int64_t(c.start + c.count));
            EXPECT_EQ(Bytes(buffer.begin() + c.start, buffer.begin() + c.start + c.count), pattern(c.count, c.seed));
        } else {
            EXPECT_EQ(image.lowest, 0x200000);
        }
    }
}

TEST_F(HexFileTest, RoundTripsBelowAndAboveOneMebibyte)
{
    for (const uint32_t start : {0x0u, 0x7F3Au, 0xF0000u, 0x180123u}) {
        SCOPED_TRACE(start);
        const Bytes data = pattern(0x12000, static_cast<uint8_t>(start));
        ASSERT_TRUE(SaveHexFile(path("big.hex"), data, start));
        ASSERT_TRUE(load(path("big.hex"), 0x400000));
        EXPECT_EQ(image.error, HexImage::NoError);
        EXPECT_EQ(image.flags, 0u);
        EXPECT_EQ(image.loaded, int64_t(data.size()));
        EXPECT_EQ(image.lowest, int64_t(start));
        EXPECT_EQ(Bytes(buffer.begin() + start, buffer.begin() + start + data.size()), data);
        // Nothing around the range was touched.
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xFF) - std::count(data.begin(), data.end(), 0xFF),
                  int64_t(buffer.size() - data.size()));
    }
    // A range that would pass 4 GiB is refused.
    EXPECT_FALSE(SaveHexFile(path("far.hex"), pattern(32, 0), 0xFFFFFFF0u));
}

TEST_F(HexFileTest, RecordsOutsideTheImageAreDroppedAndReported)
{
    // A linear base of 0xFFFF0000, far above the 4 KiB image (and negative
    // in 32-bit arithmetic), then a record that straddles the image's end
    // and one inside it.
    const QString straddling = write("far.hex",
                                     ":02000004FFFFFC\r\n"
                                     ":040000001122334452\r\n"
                                     ":020000040000FA\r\n"
                                     ":040FFE00AABBCCDDE1\r\n"
                                     ":02000000556643\r\n"
                                     ":00000001FF\r\n");
    ASSERT_TRUE(load(straddling, 0x1000));
    EXPECT_EQ(image.error, HexImage::NoError);
    EXPECT_EQ(image.flags, unsigned(HexImage::DataCut));
    EXPECT_EQ(image.loaded, 4);  // two bytes of the straddling record, two of the last
    EXPECT_EQ(image.lowest, 0);
    EXPECT_EQ(image.highest, 0x1000);
    EXPECT_EQ(buffer[0xFFE], 0xAA);
    EXPECT_EQ(buffer[0xFFF], 0xBB);
    EXPECT_EQ(buffer[0], 0x55);
    EXPECT_EQ(buffer[1], 0x66);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xFF), 0x1000 - 4);
}

TEST_F(HexFileTest, ReadingFaultsAndTheLinesThatAreSkipped)
{
    struct Case {
        const char* name;
        QByteArray text;
        bool result;
        int error;
        unsigned flags;
        int64_t loaded;
    } cases[] = {
        {"end only", ":00000001FF\n", true, HexImage::ReadFailed, 0, 0},
        {"bad data checksum", ":0100000011EF\n", false, HexImage::BadChecksum, 0, 0},
        // The checksum of an address record is never read.
        {"bad segment checksum", ":020000020000FF\n:0100000011EE\n", true, HexImage::NoError, 0, 1},
        {"blank and foreign lines skipped", "\n:0100000011EE\r\nnot a record\n\n:0100010022DC\n", true, HexImage::NoError, 0, 2},
        {"non-hex character", ":01000000G1EE\n", false, HexImage::BadRecord, 0, 0},
        {"short header", ":0100\n", false, HexImage::BadRecord, 0, 0},
        {"data after the end", ":0100000011EE\n:00000001FF\n:0100010022DC\n", true, HexImage::NoError, HexImage::DataAfterEnd, 1},
        {"lower-case digits", ":0100000011ee\n", true, HexImage::NoError, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(write("case.hex", c.text), 256), c.result);
        EXPECT_EQ(image.error, c.error);
        EXPECT_EQ(image.flags, c.flags);
        EXPECT_EQ(image.loaded, c.loaded);
    }
    EXPECT_FALSE(load(path("missing.hex"), 256));
    EXPECT_EQ(image.error, HexImage::CannotOpen);
}

TEST_F(HexFileTest, LinesAreReadInPiecesOf256Characters)
{
    // A record padded with blanks, and a second record on the same line: it
    // is read only when it begins a piece of its own, at character 257.
    const QByteArray first = ":0100000011EE";
    const QByteArray second = ":0100010022DC";
    struct Case {
        qsizetype padTo;
        int64_t loaded;
    } cases[] = {{256, 2}, {255, 1}, {257, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.padTo);
        const QByteArray line = first.leftJustified(c.padTo, ' ') + second + "\r\n";
        ASSERT_TRUE(load(write("pieces.hex", line + ":00000001FF\r\n"), 256));
        EXPECT_EQ(image.loaded, c.loaded);
        EXPECT_EQ(image.buffer[0], 0x11);
    }
}

TEST_F(HexFileTest, ARecordFitsItsLineOnlyUpTo122DataBytes)
{
    const auto record = [](int count) {
        QByteArray line = ":" + QByteArray::number(count, 16).toUpper().rightJustified(2, '0') + "000000";
        uint32_t sum = static_cast<uint32_t>(count);
        for (int i = 0; i < count; ++i) {
            line += "01";
            ++sum;
        }
        return line + QByteArray::number((0u - sum) & 0xFF, 16).toUpper().rightJustified(2, '0') + "\r\n";
    };
    ASSERT_TRUE(load(write("122.hex", record(122) + ":00000001FF\r\n"), 256));
    EXPECT_EQ(image.loaded, 122);
    EXPECT_FALSE(load(write("123.hex", record(123) + ":00000001FF\r\n"), 256));
    EXPECT_EQ(image.error, HexImage::BadRecord);
}

}  // namespace
