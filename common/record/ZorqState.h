#pragma once
// The state of one programmer channel. The script engine keeps nothing per
// programmer beyond its script lines: node address, status codes, captions,
// version, barcode, record id, device parameters and measurements all live
// here, and the main window reads the same record to drive its loop and its
// reports. The record holds every text the channel's tile shows and tells
// the tile when to redraw, so it works the same with or without a window
// (the uploader keeps 32 of them and never shows one).
#include <QDateTime>
#include <QObject>
#include <QString>
#include <cstdint>

// The picture shown on the tile.
enum TProgramState : int {
    psNone = 0,
    psStopped = 1,
    psWaiting = 2,
    psProgramming = 3,
    psSuccess = 4,
    psZorqError = 5,
    psPhoneError = 6,
    psCommsError = 7,
    psDBWait = 8,
    psBarcode = 9,
};

// A state the engine forces over the programmer's own status.
enum TOverrideError : int {
    oeNone = 0,
    oeScriptError = 1,     // a script line failed
    oeDBWait = 2,          // waiting for the database
    oeBarcode = 3,         // waiting for a barcode
    oeWaitDisconnect = 4,  // waiting for the target to be disconnected
    oeTargetSense = 5,     // waiting for the operator to connect
};

class TZorq : public QObject {
    Q_OBJECT
public:
    explicit TZorq(QObject* owner = nullptr);

    // --- Identity and link address ---

    // Channel index 0..31; also the tag that every control of the tile
    // carries, so a handler finds the channel from whichever was clicked.
    int GetIdent() const { return ident_; }
    void SetIdent(int ident);

    int AddressNode() const { return addressNode_; }
    // The address character every frame to this programmer carries;
    // character 0 until a node is set.
    char AddressChar() const { return addressChar_; }
    // False, with node and character left as they were, for a node that has
    // no address character (AddressCharOf gives 0).
    bool SetAddressNode(int node);
    // "0".."9" for nodes 0..9, then the character n + 55 ("A" is 10, "V" is
    // 31). Character 0 for a negative node and for nodes whose character
    // would be a control byte or past 0xFF, where it would wrap into the
    // framing bytes and the broadcast address ";".
    static char AddressCharOf(int node);

    // The part before the first "@" is the programmer's name in the results.
    QString GetMachineName() const { return machineName_; }
    void SetMachineName(const QString& name);
    QString ProgTypeDesc;

    // Firmware version text; empty until read.
    QString GetVersionNumber() const { return versionNumber_; }
    void SetVersionNumber(const QString& version);
    // The list of projects stored in the programmer, shown as the version's
    // hint; empty until the list has been read.
    QString VersionHint() const { return versionHint_; }
    void SetVersionHint(const QString& hint);
    // 0 until read, 0xFFFFFFFF after a failed read.
    uint32_t SerialNo = 0;

    // --- Programmer status ---

    // Link error of the last status exchange, 0 = none; -1 before the first.
    int GetCommsErrorStatus() const { return commsErrorStatus_; }
    void SetCommsErrorStatus(int code);
    // Programmer system error, 0 = none; -1 before the first poll.
    int GetSystemErrorStatus() const { return systemErrorStatus_; }
    void SetSystemErrorStatus(int code);
    // Programmer system state 0..48; -1 before the first poll.
    int GetSystemStatus() const { return systemStatus_; }
    void SetSystemStatus(int state);
    // Flags byte of the last status reply; 0x40 = target connected.
    int GetSystemFlags() const { return systemFlags_; }
    void SetSystemFlags(int flags) { systemFlags_ = flags; }

    TOverrideError GetOverrideError() const { return overrideError_; }
    void SetOverrideError(TOverrideError value);

    // The status line, its hint and whether it is shown in red.
    QString GetCurrentStatusCaption() const { return statusCaption_; }
    void SetCurrentStatusCaption(const QString& caption);
    QString CurrentStatusHint() const { return statusHint_; }
    bool CurrentStatusRed() const { return statusRed_; }

    // The error line; its hint is the same text.
    QString GetCurrentErrorMessage() const { return errorMessage_; }
    void SetCurrentErrorMessage(const QString& text);

    // The error line and a red "Error (code)" status line for a link error
    // or a programmer system error; code 0 empties the error line and turns
    // the status line black.
    void SetCommsErrorCaption(int code);
    void SetSystemErrorCaption(int code);
    // Caption and hint of a programmer system state.
    static void GetSystemMessage(int state, QString& caption, QString& hint);

    // Shows the error caption that applies, else the state's caption, and
    // derives the picture.
    void SetCaptions();
    // Derives the picture state from the override and the programmer codes.
    void SetPlayState();

    // --- The run of the current script cycle ---

    // Record id of the run in the results table; 0 or less = no record.
    int Id() const { return id_; }
    void SetId(int id);
    QString Batch_Id;
    QString ScriptName() const { return scriptName_; }
    void SetScriptName(const QString& name);
    // A sub-script inserted into the running script.
    QString InsertScriptName() const { return insertScriptName_; }
    void SetInsertScriptName(const QString& name);
    // The script line of the tile: the script's name and the record id.
    QString ScriptLine() const;
    // Time of the run as the engine and the main window write it.
    QString ScriptTime() const { return scriptTime_; }
    void SetScriptTime(const QString& time);

