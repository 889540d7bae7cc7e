// The rows this run takes, as its hold on them says (engine/RowHolds.h):
// how a cut-short cycle ends its row, the settling of the rows its record
// holds, the renewal of the hold, what a channel whose row is lost does,
// and the look for the rows another station takes under this station's
// identity.
#include "engine/QVRScript.h"

#include "AdoSchema.h"
#include "DatabaseError.h"
#include "EventLoop.h"
#include "engine/BoardLines.h"
#include "engine/StationIdentity.h"

#include <algorithm>

using platform::AdoQuery;
using platform::AdoSchema;
using results::RowHolds;
using results::RowsRecord;
using results::RowWrite;

void TQVRScript::recordOwnRow(int QVR, const std::function<void()>& change)
{
    try {
        change();
    } catch (const std::exception& error) {
        // The cycle goes on: only a row left by a crash would stay open.
        reportWriteFailure(QVR, QStringLiteral("This station's record of its rows in work not written"), error);
    }
    holdRowsInWork();
}

void TQVRScript::holdRowsInWork()
{
    if (!rowsBeat_->isActive() && !Holds.Record.InWork().isEmpty())
        rowsBeat_->start(int(std::max<uint32_t>(10, Holds.BeatMs / 3)));
}

results::Fence TQVRScript::fenceOf(int QVR) const
{
    return Holds.FenceOf(MainTable, ProgrammerName(QVR));
}

bool TQVRScript::rowWritten(int QVR, RowWrite outcome, const QString& what)
{
    const int id = StatusPanels[QVR]->Id();
    switch (outcome) {
    case RowWrite::Written:
        return true;
    case RowWrite::Final:
        // A final status is written once: what comes after it changes
        // nothing. An outcome this run did not write is another's.
        if (Holds.HasFinished(QVR)) {
            LogDebugInfo(QStringLiteral("%1 not written: the results row %2 has its outcome.").arg(what).arg(id));
            return false;
        }
        Holds.Lost(QVR, results::RowHolds::EndedElsewhere(id));
        break;
    case RowWrite::NotHeld:
        Holds.Lost(QVR, QStringLiteral("The results row %1 is this run's no more: another run has taken it, or it was handed "
                                       "on, while this run could not renew its hold on it. This board's result is not "
                                       "recorded there.")
                            .arg(id));
        break;
    case RowWrite::Gone:
        return false;
    }
    LogDebugInfo(what + QStringLiteral(" not written: ") + Holds.LostMessage(QVR));
    if (ResultNote(QVR).isEmpty())
        noteResult(QVR, StatusPanels[QVR]->Id(), Holds.LostMessage(QVR));
    return false;
}

void TQVRScript::CloseCycleRow(int QVR, const QString& status, const QString& message)
{
    if (!IsDatabaseOK())
        return;
    const std::optional<RowsRecord::Row> row = Holds.Record.InWork(QVR);
    if (!row || (row->id < 1 && row->made.isEmpty()))
        return;
    // Behind writes kept for another session's lock on the row, it is
    // settled once they are written.
    if (!resultsLost_ && !rowLocks_.keptRows.contains(row->id)) {
        try {
            const platform::NoLockWait noWait(dm->ado, RowLocked(QVR));
            Holds.EndRow(dm->ado, MainTable, *row, results::RowHolds::Ending{status, message});
            recordOwnRow(QVR, [&] { Holds.Ended(QVR); });
            return;
        } catch (const std::exception& error) {
            if (!noteLostDatabase(error) && !noteRowLocked(QVR, error))
                reportWriteFailure(QVR, QStringLiteral("The end of a cut-short cycle not written to the results row"), error);
        }
    }
    // Settled later, in this run or the next, once the database is back or
    // takes the write: a row forgotten here would stay in work for good.
    recordOwnRow(QVR, [&] { Holds.Record.Leave(QVR, status, message); });
}

void TQVRScript::EndCutShortCycle(int QVR, const QString& aborted)
{
    // Without its programmer, or the line, the cycle could not go on;
    // otherwise it was aborted.
    if (const QString lost = CycleLostMessage(QVR); !lost.isEmpty())
        CloseCycleRow(QVR, QStringLiteral("LINE_LOST"), lost);
    else
        CloseCycleRow(QVR, QStringLiteral("AUTO_ABORTED"), aborted);
    StatusPanels[QVR]->SetId(-1);
}

