#pragma once
// The rows of the results database that this program took for its cycles
// under way, kept on the station beside its kept results: each with the
// identity the station ran under, the run that took it and the process
// that ran it (its machine, its system's boot, its number and start), and
// whether the run made it or claimed a row another application prepared
// (then with what the row held before the claim). A row whose program
// ended without ending it (a crash, a kill) is known at the next start to
// be this folder's own, whatever identity the station has taken since and
// whatever other stations share it: only rows of the record are ended
// then, and only while they still carry the run the record names.
//
// A row is recorded before its insert or its claim is sent, by the values
// it is made or claimed with, and by its id once the statement has
// answered; a channel's row leaves the record when its cycle ends. A row
// whose cut-short end could not be written stays in the record, with that
// end, among the rows to settle, and so does a claim whose answer never
// came once the channel claims anew. Every change replaces the file whole,
// so a crash of the program leaves the record as it was before the change
// or as it is after it, never without a row whose insert or claim may have
// been made. It is not forced to the disk: a crash of the system may take
// back the last changes, which leaves at worst a row in work that no start
// ends.
//
// Programs that run from one folder each hold a record of their own, the
// first that no running program holds, for as long as they run: the system
// lets go of it when its holder ends, however it ends, and the next program
// to take it settles what its holder left.
#include "FileLock.h"
#include "RunningProcess.h"
#include "engine/ResultsJournal.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace results {

class RowsRecord {
public:
    // A channel's row: by its id, or by the values it is made or claimed
    // with while its statement has not answered (id 0).
    struct Row {
        int channel = 0;
        int id = 0;
        ColumnValues made;
        // Under which identity and by which run it was taken, and the
        // process that ran it; a record of an older program names none.
        QString identity;
        QString run;
        platform::RunningProcess holder;
        // A prepared row the run claimed, and what the columns the engine
        // writes held before the claim (nothing while the claim has not
        // answered: it changes none of them).
        bool claimed = false;
        ColumnValues restore;
        // How a cut-short cycle ends it, where that could not be written
        // when the cycle was cut; empty for the end a start gives.
        QString status;
        QString message;
        // How often the run renews its hold (0: not recorded, an older
        // program): another run waits out its expiry before taking it.
        uint32_t beatMs = 0;
        // A line of its cycle that may reach its board (writes to the
        // target, or draws a value for it) has begun: a prepared row is
        // then never handed back, whoever ends it.
        bool reached = false;
        // The values its cycle drew from incremental sources (source,
        // value), so that whoever ends it without its board passing can
        // say they were not used.
        ColumnValues drawn;
        // Read from a record copied from another folder (a disk image),
        // which may be older than what its holder recorded since.
        bool copied = false;
        bool operator==(const Row&) const = default;
    };

    // Takes the first record in `folder` that no running program holds
    // ("RowsInWork.json", "RowsInWork-2.json" ...), and holds it until
    // this object goes; what its earlier holder left becomes Left(). True
    // once one is held; taking again keeps the one held. False, with
    // nothing recorded from then on, when none can be taken.
    bool Take(const QString& folder);
    QString File() const { return path_; }
    bool Held() const { return lock_ != nullptr; }

    // The rows to settle: those the record's earlier holder left in work,
    // and those of this run whose end could not be written.
    const QList<Row>& Left() const { return left_; }
    // Settled rows: the record forgets them.
    void Forget(const QList<Row>& settled);

    // The process whose rows this record takes from now on.
    void SetHolder(const platform::RunningProcess& holder) { holder_ = holder; }
    // How often the holder renews its hold: recorded with the rows it
    // takes from now on, and with those in work where it is longer than
    // they record (a renewal never waits longer than a taker does).
    void SetInterval(uint32_t beatMs);
    // The channel's row is about to be inserted with `made`; then it has
    // its id; or the channel is about to claim a prepared row with `made`
    // (its programmer, its run and the time), then claimed it. Then it is
    // no longer the channel's in work: its cycle ended it, or its end is to
    // be settled later (Leave). Each throws platform::EDatabaseError when
    // the record cannot be written (it keeps the change all the same, for
    // the next write).
    void Opening(int channel, const ColumnValues& made, const QString& identity, const QString& run);
    void Opened(int channel, int id);
    void Claiming(int channel, const ColumnValues& made, const QString& identity, const QString& run);
    void Claimed(int channel, int id, const QString& identity, const QString& run, const ColumnValues& restore);
    void Closed(int channel);
    void Leave(int channel, const QString& status, const QString& message);
    // The channel's cycle may reach its board from now on; the values it
    // drew for its board (all of them, each time).
    void Reached(int channel);
    void Drawn(int channel, const ColumnValues& values);
    // The channel's row in work, and all of them.
    std::optional<Row> InWork(int channel) const;
    const QList<Row>& InWork() const { return rows_; }

private:
    // A row the channel is about to take.
    Row taking(int channel, const ColumnValues& made, const QString& identity, const QString& run, bool claimed) const;
    void replace(const Row& row);
    void write() const;
    QString path_;
    platform::RunningProcess holder_;
    uint32_t interval_ = 0;
    std::unique_ptr<platform::FileLock> lock_;
    QList<Row> rows_;
    QList<Row> left_;
};

}  // namespace results
