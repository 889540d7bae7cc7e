/*
 * Checks the small text, number, address and date helpers, mostly with tables of inputs and exact
 * results. The helpers are called independently, and no state passes from one test to the next.
 * Many rows pin down what happens to input that cannot be used: an empty word, the plain decimal
 * text, an untouched buffer or the zero date, depending on the helper.
 */
#include "files/UtilsVCL.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(TextUtils, GetWordSplitsAtEveryDelimiter)
{
    // Fields count from 1, and a field outside the text is empty. Two delimiters in a row enclose
    // an empty field, so in "A  B" the B is field 3. A longer delimiter matches only as a whole:
    // "::" leaves the single colon in "y:z" alone. Without a match field 1 is the whole text, but
    // an empty delimiter gives nothing even for field 1.
    struct Case {
        QByteArray text;
        int field;
        QByteArray delimiter;
        QByteArray word;
    } cases[] = {
        {"A  B", 1, " ", "A"},
        {"A  B", 2, " ", ""},
        {"A  B", 3, " ", "B"},
        {"A  B", 4, " ", ""},
        {"A  B", 0, " ", ""},
        {"A  B", -5, " ", ""},
        {"A  B", 2147483647, " ", ""},
        {" lead", 1, " ", ""},
        {" lead", 2, " ", "lead"},
        {"whole text\r\nline two", 1, "|", "whole text\r\nline two"},
        {"a|b\r\nc", 2, "|", "b\r\nc"},
        {"x::y:z::w", 2, "::", "y:z"},
        {"x::y:z::w", 3, "::", "w"},
        {"tail|", 2, "|", ""},
        {"tail|", 3, "|", ""},
        {"caseXcasex", 2, "x", ""},
        {"caseXcasex", 1, "X", "case"},
        {"no delimiter", 1, "", ""},
        {"no delimiter", 2, "", ""},
        {"", 1, " ", ""},
        {"\xE9|\xFF", 2, "|", "\xFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gGetWord(c.text, c.field, c.delimiter), c.word) << c.text.toStdString() << " #" << c.field;
        // Latin-1 maps each byte to the character of the same number, so one table serves both
        // overloads, bytes above 0x7F included.
        EXPECT_EQ(gGetWord(QString::fromLatin1(c.text), c.field, QString::fromLatin1(c.delimiter)), QString::fromLatin1(c.word))
            << c.text.toStdString() << " #" << c.field;
    }
}

TEST(TextUtils, ReplaceStringReplacesTheFirstOccurrence)
{
    EXPECT_EQ(ReplaceString(QByteArray("a-b-c"), "-", "+"), "a+b-c");
    EXPECT_EQ(ReplaceString(QByteArray("abc"), "x", "y"), "abc");
    // The search is case-sensitive: "B" does not match the "b".
    EXPECT_EQ(ReplaceString(QByteArray("abc"), "B", "y"), "abc");
    // An empty search text matches nothing, so the new text is not inserted, not even into an
    // empty string. The null QString below behaves the same way.
    EXPECT_EQ(ReplaceString(QByteArray(""), "", "new"), "");
    EXPECT_EQ(ReplaceString(QByteArray("abc"), "", "new"), "abc");
    EXPECT_EQ(ReplaceString(QStringLiteral("abc"), QString(), QStringLiteral("new")), "abc");
    EXPECT_EQ(ReplaceString(QStringLiteral("LINE [X] [X]"), QStringLiteral("[X]"), QStringLiteral("12")), "LINE 12 [X]");
}

TEST(TextUtils, IntToHexWidths)
{
    struct Case {
        const char* prefix;
        // Width -1 pads to whole bytes, so 256 gives "0100", but only up to seven bytes: the 15
        // digits of 0x100000000000000 stay as they are. Any other width here is a minimum that
        // never cuts digits off, and 100 is held to 16. Negative values show all 64 bits, so -2 at
        // width 8 still takes 16 digits.
        int width;
        int64_t value;
        const char* text;
    } cases[] = {
        {"", -1, 0, "00"},
        {"", -1, 255, "FF"},
        {"", -1, 256, "0100"},
        {"", -1, 66051, "010203"},
        {"", -1, 0xFFFFFFFFLL, "FFFFFFFF"},
        {"", -1, 0x100000000LL, "0100000000"},
        {"", -1, 0xFFFFFFFFFFFFFFLL, "FFFFFFFFFFFFFF"},
        {"", -1, 0x100000000000000LL, "100000000000000"},
        {"", -1, -1, "FFFFFFFFFFFFFFFF"},
        {"0x", 2, 0xAB, "0xAB"},
        {"0x", 4, 0xAB, "0x00AB"},
        {"0x", 2, 0x1234, "0x1234"},
        {"0x", 16, 1, "0x0000000000000001"},
        {"0x", 100, 1, "0x0000000000000001"},
        {"0x", 0, 0, "0x0"},
        {"", 8, -2, "FFFFFFFFFFFFFFFE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gIntToHex(QString::fromLatin1(c.prefix), c.width, c.value), QString::fromLatin1(c.text)) << c.value;
}

TEST(TextUtils, PreviewAppliesOneIntegerConversion)
{
    struct Case {
        // A format is used only if it holds exactly one integer conversion that Preview accepts;
        // otherwise the value appears in decimal and the text around it is lost. "L" and "ll" are
        // accepted, "l" and "h" are not. A precision switches off zero padding as in printf, so
        // "%08.3d" with 7 gives five blanks and then 007.
        const char* format;
        // 4294967295 still fits in 32 bits and is formatted, which makes it -1 under "%d";
        // 4294967296 is one too many and falls back to decimal.
        int64_t value;
        const char* text;
    } cases[] = {
        {"%d", 42, "42"},
        {"%012LX", 255, "0000000000FF"},
        {"%08X", 0xBEEF, "0000BEEF"},
        {"%x", 0xBEEF, "beef"},
        {"%#x", 255, "0xff"},
        {"%#X", 0, "0"},
        {"%o", 8, "10"},
        {"%#o", 8, "010"},
        {"%u", 7, "7"},
        {"%i", 7, "7"},
        {"SN%06d-A", 123, "SN000123-A"},
        {"100%% %d", 5, "100% 5"},
        {"%-6d|", 42, "42    |"},
        {"%6d", -42, "   -42"},
        {"%06d", -42, "-00042"},
        {"%+d", 5, "+5"},
        {"% d", 5, " 5"},
        {"%+u", 5, "5"},
        {"%.4d", 7, "0007"},
        {"%08.3d", 7, "     007"},
        {"%.0d", 0, "0"},  // printf gives nothing: the decimal instead
        {"%lld", 9, "9"},
        // Values above 32 bits are decimal whatever the format.
        {"%d", 4294967296LL, "4294967296"},
        {"%08X", 4294967295LL, "FFFFFFFF"},
        // Plain conversions read the low 32 bits, "L" all 64.
        {"%d", -1, "-1"},
        {"%u", -1, "4294967295"},
        {"%X", -1, "FFFFFFFF"},
        {"%LX", -1, "FFFFFFFFFFFFFFFF"},
        {"%Ld", -5, "-5"},
        {"%d", 4294967295LL, "-1"},
        // Anything but one integer conversion: the decimal text.
        {"%s", 42, "42"},
        {"%n", 42, "42"},
        {"%d %d", 42, "42"},
        {"%d%s", 42, "42"},
        {"%f", 42, "42"},
        {"%*d", 42, "42"},
        {"%.*d", 42, "42"},
        {"%ld", 42, "42"},
        {"%hd", 42, "42"},
        {"%1$d", 42, "42"},
        {"%", 42, "42"},
        {"abc", 42, "42"},
        {"%%", 42, "42"},
        {"", 42, "42"},
        {"%065d", 42, "42"},
        {"%.65d", 42, "42"},
        {"%99999999999999999999d", 42, "42"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Preview(QString::fromLatin1(c.format), c.value), QString::fromLatin1(c.text)) << c.format << " " << c.value;
    // Width 64 is still honoured, while 65 in the table above falls back to the decimal text.
    EXPECT_EQ(Preview(QStringLiteral("%064d"), 1).size(), 64);
}

TEST(TextUtils, StringToBufferNeedsHexPairsAndRoom)
{
    std::array<uint8_t, 4> buffer{};
    // Digits are taken in pairs, so the single B at the end has no partner and leaves no value
    // behind.
    EXPECT_TRUE(StringToBuffer("A1B", buffer));
    EXPECT_EQ(buffer[0], 0xA1);
    EXPECT_EQ(buffer[1], 0x00);

    EXPECT_TRUE(StringToBuffer("00ff7Ec3", buffer));
    EXPECT_EQ(buffer, (std::array<uint8_t, 4>{0x00, 0xFF, 0x7E, 0xC3}));

    // A bad pair or a short buffer changes nothing.
    for (const char* bad : {"11G2", "1122+3", "11 2", "-1", "0x12"}) {
        // Refilled on each pass so that any write shows. "11G2" begins with a good pair, which
        // must not reach the buffer either: the whole text has to be valid before anything is
        // stored.
        buffer = {9, 9, 9, 9};
        EXPECT_FALSE(StringToBuffer(bad, buffer)) << bad;
        EXPECT_EQ(buffer, (std::array<uint8_t, 4>{9, 9, 9, 9})) << bad;
    }
    // Five bytes do not fit into four, and the four that would fit are not stored.
    EXPECT_FALSE(StringToBuffer("0102030405", buffer));
    EXPECT_EQ(buffer, (std::array<uint8_t, 4>{9, 9, 9, 9}));
    // Empty text needs no room, so even an empty span is enough.
    EXPECT_TRUE(StringToBuffer("", std::span<uint8_t>()));
}

TEST(TextUtils, SwapAndAlign)
{
    uint16_t word = 0x1234;
    swapWord(word);
    EXPECT_EQ(word, 0x3412);
    EXPECT_EQ(swappedWord(0xAB00), 0x00AB);

    struct Case {
        // The end is the last address inside the block, not the first one after it: 0x1234 with
        // 0x100 gives 0x1200 to 0x12FF. Alignments 0 and 1 both leave the address alone, and the
        // last block of the address space must not wrap round to 0.
        uint32_t address, alignment, start, end;
    } cases[] = {
        {0x1234, 0x100, 0x1200, 0x12FF},
        {0x1200, 0x100, 0x1200, 0x12FF},
        {0x12FF, 0x100, 0x1200, 0x12FF},
        {0x1234, 1, 0x1234, 0x1234},
        {0x1234, 0, 0x1234, 0x1234},
        {0xFFFFFFFF, 0x80, 0xFFFFFF80, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AlignStartAddress(c.address, c.alignment), c.start) << std::hex << c.address;
        EXPECT_EQ(AlignEndAddress(c.address, c.alignment), c.end) << std::hex << c.address;
    }
}

// Builds the second form that gByteDateTimeToDT reads, a count of days stored as the raw bytes of
// a double.
std::array<uint8_t, 8> bytesOfDouble(double days)
{
    std::array<uint8_t, 8> bytes{};
    std::memcpy(bytes.data(), &days, 8);  // little-endian machine
    return bytes;
}

TEST(TextUtils, ByteDateTimeRecords)
{
    // The zero date is also the answer for bytes that hold no valid date, so a caller cannot tell
    // those from a stored 0.0.
    const QDateTime zero = ZeroDateTime();
    EXPECT_EQ(zero, QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC));

    struct Case {
        const char* name;
        // After 'P' come day, month, year with the low byte first, hour, minute and second: 0xD9,
        // 0x07 is 0x07D9 = 2009. The other form counts days from the zero date, so 40178.75 is 31
        // December 2009 at 18:00. Before day zero the fraction still runs forward: -1.25 is one
        // day back and then 06:00, not 18:00 two days back.
        std::array<uint8_t, 8> bytes;
        QDateTime expected;
    } cases[] = {
        {"record", {'P', 31, 12, 0xD9, 0x07, 23, 59, 59}, QDateTime(QDate(2009, 12, 31), QTime(23, 59, 59), Qt::UTC)},
        {"month 13", {'P', 31, 13, 0xD9, 0x07, 23, 59, 59}, zero},
        {"30 February", {'P', 30, 2, 0xD9, 0x07, 0, 0, 0}, zero},
        {"hour 24", {'P', 1, 1, 0xD9, 0x07, 24, 0, 0}, zero},
        {"year 0", {'P', 1, 1, 0, 0, 0, 0, 0}, zero},
        {"year 65535", {'P', 1, 1, 0xFF, 0xFF, 0, 0, 0}, zero},
        {"double", bytesOfDouble(40178.75), QDateTime(QDate(2009, 12, 31), QTime(18, 0), Qt::UTC)},
        {"double zero", bytesOfDouble(0.0), zero},
        {"before day zero", bytesOfDouble(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::UTC)},
        {"not a number", bytesOfDouble(std::numeric_limits<double>::quiet_NaN()), zero},
        {"infinite", bytesOfDouble(std::numeric_limits<double>::infinity()), zero},
        {"beyond year 9999", bytesOfDouble(1e300), zero},
        {"before year 1", bytesOfDouble(-1e9), zero},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gByteDateTimeToDT(c.bytes), c.expected) << c.name;
}

}  // namespace
