// The PC's own barcode scanner: the definition chosen in the set-up window
// (kept with the others in the user's registry) applied to the engine's
// scanner port and scanner fields.
#include "ZorqMain.h"

#include "ComPort.h"
#include "Setup.h"

#include <QComboBox>

void TfZorq::SetupScanner()
{
    platform::ComPort& port = *QVRScript->ScannerPort;
    port.SetOpen(false);
    QVRScript->DataTriggerArmed = false;
    const QString portName = fSetup_->cbPort2->currentText().trimmed();
    port.SetPortName(portName.isEmpty() ? QStringLiteral("COM1") : portName);
    // No selection reads a definition that does not exist: the defaults.
    const QString section = QStringLiteral("Scanner %1").arg(fSetup_->cbScannersSupported->currentIndex());
    const platform::RegistryStore& store = *BarcodeRegistry;
    if (fSetup_->cbScannersSupported->currentIndex() >= 0) {
        port.SetBaud(store.ReadInteger(section, QStringLiteral("Baud"), 19200));
        port.SetDataBits(store.ReadInteger(section, QStringLiteral("DataBits"), 8));
        port.SetStopBits(store.ReadInteger(section, QStringLiteral("StopBits"), 1));
        // Only the first letter counts; another leaves the parity as it is.
        const QString parity = store.ReadString(section, QStringLiteral("Parity"), QStringLiteral("N"));
        const QChar letter = parity.isEmpty() ? QChar() : parity.at(0);
        if (letter == QLatin1Char('N'))
            port.SetParity(QSerialPort::NoParity);
        else if (letter == QLatin1Char('O'))
            port.SetParity(QSerialPort::OddParity);
        else if (letter == QLatin1Char('E'))
            port.SetParity(QSerialPort::EvenParity);
        else if (letter == QLatin1Char('M'))
            port.SetParity(QSerialPort::MarkParity);
        else if (letter == QLatin1Char('S'))
            port.SetParity(QSerialPort::SpaceParity);
    }
    QVRScript->ScannerSendCommand = store.ReadBool(section, QStringLiteral("Send Command"), true);
    QVRScript->ScannerCommand = store.ReadString(section, QStringLiteral("Command"), QString()).toLatin1();
    QVRScript->ScannerAckChar = store.ReadInteger(section, QStringLiteral("Ack Char"), 13);
    QVRScript->ScannerIgnoreBytes = store.ReadInteger(section, QStringLiteral("Ignore Bytes"), 0);
    QVRScript->ScannerIgnoreIf = store.ReadString(section, QStringLiteral("Ignore If"), QString()).toLatin1();
}
