// Target write: a typed value, a value of the cycle's row or of an
// incremental source, or a raw, CRC data or Intel HEX file into the
// target's flash or EEPROM, widened to whole pages where the memory needs
// it, sent in blocks in one call or one block per pass (polled writes).
#include "engine/QVRScript.h"

#include "engine/MessageTexts.h"
#include "engine/ScriptArguments.h"
#include "engine/TargetExchange.h"
#include "IntConvert.h"
#include "engine/ProgrammerStates.h"
#include "engine/TargetValues.h"
#include "files/CrcDataFile.h"
#include "files/UtilsVCL.h"
#include "link/LinkSettingsGuard.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

constexpr int64_t ImageSpare = 256;
// The word of a line that holds a literal value.
constexpr int ValueWord = 5;

bool isFlash(int code)
{
    return code == cmd::KISP_FLASH_WRITE || code == cmd::KISP_POLLED_FLASH_WRITE;
}

bool isPolled(int code)
{
    return code == cmd::KISP_POLLED_EEPROM_WRITE || code == cmd::KISP_POLLED_FLASH_WRITE;
}

// Firmware from 5.04 has the fast write ("Version 5.04M"); a version that
// cannot be read is given the benefit of the doubt.
bool fastWritesAllowed(const QString& versionText)
{
    QString number = gGetWord(versionText, 2, QStringLiteral(" "));
    number.chop(1);
    bool ok = false;
    const double version = number.toDouble(&ok);
    return !ok || version >= 5.04;
}

// The line from the start of its word `n` (words split on single blanks,
// as the line's words are counted) to its end, trimmed.
QByteArray fromWordToEnd(const QByteArray& line, int n)
{
    qsizetype at = 0;
    for (int word = 1; word < n; ++word) {
        at = line.indexOf(' ', at);
        if (at < 0)
            return QByteArray();
        ++at;
    }
    return line.mid(at).trimmed();
}

}  // namespace

bool TQVRScript::WriteData(int code, int QVR, const QByteArray& line, QString& message, bool& stayOnLine)
{
    TZorq& tile = *StatusPanels[QVR];
    const bool flash = isFlash(code);
    const int alignment = std::max(1, flash ? tile.DeviceFlashAlign : tile.DeviceEepromAlign);
    const bool fastAllowed = flash && fastWritesAllowed(tile.GetVersionNumber());
    // The line a polled write rewrote itself into.
    if (trimmedField(line, 2, " ").toUpper() == "WAIT")
        return continuePolledWrite(code, QVR, line, alignment, fastAllowed, message, stayOnLine);

    static constexpr TransferNumberTexts WriteStart{"No Start Location has been passed.",
                                                    "Failed to find Start Address ",
                                                    "Invalid Start location has been passed."};
    static constexpr TransferNumberTexts WriteLength{"No data write length has been passed.",
                                                     "Failed to Data Length  ",
                                                     "Invalid Data Length has been passed."};
    int64_t start = 0;
    int64_t length = 0;
    if (!transferNumber(*this, QVR, trimmedField(line, 2, " "), WriteStart, start, message)
        || !transferNumber(*this, QVR, trimmedField(line, 3, " "), WriteLength, length, message))
        return false;
    // The polled writes a script names go where they are asked to.
    const bool paged = !isPolled(code);
    TargetRange range;
    if (!makeTargetRange(start, length, alignment, paged, range, message))
        return false;
    // The pointer names whole pages: such a write off a page boundary would
    // land at the start of its page.
    if (!paged && start % alignment != 0) {
        message = QStringLiteral("Start location %1 of a polled write is not on a page boundary of %2 bytes.")
                      .arg(gIntToHex(QStringLiteral("0x"), 4, start))
                      .arg(alignment);
        return false;
    }
    const QByteArray type = trimmedField(line, 4, " ");
    const bool fromFile = type == "FILE" || type == "CRCFILE" || type == "HEXFILE";
    if (fromFile ? !writeImageFromFile(code, QVR, line, alignment, range, message)
                 : !writeImageFromValue(QVR, line, alignment, paged, range, message))
        return false;
    if (!mergeBoundaryPages(QVR, flash, alignment, range, message))
        return false;

    const char address = tile.AddressChar();
    // The blocks wait at least as long as the project says its page
    // writes take; the shared link gets its own time-out back on every way
    // out.
    LinkSettingsGuard restore(*Coms);
    ScriptTimeout = static_cast<int>(Coms->Timeout);
    if (flash && tile.SwapFlashBytes) {
        std::vector<uint8_t>& image = WriteBuffer[QVR];
        for (int64_t i = 0; i + 1 < range.alignedLength + ImageSpare; i += 2)
            std::swap(image[static_cast<size_t>(i)], image[static_cast<size_t>(i + 1)]);
    }
    if (!setAddressPointer(*this, QVR, range, alignment, message))
        return false;
    cycleState_[QVR].writeFirstPage = range.alignedStart / alignment;
    return sendWriteBlocks(code, QVR, address, alignment, fastAllowed, range.alignedLength, 0, message, stayOnLine);
}

