// Results of boards that their rows did not take, because another run had
// ended or taken the row meanwhile: never dropped, they are kept on the
// station for a person to reconcile, and the channel says so until its
// next board; and the writes a row with its outcome no longer takes.
#include "engine/QVRScript.h"

#include "AdoSchema.h"
#include "DatabaseError.h"
#include "engine/ResultsRows.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

using results::RowWrite;

// Settles a kept write once its outcome at the database is known. Written and Gone need nothing
// more. Otherwise the row is read again: if it already holds the kept status, that is only logged,
// and if not, the write goes to keepUnrecorded, with a channel only where that channel still works
// on the same row.
void TQVRScript::tellKeptWrite(const results::KeptWrite& write, RowWrite outcome)
{
    if (outcome == RowWrite::Written || outcome == RowWrite::Gone)
        return;
    // The same outcome written before (the file replaced after a crash,
    // say) is no result lost.
    QString status;
    // The returned sentence becomes part of the reason, while status serves the comparison below.
    // If the row is missing or unreadable, status stays empty, so a kept "Failed" cannot pass for
    // one already there.
    const QString now = describeRow(write.id, &status);
    // Without a Status column this stays an invalid QVariant, and the isValid() test then keeps
    // such a write from being taken for a repeat.
    const QVariant kept = [&write] {
        for (const auto& [column, value] : write.values) {
            if (column.compare(QLatin1String("Status"), Qt::CaseInsensitive) == 0)
                return value;
        }
        return QVariant();
    }();
    const results::Fence fence = results::KeptFence(write, MainTable);
    if (outcome == RowWrite::Final && write.mainRow && kept.isValid() && status.compare(kept.toString(), Qt::CaseInsensitive) == 0) {
        LogDebugInfo(QStringLiteral("A result kept for the results row %1 is there already.").arg(write.id));
        return;
    }
    // The channel of this run that kept it is told on its tile; a row
    // another run took is its cycle's no more.
    int channel = -1;
    // The station is tested in the loop condition, so a write fenced to another station searches
    // no channel and channel stays -1.
    for (int ch = 0; fence.station == Holds.RunStation() && ch < iNumQVR && ch < MaxChannels; ++ch) {
        if (StatusPanels[ch] && ProgrammerName(ch) == fence.programmer)
            channel = ch;
    }
    const QString reason = QStringLiteral("another run ended or took the row while this station could not reach the results "
                                          "database: %1")
                               .arg(now);
    if (channel >= 0) {
        // The programmer's name alone is not enough: its channel may have moved on to another
        // board. Only if its row in work is still the one of this write is the hold marked lost,
        // and not even then if the channel has finished that row.
        const std::optional<results::RowsRecord::Row> row = Holds.Record.InWork(channel);
        if (row && row->id == write.id && !Holds.HasFinished(channel))
            Holds.Lost(channel, results::RowHolds::EndedElsewhere(write.id));
        if (!row || row->id != write.id)
            channel = -1;
    }
    keepUnrecorded(channel, write, reason);
}

// Takes the write by value because the board and the reason are filled in before it is stored. A
// failure to store it does not leave this method; it becomes part of the message instead. With QVR
// -1 the message goes to the log alone.
void TQVRScript::keepUnrecorded(int QVR, results::KeptWrite write, const QString& reason)
{
    // The file is named on first use, in the folder of the KeptResults file, so that one has to be
    // set first.
    if (UnrecordedResults.File().isEmpty() && !KeptResults.File().isEmpty())
        UnrecordedResults.SetFile(QFileInfo(KeptResults.File()).dir().filePath(QStringLiteral("UnrecordedResults.jsonl")));
    // A board that came with the write stays as it is, since the tile may show a different one by
    // now.
    if (write.board.isEmpty() && QVR >= 0)
        write.board = boardOf(QVR);
    write.reason = reason;
    QString where;
    try {
        UnrecordedResults.Keep(write);
        where = QStringLiteral("it is kept in %1 for a person to reconcile").arg(UnrecordedResults.File());
    } catch (const std::exception& error) {
        where = QStringLiteral("it could not be kept on this station (%1): only this file tells it").arg(platform::ErrorMessage(error));
    }
    QStringList values;
    // Only the message leaves out the time stamp and empty values; the stored write has them all.
    // Status "Failed" with an empty Error_Message reads "Status = Failed".
    for (const auto& [column, value] : write.values) {
        if (column.compare(QLatin1String("Update_date"), Qt::CaseInsensitive) != 0 && !value.toString().isEmpty())
            values << QStringLiteral("%1 = %2").arg(column, value.toString());
    }
    // The texts go into one arg call, which fills all places in a single pass, so a "%3" inside a
    // database value is not taken for a placeholder.
    const QString told = QStringLiteral("A result of the board on the results row %1 (%2) is not recorded there: %3; %4.")
                             .arg(write.id)
                             .arg(values.join(QStringLiteral(", ")), reason, where);
    LogDebugInfo(told);
    if (QVR >= 0)
        noteResult(QVR, write.id, told);
}

