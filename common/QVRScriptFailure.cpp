// What happens to a channel whose script line failed.
#include "QVRScript.h"

bool TQVRScript::FailDisconnect(int QVR)
{
    TZorq& tile = *StatusPanels[QVR];
    // Once per script cycle: a second failure changes nothing.
    if (tile.FailDisconnected)
        return true;
    tile.FailDisconnected = true;
    GetSystemStatus(QVR, false);
    tile.DiagnosticInfo.clear();
    tile.ProgRetry = -1;
    tile.FlashRetry = -1;
    tile.EepromRetry = -1;
    // Without a results database there is no failure row and no error
    // handler: the script ends here and the host reloads it.
    tile.SetOverrideError(oeScriptError);
    ScriptLines[QVR].clear();
    return true;
}