bool TQVRScript::writeImageFromFile(int code, int QVR, const QByteArray& line, int alignment, const TargetRange& range,
                                    QString& message)
{
    QString name = QString::fromLatin1(trimmedField(line, 2, "#"));
    name = ReplaceString(name, QStringLiteral("%P"), ProgrammerName(QVR));
    const QString path = GetFileName(name);
    if (!QFileInfo(path).isFile()) {
        message = QStringLiteral("Write file not found!");
        return false;
    }
    const QByteArray type = trimmedField(line, 4, " ");
    const int64_t offset = std::max<int64_t>(0, platform::TryStrToInt64(trimmedField(line, 5, " ")).value_or(0));

    // The source's bytes from the offset on.
    std::vector<uint8_t> source;
    std::span<const uint8_t> bytes;
    if (type == "HEXFILE") {
        if (!loadHexReference(path, source, message))
            return false;
        bytes = std::span<const uint8_t>(source).subspan(std::min<size_t>(offset, source.size()));
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            message = QStringLiteral("Failed to open file");
            return false;
        }
        if (type == "CRCFILE") {
            // The records' data, each where the read that made the file found it.
            const QByteArray records = file.readAll();
            const std::span<const uint8_t> recordBytes(reinterpret_cast<const uint8_t*>(records.constData()),
                                                       static_cast<size_t>(records.size()));
            if (!CrcDataImage(recordBytes, SetBlockSize(code, alignment), offset, range.length, source, message))
                return false;
            bytes = source;
        } else if (file.seek(offset)) {
            const QByteArray read = file.read(range.length);
            source.assign(read.begin(), read.end());
            bytes = source;
        }
    }
    if (!CreateWriteBuffer(QVR, range.length + range.start, message))
        return false;
    // Bytes past the end of the source stay erased.
    std::copy_n(bytes.begin(), std::min<int64_t>(range.length, static_cast<int64_t>(bytes.size())), WriteBuffer[QVR].begin());
    return true;
}

bool TQVRScript::writeImageFromValue(int QVR, const QByteArray& line, int alignment, bool paged, TargetRange& range,
                                     QString& message)
{
    const QByteArray type = trimmedField(line, 4, " ");
    const QByteArray field = trimmedField(trimmedField(line, 2, "@"), 1, "|");
    const QByteArray incremental = trimmedField(trimmedField(line, 2, "#"), 1, "|");
    QByteArray value;
    if (!field.isEmpty()) {
        QString stored;
        if (!GetWriteData(QVR, stored, QString::fromLatin1(field))) {
            message = QStringLiteral("Failed to find Field ") + QString::fromLatin1(field) + QStringLiteral(" in DB");
            return false;
        }
        value = stored.toLatin1();
    } else if (!incremental.isEmpty()) {
        // Each line takes the source's next value, once however often it is tried.
        const QString name = QString::fromLatin1(incremental);
        QString issued;
        switch (IncrementalValueOfLine(QVR, name, issued)) {
        case IncrementalOutcome::Issued:
            break;
        case IncrementalOutcome::Exhausted:
            message = QStringLiteral("'The 'Maximum Value' of Serial Number for ") + name
                + QStringLiteral(" has been reached. This batch is now complete!");
            WriteLine(message, QVR, false);
            return false;
        case IncrementalOutcome::Busy:
            message = incrementalBusyMessage(name);
            return false;
        }
        WriteLine(QStringLiteral("Console QDS - Incremental Serial Number Value of ") + issued, QVR, false);
        value = issued.toLatin1();
    } else if (type == "STRING") {
        // A literal text runs from its own word to the end of the line, so
        // it may hold blanks.
        value = fromWordToEnd(line, ValueWord);
    } else {
        value = trimmedField(line, ValueWord, " ");
    }
    EncodedValue encoded;
    if (!EncodeTargetValue(type, value, range.length, encoded, message))
        return false;
    // The value's bytes are what is written, whatever the length said.
    if (!makeTargetRange(range.start, static_cast<int64_t>(encoded.bytes.size()), alignment, paged, range, message)
        || !CreateWriteBuffer(QVR, range.length + range.start, message))
        return false;
    std::vector<uint8_t>& image = WriteBuffer[QVR];
    if (encoded.fill)
        std::fill(image.begin(), image.end(), *encoded.fill);
    else
        std::copy(encoded.bytes.begin(), encoded.bytes.end(), image.begin());
    return true;
}

