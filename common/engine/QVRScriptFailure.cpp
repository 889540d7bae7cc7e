// What happens to a channel whose script line failed: the failure is
// recorded once per script cycle and the channel's script is replaced by the
// default error handler, which brings the programmer back to a known state
// and waits for the operator to remove the target.
#include "engine/QVRScript.h"

namespace {

QList<QByteArray> defaultErrorHandler(const TZorq& tile)
{
    const bool toWaitDisconnect = tile.CanGoWaitDisconnect && !tile.BaseProject.isEmpty();
    QList<QByteArray> lines{";Start of Default Error Handler", "StopScriptTimer", "ResetQVR", "Wait STATE=WAITING"};
    if (toWaitDisconnect && !tile.ManualConnect())
        lines << "LOADCONFIG #" + tile.BaseProject.toLatin1() << "TargetSense" << "GetSystemStatus";
    if (toWaitDisconnect)
        lines << "GOWAITDISCONNECT" << "Wait State=WAITDISCONNECTION";
    lines << ";Finished Default Error Handler";
    return lines;
}

}  // namespace

bool TQVRScript::FailDisconnect(int QVR)
{
    TZorq& tile = *StatusPanels[QVR];
    // Once per script cycle: a second failure changes nothing.
    if (tile.FailDisconnected)
        return true;
    tile.FailDisconnected = true;
    // A programmer that does not answer may be alone in that, or the line
    // itself may be gone. One a line gave up on is not asked again.
    const bool lost = !cycleState_[QVR].lostReason.isEmpty() || CheckChannelLost(QVR);
    // A failure the programmer reported: what it recorded about it.
    if (!lost && tile.GetSystemErrorStatus() != 0 && GetDiagnosticsInfo(QVR)) {
        if (LogDebug)
            LogDebugInfo(QStringLiteral("Diagnostic Info: - ") + tile.DiagnosticInfo);
    } else {
        tile.DiagnosticInfo.clear();
        tile.ProgRetry = -1;
        tile.FlashRetry = -1;
        tile.EepromRetry = -1;
    }
    if (!IsDatabaseOK()) {
        // A host without a results database (the uploader) runs no error
        // handler: the script ends here and the host reloads it.
        tile.SetOverrideError(oeScriptError);
        ScriptLines[QVR].clear();
        return true;
    }
    if (tile.Id() > 0) {
        if (!lost)
            LogDiagnosticInfo(QVR);
        writeFailRow(QVR);
    }
    tile.SetOverrideError(oeScriptError);
    ScriptLines[QVR] = defaultErrorHandler(tile);
    cycleState_[QVR].insertions.clear();
    // Line 0 would start a new script cycle and so allow a second handler.
    LineIndex[QVR] = 1;
    return true;
}
