// Another session's lock on a cycle's row, or on the results table: a
// statement waits for it a moment (LockWaitMs), then the database
// ends it, and the lock costs its channel alone. The channel asks again on
// its later passes, its statements waiting for no lock, so that none of
// them holds the other channels' statements back on the one connection.
// What it writes meanwhile is kept on the station behind the write the
// lock held, and written in order once the lock goes; until then the
// channel runs no further line of its cycle.
#include "engine/QVRScript.h"

#include "AdoConnection.h"
#include "DatabaseError.h"
#include "EventLoop.h"

#include <QDir>
#include <algorithm>

bool TQVRScript::RowLocked(int QVR) const
{
    return rowLocks_.channels.contains(QVR);
}

QString TQVRScript::RowLockedMessage(int QVR) const
{
    const auto held = rowLocks_.channels.constFind(QVR);
    if (held == rowLocks_.channels.cend())
        return {};
    if (held->row > 0)
        return lockedRowMessage(held->row);
    return QStringLiteral("Waiting for another session's lock on the results table %1").arg(MainTable);
}

QString TQVRScript::lockedRowMessage(int row)
{
    return QStringLiteral("Waiting for another session's lock on the results row %1").arg(row);
}

void TQVRScript::setResultsLockWait()
{
    // No longer than the share of the time limit the connection gives a lock.
    dm->ado.SetLockWait(-1);
    const int withinLimit = dm->ado.ConfiguredLockWait();
    dm->ado.SetLockWait(withinLimit < 0 ? LockWaitMs : std::min(withinLimit, LockWaitMs));
}

bool TQVRScript::noteRowLocked(int QVR, const std::exception& error)
{
    if (!dynamic_cast<const platform::EStatementLocked*>(&error))
        return false;
    TZorq& tile = *StatusPanels[QVR];
    RowLocks::Held& held = rowLocks_.channels[QVR];
    const bool begins = held.met == 0 || held.row != tile.Id();
    held.row = tile.Id();
    ++held.met;
    held.askedTick = platform::GetTickCount();
    // The renewals of its row wait for no lock either.
    if (held.row > 0)
        Holds.Locked(held.row);
    if (begins)
        LogDebugInfo(RowLockedMessage(QVR) + QStringLiteral(": ") + platform::ErrorMessage(error));
    tile.SetCurrentErrorMessage(RowLockedMessage(QVR));
    return true;
}

int TQVRScript::rowLocksMet(int QVR) const
{
    return rowLocks_.channels.value(QVR).met;
}

bool TQVRScript::keepsBehindRowLock(int QVR) const
{
    return rowLocks_.keptRows.contains(StatusPanels[QVR]->Id());
}

bool TQVRScript::waitsForRowLock(int QVR)
{
    if (!IsDatabaseOK() || !RowLocked(QVR))
        return false;
    RowLocks::Held& held = rowLocks_.channels[QVR];
    if (platform::TicksSince(held.askedTick) < ResultsLockRetryMs) {
        StatusPanels[QVR]->SetCurrentErrorMessage(RowLockedMessage(QVR));
        return true;
    }
    held.askedTick = platform::GetTickCount();
    const int row = StatusPanels[QVR]->Id();
    if (!rowLocks_.keptRows.contains(row))
        return false;
    // A lost database takes them once it is back.
    if (!resultsLost_ && dm->ado.Connected()) {
        const platform::NoLockWait noWait(dm->ado);
        writeKeptResults(row);
    }
    if (!rowLocks_.keptRows.contains(row))
        return false;
    StatusPanels[QVR]->SetCurrentErrorMessage(RowLockedMessage(QVR));
    return true;
}

void TQVRScript::lineRanPastRowLock(int QVR, int metBefore)
{
    // Writes of its cycle's row still kept hold it; those of a row its
    // cycle left are written on the passes.
    const auto held = rowLocks_.channels.find(QVR);
    if (held == rowLocks_.channels.end() || held->met != metBefore
        || (held->row == StatusPanels[QVR]->Id() && rowLocks_.keptRows.contains(held->row)))
        return;
    const QString told = RowLockedMessage(QVR);
    rowLocks_.channels.erase(held);
    if (StatusPanels[QVR]->GetCurrentErrorMessage() == told)
        StatusPanels[QVR]->SetCurrentErrorMessage(QString());
}

void TQVRScript::writeKeptForRowLocks()
{
    if (!IsDatabaseOK() || resultsLost_ || rowLocks_.keptRows.isEmpty() || !dm->ado.Connected()
        || platform::TicksSince(rowLocks_.keptTriedTick) < ResultsLockRetryMs)
        return;
    rowLocks_.keptTriedTick = platform::GetTickCount();
    const platform::NoLockWait noWait(dm->ado);
    writeKeptResults();
}

void TQVRScript::noteKeptForRowLocks(const QSet<int>& locked, std::optional<int> onlyRow, bool cutShort)
{
    QSet<int>& kept = rowLocks_.keptRows;
    if (onlyRow) {
        if (locked.contains(*onlyRow))
            kept.insert(*onlyRow);
        else if (!cutShort)
            kept.remove(*onlyRow);
        return;
    }
    // Cut short, the rest was not tried: it stays as it was.
    if (cutShort)
        kept.unite(locked);
    else
        kept = locked;
}

void TQVRScript::tellRowLeftToLock(int QVR)
{
    // Nobody sees the tile once the program has ended: the debug file says
    // where the row's end, and what its cycle wrote, wait.
    const int row = StatusPanels[QVR]->Id();
    if (row < 1 || !(RowLocked(QVR) || Holds.IsLocked(row) || rowLocks_.keptRows.contains(row)))
        return;
    const QList<results::RowsRecord::Row> left = Holds.Record.Left();
    if (std::none_of(left.begin(), left.end(), [row](const results::RowsRecord::Row& entry) { return entry.id == row; }))
        return;
    QString text = QStringLiteral("Mirelo ended while another session's lock held the results row %1: its end is left in %2")
                       .arg(row)
                       .arg(QDir::toNativeSeparators(Holds.Record.File()));
    if (rowLocks_.keptRows.contains(row))
        text += QStringLiteral(", and what its cycle wrote in %1").arg(QDir::toNativeSeparators(KeptResults.File()));
    LogDebugInfo(text + QStringLiteral(", for the next start of this station to write once the lock is gone."));
}
