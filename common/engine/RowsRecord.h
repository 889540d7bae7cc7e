#pragma once
// The rows of the results database that this program opened for its
// cycles under way, kept on the station beside its kept results. A row
// whose program ended without closing it (a crash, a kill) is known at the
// next start to be this program's own, whatever other stations share the
// station's identity: only rows of the record are closed then.
//
// A row is recorded before its insert is sent, by the values it is made
// with, and by its id once the insert has answered; a channel's row leaves
// the record when its cycle ends. Every change replaces the file whole, so
// a crash of the program leaves the record as it was before the change or
// as it is after it, never without a row whose insert may have been made.
// It is not forced to the disk: a crash of the system may take back the
// last changes, which leaves at worst a row WAITING that no start closes.
//
// Programs that run from one folder each hold a record of their own, the
// first that no running program holds, for as long as they run: the system
// lets go of it when its holder ends, however it ends, and the next program
// to take it closes what its holder left.
#include "FileLock.h"
#include "engine/ResultsJournal.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

namespace results {

class RowsRecord {
public:
    // A channel's row: by its id, or by the values it is made with while
    // its insert has not answered (id 0).
    struct Row {
        int channel = 0;
        int id = 0;
        ColumnValues made;
    };

    // Takes the first record in `folder` that no running program holds
    // ("RowsInWork.json", "RowsInWork-2.json" ...), and holds it until
    // this object goes; what its earlier holder left becomes Left(). True
    // once one is held; taking again keeps the one held. False, with
    // nothing recorded from then on, when none can be taken.
    bool Take(const QString& folder);
    QString File() const { return path_; }
    bool Held() const { return lock_ != nullptr; }

    // The rows the record's earlier holder left in work.
    const QList<Row>& Left() const { return left_; }
    // The left rows were closed: the record forgets them.
    void ForgetLeft();

    // The channel's row is about to be inserted with `made`; then it has
    // its id (also a row the channel claimed); then it is no longer the
    // channel's in work. Each throws platform::EDatabaseError when the
    // record cannot be written (it keeps the change all the same, for the
    // next write).
    void Opening(int channel, const ColumnValues& made);
    void Opened(int channel, int id);
    void Closed(int channel);
    // The id of the row the channel opened last, in this run or, before it
    // opens one, in the run of the record's earlier holder; -1 for none.
    int LastOpened(int channel) const { return lastOpened_.value(channel, -1); }

private:
    void replace(const Row& row);
    void write() const;
    QString path_;
    std::unique_ptr<platform::FileLock> lock_;
    QList<Row> rows_;
    QList<Row> left_;
    QHash<int, int> lastOpened_;  // by channel
};

}  // namespace results