void TQVRScript::EndCycleAtProgramEnd(int QVR, const QString& ended)
{
    // A programmer silent for a moment, or back again, would have gone on
    // with the cycle: the program's end cut it short. A line no programmer
    // answers on was gone before the program ended.
    QString lost = cycleState_[QVR].lostReason;
    if (lost.isEmpty() && (LineLost || spoiltLines_.SilentTooLong(QVR)))
        lost = silenceReason(QVR);
    if (!lost.isEmpty())
        CloseCycleRow(QVR, QStringLiteral("LINE_LOST"), lost);
    else
        CloseCycleRow(QVR, QStringLiteral("AUTO_ABORTED"), ended);
    tellRowLeftToLock(QVR);
    StatusPanels[QVR]->SetId(-1);
}

std::optional<int> TQVRScript::CloseLeftRows(const QString& status, const QString& message)
{
    if (!IsDatabaseOK() || Holds.Record.Left().isEmpty())
        return 0;
    // Nothing is judged while the database is away: no live run could
    // renew its rows meanwhile either.
    if (resultsLost_)
        return std::nullopt;
    try {
        // Asked again on every pass: a row another session locks holds no
        // pass for a wait. Writes kept for its lock go first: an end left
        // behind them waits, and no other row's.
        const platform::NoLockWait noWait(dm->ado);
        const std::optional<int> ended = Holds.SettleLeft(dm->ado, MainTable, status, message, rowLocks_.keptRows);
        stationLook_.ownRuns.unite(Holds.SettledRuns());
        return ended;
    } catch (const std::exception& error) {
        noteLostDatabase(error);
        throw;
    }
}

void TQVRScript::BeatRowsInWork()
{
    if (beaten_ && platform::TicksSince(lastBeatTick_) < Holds.BeatMs)
        return;
    renewHold();
}

void TQVRScript::renewHold()
{
    if (!IsDatabaseOK() || resultsLost_ || !dm->ado.Connected())
        return;
    beaten_ = true;
    lastBeatTick_ = platform::GetTickCount();
    try {
        Holds.Renew(dm->ado, MainTable);
    } catch (const std::exception& error) {
        // Renewed again at the next beat; a lost connection is noted as any other.
        if (!noteLostDatabase(error))
            LogDebugInfo(QStringLiteral("This run's hold on its rows in work not renewed: ") + platform::ErrorMessage(error));
    }
}

bool TQVRScript::holdsCycleRow(int QVR, QString& message, bool& failed)
{
    failed = false;
    // The failure handling does nothing to the row but its end, which the
    // hold fences.
    if (StatusPanels[QVR]->FailDisconnected)
        return true;
    RowHolds::Hold hold = Holds.HoldOf(QVR);
    if (hold == RowHolds::Hold::Lapsed) {
        // The beat may only have been held up: asked now.
        renewHold();
        hold = Holds.HoldOf(QVR);
    }
    const QString waiting = QStringLiteral("Waiting to renew this station's hold on the results row %1").arg(StatusPanels[QVR]->Id());
    switch (hold) {
    case RowHolds::Hold::None:
    case RowHolds::Hold::Held:
        if (StatusPanels[QVR]->GetCurrentErrorMessage() == waiting)
            StatusPanels[QVR]->SetCurrentErrorMessage(QString());
        return hold == RowHolds::Hold::None || recordBoardReached(QVR, message, failed);
    case RowHolds::Hold::Lost:
        message = Holds.LostMessage(QVR);
        if (ResultNote(QVR).isEmpty())
            noteResult(QVR, StatusPanels[QVR]->Id(), message);
        failed = true;
        return false;
    case RowHolds::Hold::Lapsed:
        break;
    }
    // Another station may take the row once the hold has expired: no work
    // on it until this run has renewed it.
    const int id = StatusPanels[QVR]->Id();
    message = resultsLost_ ? ResultsLostMessage() : Holds.IsLocked(id) ? lockedRowMessage(id) : waiting;
    return false;
}

bool TQVRScript::recordBoardReached(int QVR, QString& message, bool& failed)
{
    if (Holds.HasReached(QVR) || !MayReachBoard(LineText[QVR]))
        return true;
    // Whoever ends the row from now on knows the board may carry the cycle.
    const std::optional<RowsRecord::Row> row = Holds.Record.InWork(QVR);
    if (row && !row->reached)
        recordOwnRow(QVR, [&] { Holds.Reach(QVR); });
    // A prepared row says so itself before the line runs, since a station
    // copied from this one reads a record older than its changes: the line
    // waits while it cannot.
    if (row && row->claimed && resultsLost_) {
        message = ResultsLostMessage();
        return false;
    }
    try {
        const RowWrite marked = Holds.MarkReached(dm->ado, MainTable, QVR, ProgrammerName(QVR));
        if (marked != RowWrite::Written) {
            if (marked == RowWrite::Gone)
                Holds.Lost(QVR, QStringLiteral("The results row %1 is gone from %2.").arg(StatusPanels[QVR]->Id()).arg(MainTable));
            else
                rowWritten(QVR, marked, QStringLiteral("The mark of the board reached"));
            message = Holds.LostMessage(QVR);
            failed = true;
            return false;
        }
    } catch (const std::exception& error) {
        if (noteLostDatabase(error)) {
            message = ResultsLostMessage();
            return false;
        }
        // Marked on a later pass, once another session's lock lets it.
        if (noteRowLocked(QVR, error)) {
            message = RowLockedMessage(QVR);
            return false;
        }
        message = QStringLiteral("The results row %1 could not be marked as reaching its board: %2")
                      .arg(StatusPanels[QVR]->Id())
                      .arg(platform::ErrorMessage(error));
        failed = true;
        return false;
    }
    Holds.Reached(QVR);
    // A board of another row is under way: what the channel said of the
    // last one's result goes.
    if (resultNotes_.value(QVR).id != StatusPanels[QVR]->Id())
        resultNotes_.remove(QVR);
    return true;
}

