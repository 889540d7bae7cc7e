#pragma once
// The manager's main window: one tile per programmer channel (with a batch
// panel beside it while batch counting is on), the information panel that
// stands in for the tiles until the programmer port is open, the status bar
// and the tray icon. It owns the script engine; its one-shot start-up timer
// loads the production configuration and greets the programmers while the
// splash window is shown, and CloseApp ends the run in order.
#include "ConfigReader.h"
#include "IniFile.h"
#include "engine/QVRScript.h"
#include "RegistryStore.h"

#include <QDate>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <array>
#include <exception>
#include <memory>
#include <span>

class QDialog;
class QLabel;
class QMenu;
class QAction;
class QScrollArea;
class QSystemTrayIcon;
class QTimer;
class QToolBar;
class TBatchStats;
class TZorqTile;
class TfSetup;
class TfSplash;
class LiveSettings;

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
    // The splash window that the start-up sequence finishes when it is
    // done; one attached after that is finished at once.
    void AttachSplash(TfSplash* splash);
    QPointer<TfSplash> fSplash;
    // The supervisor login window, shown by the login command.
    QPointer<QDialog> fLogin;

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
    // Set while a configuration load fills the set-up window's controls.
    bool Loading = false;
    bool PortOpen = false;
    bool BatchCounting = false;
    bool PollingEnabled = false;
    bool FirstActivation = true;
    // Which picture of each tile's pair is in front.
    bool FlashPhase = false;
    // Set while the tray menu's Close asks to close: no confirmation.
    bool TrayQuit = false;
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
    // Commands: tool buttons (tb), menu items (mi) and shared actions (act).
    QToolBar* ToolBar1;
    QMenu* pmToolBar;
    QAction* miShowCaptions;
    QAction* tbStart;
    QAction* tbShutdown;
    QAction* tbAbort;
    QAction* tbClear;
    QAction* tbLogin;
    QAction* tbExit;
    QAction* actConnectAll;
    QAction* actDisconnectAll;
    QAction* actSetup;
    QAction* actReblow;
    QAction* tbExplorer;
    QAction* Contents1;
    QAction* Index1;
    QMenu* miFile;
    QMenu* miActions;
    QAction* miStart;
    QAction* miShutdown;
    QAction* miAbort;
    QAction* miClear;
    QAction* miLogin;
    QAction* miModPass;
    QAction* miShowHints;
    QAction* miAbout;
    // The tile pop-up, for the channel whose tile was pressed last.
    QMenu* popZorq;
    QAction* miClearErrors;
    QAction* miAbortOp;
    QAction* GenerateTextfile1;
    // Custom state pictures; empty for the built-in ones.
    QList<QImage> ilCustom;
    // Four panels: hints, the channel a pass visits, the login mode and
    // the auto-programming state.
    QString StatusText(int panel) const;
    void SetStatusText(int panel, const QString& text);

    // --- Start-up and shut-down ---
    void timerStartupTimer();
    bool OpenComPort();
    // The start-up's greeting of the programmers and its configured
    // auto-start, for a start-up that a closed database or port held back:
    // runs once, when both are open.
    void FinishStartup();
    // When the configured port was not there and the load chose another in
    // its place, which is still in use: the sentence that says so, else
    // empty. Auto-programming waits for a supervisor to confirm it.
    QString PortSubstitution() const;
    void ValidateH8Version();
    // 1: supervisor mode, anything else production mode.
    void Loginout(uint8_t mode);
    void CloseApp();
    // The system asks the program to end (a signal): it ends as Exit ends
    // it, without a question, the rows of the cycles it cuts short closed.
    void SystemQuit();

    // --- Configuration files ---
    void ReadSys();
    void ReadData();
    void SaveBatch();
    // True when the working copy base + ".ZQ~" differs from base + ".ZQC"
    // line by line; false when either cannot be read.
    static bool DataChanged(const QString& base);
    // True when the working copy differs from the configuration file as it
    // was loaded: the set-up window's own changes, whatever happened to the
    // file since.
    bool SetupChanged() const;
    // True when the configuration file no longer holds what was loaded (a
    // hand edit, another program): saving over it would lose that unseen.
    // False when it cannot be read.
    bool ConfigurationChangedOnDisk() const;
    void SetODBCDSN();

    // Applies the scanner definition chosen in the set-up window to the
    // engine's scanner port and fields, the port left closed.
    void SetupScanner();

    // --- Channel scripts ---
    // The channel's script file name as the set-up grid holds it, the path
    // that messages show, and the file it names (empty when none exists).
    QString ScriptFileName(int ch) const;
    QString ScriptFilePath(int ch) const;
    QString FindScriptFile(int ch) const;
    // Loads, unscrambles and checks the channel's script; false with the
    // reason in `message`, the channel then having no script lines.
    bool GetScripts(int ch, QString& message);
    // The values of an incremental source that the results rows carry,
    // where the channels' scripts read them back from their boards: what
    // the source issued, for a store that does not keep it.
    IssuedValues IssuedInResults(const QString& source);
    // Appends the channel's programmer error, with its current and timing
    // measurements, to the error log of its node and hour.
    void LogToFile(int ch);
    QString ErrorLogFileName(int node, const QDateTime& when) const;
    // Unpacks the configured script archive into the script folder.
    void UnZipFiles();
    // The result of GetScripts on the channel's tile.
    void ShowScriptResult(int ch, bool loaded, const QString& message);

    // --- The main timer pass and the blinking pictures ---
    void timerMainTimer();
    void timerFlashTimer();

    // --- Operator actions. Sender is the application object when the
    // program itself calls: no question is asked and the stop resets no
    // channel. ---
    void sbtnStartClick(QObject* Sender);
    void sbtnShutdownClick(QObject* Sender);
    // Resets one channel for a stop; false when it refuses because the
    // channel is programming, `failed` when the reset failed.
    bool Shutdown(int ch, bool& failed);
    // The names of the enabled channels that a stop or the program's end
    // would cut short: the programmer shows that it programs a target, or
    // the channel's cycle is under way (CycleUnderWay). None whose
    // programmer or line cannot be reached (the engine's ChannelLost): no
    // cycle can go on without it.
    QStringList ProgrammingChannels() const;
    // "<names> is (are) currently Programming a target system."
    static QString ProgrammingSentence(const QStringList& names);
    void tbAbortClick();
    void tbClearClick();
    void AbortOperation(int ch);
    void Zorq1MouseDown(QObject* Sender, Qt::MouseButton Button);
    void popZorqPopup();
    void miClearErrorsClick();
    void actConnectAllExecute();
    void actDisconnectAllExecute();
    void ZorqConnectClick(int QVR);
    // The close request: the window closes only once CloseApp has run.
    bool FormCloseQuery();
    void miClick(QObject* Sender);
    void miShowCaptionsClick();
    // The tool bar's captions, with 25 x 25 buttons without them.
    void ShowToolbarCaptions(bool show);
    // Tool tips, and the hints of the commands in status panel 0.
    void SetHints(bool on);
    bool HintsShown() const { return hintsOn_; }
    // Swallows every tool tip of the application while hints are off.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void DisplayHint(const QString& hint);
    // Opens the set-up window modally, polling stopped.
    void actSetupExecute();
    // "Setup..." is enabled while the port is closed, or for a supervisor
    // while auto-programming is off.
    void actSetupUpdate();
    void LoadBitmaps();
    // The help: the README that comes with the program, else a word that
    // no help is installed.
    void Contents1Click();
    // The handler of errors that reach the main window.
    void ApplicationEvents1Exception(const std::exception& E);

    // --- The uploader and the explorer ---
    // "Upload Project": the uploader gets the serial line and the project
    // collection that channel 0's script names, the manager waits for it.
    void actReblowExecute();
    // Enabled for a supervisor with the port open, auto-programming off and
    // no main pass running.
    void actReblowUpdate();
    // The collection file that SetBaseProject names in the channel's
    // script; empty when there is none.
    QString GetDefaultCollection(int ch) const;
    // Hands the line over to the uploader and waits for it; polling and the
    // port come back on every way out.
    void RunFendrel(const QStringList& args);
    // Starts the explorer on the results database without waiting.
    void tbExplorerClick();
    // Where the programs are; empty (Fendrel) when none of its places holds it.
    QString FendrelProgram() const;
    QString TabrixProgram() const;

    // --- Batch counting: the engine's pass and fail of a channel's run ---
    void QVRScriptScriptPass(QObject* Sender, int QVR);
    void QVRScriptScriptFail(QObject* Sender, int QVR);
    // The batch panels' events; Sender is the panel's batch id edit or its
    // "Summary" button, tagged with the channel.
    void BatchStats1BatchChange(QObject* Sender);
    void BatchStats1BatchSummary(QObject* Sender);
    // The batch report of a channel's current batch on that day.
    QString BatchReportFileName(int ch, const QDate& day) const;
    // The tile pop-up's diagnostic text report of the channel's last cycle,
    // and its file name on that day.
    void GenerateTextfile1Click(int ch);
    QString DiagnosticReportFileName(int ch, const QDate& day) const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The configuration file's lines as the last load read them.
    QList<QByteArray> loadedConfiguration_;
    void FormCreate();
    void FormShow();
    void FormActivate();
    void miRestoreClick();
    // Asks the application to end.
    void Terminate();

    // Configuration load steps.
    bool openConfiguration();
    // The working copy's values, reported under the configuration's name.
    ConfigReader configuration();
    void readGeneral();
    void readBarcode();
    void handOverSettings();
    void buildChannels();
    void readBitmaps();
    void openDatabase();
    // A results database that did not open is tried again until it opens,
    // without waiting on a server that does not answer; then the start-up
    // goes on as when set-up mends it.
    void keepTryingDatabase();
    void retryDatabase();
    void readZip();
    // Tiles and batch panels.
    TZorqTile* tileFor(int n);
    // A channel's batch panel made and loaded, and the channel placed.
    void placeChannel(int n);
    // Where the channel's tile (and panel) go at the window's width.
    void positionChannel(int n);
    // One or two channels without batch counters get the large tiles.
    void placeLargeTile(int n);
    // Columns of `width` pixels that the tile area holds.
    int channelColumns(int width) const;
    void layoutChannels();
    void loadBatchCounters(int n);
    void updateScrollArea();
    // The tiles in front while the port is open and the database usable.
    void showChannels();
    void greetProgrammers();
    // The port the link opens: the live setting, COM1 when it is empty.
    QString usedPortName() const;
    // Scripts.
    void loadScripts();
    // The main pass: false when it left for a quit.
    bool visitChannels();
    // Lets the engine reconnect a lost results database; the window says
    // while it is lost.
    void keepResultsDatabase();
    bool visitChannel(int ch);
    // The tile tells while its programmer, or the line, cannot be reached,
    // and once it can again.
    void tellChannelReach(int ch);
    // The tile keeps what the engine says of a board's result that is not
    // recorded, until the channel's next board.
    void tellResultNote(int ch);
    void firstTimeReads(int ch);
    void clearProgrammerError(int ch);
    // One send-and-read pair per try, up to RetryCount; false leaves the
    // link error on the record.
    bool readMeasurement(TZorq& record, uint8_t command, std::span<uint8_t> reply, int expected);
    void endPass();
    // Actions.
    void buildCommands();
    bool resetChannel(int ch);
    bool channelProgramming(int ch) const;
    // The channel's programmer shows that it programs a target, or its
    // cycle is under way, whether or not the programmer can be reached.
    bool boardInWork(int ch) const;
    // Asks the programmers of the programming channels that did not answer
    // last time whether they answer, and the line when they do not, so
    // that a lost one no longer counts as programming.
    void findLostChannels();
    // What a stop or an abort tells of the channels it could not reset, if
    // anything: those whose programmer failed the reset (`failed`, after
    // `failedSentence`), and those whose programmer or line cannot be
    // reached (`lost`), whose cycles were ended all the same.
    void reportUnreset(const QString& action, const QString& failedSentence, const QStringList& failed,
                       const QStringList& lost);
    // The quit steps of a close request: the program ends now, or at the
    // next pass while the passes run.
    void requestQuit();
    // The channel's script file, unscrambled and checked, without its header.
    bool readScript(int ch, QList<QByteArray>& lines, QString& message) const;
    // Settles the rows of the record of rows in work that an earlier run of
    // this program left in work, or whose end this run could not write.
    void closeEarlierCycles();
    // Tells the operator, once a run, of another station that works under
    // this station's identity, and of rows in this folder's record that a
    // run on another computer took.
    void lookForAnotherStation();
    void setRunCommands(bool running);
    // The Actions menu with its items (their shortcuts included).
    void enableActionsMenu(bool on);
    void showAutoProgramState();
    void pressConnectButtons(const QString& caption);
    int popChannel_ = 0;

    QObject* application_;
    TDataModule& dm_;
    QStringList arguments_;
    TfSetup* fSetup_ = nullptr;
    std::array<QLabel*, 4> statusPanels_{};
    // What the configuration files held that could not be used, shown
    // once a reading is done.
    ConfigProblems configProblems_;
    bool terminated_ = false;
    bool startupOver_ = false;
    bool hintsOn_ = true;
    bool logFolderMissing_ = false;
    bool programmersGreeted_ = false;
    bool anotherStationTold_ = false;
    bool anotherMachineTold_ = false;
    QString leftRowsFailure_;
    // What each tile was last told of a board's result that is not recorded.
    std::array<QString, MaxChannels> resultNotes_{};
    QTimer* databaseRetry_ = nullptr;
    // The configured port that the load found missing, and the one it
    // chose instead; cleared when a supervisor starts production on it.
    QString portInPlaceOf_;
    QString portUsedInstead_;
};
