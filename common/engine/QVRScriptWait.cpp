// Wait conditions. A line whose condition is not met stays current and is
// evaluated again on the host's next pass, so no wait holds the host or the
// other channels.
#include "engine/QVRScript.h"

#include "engine/AnalogueReadings.h"
#include "engine/ScriptArguments.h"
#include "EventLoop.h"
#include "IntConvert.h"
#include "engine/ProgrammerStates.h"
#include "files/UtilsVCL.h"

namespace {

using programmer_state::Waiting;

constexpr int TargetConnected = 0x40;
constexpr int MisoWaitError = 4035;
constexpr uint32_t SettlePauseMs = 100;
constexpr int TargetSenseReadings = 5;

// Kinds that wait for the programmer's state: the line stays until the
// state is one of the two.
struct StateKind {
    const char* kind;
    int state;
    int alternative;
};

// A programmer that shows one of its resting states (waiting for a
// command, or the host-driven mode) for this long since the wait began,
// while another is awaited, waits for a command: the awaited state will
// not come. The time lets a state change the command before set off show.
constexpr uint32_t RestingSettleMs = 1000;

bool isResting(int state)
{
    return state == Waiting || state == TQVRScript::KeldIspMode;
}

constexpr StateKind StateKinds[] = {
    {"STATE=WAITING", Waiting, Waiting},
    {"STATE=KELDISP_MODE", TQVRScript::KeldIspMode, TQVRScript::KeldIspMode},
    {"STATE=AUTO_PROG_FINISH", TQVRScript::KeldIspMode, Waiting},
    {"STATE=AUTO_PROG_FINISH_IGNORE_ERROR", TQVRScript::KeldIspMode, Waiting},
    {"STATE=WAIT_DISCONNECTION", Waiting, Waiting},
};

// A plain comparison: a deadline never set, or set long ago, has passed. A
// deadline beyond the wrap of the tick counter (every 49.7 days) counts as
// reached at once.
bool isAhead(uint32_t deadline)
{
    return platform::GetTickCount() < deadline;
}

}  // namespace

bool TQVRScript::waitLine(ScriptLine& line)
{
    const QByteArray kind = trimmedField(line.text, 2, " ");
    if (kind.isEmpty()) {
        line.stayOnLine = false;
        return true;
    }
    return ProcessWait(line.QVR, kind, line.text, line.message, line.stayOnLine);
}

bool TQVRScript::ProcessWait(int QVR, const QByteArray& kind, const QByteArray& line, QString& message, bool& stayOnLine)
{
    if (kind == "NEWRECORD") {
        // WAIT NEWRECORD @<field>=<value>: no status poll, the database decides.
        const QString assignment = QString::fromLatin1(gGetWord(line, 2, "@")).trimmed();
        const QString field = gGetWord(assignment, 1, QStringLiteral("=")).trimmed();
        const QString value = gGetWord(assignment, 2, QStringLiteral("=")).trimmed();
        QString failure;
        stayOnLine = WaitNewRecord(QVR, field, value, &failure);
        if (failure.isEmpty())
            return true;
        // Without its row the cycle would program a board that is never recorded.
        message = QStringLiteral("Failed waiting for a new DB record: ") + failure;
        return false;
    }
    TZorq& tile = *StatusPanels[QVR];
    // A lost reply is asked again at once, up to the link's tries; a
    // programmer that brings nothing on any of them does not answer, and is
    // asked once a pass from then on.
    if (!spoiltLines_.StatusAnswers(QVR)) {
        // Waited for on the next pass, for as long as the state wait
        // allows: a wait for a state counts on while it does not answer.
        // A wait that gives up on it ends the cycle without it.
        stayOnLine = true;
        for (const StateKind& entry : StateKinds) {
            if (kind != entry.kind)
                continue;
            if (waitState(QVR, entry.kind, entry.state, entry.alternative, false, message, stayOnLine))
                return true;
            giveUpOnSilence(QVR);
            return false;
        }
        if (!spoiltLines_.SilentTooLong(QVR))
            return true;
        stayOnLine = false;
        message = spoiltLines_.SilenceMessage(QVR);
        giveUpOnSilence(QVR);
        return false;
    }
    if (tile.GetSystemErrorStatus() != 0) {
        if (kind == "STATE=AUTO_PROG_FINISH_IGNORE_ERROR") {
            message = tile.GetCurrentErrorMessage();
            stayOnLine = false;
            endsInStep(QVR, stayOnLine);
            return true;
        }
        // The wait for the target's removal goes on whatever the programmer reports.
        if (kind != "STATE=WAITDISCONNECTION") {
            message = tile.GetCurrentErrorMessage();
            return false;
        }
    }
    for (const StateKind& entry : StateKinds) {
        if (kind == entry.kind)
            return waitState(QVR, entry.kind, entry.state, entry.alternative, true, message, stayOnLine);
    }
    if (kind == "STATE=CONNECTED") {
        waitConnected(QVR, stayOnLine);
        return true;
    }
    if (kind == "STATE=WAITDISCONNECTION")
        return waitDisconnection(QVR, message, stayOnLine);
    if (kind == "BARCODE")
        return waitBarcode(QVR, line, message, stayOnLine);
    if (kind == "DELAY") {
        stayOnLine = isAhead(WaitDeadline[QVR]);
        return true;
    }
    if (kind == "MISO")
        return waitMiso(QVR, line, message, stayOnLine);
    // Any other kind has nothing to wait for.
    return true;
}

