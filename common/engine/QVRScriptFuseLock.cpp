// Fuse and lock bytes of the target in the host-driven mode. The host does
// not know the device's instructions: it sends ready-made instruction
// records, from the third page record of a project data file or as
// hexadecimal text on the line, one exchange each, and keeps the byte each
// reply returns in the page buffer for the verify commands.
#include "engine/QVRScript.h"

#include "engine/ScriptArguments.h"
#include "files/UtilsVCL.h"
#include "link/LinkSettingsGuard.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

constexpr int DataAreaSize = 1024;
constexpr int PageRecordSize = 259;
// The data area holds the data file's third page record.
constexpr int DataRecord = 2;
constexpr int FuseRecords = 6;
constexpr int FuseRecordSize = 10;
constexpr int FuseRecordsNormal = 22;
constexpr int FuseRecordsPostErase = 82;
constexpr int FuseRecordsPreLock = 155;
constexpr int LockRecords = 4;
constexpr int LockBytesSent = 11;
// Lock records 3 and 4 are 10 bytes long, but each goes out with the byte after it.
constexpr std::array<int, LockRecords> LockRecordAt{0, 11, 229, 239};
constexpr std::array<int, LockRecords> LockRecordSize{11, 11, 10, 10};
constexpr int FuseHexBytes = 60;
constexpr int LockHexBytes = 42;
constexpr int LockHexSecondPart = 22;
constexpr uint32_t FuseWriteMinTimeoutMs = 1000;
constexpr int SettleRepeats = 6;
constexpr uint8_t AckByte = 0x06;

using Record = std::span<uint8_t>;

bool allZero(std::span<const uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == 0; });
}

// Device families whose instructions are shorter: their value and
// verify bytes sit elsewhere.
bool shortInstructions(char microType)
{
    return microType == 7 || microType == 8;
}

// Fuse record 1 that only lets the device settle: sent six times on a write,
// skipped on a read.
bool isSettleRecord(std::span<const uint8_t> record)
{
    static constexpr std::array<uint8_t, 7> Settle{0x04, 0, 0, 0, 0, 0, 0};
    return std::equal(Settle.begin(), Settle.end(), record.begin());
}

// A value of the line's list for record n; -1 when there is none.
int listValue(const QByteArray& list, int n)
{
    return TQVRScript::HexToInt(gGetWord(list, n, ",").trimmed(), -1);
}

QString hexBytesText(std::span<const uint8_t> bytes)
{
    QString text;
    for (uint8_t byte : bytes)
        text += gIntToHex(QStringLiteral("0x"), 2, byte) + QLatin1Char(' ');
    return text;
}

}  // namespace

