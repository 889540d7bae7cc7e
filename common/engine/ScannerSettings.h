#pragma once
// How the engine reads barcodes: from a reader on the barcode multiplexer,
// or from the PC's own scanner on a second serial port (Use232Scanner),
// asked for each code with ScannerCommand (ScannerSendCommand) or sending
// on its own.
#include <QByteArray>
#include <cstdint>

struct ScannerSettings {
    bool Use232Scanner = false;
    // The passes a polled WAIT BARCODE tries again before it fails.
    int ScanRetries = 0;
    bool ScannerSendCommand = false;
    QByteArray ScannerCommand;
    // How long a polled scan waits for its code, in ms.
    uint32_t ScannerTimeout = 0;
    // Leading bytes dropped from a code.
    int ScannerIgnoreBytes = 0;
    // The character that ends a code.
    int ScannerAckChar = 0;
    // The scanner's answer for a code it could not read.
    QByteArray ScannerIgnoreIf;
};
