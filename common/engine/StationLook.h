#pragma once
// Where the engine's look for another station's rows stands: how far its
// last look went, the first row free to claim then, and the runs whose
// rows are this station's own.
#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>

struct StationLook {
    // The highest id of the table at the last look (none before the first).
    std::optional<int> lookedUpTo;
    QString lookedTable;
    uint32_t lastLookTick = 0;
    // The first row that was free to claim at the last look (none: no row
    // was): a row claimed since was free then.
    std::optional<int> firstFree;
    // Runs of this station's folder other than this one ("Station" values)
    // whose rows this run met: those it settled, and those of kept results
    // it wrote.
    QSet<QString> ownRuns;
};