bool TQVRScript::fuseLockLine(ScriptLine& line)
{
    const auto code = static_cast<uint8_t>(findKeyword(line.keyword)->code);
    const bool fuses = code == cmd::KISP_FUSE_READ || code == cmd::KISP_FUSE_WRITE;
    // Bytes no file or text fills stay 0: nothing is sent that was not given.
    std::array<uint8_t, DataAreaSize> area{};
    QByteArray option;  // PROGRAMONLY, or the output file of a read
    QByteArray values;
    int fuseRecordsAt = FuseRecordsNormal;

    const QByteArray dataFile = trimmedField(line.text, 2, "#");
    const QString path = GetFileName(QString::fromLatin1(dataFile));
    if (!dataFile.isEmpty() && QFileInfo(path).isFile()) {
        QFile file(path);
        const QByteArray records = file.open(QIODevice::ReadOnly) ? file.read((DataRecord + 1) * PageRecordSize) : QByteArray();
        if (records.size() < (DataRecord + 1) * PageRecordSize) {
            line.message = QStringLiteral("The data file ") + QString::fromLatin1(dataFile)
                + QStringLiteral(" cannot be read or holds fewer than three page records.");
            return false;
        }
        std::copy_n(records.begin() + DataRecord * PageRecordSize, PageRecordSize, area.begin());
        option = trimmedField(line.text, 3, "#");
        const QByteArray mode = trimmedField(line.text, 4, "#");
        fuseRecordsAt = mode == "PRELOCK" ? FuseRecordsPreLock : mode == "POSTERASE" ? FuseRecordsPostErase : FuseRecordsNormal;
        values = trimmedField(line.text, 5, "#");
    } else {
        const QByteArray hex = trimmedField(line.text, 2, " ");
        std::array<uint8_t, FuseHexBytes> bytes{};
        const size_t count = fuses ? FuseHexBytes : LockHexBytes;
        // A text of the wrong length or with a pair that is no hexadecimal fails alike.
        if (hex.size() != qsizetype(2 * count) || !StringToBuffer(hex, std::span(bytes).first(count))) {
            line.message = fuses ? QStringLiteral("Invalid Fuse Data passed!") : QStringLiteral("Invalid Lock Data passed.");
            return false;
        }
        if (fuses) {
            std::copy_n(bytes.begin(), FuseHexBytes, area.begin() + FuseRecordsNormal);
        } else {
            std::copy_n(bytes.begin(), LockHexSecondPart, area.begin());
            std::copy_n(bytes.begin() + LockHexSecondPart, LockHexBytes - LockHexSecondPart, area.begin() + LockRecordAt[2]);
        }
        option = trimmedField(line.text, 2, "#");
    }
    if (code == cmd::KISP_LOCK_WRITE) {
        option = trimmedField(line.text, 3, "#");
        values = trimmedField(line.text, 4, "#");
    }
    echoCommand(line, code);

    const bool programOnly = option == "PROGRAMONLY";
    const bool shortForm = shortInstructions(line.tile.MicroType);
    std::array<uint8_t, PageBufferSize>& buffer = PageBuffer[line.QVR];
    std::array<uint8_t, 2> reply{};
    bool exchanged = false;
    const auto exchange = [&](std::span<const uint8_t> record) {
        uint8_t error = 0;
        exchanged = true;
        return Coms->WaitForData(code, line.address, record, reply, 2, error) && reply[0] == AckByte;
    };
    // The values read and the records taken count only once the answers
    // are known to be their own records': one taken in another's place
    // leaves that one's answer behind it, which shows the line out of step.
    const auto answersConfirmed = [&] {
        if (!exchanged || spoiltLines_.RepliesCurrent(line.QVR))
            return true;
        line.message = QStringLiteral("The programmer's answers could not be confirmed as its records'.");
        return false;
    };
    const auto fuseRecord = [&](int n) { return Record(area).subspan(size_t(fuseRecordsAt + FuseRecordSize * (n - 1)), FuseRecordSize); };
    const auto lockRecord = [&](int n) { return Record(area).subspan(size_t(LockRecordAt[size_t(n - 1)]), LockBytesSent); };
    // The value byte given on the line, and the check byte that goes with it.
    const auto setValue = [](Record record, int value) {
        record[3] = static_cast<uint8_t>(value);
        record[9] = static_cast<uint8_t>(record[8] & value);
    };
    // The output file of a read holds the values it stored.
    const auto saveValues = [&](int count) {
        if (option.isEmpty())
            return true;
        const QString output = GetFileName(QString::fromLatin1(option));
        QFile::remove(output);
        QFile file(output);
        const auto bytes = QByteArray(reinterpret_cast<const char*>(buffer.data()), count);
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush())
            return true;
        line.message = QStringLiteral("Failed to create specified File");
        return false;
    };

    switch (code) {
    case cmd::KISP_FUSE_READ: {
        std::fill_n(buffer.begin(), 10, 0);
        int taken = 0;
        for (int n = 1; n <= FuseRecords; ++n) {
            const Record record = fuseRecord(n);
            if (n == 1 && isSettleRecord(record))
                continue;
            ++taken;
            if (allZero(record))
                continue;
            if (!exchange(record)) {
                line.message = QStringLiteral("Failed to read Fuse Bytes!");
                return false;
            }
            buffer[size_t(taken - 1)] = reply[1];
        }
        if (!answersConfirmed())
            return false;
        WriteLine(QStringLiteral("Console QDS - Read Fuses ") + hexBytesText(std::span(buffer).first(size_t(taken))), line.QVR, false);
        if (!saveValues(FuseRecords))
            return false;
        line.message = QStringLiteral("Read Fuse Bytes OK..");
        return true;
    }
    case cmd::KISP_FUSE_WRITE: {
        LinkSettingsGuard restore(*Coms);
        Coms->Timeout = std::max(Coms->Timeout, FuseWriteMinTimeoutMs);
        for (int n = 1; n <= FuseRecords; ++n) {
            const Record record = fuseRecord(n);
            if (allZero(record) || allZero(record.first(shortForm ? 3 : 4)))
                continue;
            if (programOnly)
                std::fill_n(record.begin() + (shortForm ? 3 : 4), shortForm ? 2 : 4, 0);
            const bool settle = n == 1 && isSettleRecord(record);
            if (!values.isEmpty()) {
                const int value = listValue(values, n);
                if (value == -1)
                    continue;
                setValue(record, value);
            }
            for (int sent = 0; sent < (settle ? SettleRepeats : 1); ++sent) {
                if (!exchange(record)) {
                    line.message = settle ? QStringLiteral("Failed to Program or Verify the Fuse Bytes!")
                                          : QStringLiteral("Failed to write Fuse Bytes!");
                    return false;
                }
                buffer[size_t(n - 1)] = reply[1];
            }
        }
        if (!answersConfirmed())
            return false;
        line.message = QStringLiteral("Written new Fuse Bytes OK..");
        return true;
    }
    case cmd::KISP_LOCK_READ: {
        int sent = 0;
        for (int n = 1; n <= LockRecords; ++n) {
            const Record record = lockRecord(n);
            if (!allZero(record.first(size_t(LockRecordSize[size_t(n - 1)])))) {
                if (!exchange(record)) {
                    line.message = QStringLiteral("Failed to read Lock Bytes %1!").arg(n);
                    return false;
                }
                ++sent;
            }
            // A record not sent repeats the last value read after record 1.
            buffer[size_t(n - 1)] = reply[1];
            if (n == 1) {
                reply[1] = 0;
                buffer[1] = 0;
            }
        }
        if (!answersConfirmed())
            return false;
        WriteLine(QStringLiteral("Console QDS - Security Fuses ") + hexBytesText(std::span(buffer).first(size_t(sent))), line.QVR,
                  false);
        if (!saveValues(LockRecords))
            return false;
        line.message = QStringLiteral("Read Lock Bytes OK");
        return true;
    }
    default: {  // KISP_LOCK_WRITE
        std::array<bool, LockRecords> skipped{};
        for (int n = 1; n <= LockRecords; ++n) {
            const Record record = lockRecord(n);
            skipped[size_t(n - 1)] = shortForm ? record[0] == 0 && record[1] == 0 : allZero(record.first(4));
            if (programOnly)
                std::fill_n(record.begin() + (shortForm ? 2 : 4), shortForm ? 2 : 4, 0);
        }
        for (int n = 1; n <= LockRecords; ++n) {
            const Record record = lockRecord(n);
            if (skipped[size_t(n - 1)] || allZero(record.first(size_t(LockRecordSize[size_t(n - 1)]))))
                continue;
            if (!values.isEmpty()) {
                if (const int value = listValue(values, n); value != -1)
                    setValue(record, value);
            }
            if (!exchange(record)) {
                line.message = QStringLiteral("Failed to write Lock Bytes %1!").arg(n);
                return false;
            }
        }
        if (!answersConfirmed())
            return false;
        line.message = QStringLiteral("Written new Lock Bytes OK..");
        return true;
    }
    }
}
