// Typed values in target memory: the bytes a write makes of a line's
// value, and the text a read makes of the bytes it read.
#include "engine/TargetValues.h"

#include <QDate>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Numbers go in most significant byte first, and the length says how many low-order bytes are
// kept: DWORD 0x1234 with length 3 gives 00 12 34. Text that is no number becomes zero, except for
// FILL, which falls back to 0xFF.
TEST(TargetValues, WhatAWriteMakesOfAValue)
{
    struct Case {
        const char* type;
        QByteArray value;
        // Zero lets the text decide the size: STRING AB then takes three bytes with its zero byte,
        // BLOCK AB two. A larger length pads these with 0xFF after the zero byte, and a smaller
        // one cuts the zero byte off.
        int64_t length;
        Bytes bytes;
    } cases[] = {
        {"BYTE", "0x1234", 1, {0x34}},
        {"WORD", "0x1234", 2, {0x12, 0x34}},
        {"DWORD", "0x1234", 4, {0x00, 0x00, 0x12, 0x34}},
        {"DWORD", "0x1234", 3, {0x00, 0x12, 0x34}},  // bits 23-0 only
        {"DWORD", "-1", 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"DWORD", "4294967295", 4, {0x00, 0x00, 0x00, 0x00}},  // past a signed 32-bit decimal: not a number
        {"DWORD", "$FFFFFFFF", 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"DWORD64", "0x0102030405060708", 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"WORD", "twelve", 2, {0x00, 0x00}},
        {"BCD", "1234", 0, {0x12, 0x34, 0xFF}},
        {"BCD", "123", 0, {0x12, 0x3F, 0xFF}},
        {"BCD", "12A4", 0, {0x12, 0xFF}},
        {"BCD", "123A", 0, {0x12, 0x3F}},
        {"BCD", "", 0, {0xFF}},
        {"STRING", "AB", 0, {0x41, 0x42, 0x00}},
        {"STRING", "AB", 5, {0x41, 0x42, 0x00, 0xFF, 0xFF}},
        {"STRING", "AB", 2, {0x41, 0x42}},
        {"BLOCK", "AB", 0, {0x41, 0x42}},
        {"BLOCK", "AB", 4, {0x41, 0x42, 0x00, 0xFF}},
        {"HEXSTRING", "0A1B2", 9, {0x0A, 0x1B, 0x02}},
        {"HEXSTRING", "0x12", 0, {0x00, 0x12}},  // the prefix is no number
        {"FILL", "0x5A", 3, {0x5A, 0x5A, 0x5A}},
        {"FILL", "none", 2, {0xFF, 0xFF}},
        {"dword", "0x1234", 4, {}},  // types are matched in capitals
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value.toStdString());
        EncodedValue encoded;
        QString message;
        ASSERT_TRUE(EncodeTargetValue(c.type, c.value, c.length, encoded, message));
        EXPECT_EQ(encoded.bytes, c.bytes);
        // The fill member is set for FILL alone. Wrapping the type in QByteArray compares the
        // text; two char pointers would compare addresses.
        EXPECT_EQ(encoded.fill.has_value(), QByteArray(c.type) == "FILL");
    }
}

TEST(TargetValues, ADateGoesInAsPackedDecimals)
{
    const QLocale locale;
    const QDate day(2024, 1, 31);
    EncodedValue encoded;
    QString message;
    // Three spellings of one day must give the same four bytes, century first. The first two
    // follow the machine's locale, so they are built at run time; the time of day is dropped.
    for (const QString& text : {locale.toString(day, QLocale::ShortFormat),
                                locale.toString(day, QLocale::ShortFormat) + QStringLiteral(" 13:45:00"),
                                QStringLiteral("2024-01-31")}) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(EncodeTargetValue("BCDDATE", text.toLatin1(), 4, encoded, message));
        EXPECT_EQ(encoded.bytes, (Bytes{0x20, 0x24, 0x01, 0x31}));
    }
    // No date fails the line with a message rather than escaping it.
    EXPECT_FALSE(EncodeTargetValue("BCDDATE", "not a date", 4, encoded, message));
    EXPECT_EQ(message, "'not a date' is not a valid date");
}

// A read takes a WORD in the opposite order to a write: writing 0x1234 makes 12 34, while reading
// 34 12 gives 0x1234.
TEST(TargetValues, WhatAReadMakesOfTheBytes)
{
    struct Case {
        const char* type;
        Bytes bytes;
        int64_t length;
        QString text;
        // The value as unsigned bits, while the text is signed: four FF bytes read as -1 but count
        // as 0xFFFFFFFF.
        std::optional<uint64_t> number;
    } cases[] = {
        {"BCD", {0x12, 0x3F, 0xFF}, 3, "123", std::nullopt},
        {"BCD", {0x12, 0x34, 0xFF}, 3, "1234", std::nullopt},
        {"BCD", {0x12, 0x34}, 1, "12", std::nullopt},
        {"STRING", {'A', 'B', 0, 'C'}, 4, "AB", std::nullopt},
        {"STRING", {'A', 'B', 'C'}, 2, "AB", std::nullopt},
        {"HEXSTRING", {0x0A, 0xFF, 0x10}, 3, "0AFF10", std::nullopt},
        {"BYTE", {0x12}, 1, "18", 0x12},
        {"WORD", {0x34, 0x12}, 2, "4660", 0x1234},  // low byte first
        {"DWORD", {0xFF, 0xFF, 0xFF, 0xFF}, 4, "-1", 0xFFFFFFFF},
        {"DWORD", {0x00, 0x00, 0x12, 0x34}, 4, "4660", 0x1234},
        {"DWORD64", {0x80, 0, 0, 0, 0, 0, 0, 1}, 8, "-9223372036854775807", 0x8000000000000001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Larger than any row's value, because TargetNumber gets no length and has to take the
        // width from the type.
        Bytes buffer(16, 0x00);
        std::copy(c.bytes.begin(), c.bytes.end(), buffer.begin());
        EXPECT_TRUE(IsTargetValueType(c.type));
        EXPECT_EQ(DecodeTargetValue(c.type, buffer, c.length), c.text);
        int bits = 0;
        EXPECT_EQ(TargetNumber(c.type, buffer, bits), c.number);
    }
    for (const char* other : {"BUFFER", "FILE", "BLOCK", ""})
        EXPECT_FALSE(IsTargetValueType(other)) << other;
}

}  // namespace
