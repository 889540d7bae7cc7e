#pragma once
// Who holds the rows of the results database's main table that cycles work
// on: the one component that takes, renews, fences and hands on rows.
//
// A run holds the rows its cycles make (GETUNIQUEID) or claim (WAIT
// NEWRECORD). Each carries the run in the main table's "Station" column
// (identity "#" token; where the table records no station, only the
// programmer's name in "QVR" tells), and every write the run makes to one
// names the run in its condition (Fence): a run that lost a row learns it
// from the write and changes nothing of it. The run renews its hold by
// writing the time into its rows in work ("Update_date") every BeatMs.
//
// A row is taken from its run only once that run has surely stopped:
// - on this machine, since its boot, the run's process is gone (the record
//   of rows in work names the machine, the boot and the process): found at
//   once;
// - otherwise (another machine, as a station copied from a disk image with
//   its record; this machine started again since; a record of an older
//   program), once nobody has renewed the row for its expiry (ExpiryOf:
//   four of the holder's intervals, recorded with its hold, or of this
//   run's where they are longer), watched on this station's own monotonic
//   clock, since the stations' wall clocks may differ. The holder keeps
//   that margin itself: a run that has not renewed its hold on a row for
//   LapseMs, half as long, starts no more work on it (HoldOf) until it has
//   renewed it.
// A row is recorded before the statement that makes or claims it is sent,
// so a row whose answer was lost is known and ended too; it stays in the
// record until it is ended, whatever ends the run that is to settle it.
//
// Taking a row undoes nothing its holder did. Before the first line of a
// cycle that may reach its board (a write to the target, a value drawn for
// it), the hold records that it may (Reach): in the record, and, for a
// prepared row, in the row's "Board_Reached" before the line runs. Such a
// row is ended with a text that says its board may carry the cycle and
// which station held it; only a prepared row whose cycle surely did not
// reach its board is handed back as it was before the claim.
#include "AdoConnection.h"
#include "RunningProcess.h"
#include "engine/ResultsRows.h"
#include "engine/RowStatement.h"
#include "engine/RowsRecord.h"
#include "engine/StationIdentity.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

namespace results {

class RowHolds {
public:
    // --- Who this run is ---------------------------------------------------
    // This station's identity (StationIdentity()), which the rows carry with
    // this run's token where the main table has a "Station" column. Empty
    // records none: then only distinct channel names keep the stations that
    // share a database apart.
    QString StationId;
    // This run's token: a value no copied folder holds.
    const QString RunToken = NewRunToken();
    // What this run's rows carry in "Station" (StationRunValue); empty
    // without an identity.
    QString RunStation() const;
    // The process this run is, and what this machine can say of another;
    // tests put others in.
    platform::RunningProcess Process = platform::ThisProcess();
    std::function<platform::ProcessState(const platform::RunningProcess&)> StateOfProcess = platform::StateOf;
    // The record of this run's rows in work, kept in the station's folder.
    RowsRecord Record;
    // Takes the first record in `folder` that no running program holds
    // (RowsRecord::Take), for this run's process.
    bool TakeRecord(const QString& folder);

    // --- How long ----------------------------------------------------------
    static constexpr uint32_t DefaultBeatMs = 3000;
    uint32_t BeatMs = DefaultBeatMs;
    // A run that has not renewed its hold on a row for this long starts no
    // more work on it.
    uint32_t LapseMs() const { return 2 * BeatMs; }
    // A row nobody renewed for this long, watched from another machine,
    // is its run's no more: as long as a live run may go without renewing
    // (a statement held up to the database's time limit, the event loop
    // held between two passes), and more.
    uint32_t ExpiryMs() const { return 4 * BeatMs; }
    // The expiry of a row another run holds: its holder's, recorded with
    // its hold, or this run's where that is longer.
    uint32_t ExpiryOf(const RowsRecord::Row& row) const { return 4 * std::max(BeatMs, row.beatMs); }
    // The longest expiry of the rows left to settle.
    uint32_t LeftExpiryMs() const;

    // --- Writing ------------------------------------------------------------
    // What this run's writes of its channel's rows name in their condition.
    Fence FenceOf(const QString& mainTable, const QString& programmer) const;
    // The "Station" column of the table, quoted, where this run records one
    // (an identity, and the column); empty otherwise. Database errors throw.
    QString StationColumn(platform::AdoConnection& connection, const QString& table) const;

