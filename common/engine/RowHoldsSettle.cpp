// Ending and handing on the rows of runs that have stopped, and the rows a
// run may close by the script's own command.
#include "engine/RowHolds.h"

#include "AdoQuery.h"
#include "AdoSchema.h"
#include "DatabaseError.h"
#include "EventLoop.h"

#include <QDateTime>
#include <QStringList>

using platform::AdoConnection;
using platform::AdoQuery;
using platform::AdoSchema;
using platform::ProcessState;

namespace results {

QVariant RowHolds::recordedStation(const RowsRecord::Row& row) const
{
    // A row a program without runs recorded carries the station's identity
    // alone (the present one: such a record names none).
    const QString identity = row.identity.isEmpty() && row.run.isEmpty() ? StationId : row.identity;
    return identity.isEmpty() ? QVariant() : QVariant(StationRunValue(identity, row.run));
}

bool RowHolds::EndRow(AdoConnection& connection, const QString& table, const RowsRecord::Row& row, const Ending& ending)
{
    const AdoSchema schema(connection);
    const auto column = [&](const QString& name) { return schema.QuotedColumnName(table, name); };
    const QString station = schema.OptionalColumnName(table, QStringLiteral("Station"));
    const QString mark = schema.OptionalColumnName(table, QStringLiteral("Board_Reached"));
    const QVariant holder = recordedStation(row);
    // Only while it carries the run that took it and is in work: a row
    // another run has taken since (handed back and claimed again) is that
    // run's. A row whose statement never answered is found by what it was
    // made or claimed with.
    const auto held = [&](RowUpdate& update) {
        update.Assign(column(QStringLiteral("Update_date")), QDateTime::currentDateTime());
        if (row.id > 0)
            update.Require(column(QStringLiteral("Id")), row.id);
        for (const auto& [name, value] : row.made)
            update.Require(column(name), value);
        if (!station.isEmpty())
            update.Require(station, holder);
        if (ending.seen)
            update.Require(column(QStringLiteral("Update_date")), *ending.seen);
        update.Condition(InWorkCondition(column(QStringLiteral("Status"))));
    };
    AdoQuery query(connection);
    // A prepared row goes back as it was before the claim only while its
    // cycle surely did not reach its board: the record says so, where it
    // is current, and the row itself, where it can.
    const bool untouched = !row.reached && (ending.recordCurrent || !mark.isEmpty());
    if (row.claimed && untouched) {
        RowUpdate handBack(schema.QuotedTableName(table));
        for (const auto& [name, value] : row.restore) {
            if (const QString restored = schema.OptionalColumnName(table, name); !restored.isEmpty())
                handBack.Assign(restored, value);
        }
        handBack.AssignNull(column(QStringLiteral("QVR")));
        if (!station.isEmpty())
            handBack.AssignNull(station);
        held(handBack);
        if (!mark.isEmpty())
            handBack.Require(mark, QVariant());
        if (handBack.Run(query) > 0)
            return true;
        // Not there to hand back, or its board marked as reached: closed
        // below where it is still the run's in work.
        if (mark.isEmpty())
            return false;
    }
    // Said of a prepared row that is not handed back, and of a row another
    // run held whose board the cycle may have reached, or that nobody here
    // can know about; a row this run made ends as its cut says.
    QStringList texts{ending.message};
    if (row.claimed || !ending.recordCurrent || (row.reached && row.run != RunToken))
        texts << MayCarryText(holder.toString());
    if (const QString drawn = DrawnText(row.drawn, ending.holderStopped); !drawn.isEmpty())
        texts << drawn;
    texts.removeAll(QString());
    RowUpdate end(schema.QuotedTableName(table));
    end.Assign(column(QStringLiteral("Status")), ending.status);
    end.Assign(column(QStringLiteral("Error_Message")), texts.join(QLatin1Char(' ')));
    held(end);
    return end.Run(query) > 0;
}

std::optional<QVariant> RowHolds::leaseOf(AdoConnection& connection, const QString& table, const RowsRecord::Row& row)
{
    const AdoSchema schema(connection);
    const auto column = [&](const QString& name) { return schema.QuotedColumnName(table, name); };
    QStringList conditions{InWorkCondition(column(QStringLiteral("Status")))};
    platform::Bindings values;
    const auto require = [&](const QString& quoted, const QVariant& value) {
        const QString mark = QStringLiteral("l%1").arg(values.size());
        if (value.isNull() || !value.isValid()) {
            conditions << quoted + QStringLiteral(" IS NULL");
            return;
        }
        conditions << QStringLiteral("%1 = :%2").arg(quoted, mark);
        values.append({mark, value});
    };
    if (row.id > 0)
        require(column(QStringLiteral("Id")), row.id);
    for (const auto& [name, value] : row.made)
        require(column(name), value);
    if (const QString station = schema.OptionalColumnName(table, QStringLiteral("Station")); !station.isEmpty())
        require(station, recordedStation(row));
    AdoQuery query(connection);
    query.SetSQL(QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                     .arg(column(QStringLiteral("Update_date")), schema.QuotedTableName(table), conditions.join(QStringLiteral(" AND "))));
    for (const auto& [mark, value] : values)
        query.SetParameter(mark, value);
    query.Open();
    std::optional<QVariant> lease;
    if (!query.Eof())
        lease = query.Fields(0).Value();
    query.Close();
    return lease;
}

bool RowHolds::LeftFromAnotherMachine() const
{
    for (const RowsRecord::Row& row : Record.Left()) {
        if (!row.holder.machine.isEmpty() && row.holder.machine != Process.machine)
            return true;
    }
    return false;
}

std::optional<int> RowHolds::SettleLeft(AdoConnection& connection, const QString& table, const QString& status,
                                        const QString& message, const QSet<int>& waiting)
{
    const QList<RowsRecord::Row> left = Record.Left();
    watched_.removeIf([&left](const Watch& watch) { return !left.contains(watch.row); });
    if (left.isEmpty())
        return 0;
    int ended = 0;
    bool watching = false;
    QList<RowsRecord::Row> settled;
    const auto end = [&](const RowsRecord::Row& row, Ending ending) {
        if (!row.status.isEmpty()) {
            // The end its own run could not write when it cut the cycle.
            ending.status = row.status;
            ending.message = row.message;
        }
        const bool changed = EndRow(connection, table, row, ending);
        if (changed) {
            ++ended;
            if (const QVariant run = recordedStation(row); run.isValid())
                settledRuns_.insert(run.toString());
        }
        return changed;
    };
    try {
        for (const RowsRecord::Row& row : left) {
            if (row.id > 0 && waiting.contains(row.id)) {
                watching = true;
                continue;
            }
            // An end another session's lock holds stays to settle, as it was
            // watched; the other rows are settled meanwhile.
            try {
                const auto watch = std::find_if(watched_.begin(), watched_.end(), [&row](const Watch& w) { return w.row == row; });
                // A row of this very run is known to be no cycle's: an end it
                // could not write is written now; a claim or an insert whose
                // answer never came is ended while it shows, for as long as one
                // held on its way may take to arrive.
                if (row.run == RunToken) {
                    const bool changed = end(row, Ending{status, message});
                    if (!changed && row.id <= 0) {
                        const bool first = watch == watched_.end();
                        if (first || platform::TicksSince(watch->since) < ExpiryMs()) {
                            if (first)
                                watched_.append({row, {}, platform::GetTickCount()});
                            watching = true;
                            continue;
                        }
                    }
                    settled << row;
                    continue;
                }
                // Its process is asked after only where it ran on this machine
                // since its boot.
                const bool here = !row.holder.IsEmpty() && row.holder.machine == Process.machine && row.holder.boot == Process.boot;
                const ProcessState state = here ? StateOfProcess(row.holder) : ProcessState::Unknown;
                if (state == ProcessState::Runs)
                    continue;
                if (state == ProcessState::Gone) {
                    // Its record tells what it did where it is the one that run
                    // kept, not a copy taken before.
                    end(row, Ending{status, message, true, !row.copied});
                    settled << row;
                    continue;
                }
                // It may run elsewhere: ended once nobody renewed it for long
                // enough, on this station's clock, as its holder's interval or
                // this run's, the longer, says.
                const uint32_t expiry = ExpiryOf(row);
                if (watch != watched_.end() && platform::TicksSince(watch->since) < expiry) {
                    watching = true;
                    continue;
                }
                const std::optional<QVariant> lease = leaseOf(connection, table, row);
                if (!lease) {
                    // Gone, ended, or taken by another run since: nothing is left to end.
                    settled << row;
                    continue;
                }
                if (watch == watched_.end() || *lease != watch->seen) {
                    if (watch == watched_.end())
                        watched_.append({row, *lease, platform::GetTickCount()});
                    else
                        *watch = {row, *lease, platform::GetTickCount()};
                    watching = true;
                    continue;
                }
                // Renewed at the very moment: watched again. Its holder may
                // live on elsewhere, and its record here is a copy.
                if (!end(row, Ending{status, ExpiredText(recordedStation(row).toString(), expiry / 1000.0), false, false, lease})) {
                    watch->since = platform::GetTickCount();
                    watching = true;
                    continue;
                }
                settled << row;
            } catch (const platform::EStatementLocked&) {
                // Nor could its holder renew it meanwhile: once the lock goes
                // it is watched again from the start, so that a live holder
                // renews it before its expiry is taken for its end.
                const auto watch = std::find_if(watched_.begin(), watched_.end(), [&row](const Watch& w) { return w.row == row; });
                if (watch != watched_.end())
                    watch->since = platform::GetTickCount();
                watching = true;
            }
        }
    } catch (...) {
        watched_.clear();
        Record.Forget(settled);
        throw;
    }
    watched_.removeIf([&settled](const Watch& watch) { return settled.contains(watch.row); });
    Record.Forget(settled);
    if (watching)
        return std::nullopt;
    return ended;
}

int RowHolds::Flush(AdoConnection& connection, const QString& table, const QString& programmer, const QString& field,
                    const QString& value, const QString& replacement)
{
    const AdoSchema schema(connection);
    const QString column = schema.QuotedColumnName(table, field);
    const QString status = schema.QuotedColumnName(table, QStringLiteral("Status"));
    const QString qvr = schema.QuotedColumnName(table, QStringLiteral("QVR"));
    const QString station = StationColumn(connection, table);
    RowUpdate flush(schema.QuotedTableName(table));
    flush.Assign(column, replacement);
    flush.Require(column, value);
    if (column == status) {
        // A status closes only in work, and only on this run's rows of the
        // programmer (by name where the table records no station; rows of
        // it that no run recorded too) and rows of no programmer and no
        // station.
        flush.Condition(InWorkCondition(status));
        if (station.isEmpty())
            flush.Condition(QStringLiteral("%1 = ? OR %1 IS NULL").arg(qvr), {programmer});
        else
            flush.Condition(QStringLiteral("(%1 = ? AND (%2 = ? OR %2 = ? OR %2 IS NULL)) OR (%1 IS NULL AND %2 IS NULL)").arg(qvr, station),
                            {programmer, RunStation(), StationId});
    } else if (!station.isEmpty()) {
        // Nor does any other column change in a row another run holds in
        // work (a program that knew no runs recorded its identity alone).
        flush.Condition(QStringLiteral("%1 IS NULL OR %1 = ? OR %1 NOT LIKE ? OR NOT %2").arg(station, InWorkCondition(status)),
                        {RunStation(), QStringLiteral("%#") + QString(RunTokenLength, QLatin1Char('_'))});
    }
    AdoQuery query(connection);
    return flush.Run(query);
}

}  // namespace results