bool TQVRScript::mergeBoundaryPages(int QVR, bool flash, int alignment, const TargetRange& range, QString& message)
{
    const int64_t end = range.start + range.length;
    const int64_t alignedEnd = range.alignedStart + range.alignedLength;
    if (range.alignedStart == range.start && alignedEnd == end)
        return true;
    // The partial pages at both ends are read back, so the whole pages
    // written keep what the target held around the new bytes.
    const QByteArray read = flash ? "KISPFlashRead " : "KISPEepromRead ";
    const auto readPage = [&](int64_t at) {
        QString pageMessage;
        return runNestedLine(QVR, read + QByteArray::number(at) + ' ' + QByteArray::number(alignment) + " BUFFER",
                             pageMessage);
    };
    const auto page = [&]() { return std::span<const uint8_t>(PageBuffer[QVR]).first(static_cast<size_t>(alignment)); };
    std::vector<uint8_t> work(static_cast<size_t>(range.alignedLength + ImageSpare), 0xFF);
    if (range.alignedStart != range.start) {
        if (!readPage(range.alignedStart)) {
            message = flash ? QStringLiteral("Failed to read data from flash.") : QStringLiteral("Failed to read data from eeprom.");
            return false;
        }
        std::copy(page().begin(), page().end(), work.begin());
    }
    const int64_t dataAt = range.start - range.alignedStart;
    std::copy_n(WriteBuffer[QVR].begin(), range.length, work.begin() + dataAt);
    if (alignedEnd != end) {
        if (!readPage(alignedEnd - alignment)) {
            message = flash ? QStringLiteral("Failed to read data from flash.") : QStringLiteral("Failed to read data from EEPROM.");
            return false;
        }
        const int64_t missing = alignedEnd - end;
        std::copy(page().end() - missing, page().end(), work.begin() + dataAt + range.length);
    }
    std::vector<uint8_t>& image = WriteBuffer[QVR];
    if (image.size() < work.size())
        image.resize(work.size());
    std::copy(work.begin(), work.end(), image.begin());
    return true;
}