    QString BarcodeValue() const { return barcodeValue_; }
    void SetBarcodeValue(const QString& barcode);
    // The barcode line shows a failure text (red) rather than a code (maroon).
    bool BarcodeFailed() const { return barcodeFailed_; }
    void SetBarcodeFailed(bool failed);
    bool BarcodeOK = false;
    bool SendBarcodeCommand = false;
    QDateTime StartTime;
    bool TimerRunning = false;
    bool StartedProgramming = false;
    // Script command being carried out; the error number of a failed line.
    int CurrentCommand = 0;
    uint32_t LastTickCount = 0;
    bool FailDisconnected = false;
    // 0 none, 1 first auto-programming of the cycle, 2 a further one,
    // 3 flash block writing, 4 EEPROM block writing.
    int LogStage = 0;

    // --- Operator connection and control flags ---

    // Operator connect mode: the tile shows its Connect button.
    bool ManualConnect() const { return manualConnect_; }
    void SetManualConnect(bool on);
    // The Connect button: "Connect", "Disconnect" or "Disconnecting".
    QString ConnectCaption() const { return connectCaption_; }
    void SetConnectCaption(const QString& caption);
    QString ConnectHint() const { return connectHint_; }
    void SetConnectHint(const QString& hint);
    bool ConnectEnabled() const { return connectEnabled_; }
    void SetConnectEnabled(bool enabled);
    // The operator's press of the Connect button, from the tile or from the
    // engine's console: moves the caption on and fires ConnectClick.
    void sbtnConnectClick();

    // A disabled channel is skipped by every poll.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    bool CanPowerTarget = true;
    bool CanGoWaitDisconnect = true;

    // --- Target device and project parameters ---

    QString BaseProject;
    QString ProgrammingProject;
    QString ConfigOverride;
    char MicroType = 0;
    int SubSetAlgorithm = -1;
    int DeviceId = 0;
    int DeviceFlashAlign = 1;
    int DeviceEepromAlign = 1;
    bool ReadSignature = false;
    bool ReadJTAGID = false;
    bool SwapFlashBytes = false;
    bool EraseWith00 = false;
    int FlashBlankStart = 0;
    int FlashBlankEnd = 0;
    int EepromBlankStart = 0;
    int EepromBlankEnd = 0;
    bool BeenInKISPMode = false;
    bool ReadTargetSenseVoltage = false;
    int HomeID = 0;
    uint8_t OscCalByte = 0;

    // --- Measurements and diagnostics of the run ---

    int64_t Signature = 0;
    uint32_t JTAGReadID = 0;
    float TargetSenseOn = 0.0f;
    float TargetSenseOff = 0.0f;
    // -1.0 = not measured.
    float TargetCurrent = -1.0f;
    float TargetVoltage = -1.0f;
    int ProgRetry = 0;
    int FlashRetry = 0;
    int EepromRetry = 0;
    uint16_t FlashCRC = 0;
    uint16_t EepromCRC = 0;
    QString DiagnosticInfo;
    QString DiagnosticBytes;
    QString PageLockBytesPreErase;
    QString PageLockBytesPostErase;
    QString PageLockBytesPostLock;
    QString KISPPageLockBits;
    QString Sam7DebugBytes;

    // --- Pictures ---

    TProgramState GetProgramState() const { return programState_; }
    // Records the state and asks for its pictures unless updates are held.
    void SetProgramState(TProgramState state);
    bool IsUpdating() const { return isUpdating_; }
    // On holds picture changes back; off draws the recorded state once.
    void SetUpdating(bool on);
    // Which picture of the state's pair is in front: the first for true.
    bool FlashPhase() const { return flashPhase_; }
    void FlashBitmap(bool phase);

    void TriggerOnConnectClick();
    void TriggerOnProgressMess(const QString& text);

signals:
    // The status line changed (sent once per new text, and only while
    // someone listens).
    void ProgressMess(int QVR, const QString& NewMessage);
    // The operator pressed the Connect button.
    void ConnectClick(int QVR);
    // A shown text, colour or flag changed.
    void Changed();
    // The picture pair at `index` (2 * (state - 1)) is to be shown.
    void PictureRequested(int index);
    // FlashBitmap was called.
    void FlashPhaseChanged();

private:
    static QString commsErrorLine(int code);
    static QString systemErrorLine(int code);
    void showErrorCaption(const QString& line, int code);
    void setStatusLine(const QString& caption, const QString& hint);

    int ident_ = -1;
    int addressNode_ = 0;
    char addressChar_ = 0;
    QString machineName_;
    QString versionNumber_;
    QString versionHint_;

    int commsErrorStatus_ = -1;
    int systemErrorStatus_ = -1;
    int systemStatus_ = -1;
    int systemFlags_ = 0;
    TOverrideError overrideError_ = oeNone;
    QString statusCaption_;
    QString statusHint_;
    bool statusRed_ = false;
    QString errorMessage_;
    // The next SetSystemStatus rewrites the status line even when unchanged.
    bool statusRefresh_ = false;
    QString lastProgressMessage_;

    int id_ = -1;
    QString scriptName_;
    QString insertScriptName_;
    QString scriptTime_;
    QString barcodeValue_;
    bool barcodeFailed_ = false;

    bool manualConnect_ = false;
    QString connectCaption_ = QStringLiteral("Connect");
    QString connectHint_;
    bool connectEnabled_ = true;
    bool enabled_ = true;

    TProgramState programState_ = psNone;
    bool isUpdating_ = false;
    // SetProgramState asks for the pictures even of an unchanged state.
    bool forcePicture_ = false;
    bool flashPhase_ = false;
};
