/*
 * Checks the script-file helpers: splitting and joining lines, scrambling, and the CRC line that
 * must match the lines before it. A file's bytes pass through SplitLines and EncodeDecode to
 * become plain lines; JoinLines turns those back into one text, which ValidateScript judges.
 * ScrambleScript goes the other way, from plain lines to file bytes with a checksum line added.
 * The fixture test also needs Demo.QSF in the folder that CORVANE_TEST_DATA names.
 */
#include "files/UtilsVCL.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Unlike NoCrcMessage, this text has no comma before "then save". Both are compared in full, so
// even a change of punctuation in the validator fails these tests.
const QString BadCrcMessage = QStringLiteral(
    "The selected file is an Invalid Corvane Script File.\nThe script CRC is bad.\nPlease review this file then save!");
const QString NoCrcMessage = QStringLiteral(
    "The selected file is an Invalid Corvane Script File.\nFailed to find a CRC entry.\nPlease review this file, then save!");

// What every script reader does with a file: its lines, unscrambled.
QList<QByteArray> unscrambledLines(const QByteArray& file)
{
    // Splitting comes first because EncodeDecode works on a list of lines, in place. It may change
    // their number: one scrambled line goes in and all the plain ones come out.
    QList<QByteArray> lines = SplitLines(file);
    EncodeDecode(lines);
    return lines;
}

