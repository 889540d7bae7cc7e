#pragma once
// Where a channel stands in its production cycle, as its script says.
#include <QByteArray>
#include <QList>

// Whether the channel's cycle is under way, so that a stop or the
// program's end would cut its board short: its script has begun (the line
// to run is past the first) and has not ended, and the channel does not
// rest on a line that waits for the operator to bring a board or to take
// a finished one away.
bool CycleUnderWay(const QList<QByteArray>& lines, int lineIndex);
