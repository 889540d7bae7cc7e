#include "record/ZorqState.h"

#include <QMetaMethod>

namespace {

const QString ConnectHintText = QStringLiteral("Click <Connect> button to start the programming sequence");

// Blanks and control characters off both ends, as a version text arrives
// padded from the programmer.
QString trimControls(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].unicode() <= ' ')
        ++start;
    while (end > start && text[end - 1].unicode() <= ' ')
        --end;
    return text.mid(start, end - start);
}

}  // namespace

TZorq::TZorq(QObject* owner)
    : QObject(owner)
{
}

void TZorq::SetIdent(int ident)
{
    if (ident == ident_)
        return;
    ident_ = ident;
    emit Changed();
}

char TZorq::AddressCharOf(int node)
{
    if (node < 0)
        return 0;
    const int code = node <= 9 ? '0' + node : node + 55;
    // DEL and the Latin-1 control block are no printable address either.
    if (code > 0xFF || (code >= 0x7F && code <= 0x9F))
        return 0;
    return static_cast<char>(static_cast<unsigned char>(code));
}

bool TZorq::SetAddressNode(int node)
{
    const char address = AddressCharOf(node);
    if (address == 0)
        return false;
    addressNode_ = node;
    addressChar_ = address;
    return true;
}

void TZorq::SetMachineName(const QString& name)
{
    machineName_ = name;
    emit Changed();
}

void TZorq::SetVersionNumber(const QString& version)
{
    if (version == versionNumber_)
        return;
    versionNumber_ = trimControls(version);
    emit Changed();
}

void TZorq::SetVersionHint(const QString& hint)
{
    versionHint_ = hint;
    emit Changed();
}

void TZorq::SetCommsErrorStatus(int code)
{
    if (code == commsErrorStatus_)
        return;
    commsErrorStatus_ = code;
    // SetCaptions ends by deriving the picture, so the picture follows too.
    if (overrideError_ == oeNone)
        SetCaptions();
}

void TZorq::SetSystemErrorStatus(int code)
{
    if (code == systemErrorStatus_)
        return;
    systemErrorStatus_ = code;
    if (overrideError_ == oeNone)
        SetCaptions();
}

void TZorq::SetSystemStatus(int state)
{
    if (state == systemStatus_ && !statusRefresh_)
        return;
    systemStatus_ = state;
    statusRefresh_ = false;
    // An error caption stays until both error codes are clear; the override
    // is not consulted here.
    if (commsErrorStatus_ != 0 || systemErrorStatus_ != 0)
        return;
    QString caption;
    QString hint;
    GetSystemMessage(state, caption, hint);
    setStatusLine(caption, hint);
    TriggerOnProgressMess(statusCaption_);
    // The waits for a disconnect keep the pass or fail look of the run.
    if (state != 37 && state != 39) {
        statusRed_ = false;
        emit Changed();
        SetCurrentErrorMessage(QString());
    }
    SetPlayState();
}

void TZorq::SetOverrideError(TOverrideError value)
{
    if (value != overrideError_) {
        overrideError_ = value;
        switch (value) {
        case oeNone:
            SetCaptions();
            SetPlayState();
            break;
        case oeScriptError:
            SetProgramState(psPhoneError);
            break;
        case oeDBWait:
            SetProgramState(psDBWait);
            break;
        case oeBarcode:
            SetProgramState(psBarcode);
            setStatusLine(QStringLiteral("Now Waiting for Barcode"), QString());
            break;
        case oeWaitDisconnect:
            SetProgramState(psSuccess);
            setStatusLine(QStringLiteral("Waiting to Disconnect"), QStringLiteral("Waiting for Target to Disconnect"));
            break;
        case oeTargetSense:
            SetProgramState(psWaiting);
            setStatusLine(QStringLiteral("Waiting to Connect"), QStringLiteral("Waiting for Manual Connect"));
            break;
        }
    }
    TriggerOnProgressMess(statusCaption_);
}

void TZorq::SetCurrentStatusCaption(const QString& caption)
{
    statusCaption_ = caption;
    emit Changed();
    TriggerOnProgressMess(statusCaption_);
}

void TZorq::setStatusLine(const QString& caption, const QString& hint)
{
    statusCaption_ = caption;
    statusHint_ = hint;
    emit Changed();
}

void TZorq::SetCurrentErrorMessage(const QString& text)
{
    // The error line of a failed or waiting run is never cleared by an
    // empty message while an override is in force.
    if (text.isEmpty() && overrideError_ != oeNone)
        return;
    QString shown = text;
    shown.replace(QLatin1Char('\t'), QLatin1String("   "));
    if (shown == errorMessage_)
        return;
    errorMessage_ = shown;
    emit Changed();
}

void TZorq::SetCommsErrorCaption(int code)
{
    showErrorCaption(commsErrorLine(code), code);
}

void TZorq::SetSystemErrorCaption(int code)
{
    showErrorCaption(systemErrorLine(code), code);
}

void TZorq::showErrorCaption(const QString& line, int code)
{
    SetCurrentErrorMessage(line);
    if (code == 0) {
        statusRed_ = false;
        emit Changed();
        return;
    }
    statusRed_ = true;
    statusCaption_ = QStringLiteral("Error (%1)").arg(code);
    TriggerOnProgressMess(statusCaption_);
    statusHint_.clear();
    emit Changed();
}

