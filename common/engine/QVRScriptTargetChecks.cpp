// Checks of what the programmer read back from the target: the flash and
// EEPROM checksums (read through the address read), the fuse bytes against
// values and masks on the line or a table in a project data file, and the
// lock bytes.
#include "engine/QVRScript.h"

#include "engine/ScriptArguments.h"
#include "IntConvert.h"
#include "files/UtilsVCL.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Judges bytes already in the channel's page buffer, or checksums kept in the tile, against values
// from the script line or a project file. The fuse and lock checks send nothing to the target, so
// an earlier line must have filled PageBuffer for this channel. readChecksumLine does its own read
// and leaves the result in the tile, where validateChecksumLine finds it. A check ends at its
// first mismatch and reports that one.
constexpr int PageRecordSize = 259;
// The fuse check tables lie in the data file's third page record.
constexpr int TableRecord = 2;
// The two tables adjoin: six entries of ten bytes from 22 end just before 82.
constexpr int PreEraseTableAt = 22;
constexpr int PostEraseTableAt = 82;
constexpr int TableEntries = 6;
constexpr int TableEntrySize = 10;
constexpr int LockBytes = 4;

// -1 marks a missing or unreadable number, so that it is not taken for a real 0.
int64_t numberOrMinusOne(const QByteArray& text)
{
    return platform::TryStrToInt64(text).value_or(-1);
}

// Only the low byte is shown, so -1 prints as 0xFF.
QString hex2(int value)
{
    return gIntToHex(QStringLiteral("0x"), 2, value & 0xFF);
}

}  // namespace

bool TQVRScript::readChecksumLine(ScriptLine& line)
{
    if (!ProcessLine(line.QVR, "KISPReadAddress", line.message, line.stayOnLine))
        return false;
    const std::array<uint8_t, PageBufferSize>& buffer = PageBuffer[line.QVR];
    // The high byte comes first: 0x12, 0x34 gives 0x1234. The keyword then decides which of the
    // two tile fields takes it.
    const auto checksum = static_cast<uint16_t>(buffer[0] << 8 | buffer[1]);
    (line.keyword == "READFLASHCHECKSUM" ? line.tile.FlashCRC : line.tile.EepromCRC) = checksum;
    // The "@" field is optional; without it the checksum stays in the tile only and the line has
    // succeeded.
    const QByteArray destination = trimmedField(line.text, 2, "@");
    return destination.isEmpty()
        || TransferReadData(line.QVR, -1, gIntToHex(QStringLiteral("0x"), 4, checksum), QString::fromLatin1(destination),
                            line.message);
}

bool TQVRScript::validateChecksumLine(ScriptLine& line)
{
    const bool flash = line.keyword == "VALIDATEFLASHCHECKSUM";
    // The expected value stays 64 bits wide and is not cut to 16, so 0x11234 does not pass for
    // 0x1234.
    const int64_t expected = numberOrMinusOne(trimmedField(line.text, 2, " "));
    if (expected == (flash ? line.tile.FlashCRC : line.tile.EepromCRC)) {
        line.message = flash ? QStringLiteral("Flash CRC calculated OK") : QStringLiteral("Eeprom CRC calculated OK");
        return true;
    }
    line.message = flash ? QStringLiteral("Invalid Flash CRC calculated") : QStringLiteral("Invalid Eeprom CRC calculated");
    return false;
}

bool TQVRScript::fuseVerifyLine(ScriptLine& line)
{
    WriteLine(QStringLiteral("Console QDS - KISP_FUSE_VERIFY"), line.QVR, true);
    // Value and mask alternate: value 0, mask 0, value 1, mask 1. "0x60 0xF0 0xD9 0xFF" passes for
    // the bytes 0x62 and 0xD9, since 0x62 & 0xF0 is 0x60. A line without the second value fails,
    // as its -1 equals no byte.
    int64_t words[4];
    for (int i = 0; i < 4; ++i)
        words[i] = numberOrMinusOne(trimmedField(line.text, i + 2, " "));
    const std::array<uint8_t, PageBufferSize>& buffer = PageBuffer[line.QVR];
    // Whole numbers: a mask of -1 compares every bit, an expected -1 never matches.
    const bool passed = words[0] != -1 && (buffer[0] & words[1]) == words[0] && (buffer[1] & words[3]) == words[2];
    line.message = passed ? QStringLiteral("Fuse Verify Pass") : QStringLiteral("Fuse Verify Fail");
    WriteLine(QStringLiteral("Console QDS - ") + line.message, line.QVR, false);
    return passed;
}