bool TQVRScript::sendWriteBlocks(int code, int QVR, char address, int alignment, bool fastAllowed,
                                 int64_t alignedLength, int block, QString& message, bool& stayOnLine)
{
    const int blockSize = SetBlockSize(code, alignment);
    const auto blocks = static_cast<int>(alignedLength / blockSize + 1);
    const std::vector<uint8_t>& image = WriteBuffer[QVR];
    while (block < blocks) {
        const int64_t n = std::min<int64_t>(alignedLength - int64_t(block) * blockSize, blockSize);
        if (n < 1) {
            if (block > 0 && ConsoleRun)
                WriteLine(QStringLiteral("Console QDS - ") + TQVRComs::GetCommandName(static_cast<uint8_t>(code))
                              + QStringLiteral(" - FINISHED OK"),
                          isPolled(code) ? QVR : -1, false);
            break;
        }
        // With several programmers on the line a write lets the others run
        // between its blocks.
        if (iNumQVR > 1 && code == cmd::KISP_EEPROM_WRITE)
            code = cmd::KISP_POLLED_EEPROM_WRITE;
        if (iNumQVR > 1 && code == cmd::KISP_FLASH_WRITE)
            code = cmd::KISP_POLLED_FLASH_WRITE;
        Coms->Timeout = std::max(Coms->Timeout, MinWriteTimeout);
        const int command = FastWrite && fastAllowed ? GetFastCommand(code, block, blocks) : code;
        const int64_t offset = int64_t(block) * blockSize;
        const auto data = std::span<const uint8_t>(image).subspan(static_cast<size_t>(offset), static_cast<size_t>(n));
        uint8_t error = 0;
        const auto send = [&](uint8_t& tryError) {
            return Coms->WaitForAck(static_cast<uint8_t>(command), address, data, tryError);
        };
        const TargetRetry retry = targetBlockRetry(cycleState_[QVR].writeFirstPage, offset, alignment);
        if (!exchangeOnTarget(*this, QVR, retry, send, error)) {
            message = isFlash(code) ? QStringLiteral("Failed to write data to target FLASH memory.")
                                    : QStringLiteral("Failed to write data to target EEPROM memory.");
            if (error == TQVRComs::ErrTimeout)
                message += timeoutAdvice(Coms->Timeout);
            return false;
        }
        message = QStringLiteral("Written New Value OK");
        TriggerScriptProgressEvent(this, QVR, block, blocks);
        ++block;
        // A transfer goes on only while the host runs the scripts on its own
        // (or while debugging).
        if (!AutoProgram() && !Debugging)
            return false;
        if (isPolled(code)) {
            replaceCurrentLine(QVR, QByteArray(code == cmd::KISP_POLLED_EEPROM_WRITE ? "KISPPOLLEDEEPROMWRITE WAIT "
                                                                                      : "KISPPOLLEDFLASHWRITE WAIT ")
                                        + QByteArray::number(block) + ' ' + QByteArray::number(alignedLength));
            stayOnLine = true;
            return true;
        }
    }
    // Every block counts as written only once the acknowledgements are
    // known to be their own blocks': one taken in place of a refusal leaves
    // the refusal behind it, which shows the line out of step.
    Coms->Timeout = static_cast<uint32_t>(ScriptTimeout);
    if (!spoiltLines_.RepliesCurrent(QVR)) {
        message = QStringLiteral("The programmer's acknowledgements of the blocks could not be confirmed.");
        return false;
    }
    // The finished write's diagnostics and timings go with the cycle's record.
    LogDiagnosticInfo(QVR);
    return true;
}

bool TQVRScript::continuePolledWrite(int code, int QVR, const QByteArray& line, int alignment, bool fastAllowed,
                                     QString& message, bool& stayOnLine)
{
    TZorq& tile = *StatusPanels[QVR];
    const QString failed = code == cmd::KISP_POLLED_EEPROM_WRITE ? QStringLiteral("KISP Polled EEPROM Write Fail")
                                                                  : QStringLiteral("KISP Polled FLASH Write Fail");
    // A programmer whose last reply was lost is asked again, as a wait asks;
    // one that still does not answer is not judged by the state it showed
    // before it fell silent. Silent, or still busy with the previous block:
    // asked again on the next pass, for as long as a wait for a state may last.
    const bool answered = Coms->UnansweredReceives(tile.AddressChar()) == 0 || spoiltLines_.StatusAnswers(QVR);
    const int state = tile.GetSystemStatus();
    if (!answered || programmer_state::isBusy(state)) {
        if (waitWhileBusy(QVR, answered, message, stayOnLine))
            return true;
        message = failed + QLatin1Char('\n') + message;
        return false;
    }
    cycleState_[QVR].stateWaitAt = 0;
    // A programmer that was reset waits for a command, and one that rests
    // elsewhere does not come back to the mode either: the write would wait
    // for it for ever.
    if (state == programmer_state::Waiting) {
        message = failed + QStringLiteral("\nThe programmer was reset and waits for a command.");
        return false;
    }
    if (state != KeldIspMode) {
        message = failed + QStringLiteral("\nThe programmer left its host-driven mode and shows ") + shownState(QVR)
            + QLatin1Char('.');
        return false;
    }
    if (tile.GetSystemErrorStatus() != 0) {
        message = failed;
        return false;
    }
    const int block = platform::TryStrToInt(trimmedField(line, 3, " ")).value_or(0);
    const int64_t alignedLength = platform::TryStrToInt64(trimmedField(line, 4, " ")).value_or(0);
    // Only what a first pass left in the write image can be sent on.
    if (block < 0 || alignedLength < 0 || alignedLength > static_cast<int64_t>(WriteBuffer[QVR].size())) {
        message = QStringLiteral("No polled write to continue.");
        return false;
    }
    // The programmer goes on where the previous block ended.
    LinkSettingsGuard restore(*Coms);
    ScriptTimeout = static_cast<int>(Coms->Timeout);
    return sendWriteBlocks(code, QVR, tile.AddressChar(), alignment, fastAllowed, alignedLength, block, message,
                           stayOnLine);
}
