#pragma once
// Which channels' statements another session's lock holds (a program that
// locks a cycle's row, or the results table whole), and which rows have
// writes kept on the station until that lock goes. What the engine does
// with them is in QVRScriptRowLocks.cpp: a lock on one row costs its
// channel alone.
#include <QHash>
#include <QSet>
#include <cstdint>

// How long a statement of the results database waits for another
// session's lock: a write another program makes takes less; a lock held
// longer holds one pass of the window once, then its channel alone.
inline constexpr int ResultsLockWaitMs = 1000;
// How often a channel held by a lock asks again: each ask is a statement
// the lock refuses on the connection every channel shares, so asking on
// every pass would cost the other channels their rows.
inline constexpr uint32_t ResultsLockRetryMs = 250;

struct RowLocks {
    struct Held {
        // The cycle's row the lock holds; below 1 the cycle had none yet,
        // and the table's lock holds it.
        int row = -1;
        // How many of the channel's statements met the lock: a line that
        // meets none lets the channel go.
        int met = 0;
        // When the channel last met the lock or asked again (GetTickCount).
        uint32_t askedTick = 0;
    };
    QHash<int, Held> channels;
    // Rows with writes kept until the lock on them goes: their later
    // writes are kept behind them, so that the row takes them in order.
    QSet<int> keptRows;
    // When the pass last tried the kept writes of rows no channel holds.
    uint32_t keptTriedTick = 0;
};