TEST(ScriptFile, ReadsAScrambledFixture)
{
    QFile file(QStringLiteral(CORVANE_TEST_DATA "/Demo.QSF"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Scrambled line ends are no line ends: the file loads as one line.
    EXPECT_EQ(SplitLines(bytes).size(), 1);

    const QList<QByteArray> lines = unscrambledLines(bytes);
    const QList<QByteArray> expected = {
        ";QSFHeader|Demo script", "RESETQVR", "WAITSTATE 1", "; CRC in a comment does no harm", "LOADPROJECT Demo",
        "CRC 188",
    };
    // Six script lines and one leftover make seven. The check is an ASSERT because last() below
    // must not be called on an empty list.
    ASSERT_EQ(lines.size(), expected.size() + 1);
    EXPECT_EQ(lines.mid(0, expected.size()), expected);
    // The scrambled CR LF that joining the one loaded line added.
    EXPECT_EQ(lines.last().size(), 2);

    QString message;
    // The two-byte leftover is joined into the text as well, but it stands after the CRC line and
    // so does not count.
    EXPECT_TRUE(ValidateScript(JoinLines(lines), message));
    EXPECT_EQ(message, QStringLiteral("Script CRC OK"));
}

// The number is compared as it stands, not modulo 256: -154 differs from 102 by exactly 256 and is
// still refused. In the CRCVERIFY case the first CRC line alone would pass, so the failure shows
// that the later one decides. With LF line ends the raw bytes sum to 65 + 66 + 10 = 141, yet 102
// is right, because CR LF is counted for the line.
TEST(ScriptFile, ChecksumLineDecides)
{
    // "AB" CR LF sums to 154; its checksum is 256 - 154 = 102.
    struct Case {
        const char* name;
        QByteArray text;
        bool valid;
        QString message;
    } cases[] = {
        {"right checksum", "AB\r\nCRC 102\r\n", true, QStringLiteral("Script CRC OK")},
        {"wrong checksum", "AB\r\nCRC 101\r\n", false, BadCrcMessage},
        {"no CRC line", "AB\r\nEND\r\n", false, NoCrcMessage},
        {"empty text", "", false, NoCrcMessage},
        {"no number", "AB\r\nCRC\r\n", false, BadCrcMessage},
        {"two blanks before the number", "AB\r\nCRC  102\r\n", false, BadCrcMessage},
        {"number with junk", "AB\r\nCRC 102x\r\n", false, BadCrcMessage},
        // The field is read as an integer of any form the platform reads.
        {"hexadecimal checksum", "AB\r\nCRC $66\r\n", true, QStringLiteral("Script CRC OK")},
        {"0x checksum", "AB\r\nCRC 0x66\r\n", true, QStringLiteral("Script CRC OK")},
        {"signed checksum", "AB\r\nCRC +102\r\n", true, QStringLiteral("Script CRC OK")},
        {"negative checksum", "AB\r\nCRC -154\r\n", false, BadCrcMessage},
        {"lines after it ignored", "AB\r\nCRC 102\r\nXYZ\r\n;", true, QStringLiteral("Script CRC OK")},
        {"a later CRC line is taken", "AB\r\nCRC 102\r\nCRCVERIFY 1\r\n", false, BadCrcMessage},
        // ";CRC" CR LF adds 59+67+82+67+13+10 = 298 to the sum: 452, checksum 60.
        {"CRC in an earlier line", "AB\r\n;CRC\r\nCRC 60\r\n", true, QStringLiteral("Script CRC OK")},
        // Lines end in LF only: the sum counts each line with CR LF.
        {"LF line ends", "AB\nCRC 102", true, QStringLiteral("Script CRC OK")},
        // Many short lines: the sum never runs past the text.
        {"empty lines only", "\n\n\n\n\nCRC", false, BadCrcMessage},
    };
    for (const Case& c : cases) {
        QString message;
        EXPECT_EQ(ValidateScript(c.text, message), c.valid) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
    }
}

TEST(ScriptFile, ScrambleThenReadGivesThePlainLines)
{
    // The empty line, the tab and the bytes above 0x7F must all come back exactly, and the word
    // CRC in a comment must not be taken for the checksum line.
    const QList<QByteArray> plain = {
        ";QSFHeader|Round trip", "", "\tINDENTED LINE", "SETD 1 \xE9\xFF\x80 text",
        "; CRC mentioned before the checksum line",
    };
    QByteArray file;
    QString message;
    ASSERT_TRUE(ScrambleScript(plain, file, message)) << message.toStdString();
    // A CR or LF here would make SplitLines cut the scrambled file in the wrong place when it is
    // read back.
    EXPECT_FALSE(file.contains('\r'));
    EXPECT_FALSE(file.contains('\n'));

    const QList<QByteArray> lines = unscrambledLines(file);
    // Five plain lines come back as seven: the added CRC line, then the two-byte leftover of the
    // joining CR LF.
    ASSERT_EQ(lines.size(), plain.size() + 2);
    EXPECT_EQ(lines.mid(0, plain.size()), plain);
    EXPECT_TRUE(lines[plain.size()].startsWith("CRC "));
    EXPECT_TRUE(ValidateScript(JoinLines(lines), message));

    // One changed byte of the scrambled file is caught.
    QByteArray tampered = file;
    // Flipping the lowest bit turns the plain F of the header into G, so the sum grows by 1 while
    // the stored checksum stays the same.
    tampered[3] = char(tampered[3] ^ 0x01);
    EXPECT_FALSE(ValidateScript(JoinLines(unscrambledLines(tampered)), message));
    EXPECT_EQ(message, BadCrcMessage);
}

TEST(ScriptFile, ScrambleRefusesBytesThatWouldBecomeLineEnds)
{
    // The first two bytes turn into CR and LF once scrambled; the third is already a line end
    // inside a line.
    for (const char bad : {char('\r' ^ ScrambleKey), char('\n' ^ ScrambleKey), '\n'}) {
        // A refusal must leave the caller's output as it was, so it starts with known content.
        QByteArray file = "untouched";
        QString message;
        EXPECT_FALSE(ScrambleScript({"GOOD", QByteArray("BAD") + bad}, file, message)) << int(bad);
        EXPECT_TRUE(message.startsWith(QStringLiteral("Line 2 holds the byte 0x"))) << message.toStdString();
        EXPECT_EQ(file, "untouched");
    }
}

TEST(ScriptFile, LinesSplitLikeATextList)
{
    // CR, LF and CR LF each end one line, but LF CR counts as two ends. An end after the last line
    // adds no empty line.
    struct Case {
        QByteArray text;
        QList<QByteArray> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"\n", {""}},
        {"a\n\r", {"a", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitLines(c.text), c.lines) << c.text.toStdString();
    // JoinLines ends the last line too, so "a" split and joined again becomes "a" with CR LF.
    EXPECT_EQ(JoinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
}

}  // namespace
