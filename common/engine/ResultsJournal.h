#pragma once
// Writes of cycles' rows that the results database could not take while its
// connection was lost, kept on the station until it is back: each one is
// appended to a file and forced to the disk before it counts as done, so
// that neither the loss nor a restart of the program loses an outcome.
#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace results {

using ColumnValues = QList<QPair<QString, QVariant>>;

// One write of a cycle's row.
struct KeptWrite {
    int id = 0;  // the cycle's row
    QString table;
    // The main table's row: found again by its id, or, where it is gone,
    // made anew from `board` and `values`. The row of a lost insert is
    // found by `board`, the values it was made with, and never made anew.
    bool mainRow = false;
    ColumnValues values;
    // The board's data (programmer, barcode, script, station, batch).
    ColumnValues board;
    // When set, the main row takes the write only while its Status is this
    // (the end of a cut-short cycle never overwrites a finished one).
    QString whileStatus;
    // The main row of an insert whose answer was lost: it may or may not be
    // in the table, and its id is not known.
    bool lostInsert = false;
    // How a write that is not of the main row's columns reaches its table.
    enum class Row {
        Cycle,    // each value into the cycle's row, added where it has none
        New,      // a row of its own for the cycle (a diagnostics row)
        First,    // into the cycle's first row, where it has one with the columns
        Project,  // an auto-programmed project into the main row's AutoProgram1 or 2
    };
    Row row = Row::Cycle;
    // Columns of a new row that are left out where the table lacks them;
    // any other column it lacks refuses the row.
    QStringList optional;
    // The write was sent and its answer lost: the server may have made it.
    bool mayBeMade = false;
    // Why the database did not take it, for a result kept for a person to
    // reconcile; empty for a write that waits for the database.
    QString reason;
};

// Column values as the files kept on the station hold them (each value
// with its type, so that it is bound as it was), and back.
QJsonArray ColumnsToJson(const ColumnValues& values);
ColumnValues ColumnsFromJson(const QJsonArray& columns);

// Replaces a file's content with `bytes`: a new file renamed over it, so
// that a crash of the program leaves the one or the other; with `toDisk`,
// once both are forced to the disk, so that a crash of the system does
// too. Throws platform::EDatabaseError when it cannot.
void ReplaceFile(const QString& path, const QByteArray& bytes, bool toDisk);

class ResultsJournal {
public:
    // The file; nothing is read or written before a call below.
    void SetFile(const QString& path) { path_ = path; }
    QString File() const { return path_; }
    // Appends the write and forces it to the disk; throws
    // platform::EDatabaseError when it cannot, or when no file is set.
    void Keep(const KeptWrite& write) const;
    // The writes kept, oldest first; a line that cannot be read (a write
    // cut off by a crash) is left out.
    QList<KeptWrite> Kept() const;
    // Keeps only `remaining`, the others having been written; throws as Keep.
    void Replace(const QList<KeptWrite>& remaining) const;

private:
    QString path_;
};

}  // namespace results
