#pragma once
// What the script engine keeps about the rows this run takes for its
// cycles under way: who holds them (RowHolds: the station's identity, the
// run's token, the station's own record of them, how often this run renews
// its hold), the engine's own timer that renews it, and where the look for
// another station under this identity stands. A plain base of the engine,
// so that the hosts and tests use these by the same names; what the engine
// does with the rows is in QVRScriptOwnRows.cpp.
#include "engine/RowHolds.h"
#include "engine/StationLook.h"

#include <QSet>
#include <QString>
#include <cstdint>

class QTimer;

class RowsInWork {
public:
    // Who holds the rows the cycles work on.
    results::RowHolds Holds;
    // A row of another station that runs with this station's identity (its
    // settings copied with a disk image) and names its programmer as one of
    // this station's channels: the rows of the two cannot be told apart by
    // identity and channel names.
    struct ForeignRow {
        int id = 0;
        QString programmer;
    };
    uint32_t StationLookMs = 30000;

protected:
    // Renews this run's hold on its rows in work, from the first on.
    QTimer* rowsBeat_ = nullptr;
    uint32_t lastBeatTick_ = 0;
    bool beaten_ = false;
    // The rows this program made or claimed since it last looked for
    // another station's, and how far that look went.
    StationLook stationLook_;
    // Main tables (lower case) whose missing "Station" column was reported.
    QSet<QString> stationlessTables_;
};
