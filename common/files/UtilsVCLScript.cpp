// The script file format: a text scrambled byte by byte with the key byte,
// whose last line holding "CRC" carries the checksum of the lines before it.
#include "files/UtilsVCL.h"

#include "IntConvert.h"

namespace {

const QByteArray CrLf = QByteArrayLiteral("\r\n");

// The two's complement of the 8-bit sum of the text's bytes.
int checksumOf(const QByteArray& text)
{
    unsigned sum = 0;
    for (const char c : text)
        sum += uint8_t(c);
    return int((256 - sum % 256) % 256);
}

QByteArray scrambled(QByteArray text)
{
    for (char& c : text)
        c = char(uint8_t(c) ^ ScrambleKey);
    return text;
}

}  // namespace

QList<QByteArray> SplitLines(const QByteArray& text)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

QByteArray JoinLines(const QList<QByteArray>& lines)
{
    QByteArray text;
    for (const QByteArray& line : lines)
        text += line + CrLf;
    return text;
}

void EncodeDecode(QList<QByteArray>& lines)
{
    lines = SplitLines(scrambled(JoinLines(lines)));
}

bool ValidateScript(const QByteArray& text, QString& message)
{
    if (!text.contains("CRC")) {
        message = QStringLiteral("The selected file is an Invalid Corvane Script File.\nFailed to find a CRC entry.\n"
                                 "Please review this file, then save!");
        return false;
    }
    QList<QByteArray> lines = SplitLines(text);
    while (!lines.last().contains("CRC"))
        lines.removeLast();
    // The field is read as any integer ("$66" and "+102" are 102 too).
    const int expected = platform::TryStrToInt(gGetWord(lines.takeLast(), 2, " ")).value_or(-1);
    // The sum runs over the lines before the checksum line as the readers
    // pass them, each ended by CR LF, and never past the text.
    if (checksumOf(JoinLines(lines)) == expected) {
        message = QStringLiteral("Script CRC OK");
        return true;
    }
    message = QStringLiteral("The selected file is an Invalid Corvane Script File.\nThe script CRC is bad.\n"
                             "Please review this file then save!");
    return false;
}

bool ScrambleScript(const QList<QByteArray>& lines, QByteArray& file, QString& message)
{
    // A reader splits the scrambled file into lines first: a byte that is,
    // or scrambles into, a line end would not come back as it was.
    for (qsizetype n = 0; n < lines.size(); ++n)
        for (const char c : lines[n]) {
            const uint8_t s = uint8_t(c) ^ ScrambleKey;
            if (c == '\r' || c == '\n' || s == '\r' || s == '\n') {
                message = QStringLiteral("Line %1 holds the byte 0x%2, which a script file cannot carry.")
                              .arg(n + 1)
                              .arg(uint(uint8_t(c)), 2, 16, QLatin1Char('0'));
                return false;
            }
        }
    const QByteArray text = JoinLines(lines);
    file = scrambled(text + "CRC " + QByteArray::number(checksumOf(text)) + CrLf);
    return true;
}
