#pragma once
// The manager's main window: one tile per programmer channel (with a batch
// panel beside it while batch counting is on), the information panel that
// stands in for the tiles until the programmer port is open, the status bar
// and the tray icon. It owns the script engine; its one-shot start-up timer
// loads the production configuration and greets the programmers while the
// splash window is shown, and CloseApp ends the run in order.
#include "IniFile.h"
#include "QVRScript.h"
#include "RegistryStore.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <array>
#include <memory>

class QDialog;
class QLabel;
class QMenu;
class QAction;
class QScrollArea;
class QSystemTrayIcon;
class QTimer;
class TBatchStats;
class TZorqTile;
class TfSetup;
class LiveSettings;
class ConfigReader;

class TfZorq : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int MaxChannels = TQVRScript::MaxChannels;

    // `application` owns the link and the scanner port and stands for the
    // program itself as the sender of the program's own commands;
    // `arguments` are the program's arguments without the program path.
    TfZorq(QObject* application, TDataModule& dm, const QStringList& arguments);
    ~TfZorq() override;

    // The set-up window, made after the main window; its controls are the
    // live settings from then on.
    void AttachSetup(TfSetup* setup);
    LiveSettings& Settings() const;
    // The splash window that the start-up sequence closes when it is done.
    QPointer<QDialog> fSplash;

    // The application was asked to end: the program entry then shows no
    // more windows and runs no message loop.
    bool Terminated() const { return terminated_; }

    // --- Folders and files, with trailing "/" where they are folders ---
    QString ExeFolder;
    QString TempFolder;
    QString DataPath;
    QString UseData;
    QString LogFolder;
    QString BitmapsFolder;
    std::unique_ptr<platform::IniFile> ProgramIni;
    std::unique_ptr<platform::IniFile> ConfigIni;
    std::unique_ptr<platform::RegistryStore> BarcodeRegistry;

    // --- The engine and the channels ---
    TQVRScript* QVRScript = nullptr;
    std::array<TZorqTile*, MaxChannels> Tiles{};
    std::array<TBatchStats*, MaxChannels> BatchPanels{};
    int ChannelCount = 0;
    int RetryCount = 0;
    int LinkTimeout = 0;
    int ThumbWidth = 0;
    // The link's error code of the window's own acknowledged commands.
    uint8_t ErrorByte = 0;

    // --- State ---
    bool DatabaseOk = false;
    bool InMainPass = false;
    bool SupervisorMode = false;
    bool LoggingEnabled = false;
    bool StartingUp = false;
    bool PortOpen = false;
    bool BatchCounting = false;
    bool PollingEnabled = false;
    bool FirstActivation = true;
    // Set once by CloseApp, for the whole program.
    bool ClosingDown = false;

    // --- Controls ---
    QTimer* timerStartup;
    QTimer* timerMain;
    QTimer* timerFlash;
    QLabel* panInfo;
    QScrollArea* scrMain;
    QSystemTrayIcon* tray;
    QMenu* pmTray;
    QAction* miRestore;
    QAction* miClose;
    // Four panels: hints, the channel a pass visits, the login mode and
    // the auto-programming state.
    QString StatusText(int panel) const;
    void SetStatusText(int panel, const QString& text);

    // --- Start-up and shut-down ---
    void timerStartupTimer();
    bool OpenComPort();
    // The program's own start and stop of auto-programming (no question
    // asked, no channel reset).
    void StartAutoProgramming();
    void StopAutoProgramming();
    void ValidateH8Version();
    // 1: supervisor mode, anything else production mode.
    void Loginout(uint8_t mode);
    void CloseApp();

    // --- Configuration files ---
    void ReadSys();
    void ReadData();
    void SaveBatch();
    // True when the working copy base + ".ZQ~" differs from base + ".ZQC"
    // line by line; false when either cannot be read.
    static bool DataChanged(const QString& base);
    void SetODBCDSN();

    // --- Batch counting: the engine's pass and fail of a channel's run ---
    void QVRScriptScriptPass(QObject* Sender, int QVR);
    void QVRScriptScriptFail(QObject* Sender, int QVR);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormActivate();
    void miRestoreClick();
    // Asks the application to end.
    void Terminate();

    // Configuration load steps.
    bool openConfiguration();
    // The working copy's values, reported under the configuration's name.
    ConfigReader configuration() const;
    void readGeneral();
    void readBarcode();
    void handOverSettings();
    void buildChannels();
    void readBitmaps();
    void openDatabase();
    void readZip();
    // Tiles and batch panels.
    TZorqTile* tileFor(int n);
    void placeChannel(int n);
    void loadBatchCounters(int n);
    void updateScrollArea();
    void greetProgrammers();

    QObject* application_;
    TDataModule& dm_;
    QStringList arguments_;
    TfSetup* fSetup_ = nullptr;
    std::array<QLabel*, 4> statusPanels_{};
    bool terminated_ = false;
    bool logFolderMissing_ = false;
};
