// The image a script's write and verify read a HEX file into: the file's
// bytes from address 0 to its highest record's end, every byte no record
// holds erased, whatever file was read before it.
#include "engine/TargetRange.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// One data record: `count` bytes of `value` at `address`, with its checksum.
QByteArray dataRecord(uint16_t address, int count, uint8_t value)
{
    std::vector<uint8_t> record{static_cast<uint8_t>(count), static_cast<uint8_t>(address >> 8),
                                static_cast<uint8_t>(address & 0xFF), 0x00};
    record.insert(record.end(), static_cast<size_t>(count), value);
    uint8_t sum = 0;
    for (const uint8_t byte : record)
        sum = static_cast<uint8_t>(sum + byte);
    record.push_back(static_cast<uint8_t>(-sum));
    QByteArray text = ":";
    for (const uint8_t byte : record)
        text += QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
    return text + "\r\n";
}

TEST(HexReference, HoldsTheFilesBytesUpToItsHighestRecordAndErasesTheRestEvenAfterAFileThatHeldThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const char* name, const QByteArray& records) {
        QFile file(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(records + ":00000001FF\r\n");
        return file.fileName();
    };
    // The first file fills a stretch the second leaves out.
    const QString wide = write("WIDE.HEX", dataRecord(0x0000, 16, 0x11) + dataRecord(0x0100, 16, 0x22) + dataRecord(0x0300, 8, 0x33));
    const QString sparse = write("SPARSE.HEX", dataRecord(0x0010, 4, 0x44) + dataRecord(0x0200, 2, 0x55));

    std::vector<uint8_t> image;
    QString message;
    ASSERT_TRUE(loadHexReference(wide, image, message)) << message.toStdString();
    ASSERT_EQ(image.size(), size_t(0x308));
    EXPECT_EQ(image[0x0000], 0x11);
    EXPECT_EQ(image[0x0105], 0x22);
    EXPECT_EQ(image[0x0200], 0xFF);

    ASSERT_TRUE(loadHexReference(sparse, image, message)) << message.toStdString();
    ASSERT_EQ(image.size(), size_t(0x202));
    for (size_t at = 0; at < image.size(); ++at) {
        const bool held = (at >= 0x10 && at < 0x14) || at >= 0x200;
        const uint8_t expected = !held ? 0xFF : at < 0x200 ? 0x44 : 0x55;
        ASSERT_EQ(image[at], expected) << "at 0x" << std::hex << at;
    }

    // A file that cannot be read says so, and the next load is whole again.
    const QString broken = write("BROKEN.HEX", ":0400000011223344XX\r\n");
    EXPECT_FALSE(loadHexReference(broken, image, message));
    EXPECT_FALSE(message.isEmpty());
    ASSERT_TRUE(loadHexReference(sparse, image, message)) << message.toStdString();
    EXPECT_EQ(image[0x0000], 0xFF);
    EXPECT_EQ(image[0x0011], 0x44);
}

}  // namespace