std::optional<TQVRScript::ForeignRow> TQVRScript::LookForAnotherStation()
{
    if (!IsDatabaseOK() || resultsLost_ || Holds.StationId.isEmpty())
        return std::nullopt;
    const bool sameTable = stationLook_.lookedUpTo && stationLook_.lookedTable == MainTable;
    if (sameTable && platform::TicksSince(stationLook_.lastLookTick) < StationLookMs)
        return std::nullopt;
    stationLook_.lastLookTick = platform::GetTickCount();
    AdoQuery& query = dm->sqlMainTable;
    try {
        const QString station = StationColumn(MainTable);
        if (station.isEmpty())
            return std::nullopt;
        const AdoSchema schema(dm->ado);
        const QString table = schema.QuotedTableName(MainTable);
        const QString id = schema.QuotedColumnName(MainTable, QStringLiteral("Id"));
        const QString qvr = schema.QuotedColumnName(MainTable, QStringLiteral("QVR"));
        // The server numbers new rows in turn, whatever the stations'
        // clocks say.
        query.SetSQL(QStringLiteral("SELECT MAX(%1) FROM %2").arg(id, table));
        query.Open();
        const int newest = query.Fields(0).IsNull() ? 0 : query.Fields(0).AsInteger();
        std::optional<ForeignRow> found;
        // Rows another run made since the last look lie above its highest
        // id; rows it claimed since were free then.
        int floor = 0;
        if (sameTable) {
            floor = *stationLook_.lookedUpTo;
            if (stationLook_.firstFree)
                floor = std::min(floor, *stationLook_.firstFree - 1);
            QSet<QString> names;
            for (int ch = 0; ch < iNumQVR && ch < MaxChannels; ++ch) {
                if (StatusPanels[ch])
                    names.insert(ProgrammerName(ch));
            }
            query.SetSQL(QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %1 > :floor AND %1 <= :newest AND %5 AND %3 <> :mine ORDER BY %1")
                             .arg(id, qvr, station, table, SameIdentityCondition(station, QStringLiteral("identity"), QStringLiteral("runs"))));
            query.SetParameter(QStringLiteral("floor"), floor);
            query.SetParameter(QStringLiteral("newest"), newest);
            query.SetParameter(QStringLiteral("identity"), Holds.StationId);
            query.SetParameter(QStringLiteral("runs"), SameIdentityPattern(Holds.StationId));
            query.SetParameter(QStringLiteral("mine"), Holds.RunStation());
            query.Open();
            for (; !query.Eof() && !found; query.Next()) {
                const QString programmer = query.Fields(1).AsString();
                if (names.contains(programmer) && !stationLook_.ownRuns.contains(query.Fields(2).AsString()))
                    found = ForeignRow{query.Fields(0).AsInteger(), programmer};
            }
        }
        query.SetSQL(QStringLiteral("SELECT MIN(%1) FROM %2 WHERE %1 > :floor AND %3 IS NULL AND %4")
                         .arg(id, table, qvr, results::InWorkCondition(schema.QuotedColumnName(MainTable, QStringLiteral("Status")))));
        query.SetParameter(QStringLiteral("floor"), floor);
        query.Open();
        stationLook_.firstFree = query.Fields(0).IsNull() ? std::nullopt : std::optional<int>(query.Fields(0).AsInteger());
        query.Close();
        stationLook_.lookedUpTo = sameTable ? std::max(newest, *stationLook_.lookedUpTo) : newest;
        stationLook_.lookedTable = MainTable;
        return found;
    } catch (const std::exception& error) {
        // Looked for again later; a lost connection is noted as any other.
        noteLostDatabase(error);
        return std::nullopt;
    }
}
