#pragma once
// The live settings of the manager. The configuration load puts every
// setting into a control of the set-up window, and from then on those
// controls are the settings: the main window reads them here, typed, when
// it needs them (and hands the engine and the link theirs), so an edit in
// the set-up window takes effect where the program reads it next.
#include <QString>

class LiveSettings {
public:
    virtual ~LiveSettings() = default;

    // Start-up and the main window.
    virtual bool ClearAtStartup() const = 0;
    virtual bool AutoprogramAtStartup() const = 0;
    virtual bool StartMinimized() const = 0;
    virtual bool ShowAsTrayIcon() const = 0;
    virtual bool BatchCounting() const = 0;
    virtual bool Logging() const = 0;
    virtual bool UseAutoInit() const = 0;

    // The programmer link.
    // The port as stored: "COM" + n or a device name.
    virtual QString ProgrammerPort() const = 0;
    // Milliseconds of silence that end a reply.
    virtual int LinkTimeout() const = 0;
    virtual int LinkAttempts() const = 0;
    // Milliseconds between main timer passes.
    virtual int ProcessInterval() const = 0;
    virtual bool TraceComms() const = 0;
    virtual QString TraceFile() const = 0;

    // Barcode scanning.
    virtual int ScanRetries() const = 0;
    // Node address characters of the two barcode multiplexers; 0 for none.
    virtual char MultiplexerAddress1() const = 0;
    virtual char MultiplexerAddress2() const = 0;
    virtual int ScannerTimeout() const = 0;
    // The PC's own scanner in place of the multiplexers.
    virtual bool UseFixedScanner() const = 0;
};