    // --- Taking a row --------------------------------------------------------
    // The channel's row is about to be inserted with `made`, then it has
    // its id (RowsRecord::Opening, Opened); the insert itself is the
    // engine's. Recording errors throw platform::EDatabaseError.
    void Opening(int channel, const ColumnValues& made);
    void Opened(int channel, int id);
    // A prepared row that the channel's programmer claimed, with what the
    // columns the engine writes held before the claim.
    struct ClaimedRow {
        int id = 0;
        ColumnValues restore;
    };
    // Claims for the channel's programmer the first row of the table whose
    // `field` is `value` and that no programmer has (one conditional
    // update, so two channels or two stations never both take a row), with
    // `restore` naming the columns whose values the claim reads. The claim
    // is in the record before it is sent; a claim whose answer never came
    // is looked for first, and taken as the claim when it was made. Nothing
    // when no row is free. Database errors throw; recording errors are
    // given to `recordFailed`, and the claim goes on.
    std::optional<ClaimedRow> Claim(platform::AdoConnection& connection, const QString& table, int channel,
                                    const QString& programmer, const QString& field, const QString& value,
                                    const QStringList& restore, const std::function<void(const std::exception&)>& recordFailed);
    // The channel's cycle ended; a claim of it whose answer never came
    // stays to settle.
    void Closed(int channel);
    // The end of the channel's cut-short cycle was written to its row.
    void Ended(int channel);
    // This run wrote the outcome of the channel's row: nobody takes it
    // from now on, and it is renewed no more, nor written.
    void Finished(int channel);
    bool HasFinished(int channel) const { return finished_.contains(channel); }

    // --- What the cycle did to its board ------------------------------------
    // The channel's cycle may reach its board from now on: in the record
    // (its errors throw); the engine marks a prepared row's "Board_Reached"
    // itself (MarkReached) before it says so here (Reached).
    void Reach(int channel);
    bool HasReached(int channel) const { return reached_.contains(channel); }
    void Reached(int channel) { reached_.insert(channel); }
    // Marks the cycle's prepared row as reaching its board, under the
    // run's fence while the row is in work; the write's outcome. Nothing
    // to mark (Written) where the table has no such column or the row was
    // made, not claimed. Database errors throw.
    RowWrite MarkReached(platform::AdoConnection& connection, const QString& table, int channel, const QString& programmer);
    // The channel's cycle drew `value` from the source `name` for its
    // board (recorded with its row; recording errors throw), and all it drew.
    void Drawn(int channel, const QString& name, const QString& value);
    ColumnValues DrawnValues(int channel) const { return drawn_.value(channel); }
    // What a row's end says of values drawn for its board: not used where
    // its board surely did not pass with them, else only drawn; empty
    // without any.
    static QString DrawnText(const ColumnValues& drawn, bool notUsed);

    // --- Holding a row ------------------------------------------------------
    // Writes the time into this run's rows in work: each one it still
    // holds is renewed; one it holds no more (taken while this run could
    // not renew it) is lost, and its channel told so by HoldOf. A row
    // another session locks is not renewed until the lock goes, and holds
    // no other row's renewal (Locked). Database errors throw.
    void Renew(platform::AdoConnection& connection, const QString& table);
    enum class Hold {
        None,     // the channel's cycle works on no row of its own
        Held,     // it holds its row
        Lapsed,   // not renewed for LapseMs: no work on it until it is
        Lost,     // the row is this run's no more (LostMessage)
    };
    Hold HoldOf(int channel) const;
    QString LostMessage(int channel) const;
    // Another session's lock held a statement on the row: Renew renews it on
    // its own, waiting for no lock, until one renewal gets through, so that
    // the lock holds no other row's renewal.
    void Locked(int id) { lockedRows_.insert(id); }
    bool IsLocked(int id) const { return lockedRows_.contains(id); }
    // A write of the channel's row found it not this run's: `reason` says so.
    void Lost(int channel, const QString& reason);
    // What a channel whose row another station ended says.
    static QString EndedElsewhere(int id);
    // What the row of a cycle that may have reached its board says when it
    // is ended: its board may carry what the cycle wrote to it, and which
    // station (run) held it.
    static QString MayCarryText(const QString& holder);
    // What a row says that this run ended once its holder on another
    // machine, or of an older program, had not renewed it for `seconds`.
    QString ExpiredText(const QString& holder, double seconds) const;

