// Commands that steer a channel's run and its record without talking to the
// programmer.
#include "QVRScript.h"

void TQVRScript::replaceCurrentLine(int QVR, const QByteArray& line)
{
    // The rewrite lasts until the host reloads the script at the end of the cycle.
    QList<QByteArray>& lines = ScriptLines[QVR];
    const int index = LineIndex[QVR];
    if (index >= 0 && index < lines.size())
        lines[index] = line;
}

bool TQVRScript::success(Line& line)
{
    // A good run: the programmer's own state shows again while the channel
    // waits for the target to be removed.
    line.tile.SetOverrideError(oeNone);
    replaceCurrentLine(line.QVR, "GoWaitDisconnect");
    line.stayOnLine = true;
    return true;
}
