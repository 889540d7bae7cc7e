#include "ChannelCycle.h"

namespace {

// The waits at which no board is in work: the fixture is empty, or its
// board is finished and waits to be taken off.
bool restsForOperator(const QByteArray& line)
{
    const QList<QByteArray> words = line.simplified().toUpper().split(' ');
    if (words.size() < 2 || words[0] != "WAIT")
        return false;
    const QByteArray& kind = words[1];
    return kind == "STATE=CONNECTED" || kind == "STATE=WAITDISCONNECTION" || kind == "STATE=WAIT_DISCONNECTION";
}

}  // namespace

bool CycleUnderWay(const QList<QByteArray>& lines, int lineIndex)
{
    return lineIndex > 0 && lineIndex < lines.size() && !restsForOperator(lines[lineIndex]);
}
