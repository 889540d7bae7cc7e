// Commands that talk to the channel's programmer.
#include "QVRScript.h"

bool TQVRScript::getSystemStatusLine(Line& line)
{
    const bool answered = GetSystemStatus(line.QVR, false);
    line.message = line.tile.GetCurrentStatusCaption();
    return answered;
}
