#pragma once
// The script engine: one object drives every programmer of the bank. It
// keeps, for each of 32 channels, the channel's running script, the position
// in it and a few buffers (engine/ChannelScripts.h); every other
// per-programmer value lives in the channel's state record (TZorq), which
// the host creates and hands over.
// A script line never blocks the host: a wait leaves the channel on its line
// and is evaluated again on the host's next pass.
#include "ComPort.h"
#include "engine/ChannelScripts.h"
#include "engine/DataModule.h"
#include "engine/IncrementalStore.h"
#include "engine/ResultsKeeping.h"
#include "engine/ResultsRows.h"
#include "engine/RowLocks.h"
#include "engine/RowsInWork.h"
#include "engine/ScannerSettings.h"
#include "engine/ScriptEvents.h"
#include "engine/ScriptLine.h"
#include "engine/ScriptProperties.h"
#include "engine/SpoiltLines.h"
#include "engine/TargetRange.h"
#include "files/ProjectStore.h"
#include "link/QVRComs.h"
#include "record/QVRInfo.h"
#include "record/ZorqState.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

// Its events (OnScriptPass and the others, engine/ScriptEvents.h) are
// fired only when the host assigned them; its scanner settings (Use232Scanner
// and the others) are in engine/ScannerSettings.h, its other properties
// (ScriptTimeout, ScriptPath and the others) in engine/ScriptProperties.h,
// what it keeps about the rows this run takes (Holds, who holds them, and
// the others) in engine/RowsInWork.h, and about a lost
// results database (ResultsLost, KeptResults) in engine/ResultsKeeping.h.
class TQVRScript : public QObject, public ChannelScripts, public ScriptEvents, public ScannerSettings,
                   public ScriptProperties, public RowsInWork, public ResultsKeeping {
    Q_OBJECT
public:
    // The programmer's state while the host drives its target.
    static constexpr int KeldIspMode = 33;

    // The link and the scanner port belong to `application` (the hosts pass
    // the application object); the engine belongs to `owner`.
    explicit TQVRScript(QObject* owner = nullptr, QObject* application = nullptr);
    ~TQVRScript() override;

    // --- Global state --------------------------------------------------------
    TQVRComs* Coms = nullptr;
    platform::ComPort* ScannerPort = nullptr;
    // Set by the host when the operator closes the program: the run loop
    // stops after the current line.
    bool QuitRequested = false;
    char MultiplexerAddress1 = 0;
    char MultiplexerAddress2 = 0;
    QString ConnectionString;
    bool PortChecked = false;
    // The shortest receive time-out target writes need; raised by project loads.
    uint32_t MinWriteTimeout = 0;

    // --- Properties (the others in engine/ScriptProperties.h) -----------------
    bool AutoProgram() const { return autoProgram_; }
    void SetAutoProgram(bool on);

    // --- Running scripts -------------------------------------------------------
    // Runs the channel's script from LineIndex until a line stays, the script
    // ends or a quit is requested. Always true: the outcome is on the record.
    bool ProcessScriptFile(int QVR);
    // Carries out one line: true when it passed; `message` gets the result
    // text; `stayOnLine` is set when the line must run again next pass.
    bool ProcessLine(int QVR, const QByteArray& line, QString& message, bool& stayOnLine);
    // The code of a script keyword (any case), -1 for none.
    static int KeywordCode(const QByteArray& keyword);
    // Evaluates one WAIT condition: true when the line passed (it may still
    // stay current), false when it failed with `message`.
    bool ProcessWait(int QVR, const QByteArray& kind, const QByteArray& line, QString& message, bool& stayOnLine);
    // Records a failed channel and hands it to the default error handler.
    bool FailDisconnect(int QVR);

    // Asks the programmer for its status and stores it in the record. It
    // asks once: a running line polls often.
    bool GetSystemStatus(int QVR, bool failOnCommsError);
    // The same, asked up to the link's Attempts times, for a single check
    // that must not fail on one lost reply; `tries` (when given) is how many
    // askings it took.
    bool GetSystemStatusRetried(int QVR, int* tries = nullptr);
    // Resets the programmer (the line "RESETQVR") for an abort or a stop:
    // where the line spoilt the reset's reply or put it out of step, the
    // programmer's state is asked, as after any spoilt line, and one that
    // waits without an error was reset; one that does not is reset again,
    // up to the link's tries. False when the programmer refused the reset,
    // or does not answer.
    bool ResetConfirmed(int QVR);

    // --- The line itself ----------------------------------------------------------
    // Set when no programmer in use answers at all, so that no board is
    // taken for failed because the line was gone; cleared by the next
    // status any programmer answers.
    bool LineLost = false;
    // After the channel's programmer did not answer: whether any other
    // enabled programmer in use still does (asked until one answers); the
    // line is lost when none does.
    bool CheckLineLost(int QVR);
    // What a channel and the row of a cycle it cut short say while the
    // line is lost.
    QString LineLostMessage() const;

    // --- A programmer that does not answer ------------------------------------
    // Whether the channel's programmer cannot be reached: the line is lost,
    // or the tries of an exchange with it brought nothing at all and it has
    // sent nothing since (unplugged, switched off). Its lines wait for it
    // as long as the state wait allows; a line that then fails ends the
    // cycle as the lost line does (no board counted as failed), and the
    // host may abandon the cycle.
    bool ChannelLost(int QVR) const;
    // What the channel and the row of a cycle it cut short say while it
    // cannot be reached; empty while it can.
    QString ChannelLostMessage(int QVR) const;
    // What they say when its programmer alone does not answer.
    QString ProgrammerLostMessage(int QVR) const;
    // What the row of the channel's cycle ends with when the cycle ends
    // without its programmer: why a line of it gave up on the programmer
    // (kept whenever the programmer answers again), else what
    // ChannelLostMessage says now; empty while the cycle could go on.
    QString CycleLostMessage(int QVR) const;
    // Whether the channel's line waits for its programmer to answer its
    // exchange again; it asks the programmer itself, once a pass.
    bool WaitsForProgrammer(int QVR) const;
    // Whether the current line asks its programmer's status itself, so the
    // host's pass need not: a wait (not the one for a new record), or a
    // line that waits for its programmer.
    bool LinePollsItself(int QVR) const;
    // After an exchange with the channel's programmer failed: whether it
    // cannot be reached, asked up to the link's tries unless the line is
    // known lost; when it does not answer, the others are asked whether
    // the line is.
    bool CheckChannelLost(int QVR);

    // --- Argument conversions ----------------------------------------------------
    // A data or project file name resolved against ScriptPath.
    QString GetFileName(const QString& name);
    // Decimal, or hexadecimal after a prefix; -1 when not a number.
    static int64_t HexStringToInt(const QByteArray& text);
    // Hexadecimal after "0x", else the platform conversion; `fallback` when
    // not a number.
    static int HexToInt(const QByteArray& text, int fallback);

    // --- Results database ------------------------------------------------------------
    // The host's data module; none (the uploader) skips every database step.
    TDataModule* dm = nullptr;
    bool IsDatabaseOK() const { return dm != nullptr; }
    // Reconnects with ConnectionString; a failure is shown and gives false.
    bool CheckDBConnection();
    // Whether `table` has the columns of a main table; `message` says what is wrong.
    bool CheckMainTable(const QString& table, QString& message);
    // Appends the cycle's row for the channel's programmer and takes its id.
    bool GetUniqueId(int QVR);
    // The table's "Station" column, quoted, when the engine has an identity
    // to record; empty otherwise. A table without the column is reported
    // once. Database errors throw.
    QString StationColumn(const QString& table);
    // Claims a row another application prepared; true while still waiting.
    // A database error ends the wait (the record's override oeScriptError)
    // and leaves its reason in `failure`.
    bool WaitNewRecord(int QVR, const QString& field, const QString& value, QString* failure = nullptr);
    // Waits for a column of the cycle's row to hold `value`, or writes it.
    bool DBData(bool wait, int QVR, const QString& table, const QString& field, const QString& value,
                bool& stayOnLine, QString& message);
    // Copies the programmer's status into the cycle's row.
    void UpdateDB(int QVR);
    // Ends the row of a cycle that was cut short, whatever status it holds
    // while in work (WAITING, a prepared row's, one the script set): a row
    // the cycle made gets `status` and `message`; a prepared row it claimed
    // is handed back unclaimed, as it was before the claim, for the next
    // claim of any channel (also one whose insert or claim never answered,
    // found by what it was sent with). A row that has its outcome
    // (results::Outcomes) keeps it. An end that cannot be written now is
    // settled later (CloseLeftRows), in this run or the next.
    void CloseCycleRow(int QVR, const QString& status, const QString& message);
    // The host abandons the channel's cycle (an abort, a stop, the
    // program's end): its row ends "LINE_LOST" with the reason while the
    // channel cannot be reached, else "AUTO_ABORTED" with `aborted`; the
    // record's id goes back to -1.
    void EndCutShortCycle(int QVR, const QString& aborted = QStringLiteral("Operation Aborted!"));
    // The program ends during the channel's cycle: its row ends
    // "AUTO_ABORTED" with `ended`, unless a line of it gave up on its
    // silent programmer, the programmer has been silent for as long as
    // the state wait allows, or the line is lost ("LINE_LOST" with the
    // reason then); a programmer's brief silence, over or not, did not end
    // the cycle. The record's id goes back to -1.
    void EndCycleAtProgramEnd(int QVR, const QString& ended);
    // Settles the rows to settle of the record (RowsRecord::Left) whose
    // runs have surely stopped (RowHolds::SettleLeft): each one that still
    // carries the run the record names and is still in work ends as a
    // cut-short cycle ends it (with its own end, else `status` and
    // `message`), whatever identity the station has now, and the record
    // forgets it. Nothing while some are watched, else the number of rows
    // ended. A database error throws (a lost connection noted first), and
    // the watch begins again.
    std::optional<int> CloseLeftRows(const QString& status, const QString& message);
    // Renews this run's hold on its rows in work that have no outcome yet
    // (RowHolds::Renew), at most every Holds.BeatMs. The engine calls it on
    // a timer of its own while it has rows in work.
    void BeatRowsInWork();
    // Looks, at most every StationLookMs, at the rows of this station's
    // identity that another run made or claimed since it last looked (rows
    // numbered after the last look, and rows that were free to claim
    // then), and gives the first whose programmer is one of this station's
    // channels. Rows of this run, and of the runs whose rows this run
    // settled or wrote kept results for, are its own. The first look only
    // marks where the next begins. Nothing while the database is lost, or
    // where the main table records no station.
    std::optional<ForeignRow> LookForAnotherStation();
    // Records a project the cycle auto-programmed.
    void UpdateAutoProgField(int QVR, const QString& project);
    // Whether the cycle's row was set to ABORT from outside.
    bool Aborted(int QVR);
    // Stores a value read from the target (index -1: `value`, else a byte of
    // PageBuffer) in <table>.<field> of the cycle.
    bool TransferReadData(int QVR, int index, const QString& value, const QString& reference, QString& message);
    // Fetches the value of <table>.<field> of the cycle.
    bool GetWriteData(int QVR, QString& value, const QString& reference);
    // Compares the stored <table>.<field> with a condition such as "=0x1F".
    bool VerifyReadData(int QVR, const QString& reference, const QString& condition, const QString& label,
                        QString& message);

    // --- A lost results database -------------------------------------------------
    // Whether it is lost, and what is kept meanwhile: engine/ResultsKeeping.h.
    // What the host shows while the database is lost.
    QString ResultsLostMessage() const;
    // The host calls it on every pass: notes a connection found lost, tries
    // to open it again every ReconnectIntervalMs (without waiting on a
    // server that does not answer), and writes what was kept once it is
    // open. True while the database is lost.
    bool KeepResultsDatabase();
    // For a results database that did not open (at start-up, or after a
    // configuration load): tries to open it in the same way, no more often
    // and without waiting on a server that does not answer, and writes what
    // was kept once it is open. True once it is open.
    bool ConnectResultsDatabase();

    // --- Another session's lock on a cycle's row -----------------------------------
    // Whether another session's lock holds the channel: a statement of its
    // cycle met a lock on its row, or on the results table, which lasted
    // longer than a statement waits for one. The channel asks again on its
    // later passes, waiting for no lock, so that its statements hold none
    // of the other channels back; a write meanwhile is kept on the station
    // and written, in order, once the lock goes. The others go on.
    bool RowLocked(int QVR) const;
    // What the channel's tile says meanwhile.
    QString RowLockedMessage(int QVR) const;
    // How long a statement of the results database waits for another
    // session's lock; set before the database opens.
    int LockWaitMs = ResultsLockWaitMs;

    // --- Diagnostics -------------------------------------------------------------
    // Reads the programmer's diagnostic record of the run into the record
    // (DecodeDiagnostics); false when the exchange failed or the reply held
    // one byte.
    bool GetDiagnosticsInfo(int QVR);
    // A diagnostic reply into the record: the failure text of its system
    // error, the bytes, retries, measurements, device identity and page-lock
    // texts. `newGeneration`: the programmer scales voltages by 9.766 mV.
    static void DecodeDiagnostics(std::span<const uint8_t> reply, bool newGeneration, TZorq& tile);
    // Reads the diagnostics and writes a row of the diagnostics table
    // "proginfo" for the cycle; false when the row is not written in full,
    // true also when the diagnostics were unreadable and nothing is written.
    bool LogDiagnosticInfo(int QVR);
    // The single-iteration text report of the channel's cycle. Where no
    // file could be made, `failure` says why (the system's reason).
    void LogInfoToText(int QVR, const QString& fileName, QString* failure = nullptr);

    // --- Projects ----------------------------------------------------------------
    // The configuration of a collection's project, found by its name in any
    // case; false with a message when the file cannot be read or holds no
    // such project.
    bool GetConfigFromCollection(const QString& fileName, const QByteArray& projectName, ProjectConfig& config,
                                 QString& message);
    // Whether a single project file holds the project named `expected`
    // (upper case); `message` says why not.
    bool CheckProjectUniqueId(const QString& fileName, const QByteArray& expected, QString& message);
    // The script line that loads the channel's project.
    QString GetLoadConfigCommand(int QVR);
    // Stores the project a programmer starts with in its own EEPROM.
    bool WriteStartupProject(int QVR, uint16_t project);
    // Applies the address ranges and write options of an override text to a
    // configuration, then sets its data block's checksum.
    void OverrideConfig(int QVR, ProjectConfig& config, const QByteArray& overrideText);
    // Whether a data file can be used; `message` says why not.
    bool ValidateFileCRC(const QString& fileName, QString& message);

    // --- Lists of stored projects --------------------------------------------------
    // The program's arguments, where the fast-start switches of the lists are.
    QStringList ProgramArguments = QCoreApplication::arguments().mid(1);
    // Fills the channel's list from the source the arguments name, else from
    // the programmer.
    bool GetPreview(int QVR);
    bool GetPreviewRetry(int QVR, int attempts);
    // Reads the list from the programmer's store; `target` empty, "DB", or a
    // file to save the list to.
    bool GetProjectListFromProgrammer(int QVR, const QString& target);
    // Deletes the rows of every channel's programmer from the table projects.
    void ClearPreview();

    // --- Programmer identity ---------------------------------------------------------
    // The version query: the record's version text, ProgrammerType and `model`.
    bool GetFirmwareVersion(int QVR, TProgTypes& model);
    // The version query, with the switch back from the text protocol.
    bool GetVersion(int QVR, TProgTypes& model, bool showMessages, bool setMachineName);
    // GetVersion and the test against the model's minimum firmware; the
    // operator may turn `warnings` off from a warning.
    bool TestVersion(int QVR, TProgTypes& model, bool showMessages, bool& warnings);
    // The model's display name; "RQ2000B" for model 0 when channel 0's
    // firmware says so.
    QString GetProgDescription(TProgTypes type) const;
    // "3.04" from "Version 3.04M".
    static QString StripVersionNumber(const QString& version);
    // The programmer's name in the results rows and their claims: the
    // channel's name up to the first "@", without the blanks around it.
    static QString ProgrammerNameOf(const QString& machineName);
    QString ProgrammerName(int QVR) const;
    bool GetSerialNo(int QVR, uint32_t& serial);
    // The serial number into the record; all bits set after a failed read.
    bool GetSerialNumber(int QVR);
    // What the operator is told when no programmer answers.
    QString GetCommsErrorMessage(int QVR) const;
    // Models that measure the target's supply current.
    static bool CanReadCurrent(TProgTypes type);
    // Whether a device record of the device library is a SAM7 device.
    static bool ISSAM7Device(std::span<const uint8_t> device);
    // A device signature as "0x" and 2, 6, 8, 12 or 14 digits by its size.
    static QString FormatSignature(int64_t signature);

    // --- Link and programmer control ---------------------------------------------------
    // Opens the link's port and tells the operator when it cannot be used;
    // true at once while the port is known to work. The flag changes nothing.
    bool TestComPort(bool flag);
    // The link switches the uploader takes on its command line.
    QString GetArgString() const;
    // Moves the programmers and the port to another rate (faster or slower);
    // false, told to the operator, when either cannot follow.
    bool IncreaseBaudRate(int rate);
    // Moves the programmers and the port back to 38400 baud.
    void RestoreBaudRate();
    // The code CHANGE_BAUD_RATE carries for a rate; -1 for a rate it has none for.
    static int ConvertBaudRate(int rate);
    bool ResetQVR(int QVR);
    // Calibration of the programmer's target supply and programming voltage:
    // the engine forwards the values, the programmer gives them meaning.
    bool SetupPSUCalib(int QVR, uint8_t value);
    // One step down (true) or up (false).
    bool AdjustPSUValue(int QVR, bool down);
    bool AutoCalibratePSU(int QVR);
    bool SetupVppCalib(int QVR, uint8_t value);
    bool AdjustVppValue(int QVR, bool down);
    bool AutoCalibrateVpp(int QVR);
    bool StoreVppCalib(int QVR, uint8_t value);
    // Stores the programmer's identifier character (as node addresses are
    // named); true only when the programmer echoes it back.
    bool StoreGID(int QVR, int id);
    // The keypad lock in the programmer's own EEPROM.
    bool SetLockKeyPad(int QVR, bool lock);
    // `locked` is left alone when the read fails.
    bool GetLockKeyPad(int QVR, bool& locked);
    // An A/D input in volts, scaled for the programmer's model; -1.0 when
    // the programmer or the reading fails.
    float MeasureVoltage(int QVR, uint8_t input, bool showErrors);
    // The target supply current in mA; -1.0 when the reading fails.
    float MeasureCurrent(int QVR, bool showErrors);
    // Set by the uploader: its measurements triple the Kestro models'
    // readings only on the external Vcc inputs, the manager's on every input.
    bool UploaderHost = false;

    // --- Target memory in the host-driven programming mode --------------------------
    // Writes what a line names into the target's flash (codes 30, 54) or
    // EEPROM (32, 53). True when the line passed; `stayOnLine` is set while
    // a polled write has blocks left for later passes.
    bool WriteData(int code, int QVR, const QByteArray& line, QString& message, bool& stayOnLine);
    // Reads a range of flash (31) or EEPROM (33) into a file, the page
    // buffer or a typed value of the cycle's row.
    bool ReadData(int code, int QVR, const QByteArray& line, QString& message);
    // Compares flash (4036) or EEPROM (4037) with a HEX or raw file.
    bool VerifyData(int code, int QVR, const QByteArray& line, QString& message);
    // Makes the channel's write image at least `size` bytes long, its first
    // `size` bytes erased (0xFF). It is only ever enlarged.
    bool CreateWriteBuffer(int QVR, int64_t size, QString& message);
    // Bytes per transfer command for a command code and a memory's page size.
    static int SetBlockSize(int code, int alignment);
    // The command that sends block `block` of `blocks`: the fast write for
    // all but the last one or two blocks of a flash or EEPROM write.
    static int GetFastCommand(int code, int block, int blocks);

    // --- Script insertion ----------------------------------------------------------
    // Splices the sub-script `name` (in ScriptPath, extension ".QSF") into
    // the channel's script after the current line. False when it is missing
    // or too many lines were inserted in this cycle; a sub-script with a
    // bad checksum empties the script.
    bool InsertScript(int QVR, const QString& name);
    // Lines a cycle may insert into one channel's script: a sub-script that
    // inserts itself ends here rather than exhausting memory.
    static constexpr int MaxInsertedLines = 100000;

    // --- Barcodes ----------------------------------------------------------------
    // Reads the channel's barcode into its record from the configured source:
    // the multiplexer's reader, or the PC's scanner polled or by its data
    // trigger. True when a code is there, and also when it is still to come
    // (the programmer did not answer the poll, or the trigger is armed).
    bool GetBarcode(int QVR);
    // One scan of the PC's scanner: true with a code, or with `armed` when
    // the data trigger waits for it. `message` is never written.
    bool ScanSingleBarcode(QString& code, QString& message, bool& armed);
    // The scanner port's data-trigger events.
    void apdBarcodeScannerTriggerAvail(QObject* sender, int count);
    void apdBarcodeScannerTriggerData(QObject* sender, uint16_t triggerHandle);
    // A code that arrived for the channel.
    void BarcodeCallBack(int QVR, const QString& value);
    // The data trigger: armed until its code arrives; the host clears the
    // flag whenever it sets the scanner port up again.
    bool DataTriggerArmed = false;
    uint16_t DataTriggerHandle = 0;
    QString ScanBuffer;

    // --- Incremental values ------------------------------------------------------
    // The next value of a source of the registry store, stepped with `step`.
    IncrementalOutcome GetIncrementalData(bool step, const QString& name, QString& value);
    // The value of a source that the channel's line writes: the next one,
    // stepped, unless the run loop runs the line again (its exchange
    // spoilt) in the same cycle, which writes the value it drew before:
    // no value is skipped.
    IncrementalOutcome IncrementalValueOfLine(int QVR, const QString& name, QString& value);
    // Whether a source that the channel's script names ("#INC0" to "#INC19") is used up.
    bool IncValueExceeded(int QVR);
    // The values that the results rows carry in `fields` (where scripts
    // read back what a source wrote into the target, SourceReadBacks), as
    // one range from the lowest to the highest; none where they carry no
    // number, or cannot be read.
    IssuedValues IssuedInResults(const QList<results::Reference>& fields);

    // --- Output ------------------------------------------------------------------
    // Console output, only in console mode.
    void WriteLine(const QString& message, int QVR, bool verbose);
    // Appends one line to DebugFile.
    void LogDebugInfo(const QString& text);

private:
    static const ScriptKeyword* findKeyword(const QByteArray& keyword);
    void startScriptCycle(int QVR);
    // Shows a failed line on the record and hands the channel to the failure
    // handling; false when the failure was already being handled.
    bool lineFailed(int QVR, const QString& message);
    // Moves the channel on past a line that passed, unless it stays.
    void linePassed(int QVR, const QByteArray& line, bool stayOnLine);

    // Rewrites the channel's current script line for the rest of the cycle.
    void replaceCurrentLine(int QVR, const QByteArray& line);
    // Runs a fixed line of the engine's own for the channel.
    bool runNestedLine(int QVR, const QByteArray& line, QString& message);

    // True the first time for a table: its lack of a "Station" column goes
    // to the debug file.
    bool reportNoStationColumn(const QString& table);
    // DBData; a write tells in `refused` whether it found the row with its
    // outcome, or not this run's.
    bool dbData(bool wait, int QVR, const QString& table, const QString& field, const QString& value, bool& stayOnLine,
                QString& message, bool* refused);
    // What the channel's writes of its cycle's rows name in their condition.
    results::Fence fenceOf(int QVR) const;
    // Whether a write of the channel's cycle row reached it: a row with its
    // outcome is logged, one that is this run's no more makes the channel's
    // hold lost (RowHolds::Lost); `what` names the write. False for a row
    // that is gone, which the caller tells.
    bool rowWritten(int QVR, results::RowWrite outcome, const QString& what);
    // Renews the hold now, whenever the last beat was.
    void renewHold();
    // Whether the channel's cycle may go on working on its row: false
    // while its hold has lapsed (`message` says why it waits) or is lost
    // (`failed`, and `message` says so). Before the cycle's first line that
    // may reach its board (engine/BoardLines.h), it records that the board
    // may carry the cycle (recordBoardReached).
    bool holdsCycleRow(int QVR, QString& message, bool& failed);
    // Records, before the line runs, that the channel's cycle may reach its
    // board: in the record of rows in work and, for a prepared row, in the
    // row itself. False while that cannot be written (the database lost:
    // the line waits) or the row is this run's no more (`failed`).
    bool recordBoardReached(int QVR, QString& message, bool& failed);
    // A board's result that its row did not take, because another run had
    // ended or taken the row: kept in UnrecordedResults with `reason`, said
    // in the debug file and, for a channel of this run (`QVR`, else -1),
    // on its tile until its next board.
    void keepUnrecorded(int QVR, results::KeptWrite write, const QString& reason);
    // What the main table's row `id` holds now, for a person to see why a
    // result did not reach it; its status in `status` (empty when gone).
    QString describeRow(int id, QString* status = nullptr);
    // The channel says of the result of the board on the row `id` until
    // its next board (ResultNote), on its tile at once.
    void noteResult(int QVR, int id, const QString& note);
    // A write of the channel's main row after this run wrote its outcome:
    // true, and the debug file says it is not written (a row with its
    // outcome changes no more).
    bool outcomeWritten(int QVR, const QString& what);
    // The board's data a kept write of the channel's cycle carries.
    results::ColumnValues boardOf(int QVR) const;
    // The write of the channel's outcome into its main row, as it is kept.
    results::KeptWrite outcomeWrite(int QVR, const results::ColumnValues& values) const;
    // One UPDATE of the main-table row of the channel's cycle: the values,
    // the script name while the row has none, the batch (where the record
    // has one and the table the column) and the time, under the channel's
    // fence (results::WriteMainRow). While the database is lost, the values
    // are kept instead (and count as written). Database errors throw.
    results::RowWrite writeCycleMainRow(int QVR, const QList<results::MainColumnValue>& values);
    results::RowWrite updateCycleMainRow(int QVR, const QList<results::MainColumnValue>& values);
    // The UPDATE itself, on the connection's thread: given what it needs of
    // the channel, read before.
    results::RowWrite updateMainRow(platform::AdoQuery& query, int id, const QList<results::MainColumnValue>& values,
                                    const QString& scriptName, const QString& batchId, const results::Fence& fence) const;
    // Columns of the channel's cycle row in a table (WriteCycleValues), or
    // kept while the database is lost; other database errors throw.
    results::RowWrite writeCycleValues(int QVR, const QString& table, const results::ColumnValues& values);
    // Whether a failed database step lost the connection; when it did, the
    // engine goes over to keeping results until it is back.
    bool noteLostDatabase(const std::exception& error);
    // The main table cannot take the cycles' rows (`reason`): the
    // database is refused as at the start, and as with a lost one the
    // cycle waits for it, tried again at every reconnection; no board is
    // failed for it.
    void refuseResultsDatabase(const QString& reason);
    // Keeps the closing of the row that a lost insert may have made.
    void keepLostInsert(const results::ColumnValues& made);
    // Keeps a write of the channel's cycle, with its row's id and the
    // board's data; throws when it cannot be kept.
    void keepCycleWrite(int QVR, results::KeptWrite write);
    // Runs a write of the channel's cycle unless the database is lost;
    // where it is, or the write finds it lost, keeps `kept` instead (and
    // counts as written). Other database errors throw.
    results::RowWrite writeOrKeep(int QVR, const std::function<results::RowWrite()>& write, results::KeptWrite kept);
    // A write of the channel's cycle that is not of its main row's columns
    // (WriteCycleWrite), made now as a kept one is made once the database
    // is back, or kept while it is lost.
    results::RowWrite writeCycleRow(int QVR, results::KeptWrite write);
    // Writes what was kept, oldest first; false when the connection was
    // lost again (the rest stays kept). A write another session's lock
    // holds stays kept, with the later ones of its row; `onlyRow`: the
    // writes of that row alone.
    bool writeKeptResults(std::optional<int> onlyRow = std::nullopt);
    // A kept write that found its row another run's, or with its outcome:
    // the debug file says so, and, where this run kept it, the channel too.
    void tellKeptWrite(const results::KeptWrite& write, results::RowWrite outcome);
    // Opens the results database; throws when it does not open, or when
    // the main table cannot take the cycles' rows (whyRowsRefused), closed
    // again then.
    void openResultsDatabase();
    // Why a table cannot hold the cycles' rows, though its columns are
    // there: the key of a new row cannot be found again exactly (a cycle's
    // row would be made and never found, or another row found in its
    // place), or its Status column is too narrow for a status the engine
    // writes (a cycle would stay WAITING). Empty when it can, and when the
    // table is not there.
    QString whyRowsRefused(const QString& table);
    // One try to open the database again, at most every
    // ReconnectIntervalMs and only once it is ready to be opened (asked off
    // this thread); true once it is open and what was kept is written.
    bool reopenWhenReady();
    // A results-database write that failed: the reason goes to the record's
    // error text and the debug file, and the run goes on.
    void reportWriteFailure(int QVR, const QString& what, const std::exception& error);
    // The channel's script line at LineIndex; empty past the end.
    QString currentLine(int QVR) const;
    // Writes the FAIL row of a failed cycle.
    void writeFailRow(int QVR);
    // The target-sense reading without a target, into the cycle's diagnostics row.
    void recordTargetSenseOff(int QVR);

    // Another session's lock (QVRScriptRowLocks.cpp).
    RowLocks rowLocks_;
    // Notes that a statement of the channel's cycle met another session's
    // lock past its wait: true when `error` says so.
    bool noteRowLocked(int QVR, const std::exception& error);
    // What a channel says while another session's lock holds its row.
    static QString lockedRowMessage(int row);
    // How many of the channel's statements met the lock so far.
    int rowLocksMet(int QVR) const;
    // The results connection's wait for a lock: LockWaitMs, within the
    // share of the time limit the connection gives a lock.
    void setResultsLockWait();
    // Whether the channel's writes are kept behind earlier ones that wait
    // for a lock on its row.
    bool keepsBehindRowLock(int QVR) const;
    // Before each line of a held channel: writes what was kept for its row,
    // waiting for no lock; true while the lock still holds them, and the
    // channel waits.
    bool waitsForRowLock(int QVR);
    // After the line: a line that met no lock lets the channel go.
    void lineRanPastRowLock(int QVR, int metBefore);
    // The writes kept for a lock, each row's in order, waiting for no lock;
    // on every pass while there are any.
    void writeKeptForRowLocks();
    // At the program's end: the debug file names a row of the channel that
    // another session's lock left to the next start, and what waits with it.
    void tellRowLeftToLock(int QVR);
    // After kept writes were tried (those of `onlyRow`, else all, unless
    // `cutShort` by a lost connection): the rows whose writes a lock holds.
    void noteKeptForRowLocks(const QSet<int>& locked, std::optional<int> onlyRow, bool cutShort);

    // Programmer commands.
    void echoCommand(const ScriptLine& line, uint8_t command, bool verbose = true);
    // Sends the command with its fixed data bytes, or with `data` when given,
    // and sets the line's message from the acknowledgement.
    bool exchangeAcknowledged(ScriptLine& line, uint8_t command, std::span<const uint8_t> data = {});
    // A port test or rate change reported on the console or in an error box.
    void reportControlError(const QString& message);

    // Projects: loading, auto-programming and the lists of stored projects.
    // The existing project file a line names (resolved like every data
    // file); empty when there is none.
    QString existingProjectFile(const QByteArray& name);
    // The configuration of a project file or of a collection's project,
    // reported as the project in use; false with the line's message.
    bool loadConfigRecord(ScriptLine& line, const QString& fileName, const QByteArray& projectName,
                          ProjectConfig& config);
    static void takeDeviceSettings(TZorq& tile, const ProjectConfig& config);
    // Reads the channel's list of stored projects unless it was read (or
    // failed) before; false with the line's message.
    bool readProjectListIfUnread(ScriptLine& line);
    // The header page listed for a stored project, by name in any case.
    std::optional<int> listedHeaderPage(int QVR, const QByteArray& name) const;
    bool loadConfigPage(ScriptLine& line, uint16_t page);
    // After the programmer acknowledged the start of its own run (not the
    // host-driven mode's GO_AUTO_INIT): the acknowledgement confirmed as
    // this start's, and the run shown under way (or ended with an error);
    // false with the line's message otherwise, the line then in doubt.
    bool programmerRunStarted(ScriptLine& line, uint8_t command);
    bool startAutoProgPage(ScriptLine& line, uint8_t command, uint16_t page, const QByteArray& argument);
    bool startAutoProgConfig(ScriptLine& line, uint8_t command, const QString& fileName, const ProjectConfig& config);
    bool goAutoInitConfig(ScriptLine& line, ProjectConfig& config);
    // The project the signature list names for the tile's signature.
    QByteArray projectForSignature(const ScriptLine& line) const;

    // Wait conditions.
    // A wait for the programmer's state (`kind` as the line names it) or
    // its alternative; it fails when the programmer rests in a state from
    // which neither comes without a command, or after StateWaitLimitMs,
    // counted on while the programmer does not answer (`answered` false).
    bool waitState(int QVR, const char* kind, int state, int alternative, bool answered, QString& message,
                   bool& stayOnLine);
    // A wait about to end on the programmer's status: true once a fresh
    // poll confirms it (SpoiltLines::StatusConfirmed); otherwise the wait
    // stays, to be evaluated again.
    bool endsInStep(int QVR, bool& stayOnLine);
    // A line that waits for the programmer to finish its work (a command,
    // a mode change) before it goes on, or to answer its status poll
    // (`answered` false): it stays until StateWaitLimitMs, then fails with
    // what the programmer shows.
    bool waitWhileBusy(int QVR, bool answered, QString& message, bool& stayOnLine);
    // How long the channel's current line has waited for a state; the first
    // asking starts the clock.
    uint32_t stateWaitMs(int QVR);
    // The state the channel's programmer showed last, for a message.
    QString shownState(int QVR) const;
    void waitConnected(int QVR, bool& stayOnLine);
    bool waitDisconnection(int QVR, QString& message, bool& stayOnLine);
    bool waitBarcode(int QVR, const QByteArray& line, QString& message, bool& stayOnLine);
    bool waitMiso(int QVR, const QByteArray& line, QString& message, bool& stayOnLine);

    // Console mode: the operator's key press stands for the Connect button.
    void consoleOperatorPress(int QVR, const QString& noWaitLine, const QString& prompt, const QString& doneLine);

    // Cases of the interpreter.
    bool checksumLine(ScriptLine& line);
    bool testExtFlashLine(ScriptLine& line);
    bool readTopFlashLine(ScriptLine& line);
    bool goWaitDisconnectLine(ScriptLine& line);
    bool readA2DValueLine(ScriptLine& line);
    bool rebootMeLine(ScriptLine& line);
    bool success(ScriptLine& line);
    bool getSystemStatusLine(ScriptLine& line);
    bool acknowledgedCommandLine(ScriptLine& line);
    bool unsupportedCommandLine(ScriptLine& line);
    bool flashTestLine(ScriptLine& line);
    bool targetIoReadLine(ScriptLine& line);
    bool targetIoWriteLine(ScriptLine& line);
    bool targetOnLine(ScriptLine& line);
    // After a TARGET_ON that failed: the programmer reset, and lines
    // inserted that wait for it, load the channel's project, enter the
    // host-driven mode, wait for it and make the next attempt; false with
    // the line's message when the reset fails.
    bool recoverHostDrivenMode(ScriptLine& line, int nextAttempt);
    bool targetSenseLine(ScriptLine& line);
    bool targetEraseLine(ScriptLine& line);
    bool targetBlankCheckLine(ScriptLine& line);
    bool waitLine(ScriptLine& line);
    bool delayLine(ScriptLine& line);
    bool showMessageLine(ScriptLine& line);
    bool labelLine(ScriptLine& line);
    bool setDbLine(ScriptLine& line);
    bool waitDbLine(ScriptLine& line);
    bool getUniqueIdLine(ScriptLine& line);
    bool setMainTableLine(ScriptLine& line);
    bool logToDbLine(ScriptLine& line);
    bool logAutoDiagnosticsLine(ScriptLine& line);
    bool validateDbVersionLine(ScriptLine& line);
    bool flushDbLine(ScriptLine& line);
    bool verifyReadDbValuesLine(ScriptLine& line);
    bool readDiagnosticsLine(ScriptLine& line);
    bool startScriptTimerLine(ScriptLine& line);
    bool stopScriptTimerLine(ScriptLine& line);
    bool manualConnectLine(ScriptLine& line);
    bool numberOptionLine(ScriptLine& line);
    bool flagOptionLine(ScriptLine& line);
    bool loadConfigLine(ScriptLine& line);
    bool setConfigOverrideLine(ScriptLine& line);
    bool validateLine(ScriptLine& line);
    bool autoProgLine(ScriptLine& line);
    bool autoProgBySignatureLine(ScriptLine& line);
    bool setProjectLine(ScriptLine& line);
    bool setProgProjectBySignatureLine(ScriptLine& line);
    bool passThroughInitLine(ScriptLine& line);
    bool passThroughWriteLine(ScriptLine& line);
    bool passThroughReadLine(ScriptLine& line);
    bool passThroughEndLine(ScriptLine& line);
    bool timeElapsedLine(ScriptLine& line);
    bool timeResetLine(ScriptLine& line);
    bool supplyCurrentLine(ScriptLine& line);
    bool versionLine(ScriptLine& line);
    bool readTargetSenseVoltageLine(ScriptLine& line);
    bool measureVoltageLine(ScriptLine& line);
    bool measureCurrentLine(ScriptLine& line);
    bool scanBarcodeLine(ScriptLine& line);
    bool getHomeIdLine(ScriptLine& line);
    bool setHomeIdLine(ScriptLine& line);
    bool writeOscCalByteLine(ScriptLine& line);

    // Host-driven programming mode.
    // Whether the line's reply, whose content the line keeps, is known to
    // be its request's (SpoiltLines::RepliesCurrent); false with the
    // line's message otherwise.
    bool answerConfirmed(ScriptLine& line);
    bool targetTransferLine(ScriptLine& line);
    bool setAddressLine(ScriptLine& line);
    bool ispInitLine(ScriptLine& line);
    bool signatureReadLine(ScriptLine& line);
    bool kispAcknowledgedLine(ScriptLine& line);
    bool readAddressLine(ScriptLine& line);
    bool oscCalReadLine(ScriptLine& line);
    bool readPageLockBitsLine(ScriptLine& line);
    bool directSpiIoLine(ScriptLine& line);
    bool testModeEepromWriteLine(ScriptLine& line);
    bool putReadBufferLine(ScriptLine& line);
    bool verifyLine(ScriptLine& line);
    // Signature and JTAG ID of the 9-byte reply in the page buffer; the
    // signature read orders the three bytes of families 9 and 18 otherwise.
    void decodeSignature(int QVR, bool signatureRead);

    // Target transfers (engine/TargetRange.h, engine/TargetExchange.h).
    // A write's image from a file or a value, then widened to whole pages.
    bool writeImageFromFile(int code, int QVR, const QByteArray& line, int alignment, const TargetRange& range,
                            QString& message);
    bool writeImageFromValue(int QVR, const QByteArray& line, int alignment, bool paged, TargetRange& range,
                             QString& message);
    bool mergeBoundaryPages(int QVR, bool flash, int alignment, const TargetRange& range, QString& message);
    // Sends the write image's blocks from `block` on; a polled write
    // rewrites its line and stays after each block.
    bool sendWriteBlocks(int code, int QVR, char address, int alignment, bool fastAllowed, int64_t alignedLength,
                         int block, QString& message, bool& stayOnLine);
    bool continuePolledWrite(int code, int QVR, const QByteArray& line, int alignment, bool fastAllowed,
                             QString& message, bool& stayOnLine);

    // Device identity, fuse and lock bytes, and the checks of what was read back.
    bool checkSignatureLine(ScriptLine& line);
    bool displaySignatureLine(ScriptLine& line);
    bool checkJtagIdLine(ScriptLine& line);
    bool fuseLockLine(ScriptLine& line);
    bool readChecksumLine(ScriptLine& line);
    bool validateChecksumLine(ScriptLine& line);
    bool fuseVerifyLine(ScriptLine& line);
    bool fuseTableVerifyLine(ScriptLine& line);
    bool lockVerifyLine(ScriptLine& line);

    // Script insertion.
    bool insertScriptLine(ScriptLine& line);
    bool putInKispModeLine(ScriptLine& line);
    // The lines that bring a reset programmer into its host-driven mode with
    // the channel's project and the target into programming mode, ending
    // with the programming-mode line `ispInit`.
    QList<QByteArray> programmingModeEntry(int QVR, const QByteArray& ispInit);
    // Inserts lines after the current one; false past MaxInsertedLines.
    bool insertLines(int QVR, const QList<QByteArray>& lines);
    // A line gives up on its programmer, which has not answered for as
    // long as the state wait allows: the cycle ends without it, for good.
    void giveUpOnSilence(int QVR);
    // What a cycle that ends for its silent programmer says: the line is
    // lost, or the programmer.
    QString silenceReason(int QVR) const;
    // Spoilt lines are tried again, and silent programmers waited for.
    friend class SpoiltLines;
    SpoiltLines spoiltLines_{*this};

    bool autoProgram_ = false;
    // A change of the record of this program's rows; one that cannot be
    // written is told on the channel and the cycle goes on.
    void recordOwnRow(int QVR, const std::function<void()>& change);
    // Starts the timer that marks this run's rows in work as held, once
    // it has any.
    void holdRowsInWork();
};
