#pragma once
// The set-up window. It lives for the whole run, hidden until the operator
// opens it, and its controls are the program's live settings: the
// configuration load fills them and the program reads them (LiveSettings).
// The controls carry the names the configuration and the other windows use
// for them.
#include "LiveSettings.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTreeWidget;
class TfZorq;

namespace platform {
class RegistryStore;
}

class TfSetup : public QDialog, public LiveSettings {
    Q_OBJECT
public:
    explicit TfSetup(TfZorq& zorq);
    ~TfSetup() override;

    // The machine's serial ports into a list, keeping its selection where
    // the port is still there.
    static void RefreshPortList(QComboBox* box);
    // Enables the barcode controls that apply and limits the channel count
    // to 1 while the PC's own scanner is chosen.
    void EnableBarcodeScanning(bool on);
    // Enables the archive's controls while "Embed" is ticked.
    void EnableZip();
    // The comms trace on the link, and its file name's controls.
    void EnableDebug(bool on);

    // LiveSettings.
    bool ClearAtStartup() const override;
    bool AutoprogramAtStartup() const override;
    bool StartMinimized() const override;
    bool ShowAsTrayIcon() const override;
    bool BatchCounting() const override;
    bool Logging() const override;
    bool UseAutoInit() const override;
    QString ProgrammerPort() const override;
    int LinkTimeout() const override;
    int LinkAttempts() const override;
    int ProcessInterval() const override;
    bool TraceComms() const override;
    QString TraceFile() const override;
    int ScanRetries() const override;
    char MultiplexerAddress1() const override;
    char MultiplexerAddress2() const override;
    int ScannerTimeout() const override;
    bool UseFixedScanner() const override;

    QTabWidget* pc;
    // Channels: the count and one grid row per channel in use (name,
    // address, "Enabled" or another text, script file).
    QSpinBox* spNumZorq;
    QTableWidget* sgZorq;
    // Scripts and their archive.
    QLabel* stScript;
    QCheckBox* chEmbed;
    QLabel* labZipFile;
    QLabel* stZipFile;
    QLabel* labZipPassword;
    QLineEdit* edZipPassword;
    // Administrator options.
    QCheckBox* chSupervisorShutdown;
    QCheckBox* chSupervisorProduction;
    QCheckBox* chAutoStartup;
    QCheckBox* chClear;
    QCheckBox* chLogging;
    QCheckBox* chClearAllProg;
    QCheckBox* chBatchCounting;
    QCheckBox* chTray;
    QCheckBox* chStartMinimized;
    QCheckBox* chConfirmShutdown;
    QCheckBox* chGoAutoInit;
    // Communications.
    QComboBox* coPort;
    QSpinBox* spTimeout;
    QSpinBox* spRetry;
    QSpinBox* spInterval;
    QComboBox* coBaud;
    QCheckBox* chTrace;
    QLabel* labLogFile;
    QLineEdit* edLogFile;
    // Barcode scanning.
    QCheckBox* chBarcode;
    QGroupBox* grBarcode;
    QSpinBox* spScanRetries;
    QRadioButton* radMulti;
    QRadioButton* radFixedScanner;
    QGroupBox* grMulti;
    QLineEdit* edBarcodeAdd1;
    QLineEdit* edBarcodeAdd2;
    QGroupBox* grSep;
    QComboBox* cbScannersSupported;
    QComboBox* cbPort2;
    QSpinBox* spTimeout2;
    // Custom state pictures: one row per picture, state and file name.
    QCheckBox* chCustomBitmaps;
    QTreeWidget* lvBitmaps;

private:
    void buildSettingsPage();
    void buildScriptsPage();
    void buildAdminPage();
    void buildCommsPage();
    void buildBarcodePage();
    void buildBitmapsPage();

    TfZorq& zorq_;
    std::unique_ptr<platform::RegistryStore> ToolsRegistry;
};
