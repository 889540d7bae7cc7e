#pragma once
// The set-up window. It lives for the whole run, hidden until the operator
// opens it, and its controls are the program's live settings: the
// configuration load fills them and the program reads them (LiveSettings).
// The controls carry the names the configuration and the other windows use
// for them.
#include "LiveSettings.h"
#include "PortNames.h"

#include <QDialog>
#include <memory>

class QAction;
class QCheckBox;
class QMenu;
class QPushButton;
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

    // The serial ports into a list (the machine's, as they are now),
    // keeping the port it shows.
    static void RefreshPortList(QComboBox* box, const QStringList& ports = platform::AvailablePorts());
    // Enables the barcode controls that apply and limits the channel count
    // to 1 while the PC's own scanner is chosen.
    void EnableBarcodeScanning(bool on);
    // Enables the archive's controls while "Embed" is ticked.
    void EnableZip();
    // The comms trace on the link, and its file name's controls.
    void EnableDebug(bool on);

    // --- The window ---
    // Stops the main window's timers and remembers what closing compares.
    void FormShow();
    // Asks about unsaved changes; false keeps the window open.
    bool FormCloseQuery();
    // Applies what changed when the window closes.
    void FormClose();
    // Closing goes through the close query and then FormClose.
    void done(int result) override;

    // --- File commands (Open, Save, Save As, Close, About) ---
    void miClick(QObject* Sender);
    // False when nothing was saved (a message said why).
    bool Save();
    bool SaveAs();
    void Open();
    // No two channels with one name (letter case aside) or one node
    // address (as numbers); every address a node can have.
    bool NoDuplicates();

    // --- Channels and scripts ---
    // One grid row: the channel's number, name, node, status and script.
    void SetChannelRow(int ch, const QString& name, int node, const QString& enabled, const QString& script);
    void spNumZorqChange();
    void btnDetectClick();
    QString SelectScript();
    void btnBrowseClick(QObject* Sender);
    void sbtnScriptClick();
    void sbtnZipClick();
    void btnChangeClick();
    // Toggles or sets the Status cell of a channel and writes it.
    void SetChannelEnabled(int ch, const QString& status);

    // --- Communications, barcode, database ---
    void btnRefreshPortsClick();
    void btnTestMultiPlexerClick();
    void TestScanner();
    // The definition of the scanner chosen in the list.
    void sbtnEditBarcodeClick();
    void btnSetupClick();
    void btnTestConnectionClick();
    void btnDBExplorerClick();
    // The incremental-value repository.
    void miIncClick();
    // Shows the parts of the connection string (never its password).
    void DecodeConnection();
    // The connection string the database page edits.
    QString DBConnection;
    // The script archive's password; the edit shows only a new one typed.
    QString ZipPassword;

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

    // Commands.
    QAction* tbOpen;
    QAction* tbSave;
    QAction* tbInc;
    QAction* tbClose;
    QAction* miOpen;
    QAction* miSave;
    QAction* miSaveAs;
    QAction* miExit;
    QAction* miInc;
    QAction* Contents1;
    QAction* Index1;
    QAction* miAbout;
    QPushButton* sbtnExit;
    QTabWidget* pc;
    // Channels: the count and one grid row per channel in use (name,
    // address, "Enabled" or another text, script file).
    QSpinBox* spNumZorq;
    QTableWidget* sgZorq;
    QPushButton* btnDetect;
    QPushButton* btnBroswAll;
    QPushButton* btnBrowse;
    QMenu* popEnabled;
    QPushButton* sbtnScript;
    QPushButton* sbtnZip;
    QCheckBox* chSplash;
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
    QPushButton* btnRefreshPorts;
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
    QPushButton* sbtnEditBarcode;
    QComboBox* cbPort2;
    QSpinBox* spTimeout2;
    QSpinBox* spChannel;
    QPushButton* btnTestMultiPlexer;
    QPushButton* btnTest2;
    QLabel* labNowWaiting;
    // The results database.
    QPushButton* btnSetup;
    QPushButton* btnTestConnection;
    QPushButton* btnDBExplorer;
    QLineEdit* edProvider;
    QLineEdit* edSource;
    QLineEdit* edCatalog;
    QRadioButton* radSSPI;
    QRadioButton* radUserName;
    QLineEdit* edUserName;
    QLineEdit* edPassword;
    // Custom state pictures: one row per picture, state and file name.
    QCheckBox* chCustomBitmaps;
    QTreeWidget* lvBitmaps;
    QPushButton* btnChange;

private:
    // The box both barcode tests end with.
    void showScannerTestResult(bool read, const QString& value, const QString& error);
    void buildSettingsPage();
    void buildScriptsPage();
    void buildAdminPage();
    void buildCommsPage();
    void buildBarcodePage();
    void buildBitmapsPage();
    void buildDatabasePage();
    void buildCommands();
    void connectWriteThrough();
    void connectChannels();
    void connectCommands();
    // Change handlers act on the operator's changes only: not while the
    // configuration load fills the controls.
    bool loading() const;
    // The working copy's writes; each reaches the file at once.
    void write(const QString& section, const QString& key, const QString& value);
    void writeBool(const QString& section, const QString& key, bool value);
    void applyPort();
    // The programmer link is open on the port that coPort shows (or opens
    // on it at its next exchange).
    bool linkOnShownPort() const;
    // The configuration at `path` becomes the one in use.
    void useConfiguration(const QString& path);
    QString configurationBase() const;

    int ShownChannelCount = 0;
    QString ShownPort;
    bool shownAsSupervisor_ = false;
    // Set while the program fills the grid.
    bool fillingGrid_ = false;
    // The channel count the PC scanner's limit to one replaced, brought
    // back (names and all) when the limit goes.
    int countBeforeSingleScanner_ = 0;
    bool restoringChannels_ = false;

    TfZorq& zorq_;
    std::unique_ptr<platform::RegistryStore> ToolsRegistry;
};
