// Ending and handing on the rows of runs that have stopped, and the rows a
// run may close by the script's own command.
#include "engine/RowHolds.h"

#include "AdoQuery.h"
#include "AdoSchema.h"
#include "EventLoop.h"

#include <QDateTime>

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

bool RowHolds::EndRow(AdoConnection& connection, const QString& table, const RowsRecord::Row& row, const QString& status,
                      const QString& message, const std::optional<QVariant>& seen)
{
    const AdoSchema schema(connection);
    const auto column = [&](const QString& name) { return schema.QuotedColumnName(table, name); };
    const QString station = schema.OptionalColumnName(table, QStringLiteral("Station"));
    RowUpdate end(schema.QuotedTableName(table));
    if (row.claimed) {
        // Handed back as it was before the claim: its prepared data and
        // status kept, no programmer's and no station's.
        for (const auto& [name, value] : row.restore) {
            if (const QString restored = schema.OptionalColumnName(table, name); !restored.isEmpty())
                end.Assign(restored, value);
        }
        end.AssignNull(column(QStringLiteral("QVR")));
        if (!station.isEmpty())
            end.AssignNull(station);
    } else {
        end.Assign(column(QStringLiteral("Status")), status);
        end.Assign(column(QStringLiteral("Error_Message")), message);
    }
    end.Assign(column(QStringLiteral("Update_date")), QDateTime::currentDateTime());
    // A row whose statement never answered is found by what it was made
    // or claimed with.
    if (row.id > 0)
        end.Require(column(QStringLiteral("Id")), row.id);
    for (const auto& [name, value] : row.made)
        end.Require(column(name), value);
    // Only while it carries the run that took it: a row another run has
    // taken since (handed back and claimed again) is that run's.
    if (!station.isEmpty())
        end.Require(station, recordedStation(row));
    if (seen)
        end.Require(column(QStringLiteral("Update_date")), *seen);
    end.Condition(InWorkCondition(column(QStringLiteral("Status"))));
    AdoQuery query(connection);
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
                                        const QString& message)
{
    const QList<RowsRecord::Row> left = Record.Left();
    watched_.removeIf([&left](const Watch& watch) { return !left.contains(watch.row); });
    if (left.isEmpty())
        return 0;
    int ended = 0;
    bool watching = false;
    QList<RowsRecord::Row> settled;
    const auto end = [&](const RowsRecord::Row& row, const std::optional<QVariant>& seen) {
        const bool changed = EndRow(connection, table, row, row.status.isEmpty() ? status : row.status,
                                    row.status.isEmpty() ? message : row.message, seen);
        if (changed) {
            ++ended;
            if (const QVariant run = recordedStation(row); run.isValid())
                settledRuns_.insert(run.toString());
        }
        return changed;
    };
    try {
        for (const RowsRecord::Row& row : left) {
            const auto watch = std::find_if(watched_.begin(), watched_.end(), [&row](const Watch& w) { return w.row == row; });
            // A row of this very run is known to be no cycle's: an end it
            // could not write is written now; a claim or an insert whose
            // answer never came is ended while it shows, for as long as one
            // held on its way may take to arrive.
            if (row.run == RunToken) {
                const bool changed = end(row, std::nullopt);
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
                end(row, std::nullopt);
                settled << row;
                continue;
            }
            // It may run elsewhere: ended once nobody renewed it for long
            // enough, on this station's clock.
            if (watch != watched_.end() && platform::TicksSince(watch->since) < ExpiryMs()) {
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
            // Renewed at the very moment: watched again.
            if (!end(row, lease)) {
                watch->since = platform::GetTickCount();
                watching = true;
                continue;
            }
            settled << row;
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