bool TQVRScript::fuseTableVerifyLine(ScriptLine& line)
{
    WriteLine(QStringLiteral("Console QDS - KISP_FUSE_VERIFY"), line.QVR, true);
    // The reason goes to the log only; line.message stays the plain text. The false it returns
    // lets a caller report and leave in one statement.
    const auto failed = [&](const QString& reason) {
        line.message = QStringLiteral("Fuse Verify Fail");
        WriteLine(QStringLiteral("Console QDS - Fuse Verify Fail") + reason, line.QVR, false);
        return false;
    };
    const QString path = GetFileName(QString::fromLatin1(trimmedField(line.text, 2, "#")));
    const QByteArray overrides = trimmedField(line.text, 3, "#");
    if (!QFileInfo(path).isFile())
        return failed(QStringLiteral(", no file found"));
    QFile file(path);
    // Reads just the first three records, 3 * 259 = 777 bytes. A file that does not open leaves
    // the array empty and so fails the same size test.
    QByteArray records = file.open(QIODevice::ReadOnly) ? file.read((TableRecord + 1) * PageRecordSize) : QByteArray();
    if (records.size() < (TableRecord + 1) * PageRecordSize)
        return failed(QStringLiteral(", fuse file cannot be read or is too short"));
    // A copy of the table: the overrides change it for this line only.
    const int tableAt = TableRecord * PageRecordSize + (line.keyword == "KISPPREERASEFUSEVERIFY" ? PreEraseTableAt : PostEraseTableAt);
    const std::array<uint8_t, PageBufferSize>& buffer = PageBuffer[line.QVR];
    for (int i = 0; i < TableEntries; ++i) {
        // Entry 0 starts at 2 * 259 + 22 = 540 before the erase and at 600 after it. The last byte
        // used is 659, which the size test above has covered.
        char* entry = records.data() + tableAt + TableEntrySize * i;
        if (!overrides.isEmpty()) {
            // Once the line has overrides, an entry without a value of its own is skipped, not
            // checked against the file's table.
            const int value = HexToInt(gGetWord(overrides, i + 1, ",").trimmed(), -1);
            if (value == -1)
                continue;
            entry[3] = static_cast<char>(value);
            // The check byte must be masked like the byte read, or bits outside the mask could
            // never agree: mask 0x0F with value 0x62 gives 0x02.
            entry[9] = static_cast<char>(entry[8] & value);
        }
        const int read = buffer[size_t(i)];
        // The cast is needed because char may be signed: a check byte of 0xFF would become -1 and
        // never equal the masked byte.
        const int mask = static_cast<uint8_t>(entry[8]);
        const int check = static_cast<uint8_t>(entry[9]);
        if (read == 0)
            continue;
        WriteLine(QStringLiteral("Console QDS - Checking Fuse %1,Read=").arg(i) + hex2(read) + QStringLiteral(",AndMask=")
                      + hex2(mask) + QStringLiteral(",CheckByte=") + hex2(check),
                  line.QVR, false);
        if ((read & mask) != check) {
            failed(QString());
            WriteLine(QStringLiteral("Console QDS - Read Byte not equal to ") + hex2(read & mask), line.QVR, false);
            return false;
        }
    }
    line.message = QStringLiteral("Fuse Verify Pass");
    WriteLine(QStringLiteral("Console QDS - Fuse Verify Pass"), line.QVR, false);
    return true;
}

// Compares up to four bytes by position, without masks; an empty list compares nothing and passes.
bool TQVRScript::lockVerifyLine(ScriptLine& line)
{
    const QByteArray list = trimmedField(line.text, 2, "#");
    const std::array<uint8_t, PageBufferSize>& buffer = PageBuffer[line.QVR];
    for (int i = 0; !list.isEmpty() && i < LockBytes; ++i) {
        const int value = HexToInt(gGetWord(list, i + 1, ",").trimmed(), -1);
        // -1 leaves that position out. Only the low byte of the value counts, so 0x1FF is compared
        // as 0xFF.
        if (value == -1 || buffer[size_t(i)] == (value & 0xFF))
            continue;
        const QString detail = QStringLiteral("Fuse %1 read ").arg(i) + hex2(buffer[size_t(i)]) + QStringLiteral(", expected ")
            + hex2(value);
        WriteLine(QStringLiteral("Console QDS - Security Verify FAIL"), line.QVR, false);
        WriteLine(QStringLiteral("Console QDS - ") + detail, line.QVR, false);
        line.message = QStringLiteral("Security Verify FAIL: ") + detail;
        return false;
    }
    WriteLine(QStringLiteral("Console QDS - Security Fuses Verifyied OK"), line.QVR, false);
    return true;
}