uint32_t TQVRScript::stateWaitMs(int QVR)
{
    if (cycleState_[QVR].stateWaitAt != LineIndex[QVR] + 1) {
        cycleState_[QVR].stateWaitAt = LineIndex[QVR] + 1;
        cycleState_[QVR].stateWaitStart = platform::GetTickCount();
    }
    return platform::TicksSince(cycleState_[QVR].stateWaitStart);
}

QString TQVRScript::shownState(int QVR) const
{
    const TZorq& tile = *StatusPanels[QVR];
    return QStringLiteral("\"%1\" (state %2)").arg(tile.GetCurrentStatusCaption()).arg(tile.GetSystemStatus());
}

bool TQVRScript::endsInStep(int QVR, bool& stayOnLine)
{
    if (stayOnLine || spoiltLines_.StatusConfirmed(QVR))
        return true;
    stayOnLine = true;
    return false;
}

bool TQVRScript::waitState(int QVR, const char* kind, int state, int alternative, bool answered, QString& message,
                           bool& stayOnLine)
{
    const TZorq& tile = *StatusPanels[QVR];
    const int shown = tile.GetSystemStatus();
    const bool reached = answered && (shown == state || shown == alternative);
    stayOnLine = !reached;
    const uint32_t waited = stateWaitMs(QVR);
    // The state ends the wait only once it is known to be this poll's.
    if (!stayOnLine && endsInStep(QVR, stayOnLine)) {
        cycleState_[QVR].stateWaitAt = 0;
        return true;
    }
    // A programmer resting elsewhere will not get there by itself; one that
    // showed the state awaited, unconfirmed, is asked again.
    const bool stuck = !reached && answered && isResting(shown) && waited >= RestingSettleMs;
    const bool tooLong = StateWaitLimitMs > 0 && waited >= StateWaitLimitMs;
    if (!stuck && !tooLong)
        return true;
    cycleState_[QVR].stateWaitAt = 0;
    stayOnLine = false;
    const QString awaited = QString::fromLatin1(kind).mid(int(qstrlen("STATE=")));
    if (stuck)
        message = QStringLiteral("Waited for the programmer state %1, but the programmer shows %2 and will not get "
                                 "there without a command.").arg(awaited, shownState(QVR));
    else if (answered)
        message = QStringLiteral("Waited %1 s for the programmer state %2; the programmer still shows %3.")
                      .arg(waited / 1000).arg(awaited, shownState(QVR));
    else
        message = QStringLiteral("Waited %1 s for the programmer state %2; the programmer does not answer.")
                      .arg(waited / 1000).arg(awaited);
    return false;
}

bool TQVRScript::waitWhileBusy(int QVR, bool answered, QString& message, bool& stayOnLine)
{
    const uint32_t waited = stateWaitMs(QVR);
    stayOnLine = StateWaitLimitMs == 0 || waited < StateWaitLimitMs;
    if (stayOnLine)
        return true;
    cycleState_[QVR].stateWaitAt = 0;
    if (!answered)
        giveUpOnSilence(QVR);
    message = QStringLiteral("Waited %1 s for the programmer to finish its work; the programmer ").arg(waited / 1000)
        + (answered ? QStringLiteral("still shows ") + shownState(QVR) + QLatin1Char('.')
                    : QStringLiteral("does not answer."));
    return false;
}

