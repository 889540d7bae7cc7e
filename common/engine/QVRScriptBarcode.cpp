// Barcodes: a reader on a pass-through port of the barcode multiplexer (a
// node on the programmers' line), or the PC's own scanner on a second serial
// port, asked for each code (polled) or sending on its own (data trigger).
// A code read lands in the channel's record, where the cycle's database row
// takes it.
#include "engine/QVRScript.h"

#include "EventLoop.h"
#include "Processor.h"

namespace {

constexpr uint8_t TargetConnected = 0x40;
// Characters of a polled scan outside this range are line noise.
constexpr uint8_t FirstKept = 21;
constexpr uint8_t LastKept = 127;

void showBarcode(TZorq& tile, const QString& code)
{
    platform::MessageBeep();
    tile.SetBarcodeFailed(false);
    tile.SetBarcodeValue(code);
    tile.BarcodeOK = true;
    tile.SetOverrideError(oeNone);
}

void showBarcodeFailure(TZorq& tile, const QString& text)
{
    tile.SetBarcodeFailed(true);
    tile.SetBarcodeValue(text);
    tile.BarcodeOK = false;
}

}  // namespace

bool TQVRScript::GetBarcode(int QVR)
{
    TZorq& tile = *StatusPanels[QVR];
    tile.BarcodeOK = false;
    tile.SetBarcodeValue(QString());
    tile.SetOverrideError(oeBarcode);

    if (!Use232Scanner) {
        // Channels 0-3 are served by the first multiplexer, the others by
        // the second; each has four reader ports.
        const char address = QVR < 4 ? MultiplexerAddress1 : MultiplexerAddress2;
        const int port = QVR % 4 + 1;
        if (!GetSystemStatus(QVR, false))
            return true;  // the caller asks again on its next pass
        if ((tile.GetSystemFlags() & TargetConnected) == 0) {
            QString ignored;
            runNestedLine(QVR, "ResetQVR", ignored);
            return false;
        }
        QString code;
        QString message;
        if (!Coms->ReadBarcode(address, port, code, message) || code.isEmpty()) {
            // A reply with nothing behind its status is no reading either.
            showBarcodeFailure(tile, code.isEmpty() && message.isEmpty() ? QStringLiteral("Read No Data") : message);
            return false;
        }
        showBarcode(tile, code);
        return true;
    }

    QString code;
    QString message;
    bool armed = false;
    try {
        const bool read = ScanSingleBarcode(code, message, armed);
        if (armed)
            return true;  // the code comes through BarcodeCallBack
        if (!read || code.isEmpty()) {
            showBarcodeFailure(tile, message);
            return false;
        }
    } catch (const platform::EComPortError&) {
        showBarcodeFailure(tile, QStringLiteral("Failed to Open Port"));
        return false;
    }
    showBarcode(tile, code);
    return true;
}

bool TQVRScript::ScanSingleBarcode(QString& code, QString& /*message: a scan writes none*/, bool& armed)
{
    platform::ComPort& port = *ScannerPort;
    armed = false;
    if (!ScannerSendCommand) {
        if (!DataTriggerArmed) {
            DataTriggerArmed = true;
            try {
                port.FlushInBuffer();
                if (port.OutBuffUsed() > 0)
                    port.FlushOutBuffer();
            } catch (const platform::EComPortError&) {
                // Left as it was: the trigger below opens the port or says why not.
            }
            port.OnTriggerAvail = [this](int count) { apdBarcodeScannerTriggerAvail(ScannerPort, count); };
            port.OnTriggerData = [this](uint16_t handle) { apdBarcodeScannerTriggerData(ScannerPort, handle); };
            DataTriggerHandle = port.AddDataTrigger(QByteArray(1, static_cast<char>(ScannerAckChar)), false);
            ScanBuffer.clear();
        }
        armed = true;
        return true;
    }

    port.OnTriggerAvail = nullptr;
    port.OnTriggerData = nullptr;
    if (port.Open() && port.CharReady())
        port.FlushInBuffer();
    if (port.OutBuffUsed() > 0)
        port.FlushOutBuffer();
    // A port that cannot be opened throws: the caller says so.
    port.SetOpen(true);
    port.PutString(ScannerCommand);
    const uint32_t start = platform::GetTickCount();
    QByteArray text;
    bool got = false;
    for (;;) {
        // Everything waiting is read, also past the terminator.
        while (port.CharReady()) {
            const uint8_t c = port.GetChar();
            if (c == static_cast<uint8_t>(ScannerAckChar))
                got = true;
            else if (c >= FirstKept && c <= LastKept)
                text += static_cast<char>(c);
        }
        const uint32_t elapsed = platform::TicksSince(start);
        if (got || elapsed >= ScannerTimeout)
            break;
        port.WaitForInput(ScannerTimeout - elapsed);  // the event loop runs meanwhile
    }
    // The stock definitions name the scanner's whole no-read answer ("1 NR"),
    // prefix included: compared only after the prefix is dropped, it would
    // never match and every unread board would get the code "NR".
    if (text == ScannerIgnoreIf)
        got = false;
    if (ScannerIgnoreBytes > 0)
        text.remove(0, ScannerIgnoreBytes);
    if (text == ScannerIgnoreIf)
        got = false;
    port.SetOpen(false);
    code = QString::fromLatin1(text);
    return got;
}

void TQVRScript::apdBarcodeScannerTriggerAvail(QObject* /*sender*/, int count)
{
    for (int i = 0; i < count && ScannerPort->CharReady(); ++i)
        ScanBuffer += QChar::fromLatin1(static_cast<char>(ScannerPort->GetChar()));
}

void TQVRScript::apdBarcodeScannerTriggerData(QObject* /*sender*/, uint16_t triggerHandle)
{
    if (triggerHandle != DataTriggerHandle)
        return;
    ScannerPort->RemoveTrigger(DataTriggerHandle);
    DataTriggerArmed = false;
    // The scanner in this mode serves the first channel only. The value is
    // what came, terminator included; the terminator alone is no reading.
    if (ScanBuffer == QString(QChar::fromLatin1(static_cast<char>(ScannerAckChar))))
        showBarcodeFailure(*StatusPanels[0], QString());
    else
        BarcodeCallBack(0, ScanBuffer);
    ScanBuffer.clear();
}

void TQVRScript::BarcodeCallBack(int QVR, const QString& value)
{
    showBarcode(*StatusPanels[QVR], value);
}

bool TQVRScript::scanBarcodeLine(ScriptLine& line)
{
    return GetBarcode(line.QVR);
}
