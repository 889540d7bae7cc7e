#pragma once
// Which script lines may reach the board a cycle works on: a line that may
// write to the target (its memory, fuses, locks, pins, or a device behind
// the programmer), have the programmer program it, draw an incremental
// value for it, or pass the board. A prepared row whose cycle ran such a
// line is never handed on to another board.
#include <QByteArray>

// Whether `line` may reach the board. Only lines known to leave the board
// and the value sources as they are do not: any other keyword counts as
// reaching it.
bool MayReachBoard(const QByteArray& line);