void TQVRScript::waitConnected(int QVR, bool& stayOnLine)
{
    TZorq& tile = *StatusPanels[QVR];
    bool connected = (tile.GetSystemFlags() & TargetConnected) != 0;
    stayOnLine = !connected;
    // The programmer's word that a board is there, known to be this poll's.
    if (!tile.ManualConnect() && !endsInStep(QVR, stayOnLine))
        connected = false;
    tile.SetConnectEnabled(stayOnLine);
    tile.SetConnectCaption(connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    if (!connected || tile.ManualConnect() || !tile.ReadTargetSenseVoltage)
        return;
    platform::Sleep(SettlePauseMs);
    float sum = 0.0f;
    int good = 0;
    for (int reading = 0; reading < TargetSenseReadings; ++reading) {
        float volts = 0.0f;
        if (readTargetSense(*this, QVR, volts)) {
            sum += volts;
            ++good;
        }
    }
    // A failed reading is no 0 V reading; with none the value stays unmeasured.
    if (good > 0)
        tile.TargetSenseOn = sum / static_cast<float>(good);
}

bool TQVRScript::waitDisconnection(int QVR, QString& message, bool& stayOnLine)
{
    TZorq& tile = *StatusPanels[QVR];
    // A click on the Connect button that is still queued counts in this
    // evaluation.
    platform::ProcessMessages();
    if (tile.ManualConnect()) {
        // The poll saw the button as it was; a click since then (the button
        // no longer reads "Disconnect") is the operator's disconnection.
        stayOnLine = tile.GetSystemFlags() != 0 && tile.ConnectCaption() == QLatin1String("Disconnect");
        if (stayOnLine)
            tile.SetConnectEnabled(true);
        return true;
    }
    if (!tile.CanGoWaitDisconnect) {
        stayOnLine = false;
        return true;
    }
    stayOnLine = tile.GetSystemStatus() != Waiting;
    if (!endsInStep(QVR, stayOnLine))
        return true;
    // Still in the host-driven mode: the programmer never carried the
    // end-of-cycle wait out (it did not answer it), and the board's removal
    // cannot end a wait it is not in. It is asked again.
    if (tile.GetSystemStatus() == KeldIspMode) {
        QString resent;
        const int waitCommand = tile.CurrentCommand;
        runNestedLine(QVR, "GoWaitDisconnect", resent);
        tile.CurrentCommand = waitCommand;
    }
    if (stayOnLine || !tile.ReadTargetSenseVoltage)
        return true;
    // The target has gone: measure what the sense input reads without it.
    if (!runNestedLine(QVR, "TargetSense", message))
        return true;
    platform::Sleep(SettlePauseMs);
    float volts = 0.0f;
    if (!readTargetSense(*this, QVR, volts))
        return true;
    tile.TargetSenseOff = volts;
    recordTargetSenseOff(QVR);
    runNestedLine(QVR, "ResetQVR", message);
    return true;
}

bool TQVRScript::waitBarcode(int QVR, const QByteArray& line, QString& message, bool& stayOnLine)
{
    TZorq& tile = *StatusPanels[QVR];
    qint64 attempt = -1;
    if (ScannerSendCommand) {
        attempt = platform::TryStrToInt(trimmedField(line, 3, " ")).value_or(0);
        // The line counts its own attempts for the passes after this one.
        replaceCurrentLine(QVR, "Wait Barcode " + QByteArray::number(attempt + 1));
    }
    if (attempt > ScanRetries) {
        message = QStringLiteral("Failed to get Barcode");
        stayOnLine = false;
        return false;
    }
    if (tile.BarcodeOK) {
        stayOnLine = false;
        return true;
    }
    // A read that brings nothing is tried again on the next pass, so its
    // outcome is not looked at; the error number stays the wait's.
    QString readMessage;
    const int waitCommand = tile.CurrentCommand;
    runNestedLine(QVR, "ScanBarcode", readMessage);
    tile.CurrentCommand = waitCommand;
    stayOnLine = true;
    return true;
}

bool TQVRScript::waitMiso(int QVR, const QByteArray& line, QString& message, bool& stayOnLine)
{
    TZorq& tile = *StatusPanels[QVR];
    const int mask = platform::TryStrToInt(trimmedField(line, 3, " ")).value_or(1);
    const int level = trimmedField(line, 4, " ") == "HIGH" ? 1 : 0;
    const int timeout = platform::TryStrToInt(trimmedField(line, 5, " ")).value_or(0);
    if (timeout > 0) {
        WaitDeadline[QVR] = platform::GetTickCount() + static_cast<uint32_t>(timeout);
        // Later passes keep the mask and the level, and the deadline set now.
        replaceCurrentLine(QVR, "Wait MISO " + gGetWord(line, 3, " ") + ' ' + gGetWord(line, 4, " "));
    }
    uint8_t error = 0;
    if (!Coms->WaitForData(cmd::TARGET_IO_READ, tile.AddressChar(), {}, PageBuffer[QVR], 3, error)) {
        tile.CurrentCommand = MisoWaitError;
        message = QStringLiteral("Failed to read target IO!");
        return false;
    }
    stayOnLine = (PageBuffer[QVR][1] & mask) != level;
    if (!stayOnLine || isAhead(WaitDeadline[QVR]))
        return true;
    stayOnLine = false;
    tile.CurrentCommand = MisoWaitError;
    message = QStringLiteral("MIS0 Timeout waiting!");
    return false;
}
