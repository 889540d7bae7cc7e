// Target verify: a range of flash or EEPROM read back and compared with an
// Intel HEX or raw file; at the first difference the operator may choose to
// see every difference of the range.
#include "engine/QVRScript.h"

#include "Dialogs.h"
#include "engine/ScriptArguments.h"
#include "engine/TargetExchange.h"
#include "IntConvert.h"
#include "files/UtilsVCL.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

// A floor, not a limit: VerifyData sizes its read buffer to the larger of this and the block size,
// so a flash page of more than 1024 bytes still fits in one reply.
constexpr int ReadBufferSize = 1024;

// The prefix is empty because the callers write their own 0x in front.
QString hexAddress(int64_t address, int digits)
{
    return gIntToHex(QString(), digits, address);
}

}  // namespace

// The keyword must be one that findKeyword knows, as its entry is dereferenced directly for the
// command code.
bool TQVRScript::verifyLine(ScriptLine& line)
{
    return VerifyData(findKeyword(line.keyword)->code, line.QVR, line.text, line.message);
}

// Returns true only when the whole requested range was read, matched the file and the replies were
// confirmed as current. On the way it replaces the contents of WriteBuffer[QVR], the image the
// target writes also use, with the reference.
bool TQVRScript::VerifyData(int code, int QVR, const QByteArray& line, QString& message)
{
    TZorq& tile = *StatusPanels[QVR];
    constexpr int FlashVerify = 4036;
    // Any code other than FlashVerify is handled as EEPROM, with that memory's read command,
    // alignment and console texts.
    const bool flash = code == FlashVerify;
    const int readCommand = flash ? cmd::KISP_FLASH_READ : cmd::KISP_EEPROM_READ;
    const QString memory = flash ? QStringLiteral("FLASH") : QStringLiteral("EEPROM");
    // At least 1, because the alignment is a divisor further down. SetBlockSize then gives flash
    // with pages of 256 blocks of 256, EEPROM with pages of 4 blocks of 4, and either memory with
    // an alignment of 1 blocks of 64.
    const int alignment = std::max(1, flash ? tile.DeviceFlashAlign : tile.DeviceEepromAlign);
    const int blockSize = SetBlockSize(readCommand, alignment);

    const QByteArray startWord = trimmedField(line, 2, " ");
    const QByteArray lengthWord = trimmedField(line, 3, " ");
    if (startWord.isEmpty()) {
        message = QStringLiteral("No Start Location has been passed.");
        return false;
    }
    const std::optional<int64_t> start = platform::TryStrToInt64(startWord);
    if (!start || *start < 0) {
        message = QStringLiteral("Invalid Start location has been passed.");
        return false;
    }
    if (lengthWord.isEmpty()) {
        message = QStringLiteral("No data read length has been passed.");
        return false;
    }
    const std::optional<int64_t> length = platform::TryStrToInt64(lengthWord);
    if (!length || *length < 1) {
        message = QStringLiteral("Invalid Data Length has been passed.");
        return false;
    }
    TargetRange range;
    if (!makeTargetRange(*start, *length, alignment, true, range, message))
        return false;
    const char address = tile.AddressChar();
    // The pointer is set once, before the first block. The read requests carry only a byte count,
    // so the blocks must be asked for in ascending order from here.
    if (!setAddressPointer(*this, QVR, range, alignment, message))
        return false;
    // A block's reply comes within the line's own time-out once its
    // request has gone: a lost one costs no more.
    ScriptTimeout = static_cast<int>(Coms->Timeout);

    const QByteArray type = trimmedField(line, 4, " ");
    if (type.isEmpty()) {
        message = QStringLiteral("No destination specified.");
        return false;
    }
    if (type != "FILE") {
        message = QStringLiteral("Invalid Param Type.");
        return false;
    }
    // The name is the text between the first and second # of the line, so it may hold blanks,
    // which would split it if it were taken as a word.
    const QString name = QString::fromLatin1(trimmedField(line, 2, "#"));
    const QString path = GetFileName(name);
    if (!QFileInfo(path).isFile()) {
        message = QStringLiteral("File ") + name + QStringLiteral(" does not exist.");
        return false;
    }
    WriteLine(QStringLiteral("Console QDS - ") + memory + QStringLiteral(" Verify"), QVR, false);
    WriteLine(QStringLiteral("Console QDS - Verifying file '") + name + QLatin1Char('\''), QVR, false);

    // The reference: byte a is what target address a must hold.
    const int64_t referenceEnd = range.alignedStart + range.alignedLength;
    // The suffix alone, in either case, decides how the file is read; the line says FILE for both
    // kinds.
    if (QFileInfo(path).suffix().toUpper() == QLatin1String("HEX")) {
        std::vector<uint8_t> hex;
        // CreateWriteBuffer must come before the copy, since it fills the image with 0xFF up to at
        // least referenceEnd. That clears what an earlier transfer left and makes addresses past
        // the end of the file count as erased.
        if (!loadHexReference(path, hex, message) || !CreateWriteBuffer(QVR, referenceEnd, message))
            return false;
        std::copy_n(hex.begin(), std::min(static_cast<int64_t>(hex.size()), referenceEnd), WriteBuffer[QVR].begin());
    } else {
        // A raw file is an image from address 0.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            message = QStringLiteral("Failed to open file");
            return false;
        }
        if (!CreateWriteBuffer(QVR, referenceEnd, message))
            return false;
        // Read from the start of the file even when the range begins later, so that index and
        // target address agree. A file of 100 bytes verified over 0 to 127 expects 0xFF at 100 to
        // 127.
        const QByteArray bytes = file.read(referenceEnd);
        std::copy(bytes.begin(), bytes.end(), WriteBuffer[QVR].begin());
    }
    const std::vector<uint8_t>& reference = WriteBuffer[QVR];

    std::vector<uint8_t> read(static_cast<size_t>(std::max(ReadBufferSize, blockSize)), 0x00);
    const auto firstPage = static_cast<uint16_t>(range.alignedStart / alignment);
    bool showingDifferences = false;
    // One more than the whole blocks, to take in a remainder. With blocks of 64, 100 bytes give 2
    // passes of 64 and 36; 128 bytes give 3, the last of which finds n at 0 and leaves the loop.
    const auto blocks = static_cast<int>(range.alignedLength / blockSize + 1);
    for (int k = 0; k < blocks; ++k) {
        const int64_t n = std::min<int64_t>(range.alignedLength - int64_t(k) * blockSize, blockSize);
        if (n < 1)
            break;
        // The count goes high byte first: 256 is sent as 0x01 0x00.
        const uint8_t count[] = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n & 0xFF)};
        uint8_t error = 0;
        const auto readBlock = [&](uint8_t& tryError) {
            return Coms->WaitForData(static_cast<uint8_t>(readCommand), address, count, read, static_cast<int>(n), tryError);
        };
        const TargetRetry retry = targetBlockRetry(range.alignedStart / alignment, int64_t(k) * blockSize, alignment);
        if (!exchangeOnTarget(*this, QVR, retry, readBlock, error)) {
            message = QStringLiteral("Failed to Read back data!");
            return false;
        }
        message = QStringLiteral("Read data OK");
        TriggerScriptProgressEvent(this, QVR, k, blocks);
        // Without automatic running or debugging the verify ends here, before this block is
        // compared: the result is false although the message says the read was OK.
        if (!AutoProgram() && !Debugging)
            return false;
        // WriteData swaps each byte pair before sending, so the pairs are swapped back before the
        // comparison: 0x34 0x12 read becomes 0x12 0x34 as in the file. An odd last byte stays
        // where it is.
        if (flash && tile.SwapFlashBytes) {
            for (int64_t i = 0; i + 1 < n; i += 2)
                std::swap(read[static_cast<size_t>(i)], read[static_cast<size_t>(i + 1)]);
        }
        for (int64_t i = 0; i < n; ++i) {
            const int64_t a = range.alignedStart + int64_t(k) * blockSize + i;
            // The range was widened to whole pages, but only the requested bytes are judged. With
            // start 10, length 20 and pages of 16, addresses 0 to 31 are read and 10 to 29
            // compared.
            if (a < *start || a >= *start + *length)
                continue;
            const uint8_t expected = reference[static_cast<size_t>(a)];
            const uint8_t actual = read[static_cast<size_t>(i)];
            if (expected == actual)
                continue;
            // A difference fails the board only in a block known to be the
            // answer of its own request.
            if (!showingDifferences && !spoiltLines_.RepliesCurrent(QVR, firstPage)) {
                message = QStringLiteral("The block read back could not be confirmed as the programmer's answer to its request.");
                return false;
            }
            if (!showingDifferences) {
                const QString report = QStringLiteral("\nStart Address:\t\t0x") + hexAddress(*start, 4)
                    + QStringLiteral("\nEnd Address:\t\t0x") + hexAddress(*start + *length - 1, 4)
                    + QStringLiteral("\n\nData verify error at byte %1").arg(a) + QStringLiteral("\nBuffer = ")
                    + gIntToHex(QStringLiteral("0x"), 2, expected) + QStringLiteral(" and Target = ")
                    + gIntToHex(QStringLiteral("0x"), 2, actual);
                // A console run asks nobody: it logs the report and fails at the first difference.
                if (ConsoleRun) {
                    WriteLine(QStringLiteral("Console QDS - ") + memory + QStringLiteral(" Verify FAIL\n") + report, QVR, false);
                    message = memory + QStringLiteral(" Verify Failure");
                    return false;
                }
                const QString question = QStringLiteral("Operation:  ") + memory + QStringLiteral(" Verify\nResult:\tFAIL\n")
                    + report + QStringLiteral("\n\nWould you like to read back the ") + memory
                    + QStringLiteral(" now and display the differences in the buffer?");
                if (platform::MessageDlg(question, platform::DialogType::Error, platform::mbYes | platform::mbNo)
                    != platform::mbYes) {
                    message = QStringLiteral("ABORT");
                    return false;
                }
                // From here on the loop neither asks again nor stops at a difference, but passes
                // each one on to OnBufferUpdate.
                showingDifferences = true;
            }
            message.clear();
            if (OnBufferUpdate)
                OnBufferUpdate(static_cast<int>(a), actual, expected);
        }
    }
    // Having shown the differences does not make the verify pass; it ends with the same ABORT as
    // when the operator declines.
    if (showingDifferences) {
        message = QStringLiteral("ABORT");
        return false;
    }
    // Nor does a board pass on blocks that were not.
    if (!spoiltLines_.RepliesCurrent(QVR, firstPage)) {
        message = QStringLiteral("The blocks read back could not be confirmed as the programmer's answers to their requests.");
        return false;
    }
    message = QStringLiteral("\nStart Address:\t\t0x") + hexAddress(*start, 6) + QStringLiteral("\nEnd Address:\t\t0x")
        + hexAddress(*start + *length, 6) + QStringLiteral("\n");
    WriteLine(QStringLiteral("Console QDS - ") + memory + QStringLiteral(" Verify PASS"), QVR, false);
    return true;
}
