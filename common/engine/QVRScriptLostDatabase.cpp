// A results database whose connection was lost: the engine keeps what the
// running cycles write on the station, tries to connect again every few
// seconds, and writes what it kept, in order, once the database is back.
#include "engine/QVRScript.h"

#include "ConnectionString.h"
#include "DatabaseError.h"
#include "EventLoop.h"
#include "engine/ResultsRows.h"

using results::MainColumnValue;
using results::RowWrite;

namespace {

const QString LostInsertMessage = QStringLiteral(
    "Results database lost while this row was being made: its cycle went on in a new row.");

}  // namespace

QString TQVRScript::ResultsLostMessage() const
{
    QString reason = resultsLostReason_.simplified();
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    const QString server = IsDatabaseOK() ? platform::MaskPasswords(dm->ado.ConnectionString()) : QString();
    return QStringLiteral("Results database lost: %1 - %2. Reconnecting...").arg(server, reason);
}

bool TQVRScript::noteLostDatabase(const std::exception& error)
{
    if (!dynamic_cast<const platform::EConnectionLost*>(&error) && !dm->ado.Lost())
        return false;
    if (!resultsLost_)
        lastReconnectTick_ = platform::GetTickCount();
    resultsLost_ = true;
    resultsLostReason_ = platform::ErrorMessage(error);
    LogDebugInfo(ResultsLostMessage());
    return true;
}

void TQVRScript::refuseResultsDatabase(const QString& reason)
{
    if (!resultsLost_)
        lastReconnectTick_ = platform::GetTickCount();
    resultsLost_ = true;
    resultsLostReason_ = QStringLiteral("The results cannot be written to this database: ") + reason;
    LogDebugInfo(ResultsLostMessage());
    // Opened again, its catalog read afresh, to be refused or taken as at
    // the start (openResultsDatabase).
    dm->ado.Close();
}

bool TQVRScript::KeepResultsDatabase()
{
    if (!IsDatabaseOK())
        return false;
    if (!resultsLost_ && dm->ado.Lost()) {
        try {
            dm->ado.Database();
        } catch (const std::exception& error) {
            noteLostDatabase(error);
        }
    }
    writeKeptForRowLocks();
    if (!resultsLost_ || !reopenWhenReady())
        return resultsLost_;
    resultsLost_ = false;
    LogDebugInfo(QStringLiteral("Results database connected again"));
    return false;
}

bool TQVRScript::ConnectResultsDatabase()
{
    if (!IsDatabaseOK())
        return false;
    if (dm->ado.Connected() && !dm->ado.Lost())
        return true;
    if (!reopenWhenReady())
        return false;
    resultsLost_ = false;
    LogDebugInfo(QStringLiteral("Results database connected"));
    return true;
}

bool TQVRScript::reopenWhenReady()
{
    if (platform::TicksSince(lastReconnectTick_) < ReconnectIntervalMs)
        return false;
    lastReconnectTick_ = platform::GetTickCount();
    if (!dm->ado.ReadyToOpen())
        return false;
    try {
        openResultsDatabase();
    } catch (const std::exception& error) {
        resultsLostReason_ = platform::ErrorMessage(error);
        return false;
    }
    return writeKeptResults();
}

results::ColumnValues TQVRScript::boardOf(int QVR) const
{
    const TZorq& tile = *StatusPanels[QVR];
    results::ColumnValues board{{QStringLiteral("QVR"), ProgrammerName(QVR)},
                                {QStringLiteral("barcode"), tile.BarcodeValue()},
                                {QStringLiteral("Script_Name"), tile.ScriptName()}};
    if (!tile.Batch_Id.isEmpty())
        board.append({QStringLiteral("Batch_id"), tile.Batch_Id});
    if (!Holds.StationId.isEmpty())
        board.append({QStringLiteral("Station"), Holds.RunStation()});
    return board;
}

void TQVRScript::keepCycleWrite(int QVR, results::KeptWrite write)
{
    write.id = StatusPanels[QVR]->Id();
    write.board = boardOf(QVR);
    KeptResults.Keep(write);
}

RowWrite TQVRScript::writeOrKeep(int QVR, const std::function<RowWrite()>& write, results::KeptWrite kept)
{
    bool locked = keepsBehindRowLock(QVR);
    if (!resultsLost_ && !locked) {
        try {
            return write();
        } catch (const std::exception& error) {
            locked = noteRowLocked(QVR, error);
            if (!locked && !noteLostDatabase(error))
                throw;
            // A write a lock held was not made; one whose answer was lost may have been.
            kept.mayBeMade = !locked;
        }
    }
    keepCycleWrite(QVR, kept);
    if (locked)
        rowLocks_.keptRows.insert(StatusPanels[QVR]->Id());
    return RowWrite::Written;
}

RowWrite TQVRScript::writeCycleRow(int QVR, results::KeptWrite write)
{
    write.id = StatusPanels[QVR]->Id();
    const results::Fence fence = fenceOf(QVR);
    return writeOrKeep(
        QVR, [&] { return results::OneStep(dm->ado, [&](platform::AdoQuery& query) { return results::WriteCycleWrite(query, write, fence); }); },
        write);
}

