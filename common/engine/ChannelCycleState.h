#pragma once
// What the script engine keeps about one channel's current cycle besides
// its record: the line that waits for a programmer state, the lines the
// cycle inserted or rewrote, the tries of retried lines and the values
// they drew, the line held for a programmer that does not answer and why
// the cycle gave up on it, and where its last target write set the
// address pointer.
#include "engine/InsertedLines.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>

struct ChannelCycleState {
    // The state wait: its line index plus 1 (0: none), and when it began.
    int stateWaitAt = 0;
    uint32_t stateWaitStart = 0;
    // The page the last write set the pointer to: the later passes of a
    // polled write point a retried block back from it.
    int64_t writeFirstPage = 0;
    // Attempts of the lines retried after their exchange was spoilt, and
    // of those retried after they met the line out of step.
    QHash<QByteArray, int> lineAttempts;
    QHash<QByteArray, int> outOfStepAttempts;
    // The line held while its programmer does not answer: its index plus 1
    // (0: none), what its failure said, and whether it met the line out of
    // step (its next attempt is then one of those, whatever the silence).
    struct HeldLine {
        int at = 0;
        QString message;
        bool outOfStep = false;
    };
    HeldLine heldLine;
    // A line whose outcome rests on a reply it could not take as its
    // request's: it is tried again as a line that met the line out of step.
    bool lineInDoubt = false;
    // Why the cycle ended without its programmer: a line gave up on it
    // once it had not answered for as long as the state wait allows. The
    // row ends LINE_LOST with it, whenever the programmer answers again.
    QString lostReason;
    // The line the run loop carries out now (empty outside it), and the
    // values lines drew from incremental sources, by the line as the loop
    // ran it: a line tried again writes the value it drew before, so no
    // value is skipped. A line that passes lets go of its value.
    QByteArray runningLine;
    QHash<QByteArray, QString> drawnValues;
    // The line that rewrote itself to stay (a polled write), as it was
    // before, and its index (-1: none).
    struct RewrittenLine {
        int index = -1;
        QByteArray original;
    };
    RewrittenLine rewrittenLine;
    // Lines inserted into the script.
    int insertedLines = 0;
    // Where they went, for the script's own line numbers.
    InsertedLines insertions;
};