// Returns part of a sentence for every case, including a missing row and a failed read, so callers
// need no error handling of their own. The status is set only if the row was read.
QString TQVRScript::describeRow(int id, QString* status)
{
    if (status)
        status->clear();
    // A query of its own: the caller's may be in the middle of its work.
    platform::AdoQuery query(dm->ado);
    try {
        const platform::AdoSchema schema(dm->ado);
        // An empty name means the table has no Station column; the QVR column then tells who holds
        // the row.
        const QString station = schema.OptionalColumnName(MainTable, QStringLiteral("Station"));
        // Names of tables and columns cannot be bound as parameters, so they are quoted through
        // the schema and only the id is bound.
        query.SetSQL(QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %5 = :id")
                         .arg(schema.QuotedColumnName(MainTable, QStringLiteral("Status")),
                              schema.QuotedColumnName(MainTable, QStringLiteral("Error_Message")),
                              station.isEmpty() ? schema.QuotedColumnName(MainTable, QStringLiteral("QVR")) : station,
                              schema.QuotedTableName(MainTable), schema.QuotedColumnName(MainTable, QStringLiteral("Id"))));
        query.SetParameter(QStringLiteral("id"), id);
        query.Open();
        if (query.Eof()) {
            query.Close();
            return QStringLiteral("it is gone");
        }
        const QString now = query.Fields(0).AsString();
        const QString text = query.Fields(1).AsString();
        const QString holder = query.Fields(2).AsString();
        query.Close();
        if (status)
            *status = now;
        return QStringLiteral("it holds the status %1%2 and names the station %3")
            .arg(now.isEmpty() ? QStringLiteral("none") : now, text.isEmpty() ? QString() : QStringLiteral(" (\"%1\")").arg(text),
                 holder.isEmpty() ? QStringLiteral("no station") : holder);
    } catch (const std::exception& error) {
        noteLostDatabase(error);
        return QStringLiteral("it could not be read: %1").arg(platform::ErrorMessage(error));
    }
}

// QVR must be a real channel, as its tile is used unchecked; keepUnrecorded therefore calls this
// only for 0 and above.
void TQVRScript::noteResult(int QVR, int id, const QString& note)
{
    resultNotes_.insert(QVR, {id, note});
    StatusPanels[QVR]->SetCurrentErrorMessage(note);
}

// Only builds the write and stores nothing. Id and board come from the channel as it is now, so
// call it before the tile moves on to another record.
results::KeptWrite TQVRScript::outcomeWrite(int QVR, const results::ColumnValues& values) const
{
    results::KeptWrite write;
    write.id = StatusPanels[QVR]->Id();
    write.table = MainTable;
    write.mainRow = true;
    write.values = values;
    // The time is fixed here, so a write that is kept and carried out later still bears the time
    // of the outcome.
    write.values.append({QStringLiteral("Update_date"), QDateTime::currentDateTime()});
    write.board = boardOf(QVR);
    return write;
}

// True means the row already has its outcome and the caller's write is to be left out. The refusal
// is reported through rowWritten as Final, without asking the database.
bool TQVRScript::outcomeWritten(int QVR, const QString& what)
{
    if (!Holds.HasFinished(QVR))
        return false;
    rowWritten(QVR, RowWrite::Final, what);
    return true;
}
