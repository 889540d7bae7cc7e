#pragma once
// What the script engine keeps about the rows this run takes for its
// cycles under way: the station's identity and the run's token that the
// rows carry, the station's own record of them, how often a live run marks
// them as held and how long a start watches the rows it is to settle, and
// where the look for another station under this identity stands. A plain
// base of the engine, so that the hosts and tests use these by the same
// names; what the engine does with the rows is in QVRScriptOwnRows.cpp.
#include "engine/RowsRecord.h"
#include "engine/StationIdentity.h"
#include "engine/StationLook.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>

class QTimer;

class RowsInWork {
public:
    // This station's identity (StationIdentity()), recorded with every row
    // the engine creates or claims where the main table has a "Station"
    // column, with this run's token. Empty records none: then only distinct
    // channel names keep the stations that share a database apart.
    QString StationId;
    // This run's token, made with the engine: a value no copied folder
    // holds, so that a run tells the rows it took from those a copy of its
    // station took.
    const QString RunToken = NewRunToken();
    // What the rows this run takes carry in the "Station" column
    // (StationRunValue); empty without an identity.
    QString RunStation() const;
    // The rows this program took for its cycles under way, kept on the
    // station (the host takes the record in its folder). A row its program
    // left in work when it ended without ending it (a crash, a kill) is
    // settled at the next start by the program that takes the record.
    results::RowsRecord OwnRows;
    static constexpr uint32_t DefaultRowsBeatMs = 3000;
    uint32_t RowsBeatMs = DefaultRowsBeatMs;
    // As long as a live run may go without writing its rows (a statement
    // held up to the database's time limit, the event loop held between
    // two passes), and more.
    uint32_t LeftRowsVerdictMs() const { return 4 * RowsBeatMs; }
    // The statuses of a row that has its outcome.
    static const QStringList RowOutcomes;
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
    // A row a channel's programmer claimed, with what the columns the
    // engine writes held before.
    struct ClaimedRow {
        int id = 0;
        results::ColumnValues restore;
    };
    // The rows to settle that CloseLeftRows watches, as they were when the
    // watch began, and their "Update_date" then (by id).
    struct LeftRowsWatch {
        bool watching = false;
        uint32_t since = 0;
        QList<results::RowsRecord::Row> rows;
        QHash<int, QVariant> seen;
    };
    LeftRowsWatch leftWatch_;
    // Marks this run's rows in work as held, from the first on.
    QTimer* rowsBeat_ = nullptr;
    uint32_t lastBeatTick_ = 0;
    bool beaten_ = false;
    // The rows this program made or claimed since it last looked for
    // another station's, and how far that look went.
    StationLook stationLook_;
    // Main tables (lower case) whose missing "Station" column was reported.
    QSet<QString> stationlessTables_;
};
