// Target read: a range of flash or EEPROM, read in blocks, into a raw, CRC
// data or Intel HEX file, the page buffer, or a typed value that goes into
// the cycle's row and may be compared with an expected value.
#include "engine/QVRScript.h"

#include "engine/ScriptArguments.h"
#include "engine/TargetExchange.h"
#include "IntConvert.h"
#include "engine/TargetValues.h"
#include "files/CrcDataFile.h"
#include "files/HexFile.h"
#include "files/UtilsVCL.h"

#include <QFile>
#include <algorithm>

namespace {

// Widens the requested range to the device's alignment, sets the address once and collects the
// blocks in one memory area. Only after the replies are confirmed are flash bytes swapped, the
// requested part cut out and the result handed to its destination. A typed value goes through the
// channel's page buffer, then into the row, and is compared last. Every failure returns false with
// its reason in message, and earlier steps are not undone.
constexpr int64_t AreaSpare = 256;

// An operator and an expected value such as "=0x12", "<>5" or "=5".
struct Comparison {
    QByteArray op;
    QByteArray expected;
};

// Of the operators only "<>" takes two characters: "<>5" gives "<>" and "5", "=0X12" gives "=" and
// "0X12". Less than two characters cannot hold both parts, so there is no comparison.
Comparison comparisonOf(const QByteArray& text)
{
    if (text.size() < 2)
        return {};
    const qsizetype opLength = text.startsWith("<>") ? 2 : 1;
    return {text.left(opLength), text.mid(opLength)};
}

// Both sides are unsigned: a byte 0xFF is greater than 1, not a negative number.
bool holds(const QByteArray& op, uint64_t read, uint64_t expected)
{
    if (op == "=")
        return read == expected;
    if (op == "<")
        return read < expected;
    if (op == ">")
        return read > expected;
    if (op == "<>")
        return read != expected;
    return true;  // no comparison of its own
}

}  // namespace

