// The programmer's diagnostic record of a run: one READ_DIAGNOSTICS exchange
// and its decoding into the channel's record (a failure text for the
// operator and the report, the raw bytes, retries, measurements and device
// data), and the script command that reads, records and shows it.
#include "engine/QVRScript.h"

#include "engine/ScriptArguments.h"
#include "files/UtilsVCL.h"
#include "record/QVRInfo.h"

#include <QStringList>
#include <array>
#include <optional>

namespace {

// Programmer system errors that the failure text explains.
constexpr int ProgrammingModeError = 40;
constexpr int SignatureError = 41;
constexpr int FlashNotBlank = 46;
constexpr int FlashWriteError = 47;
constexpr int EepromNotBlank = 48;
constexpr int EepromWriteError = 49;
constexpr int FlashVerifyError = 56;
constexpr int EepromVerifyError = 57;

// Device families whose devices report debug bytes or a JTAG id.
constexpr char Sam7Family = 9;
constexpr char Sam7Family2 = 18;

// Lengths from which a reply carries the measurements and device block,
// and the page-lock bytes.
constexpr size_t MeasuredLength = 15;
constexpr size_t PageLockLength = 24;

constexpr double NewGenerationVoltsPerStep = 0.001 * 9.766;
constexpr double VoltsPerStep = 0.001 * 10.0;
constexpr double MilliampsPerStep = 0.533;

// The reply as the decoding reads it: bytes that a short reply does not
// hold read as 0.
class Reply {
public:
    explicit Reply(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    size_t size() const { return bytes_.size(); }
    uint8_t operator[](size_t index) const { return index < bytes_.size() ? bytes_[index] : 0; }
    // Big-endian number of `count` bytes from `first`.
    uint64_t number(size_t first, size_t count) const
    {
        uint64_t value = 0;
        for (size_t i = 0; i < count; ++i)
            value = value << 8 | (*this)[first + i];
        return value;
    }

private:
    std::span<const uint8_t> bytes_;
};

QString bracketedBytes(const Reply& reply, size_t first, size_t count)
{
    QString text;
    for (size_t i = 0; i < count; ++i)
        text += QString::asprintf("[0x%02X]", reply[first + i]);
    return text;
}

// "Not Valid" for a validity byte of 0xFF, else the four bytes after it.
QString pageLockText(const Reply& reply, size_t validity)
{
    return reply[validity] == 0xFF ? QStringLiteral("Not Valid") : bracketedBytes(reply, validity + 1, 4);
}

// Where a failure happened: the message the page sizes select and the
// address it names.
struct Location {
    QString message;
    uint64_t address = 0;
};

// The location of a failure that the programmer's error code explains;
// nothing for the page sizes without a form.
std::optional<Location> locate(int code, int flashPage, int eepromPage, const Reply& reply)
{
    const uint64_t a01 = reply.number(0, 2);
    const uint64_t a23 = reply.number(2, 2);
    const uint64_t a45 = reply.number(4, 2);
    const auto at = [code](const char* pattern, uint64_t shown, uint64_t address) {
        return Location{QString::asprintf(pattern, code, int(shown)), address};
    };
    const auto atPage = [&](const char* pattern, int pageSize) {
        return Location{QString::asprintf(pattern, code, int(a01), int(a45)), a01 * uint64_t(pageSize) + a45};
    };
    // Flash failures are located by byte, by word (the address twice the
    // number) or by page, for the page sizes that have a form.
    const auto inFlash = [&](const char* lead, uint64_t number) -> std::optional<Location> {
        const QByteArray pattern(lead);
        if (flashPage == 1)
            return at((pattern + " at byte %d").constData(), number, number);
        if (flashPage == 2)
            return at((pattern + " at Word %d").constData(), number, 2 * number);
        if (flashPage == 8 || flashPage == 128 || flashPage == 256)
            return atPage((pattern + " at Page %d, byte %d").constData(), flashPage);
        return std::nullopt;
    };
    switch (code) {
    case FlashNotBlank:
        return inFlash("Flash blank check fail (Error %d)", a01);
    case FlashWriteError:
        return inFlash("Failed to write data to target Flash  (Error %d),\nprogram fail", a23);
    case FlashVerifyError:
        return inFlash("Flash verify error (Error %d)", a23);
    case EepromNotBlank:
        if (eepromPage == 1)
            return at("EEPROM blank check fail (Error %d) at byte %d", a23, a23);
        return atPage("EEPROM blank check fail (Error %d) at Page %d, byte %d", eepromPage);
    case EepromWriteError:
        if (eepromPage == 1)
            return at("Failed to write data to target EEPROM (Error %d),\nprogram fail at byte %d", a23, a23);
        return atPage("Failed to write data to target EEPROM  (Error %d),\nprogram fail at Page %d, byte %d", eepromPage);
    case EepromVerifyError:
        if (eepromPage == 1)
            return at("EEPROM verify error (Error %d) at byte %d", a23, a23);
        return atPage("EEPROM verify error (Error %d) at Page %d, byte %d", eepromPage);
    default:
        return std::nullopt;
    }
}

// The plain-language failure text of an error code; empty for a code it
// does not explain.
QString failureText(int code, int flashPage, int eepromPage, const Reply& reply, int64_t signature)
{
    const uint8_t readValue = reply[6];
    const uint8_t writeValue = reply[7];
    QString continuation;
    switch (code) {
    case ProgrammingModeError:
        return QStringLiteral("Failed to enter programming mode.");
    case SignatureError:
        return QStringLiteral("Invalid Signature Read ") + TQVRScript::FormatSignature(signature);
    case FlashNotBlank:
    case EepromNotBlank:
        break;
    case FlashWriteError:
    case EepromWriteError:
        continuation = QString::asprintf(", Project write data was 0x%02X", writeValue);
        break;
    case FlashVerifyError:
    case EepromVerifyError:
        continuation = QString::asprintf(", Expected 0x%02X", writeValue);
        break;
    default:
        return {};
    }
    QString text;
    if (const std::optional<Location> location = locate(code, flashPage, eepromPage, reply))
        text = location->message + QString::asprintf(" (0x%04llX).\n", static_cast<unsigned long long>(location->address));
    return text + QString::asprintf("Target Value read was 0x%02X", readValue) + continuation + QLatin1Char('.');
}

}  // namespace

void TQVRScript::DecodeDiagnostics(std::span<const uint8_t> bytes, bool newGeneration, TZorq& tile)
{
    const Reply reply(bytes);
    const int code = tile.GetSystemErrorStatus();
    // A host-driven entry into the programming mode that failed (commands
    // 39 and 44) leaves the device's debug bytes, like error 40.
    const QString errorLine = tile.GetCurrentErrorMessage();
    const bool entryFailed = errorLine.contains(QLatin1String("Error 3039 ")) || errorLine.contains(QLatin1String("Error 3044 "));

    tile.DiagnosticBytes = QStringLiteral("%1 diagnostic bytes returned\n").arg(reply.size()) + bracketedBytes(reply, 0, reply.size());
    int64_t signature = 0;
    uint32_t jtagId = 0;
    std::optional<uint64_t> current;
    std::optional<uint64_t> voltage;
    if (reply.size() >= MeasuredLength) {
        current = reply.number(11, 2);
        voltage = reply.number(13, 2);
        if (tile.MicroType == Sam7Family || tile.MicroType == Sam7Family2) {
            if ((code == ProgrammingModeError || entryFailed) && tile.SubSetAlgorithm > 0) {
                QStringList debug;
                for (size_t i = 0; i < reply[15] && 16 + i < reply.size(); ++i)
                    debug << QString::asprintf("0x%02X", reply[16 + i]);
                tile.Sam7DebugBytes = QStringLiteral("AT91SAM7 Debug Bytes=") + debug.join(QStringLiteral(", "));
            } else if (tile.ReadSignature) {
                signature = static_cast<int64_t>(reply.number(15, 3));
            }
            if (tile.ReadJTAGID)
                jtagId = static_cast<uint32_t>(reply.number(18, 4));
        } else {
            signature = static_cast<int64_t>(reply.number(16, 7));
        }
    }
    if (reply.size() >= PageLockLength) {
        tile.PageLockBytesPreErase = pageLockText(reply, 24);
        tile.PageLockBytesPostErase = pageLockText(reply, 29);
        tile.PageLockBytesPostLock = pageLockText(reply, 34);
    }
    // A signature error names the signature it read: in a short reply the
    // six bytes from byte 2.
    if (code == SignatureError && reply.size() < MeasuredLength)
        signature = static_cast<int64_t>(reply.number(2, 6));

    tile.DiagnosticInfo = failureText(code, tile.DeviceFlashAlign, tile.DeviceEepromAlign, reply, signature);
    tile.ProgRetry = reply[10];
    tile.FlashRetry = reply[8];
    tile.EepromRetry = reply[9];
    if (signature != 0 || code == SignatureError)
        tile.Signature = signature;
    if (jtagId != 0 && jtagId != 0xFFFFFFFFu)
        tile.JTAGReadID = jtagId;
    if (voltage)
        tile.TargetVoltage = static_cast<float>(double(*voltage) * (newGeneration ? NewGenerationVoltsPerStep : VoltsPerStep));
    if (current)
        tile.TargetCurrent = static_cast<float>(double(*current) * MilliampsPerStep);
}

bool TQVRScript::GetDiagnosticsInfo(int QVR)
{
    TZorq& tile = *StatusPanels[QVR];
    tile.DiagnosticBytes.clear();
    tile.PageLockBytesPreErase.clear();
    tile.PageLockBytesPostErase.clear();
    tile.PageLockBytesPostLock.clear();
    tile.Sam7DebugBytes.clear();
    // Unmeasured values stay out of the diagnostics row.
    tile.TargetCurrent = -1.0f;
    tile.TargetVoltage = -1.0f;
    std::array<uint8_t, TQVRComs::BufferSize> reply{};
    uint8_t error = 0;
    if (!Coms->WaitForData(cmd::READ_DIAGNOSTICS, tile.AddressChar(), {}, reply, -1, error))
        return false;
    // One byte is an acknowledgement, not a record.
    const int count = Coms->BytesReturned();
    if (count <= 1)
        return false;
    DecodeDiagnostics(std::span<const uint8_t>(reply.data(), size_t(count)), IsQVR3Family(ProgrammerType), tile);
    return true;
}

bool TQVRScript::readDiagnosticsLine(ScriptLine& line)
{
    WriteLine(QStringLiteral("Console QDS - READ_DIAGNOSTICS"), line.QVR, true);
    const bool display = trimmedField(line.text, 2, " ") == "DISPLAY";
    if (!LogDiagnosticInfo(line.QVR)) {
        line.message = QStringLiteral("Failed to read Diagnostics!");
        return false;
    }
    line.message = QStringLiteral("Successfully read diagnostics.\n");
    if (!display || !ConsoleRun)
        return true;
    const TZorq& tile = line.tile;
    const auto show = [&](const QString& text) { WriteLine(text, line.QVR, false); };
    show(QStringLiteral("Diagnostics:"));
    show(tile.DiagnosticBytes);
    show(QStringLiteral("Flash Retry= %1").arg(tile.FlashRetry));
    show(QStringLiteral("EEPROM Retry= %1").arg(tile.EepromRetry));
    show(QStringLiteral("Prog Retry= %1").arg(tile.ProgRetry));
    // The rest only for a record long enough to hold the measurements.
    constexpr qsizetype MeasuredText = 156;
    if (tile.DiagnosticBytes.size() < MeasuredText)
        return true;
    show(QString::asprintf("Target Voltage=%3.2f V", double(tile.TargetVoltage)));
    show(QString::asprintf("Target Current=%.2f mA", double(tile.TargetCurrent)));
    if (tile.ReadSignature)
        show(QStringLiteral("Signature= ") + (tile.Signature != 0 ? FormatSignature(tile.Signature) : QStringLiteral("Not Read")));
    if (tile.ReadJTAGID)
        show(QStringLiteral("JTAGReadID= ") + (tile.JTAGReadID != 0 ? FormatSignature(tile.JTAGReadID) : QStringLiteral("Not Read")));
    if (!tile.Sam7DebugBytes.isEmpty())
        show(tile.Sam7DebugBytes);
    if (!tile.PageLockBytesPreErase.isEmpty()) {
        show(QStringLiteral("AT91SAM7 Page Lock Pre-Erase Bits= ") + tile.PageLockBytesPreErase);
        show(QStringLiteral("AT91SAM7 Page Lock Post-Erase Bits= ") + tile.PageLockBytesPostErase);
        show(QStringLiteral("AT91SAM7 Page Lock Post-Lock Bits= ") + tile.PageLockBytesPostLock);
    }
    return true;
}
