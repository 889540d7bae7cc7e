#pragma once
// Where the engine's look for another station's rows stands: the rows this
// program made or claimed since it last looked, and how far that look went.
#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>

struct StationLook {
    // The rows of the main table this program made or claimed since it
    // last looked for another station's, and the highest id of the table
    // then (none before the first look).
    QSet<int> ownRowsSince;
    std::optional<int> lookedUpTo;
    QString lookedTable;
    uint32_t lastLookTick = 0;
    // An insert's answer was lost since the last look: a row made then
    // may be this program's own.
    bool ownRowsUncertain = false;
};