bool TQVRScript::ReadData(int code, int QVR, const QByteArray& line, QString& message)
{
    TZorq& tile = *StatusPanels[QVR];
    const bool flash = code == cmd::KISP_FLASH_READ;
    // At least 1, because addresses are divided by it below and a device record may hold 0.
    const int alignment = std::max(1, flash ? tile.DeviceFlashAlign : tile.DeviceEepromAlign);
    const int blockSize = SetBlockSize(code, alignment);
    static constexpr TransferNumberTexts ReadStart{"No Start Location has been passed.",
                                                   "Failed to find Start Address ",
                                                   "Invalid Start location has been passed."};
    static constexpr TransferNumberTexts ReadLength{"No data read length has been passed.",
                                                    "Failed to find Data Length  ",
                                                    "Invalid Data Length has been passed."};
    int64_t start = 0;
    int64_t length = 0;
    TargetRange range;
    // The steps run in this order and stop at the first failure, which has then filled message;
    // the range needs both numbers.
    if (!transferNumber(*this, QVR, trimmedField(line, 2, " "), ReadStart, start, message)
        || !transferNumber(*this, QVR, trimmedField(line, 3, " "), ReadLength, length, message)
        || !makeTargetRange(start, length, alignment, true, range, message))
        return false;
    const char address = tile.AddressChar();
    // Must come before the first block: the block requests carry a byte count but no address.
    if (!setAddressPointer(*this, QVR, range, alignment, message))
        return false;

    // A block's reply comes within the line's own time-out once its
    // request has gone: a lost one costs no more.
    ScriptTimeout = static_cast<int>(Coms->Timeout);
    // Zero-filled and longer than the aligned range by the spare, so the space behind the last
    // block has a defined content.
    std::vector<uint8_t> area(static_cast<size_t>(range.alignedLength + AreaSpare), 0x00);
    // The extra round takes the remainder: 600 bytes in blocks of 256 give 3 rounds of 256, 256
    // and 88. For 512 bytes the third round finds nothing left and ends the loop.
    const auto blocks = static_cast<int>(range.alignedLength / blockSize + 1);
    for (int k = 0; k < blocks; ++k) {
        const int64_t n = std::min<int64_t>(range.alignedLength - int64_t(k) * blockSize, blockSize);
        if (n < 1)
            break;
        // The count goes high byte first: 256 is sent as 1, 0.
        const uint8_t count[] = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n & 0xFF)};
        uint8_t error = 0;
        const int64_t offset = int64_t(k) * blockSize;
        const auto reply = std::span<uint8_t>(area).subspan(static_cast<size_t>(offset));
        // A callable, so that exchangeOnTarget can repeat the block; each try writes to the same
        // place in the area.
        const auto read = [&](uint8_t& tryError) {
            return Coms->WaitForData(static_cast<uint8_t>(code), address, count, reply, static_cast<int>(n), tryError);
        };
        // Tells where the block lies, the start in alignment units and the offset in bytes, which
        // the request itself does not say.
        const TargetRetry retry = targetBlockRetry(range.alignedStart / alignment, offset, alignment);
        if (!exchangeOnTarget(*this, QVR, retry, read, error)) {
            message = flash ? QStringLiteral("Failed to read data from target FLASH memory.")
                            : QStringLiteral("Failed to read data from target EEPROM memory.");
            return false;
        }
        message = QStringLiteral("Read data OK");
        TriggerScriptProgressEvent(this, QVR, k, blocks);
        // A transfer goes on only while the host runs the scripts on its own
        // (or while debugging).
        if (!AutoProgram() && !Debugging)
            return false;
    }
    // Nothing read goes anywhere until the blocks are known to be the
    // answers of their own requests: a block behind one taken in its place
    // shows the line out of step, and the read is made again.
    if (!spoiltLines_.RepliesCurrent(QVR, static_cast<uint16_t>(range.alignedStart / alignment))) {
        message = QStringLiteral("The blocks read could not be confirmed as the programmer's answers to their requests.");
        return false;
    }
    // Swaps in the whole aligned area, before the requested part is cut out, so that the pairs
    // begin at an aligned address. With alignment 2, start 3 and length 2, the pairs are bytes 2-3
    // and 4-5, and the cut then takes 3 and 4. An odd last byte stays where it is.
    if (flash && tile.SwapFlashBytes) {
        for (int64_t i = 0; i + 1 < range.alignedLength; i += 2)
            std::swap(area[static_cast<size_t>(i)], area[static_cast<size_t>(i + 1)]);
    }

    const QByteArray destination = trimmedField(line, 4, " ");
    const Comparison comparison = comparisonOf(trimmedField(line, 5, " ").toUpper());
    // The field name ends at "|", where the label begins.
    const QByteArray field = trimmedField(trimmedField(line, 2, "@"), 1, "|");
    QString label = QString::fromLatin1(trimmedField(line, 2, "|"));
    // The label appears only in the verify error. Quotes inside it are doubled: O'Ring becomes
    // 'O''Ring'.
    if (!label.isEmpty())
        label = QLatin1Char('\'') + label.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
    if (destination.isEmpty()) {
        message = QStringLiteral("No destination specified.");
        return false;
    }
    // A view into the area, not a copy: it leaves out the bytes that alignment added. Start 3 in
    // an area from 2 skips one byte.
    const std::span<const uint8_t> data =
        std::span<const uint8_t>(area).subspan(static_cast<size_t>(range.start - range.alignedStart), static_cast<size_t>(length));

    if (destination == "FILE" || destination == "CRCFILE" || destination == "HEXFILE") {
        QString name = QString::fromLatin1(trimmedField(trimmedField(line, 2, "#"), 1, "|"));
        if (name.isEmpty())
            name = QStringLiteral("Image.bin");
        // "%P" becomes the programmer's name, so that channels running the same script can write
        // separate files.
        const QString path = GetFileName(ReplaceString(name, QStringLiteral("%P"), ProgrammerName(QVR)));
        // Done before anything is written, so that a failed save does not leave an older reading
        // behind under this name.
        QFile::remove(path);
        if (destination == "HEXFILE") {
            // The records are addressed from the requested start, not the aligned one, to match
            // the bytes in data.
            if (!SaveHexFile(path, data, static_cast<uint32_t>(start))) {
                message = QStringLiteral("Failed to save to hexfile.");
                return false;
            }
        } else {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly)) {
                message = QStringLiteral("Failed to create specified File");
                return false;
            }
            // FILE gets exactly the requested bytes; CRCFILE is built from the whole aligned area
            // in blocks of the transfer size.
            const QByteArray bytes = destination == "FILE"
                ? QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()))
                : CrcDataRecords(area, range.alignedLength, blockSize);
            // The write may only fill QFile's buffer, so a full disk can first show at the flush.
            if (file.write(bytes) != bytes.size() || !file.flush()) {
                message = QStringLiteral("Failed to write specified File");
                return false;
            }
        }
    } else if (destination != "BLOCK") {
        // BLOCK skips this branch and leaves the page buffer as it was. Other names end up here,
        // and those that are no value type leave just the raw bytes in the buffer.
        std::array<uint8_t, PageBufferSize>& buffer = PageBuffer[QVR];
        // The page buffer has a fixed size, so a longer read must be refused before the copy.
        if (length > PageBufferSize) {
            message = QStringLiteral("Failed to transfer data from buffer");
            return false;
        }
        std::copy(data.begin(), data.end(), buffer.begin());
        if (IsTargetValueType(destination)) {
            const QString value = DecodeTargetValue(destination, buffer, length);
            message = value;
            // The value is stored before it is compared, so the row holds what was read even if
            // the comparison then fails. Without a field nothing is stored.
            if (!field.isEmpty() && !TransferReadData(QVR, -1, value, QString::fromLatin1(field), message)) {
                if (destination == "DWORD")
                    message = QStringLiteral("Failed to Transfer Data to db");
                return false;
            }
            int bits = 0;
            const std::optional<uint64_t> read = TargetNumber(destination, buffer, bits);
            // A type that gives no number is not compared, even if the line names an expected
            // value.
            if (read && !comparison.expected.isEmpty()) {
                // Shifting a 64-bit number by 64 is undefined, hence the case of its own. For 16
                // bits the mask is 0xFFFF, so an expected 0x12345 is compared as 0x2345.
                const uint64_t mask = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
                const uint64_t expected = static_cast<uint64_t>(HexStringToInt(comparison.expected)) & mask;
                if (!holds(comparison.op, *read, expected)) {
                    // Four bits to a hex digit: a 16-bit value prints as 4 digits.
                    const int digits = bits / 4;
                    const QString op = QString::fromLatin1(comparison.op);
                    message = QStringLiteral("Verify Error - read ") + QString::fromLatin1(destination)
                        + (destination == "DWORD" && op == QLatin1String(">") ? QStringLiteral("  ") : QStringLiteral(" "))
                        + label + QStringLiteral(" = ") + gIntToHex(QStringLiteral("0x"), digits, int64_t(*read))
                        + QStringLiteral(" expected ") + op + QLatin1Char(' ')
                        + gIntToHex(QStringLiteral("0x"), digits, int64_t(expected));
                    return false;
                }
            }
        }
    }
    // Replaces the decoded value that message held, so a successful read does not show it here.
    message = QStringLiteral("Read back data successfully");
    return true;
}

// Passes an index and an empty value, where ReadData passes a finished value and the index -1.
bool TQVRScript::putReadBufferLine(ScriptLine& line)
{
    // An index that is not a number stores an empty text.
    const int index = platform::TryStrToInt(trimmedField(line.text, 2, " ")).value_or(-1);
    return TransferReadData(line.QVR, index, QString(), QString::fromLatin1(gGetWord(line.text, 2, "@")), line.message);
}