void TZorq::SetCaptions()
{
    // Stays set after an error caption, so the next SetSystemStatus
    // rewrites the status line even with an unchanged state.
    statusRefresh_ = true;
    if (commsErrorStatus_ != 0)
        SetCommsErrorCaption(commsErrorStatus_);
    else if (systemErrorStatus_ != 0)
        SetSystemErrorCaption(systemErrorStatus_);
    else
        SetSystemStatus(systemStatus_);
    SetPlayState();
}

void TZorq::SetPlayState()
{
    switch (overrideError_) {
    case oeScriptError:
        return SetProgramState(psPhoneError);
    case oeDBWait:
        return SetProgramState(psDBWait);
    case oeBarcode:
        return SetProgramState(psBarcode);
    case oeWaitDisconnect:
        return SetProgramState(psSuccess);
    case oeTargetSense:
        return SetProgramState(psWaiting);
    case oeNone:
        break;
    }
    // -1 (nothing polled yet) counts as an error on both codes.
    if (commsErrorStatus_ != 0)
        return SetProgramState(psCommsError);
    if (systemErrorStatus_ != 0 && systemErrorStatus_ < 40)
        return SetProgramState(psZorqError);
    if (systemErrorStatus_ >= 40)
        return SetProgramState(psPhoneError);
    if (systemStatus_ == 0 || systemStatus_ == 1)
        return SetProgramState(psStopped);
    if (systemStatus_ >= 2 && systemStatus_ <= 4)
        return SetProgramState(psWaiting);
    if (systemStatus_ >= 5 && systemStatus_ <= 36)
        return SetProgramState(psProgramming);
    if (systemStatus_ == 37 || systemStatus_ == 39)
        return SetProgramState(psSuccess);
    // Other states (38, 40 and above, negative) leave the picture as it is.
}

void TZorq::SetId(int id)
{
    id_ = id;
    emit Changed();
}

void TZorq::SetScriptName(const QString& name)
{
    scriptName_ = name;
    emit Changed();
}

void TZorq::SetInsertScriptName(const QString& name)
{
    insertScriptName_ = name;
    emit Changed();
}

QString TZorq::ScriptLine() const
{
    if (id_ <= 0)
        return scriptName_;
    const QString& name = insertScriptName_.isEmpty() ? scriptName_ : insertScriptName_;
    return name + QStringLiteral("(Id=%1)").arg(id_);
}

void TZorq::SetScriptTime(const QString& time)
{
    scriptTime_ = time;
    emit Changed();
}

void TZorq::SetBarcodeValue(const QString& barcode)
{
    if (barcode == barcodeValue_)
        return;
    barcodeValue_ = barcode;
    emit Changed();
}

void TZorq::SetBarcodeFailed(bool failed)
{
    if (failed == barcodeFailed_)
        return;
    barcodeFailed_ = failed;
    emit Changed();
}

void TZorq::SetManualConnect(bool on)
{
    manualConnect_ = on;
    emit Changed();
}

void TZorq::SetConnectCaption(const QString& caption)
{
    connectCaption_ = caption;
    emit Changed();
}

void TZorq::SetConnectHint(const QString& hint)
{
    connectHint_ = hint;
    emit Changed();
}

void TZorq::SetConnectEnabled(bool enabled)
{
    connectEnabled_ = enabled;
    emit Changed();
}

void TZorq::sbtnConnectClick()
{
    // "Disconnect" is what the engine reads as the operator's connect; the
    // button stays disabled until the engine is ready for the next press.
    if (connectCaption_ == QLatin1String("Connect")) {
        connectCaption_ = QStringLiteral("Disconnect");
        connectEnabled_ = false;
    } else if (connectCaption_ == QLatin1String("Disconnect")) {
        connectCaption_ = QStringLiteral("Disconnecting");
        connectHint_ = ConnectHintText;
        connectEnabled_ = false;
    } else {
        connectCaption_ = QStringLiteral("Connect");
        connectHint_ = ConnectHintText;
        connectEnabled_ = true;
    }
    emit Changed();
    TriggerOnConnectClick();
}

void TZorq::SetEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    emit Changed();
}

void TZorq::SetProgramState(TProgramState state)
{
    if (state == programState_ && !forcePicture_)
        return;
    programState_ = state;
    if (isUpdating_)
        return;
    // psNone and unknown states keep the last pictures on screen.
    if (state >= psStopped && state <= psBarcode)
        emit PictureRequested(2 * (state - 1));
}

void TZorq::SetUpdating(bool on)
{
    isUpdating_ = on;
    if (on)
        return;
    forcePicture_ = true;
    SetProgramState(programState_);
    forcePicture_ = false;
}

void TZorq::FlashBitmap(bool phase)
{
    flashPhase_ = phase;
    emit FlashPhaseChanged();
}

void TZorq::TriggerOnConnectClick()
{
    emit ConnectClick(ident_);
}

void TZorq::TriggerOnProgressMess(const QString& text)
{
    // Without a listener nothing is remembered, so the first listener hears
    // the next message even when it repeats an unheard one.
    static const QMetaMethod progressSignal = QMetaMethod::fromSignal(&TZorq::ProgressMess);
    if (!isSignalConnected(progressSignal) || text == lastProgressMessage_)
        return;
    emit ProgressMess(ident_, text);
    lastProgressMessage_ = text;
}