void TQVRScript::keepLostInsert(const results::ColumnValues& made)
{
    // The server may have made the row before the connection went: then
    // it waits for a cycle that goes on in a row made anew, and is closed.
    results::KeptWrite write;
    write.table = MainTable;
    write.mainRow = true;
    write.board = made;
    write.whileStatus = QStringLiteral("WAITING");
    write.lostInsert = true;
    write.values = {{QStringLiteral("Status"), QStringLiteral("AUTO_ABORTED")},
                    {QStringLiteral("Error_Message"), LostInsertMessage},
                    {QStringLiteral("Update_date"), QDateTime::currentDateTime()}};
    try {
        KeptResults.Keep(write);
    } catch (const std::exception& error) {
        LogDebugInfo(platform::ErrorMessage(error));
    }
}

RowWrite TQVRScript::writeCycleMainRow(int QVR, const QList<MainColumnValue>& values)
{
    results::KeptWrite kept;
    kept.table = MainTable;
    kept.mainRow = true;
    for (const MainColumnValue& value : values)
        kept.values.append({QString::fromLatin1(value.column), value.value});
    // The batch as the statement writes it (a prepared row has none yet).
    if (const QString& batch = StatusPanels[QVR]->Batch_Id; !batch.isEmpty())
        kept.values.append({QStringLiteral("Batch_id"), batch});
    kept.values.append({QStringLiteral("Update_date"), QDateTime::currentDateTime()});
    return writeOrKeep(QVR, [&] { return updateCycleMainRow(QVR, values); }, kept);
}

RowWrite TQVRScript::writeCycleValues(int QVR, const QString& table, const results::ColumnValues& values)
{
    results::KeptWrite kept;
    kept.table = table;
    kept.mainRow = table.compare(MainTable, Qt::CaseInsensitive) == 0;
    kept.values = values;
    if (kept.mainRow)
        kept.values.append({QStringLiteral("Update_date"), QDateTime::currentDateTime()});
    const int id = StatusPanels[QVR]->Id();
    const results::Fence fence = fenceOf(QVR);
    return writeOrKeep(
        QVR,
        [&] { return results::OneStep(dm->ado, [&](platform::AdoQuery& query) { return results::WriteCycleValues(query, table, values, id, fence); }); },
        kept);
}

bool TQVRScript::writeKeptResults(std::optional<int> onlyRow)
{
    QList<results::KeptWrite> kept = KeptResults.Kept();
    // Those another session's lock holds, with the later ones of their rows.
    QList<results::KeptWrite> waiting;
    QSet<int> locked;
    qsizetype done = 0;
    bool lostAgain = false;
    for (; done < kept.size(); ++done) {
        const results::KeptWrite& write = kept[done];
        if ((onlyRow && write.id != *onlyRow) || locked.contains(write.id)) {
            waiting << write;
            continue;
        }
        try {
            // Each under the hold of the run that kept it: a row another run
            // took meanwhile is that run's, and one with its outcome keeps it.
            RowWrite outcome = RowWrite::Written;
            if (write.mainRow) {
                // A row made anew takes the later writes of its cycle too.
                if (const int newId = results::WriteKeptMainRow(dm->sqlMainTable, write, &outcome); newId > 0) {
                    // Made for a run of this station's, maybe the one before.
                    for (const auto& [column, value] : write.board) {
                        if (column == QLatin1String("Station"))
                            stationLook_.ownRuns.insert(value.toString());
                    }
                    for (qsizetype later = done + 1; later < kept.size(); ++later) {
                        if (kept[later].id == write.id)
                            kept[later].id = newId;
                    }
                }
            } else {
                outcome = results::WriteCycleWrite(dm->sqlReadData, write, results::KeptFence(write, MainTable));
            }
            tellKeptWrite(write, outcome);
        } catch (const std::exception& error) {
            if (noteLostDatabase(error)) {
                lostAgain = true;
                break;
            }
            if (dynamic_cast<const platform::EStatementLocked*>(&error)) {
                locked.insert(write.id);
                waiting << write;
                continue;
            }
            // A write the database refuses for good would hold every later
            // one back: the debug file keeps it instead.
            LogDebugInfo(QStringLiteral("Kept result for row %1 of %2 not written: %3")
                             .arg(write.id)
                             .arg(write.table, platform::ErrorMessage(error)));
        }
    }
    // A lock that still holds every one of them changed nothing: the file,
    // forced to the disk, is not written again on every pass of the lock.
    const QList<results::KeptWrite> left = waiting + kept.mid(done);
    if (left.size() != kept.size()) {
        try {
            KeptResults.Replace(left);
        } catch (const std::exception& error) {
            LogDebugInfo(platform::ErrorMessage(error));
        }
    }
    noteKeptForRowLocks(locked, onlyRow, lostAgain);
    return !lostAgain;
}