    // --- Ending and handing on ---------------------------------------------------
    // How a row of the record ends: its status and what ended it; whether
    // its holder surely wrote no outcome (values drawn for its board were
    // then not used); whether the record's account of the row is current
    // (this run's own, or its stopped holder's record in place), and the
    // "Update_date" it must still show where given.
    struct Ending {
        Ending(const QString& endStatus, const QString& endMessage, bool stopped = true, bool current = true,
               const std::optional<QVariant>& stillSeen = std::nullopt)
            : status(endStatus)
            , message(endMessage)
            , holderStopped(stopped)
            , recordCurrent(current)
            , seen(stillSeen)
        {
        }
        QString status;
        QString message;
        bool holderStopped;
        bool recordCurrent;
        std::optional<QVariant> seen;
    };
    // Ends a row of the record as a cut-short cycle ends it while it still
    // carries its run and is in work (and shows `seen`): a prepared row
    // whose cycle surely did not reach its board (the current record and,
    // where the table has it, "Board_Reached" say so) is handed back as it
    // was before the claim; any other row is closed with the status and a
    // text that says what ended it, whether its board may carry the cycle
    // (and which station held it), and the values drawn for it. True when
    // it changed. Database errors throw.
    bool EndRow(platform::AdoConnection& connection, const QString& table, const RowsRecord::Row& row, const Ending& ending);
    // Settles the rows the record holds to settle (RowsRecord::Left), each
    // ended as EndRow ends it (with its own end, else `status` and
    // `message`) once its run has surely stopped; the record then forgets
    // it. A row whose run still runs on this machine stays to settle; one
    // whose run may run elsewhere is watched until nobody renewed it for
    // its expiry (ExpiryOf), and then ended with ExpiredText. A row whose
    // end another session's lock holds stays to settle, the others are
    // settled meanwhile; so does a row in `waiting` (writes kept before its
    // end). The number of rows ended, nothing while some are watched or
    // held. Database errors throw, and the watch begins again.
    std::optional<int> SettleLeft(platform::AdoConnection& connection, const QString& table, const QString& status,
                                  const QString& message, const QSet<int>& waiting = {});
    // The runs ("Station" values) whose rows SettleLeft ended.
    const QSet<QString>& SettledRuns() const { return settledRuns_; }
    // Whether the record holds rows to settle of a run on another machine
    // (a station copied from this one's disk image), which it leaves to
    // that run for as long as it renews them.
    bool LeftFromAnotherMachine() const;

    // --- Closing stale rows ----------------------------------------------------
    // Sets `field` to `replacement` in the rows whose `field` is `value` that
    // this run may write: where the field is the status, only this run's
    // rows of the programmer in work, and rows of no programmer and no
    // station; otherwise any row no other run holds in work. The rows
    // changed; database errors throw.
    int Flush(platform::AdoConnection& connection, const QString& table, const QString& programmer, const QString& field,
              const QString& value, const QString& replacement);

private:
    // The value a row of the record carries in "Station".
    QVariant recordedStation(const RowsRecord::Row& row) const;
    // The claim's one statement (or, without RETURNING, its three).
    std::optional<ClaimedRow> claimFree(platform::AdoConnection& connection, const QString& table, const ColumnValues& made,
                                        const QString& field, const QString& value, const QStringList& restore);
    // Looks for a claim whose answer never came; true when the channel now
    // holds the row it made.
    bool resumeClaim(platform::AdoConnection& connection, const QString& table, int channel, const QStringList& restore,
                     const std::function<void(const std::exception&)>& recordFailed, std::optional<ClaimedRow>& claimed);
    // Renews the rows (channels by id) in one statement; a lock on one of
    // them throws platform::EStatementLocked.
    void renewRows(platform::AdoConnection& connection, const QString& table, const QHash<int, int>& channels, uint32_t sent);
    // Renews the rows another session locked each on its own, waiting for
    // no lock; those it still holds wait for the next renewal.
    void renewLockedRows(platform::AdoConnection& connection, const QString& table, const QHash<int, int>& channels, uint32_t sent);
    // The lease a row of the record shows: its "Update_date" while it
    // carries its run and is in work; nothing otherwise.
    std::optional<QVariant> leaseOf(platform::AdoConnection& connection, const QString& table, const RowsRecord::Row& row);

    // When each channel's row was last renewed (the tick its renewal was
    // sent at), which rows have their outcome, and why a row was lost.
    QHash<int, uint32_t> renewed_;
    QSet<int> finished_;
    QHash<int, QString> lost_;
    // The channels whose cycle may reach its board, as recorded; the
    // values each cycle drew.
    QSet<int> reached_;
    QHash<int, ColumnValues> drawn_;
    // The rows to settle whose run may run elsewhere, as last seen.
    struct Watch {
        RowsRecord::Row row;
        QVariant seen;
        uint32_t since = 0;
    };
    QList<Watch> watched_;
    QSet<QString> settledRuns_;
    // The rows whose renewal another session's lock held last.
    QSet<int> lockedRows_;
};

}  // namespace results
