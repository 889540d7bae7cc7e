// Taking, renewing and fencing the rows a run holds.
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

namespace results {

QString RowHolds::EndedElsewhere(int id)
{
    return QStringLiteral("The results row %1 was ended elsewhere while this run could not renew its hold on it: this "
                          "board's result is not recorded there.")
        .arg(id);
}

QString RowHolds::MayCarryText(const QString& holder)
{
    return QStringLiteral("Its board may carry what the cycle wrote to it; the row was held by the station %1.")
        .arg(holder.isEmpty() ? QStringLiteral("that made or claimed it") : holder);
}

QString RowHolds::ExpiredText(const QString& holder, double seconds) const
{
    const QString by = RunStation().isEmpty() ? QStringLiteral("another station") : QStringLiteral("the station %1").arg(RunStation());
    return QStringLiteral("Ended by %1: the station %2 had not renewed its hold on the row for %3 s.")
        .arg(by, holder.isEmpty() ? QStringLiteral("that held it") : holder)
        .arg(seconds);
}

QString RowHolds::DrawnText(const ColumnValues& drawn, bool notUsed)
{
    if (drawn.isEmpty())
        return {};
    QStringList values;
    for (const auto& [name, value] : drawn)
        values << QStringLiteral("%1 %2").arg(name, value.toString());
    return (notUsed ? QStringLiteral("Drawn for its board and not used: %1.") : QStringLiteral("Drawn for its board: %1."))
        .arg(values.join(QStringLiteral(", ")));
}

uint32_t RowHolds::LeftExpiryMs() const
{
    uint32_t longest = ExpiryMs();
    for (const RowsRecord::Row& row : Record.Left())
        longest = std::max(longest, ExpiryOf(row));
    return longest;
}

QString RowHolds::RunStation() const
{
    return StationId.isEmpty() ? QString() : StationRunValue(StationId, RunToken);
}

bool RowHolds::TakeRecord(const QString& folder)
{
    Record.SetHolder(Process);
    return Record.Take(folder);
}

Fence RowHolds::FenceOf(const QString& mainTable, const QString& programmer) const
{
    return Fence{mainTable, RunStation(), programmer};
}

QString RowHolds::StationColumn(AdoConnection& connection, const QString& table) const
{
    if (StationId.isEmpty())
        return {};
    return AdoSchema(connection).OptionalColumnName(table, QStringLiteral("Station"));
}

void RowHolds::Opening(int channel, const ColumnValues& made)
{
    // The insert writes the row's time: the hold begins with it.
    renewed_[channel] = platform::GetTickCount();
    finished_.remove(channel);
    lost_.remove(channel);
    reached_.remove(channel);
    Record.SetInterval(BeatMs);
    Record.Opening(channel, made, StationId, RunToken);
    // Values the cycle drew before it made its row are its board's too.
    Record.Drawn(channel, drawn_.value(channel));
}

void RowHolds::Opened(int channel, int id)
{
    Record.Opened(channel, id);
}

void RowHolds::Ended(int channel)
{
    renewed_.remove(channel);
    finished_.remove(channel);
    lost_.remove(channel);
    reached_.remove(channel);
    drawn_.remove(channel);
    Record.Closed(channel);
}

void RowHolds::Closed(int channel)
{
    renewed_.remove(channel);
    finished_.remove(channel);
    lost_.remove(channel);
    reached_.remove(channel);
    drawn_.remove(channel);
    // A claim whose answer never came may have taken its row: it stays to
    // be handed back. (An insert's is closed from the kept results.)
    const std::optional<RowsRecord::Row> row = Record.InWork(channel);
    if (row && row->claimed && row->id <= 0)
        Record.Leave(channel, QString(), QString());
    else
        Record.Closed(channel);
}

void RowHolds::Finished(int channel)
{
    if (Record.InWork(channel))
        finished_.insert(channel);
}

void RowHolds::Reach(int channel)
{
    Record.Reached(channel);
}

void RowHolds::Drawn(int channel, const QString& name, const QString& value)
{
    drawn_[channel].append({name, value});
    Record.Drawn(channel, drawn_.value(channel));
}

RowWrite RowHolds::MarkReached(AdoConnection& connection, const QString& table, int channel, const QString& programmer)
{
    const std::optional<RowsRecord::Row> row = Record.InWork(channel);
    if (!row || !row->claimed || row->id <= 0)
        return RowWrite::Written;
    const AdoSchema schema(connection);
    const QString mark = schema.OptionalColumnName(table, QStringLiteral("Board_Reached"));
    if (mark.isEmpty())
        return RowWrite::Written;
    const QDateTime now = QDateTime::currentDateTime();
    RowUpdate update(schema.QuotedTableName(table));
    update.Assign(mark, now);
    update.Assign(schema.QuotedColumnName(table, QStringLiteral("Update_date")), now);
    AdoQuery query(connection);
    return WriteMainRow(query, table, row->id, update, FenceOf(table, programmer));
}

std::optional<RowHolds::ClaimedRow> RowHolds::Claim(AdoConnection& connection, const QString& table, int channel,
                                                    const QString& programmer, const QString& field, const QString& value,
                                                    const QStringList& restore,
                                                    const std::function<void(const std::exception&)>& recordFailed)
{
    std::optional<ClaimedRow> claimed;
    if (resumeClaim(connection, table, channel, restore, recordFailed, claimed))
        return claimed;
    // What the claim writes, and so what finds the row again should its
    // answer never come: the programmer, the run and the time.
    ColumnValues made{{QStringLiteral("QVR"), programmer}, {QStringLiteral("Update_date"), QDateTime::currentDateTime()}};
    if (!StationColumn(connection, table).isEmpty())
        made.append({QStringLiteral("Station"), RunStation()});
    const auto record = [&](const std::function<void()>& change) {
        try {
            change();
        } catch (const std::exception& error) {
            recordFailed(error);
        }
    };
    renewed_[channel] = platform::GetTickCount();
    finished_.remove(channel);
    lost_.remove(channel);
    reached_.remove(channel);
    record([&] {
        Record.SetInterval(BeatMs);
        Record.Claiming(channel, made, StationId, RunToken);
    });
    try {
        claimed = claimFree(connection, table, made, field, value, restore);
    } catch (const platform::EDatabaseError&) {
        // A claim the database refused was not made; one whose answer was
        // lost with the connection may have been, and stays recorded.
        if (!connection.Lost())
            record([&] { Record.Closed(channel); });
        throw;
    }
    if (claimed) {
        record([&] {
            Record.Claimed(channel, claimed->id, StationId, RunToken, claimed->restore);
            Record.Drawn(channel, drawn_.value(channel));
        });
    } else {
        renewed_.remove(channel);
        record([&] { Record.Closed(channel); });
    }
    return claimed;
}

std::optional<RowHolds::ClaimedRow> RowHolds::claimFree(AdoConnection& connection, const QString& table, const ColumnValues& made,
                                                        const QString& field, const QString& value, const QStringList& restore)
{
    const AdoSchema schema(connection);
    const QString quotedTable = schema.QuotedTableName(table);
    const QString id = schema.QuotedColumnName(table, QStringLiteral("Id"));
    const QString free = QStringLiteral("%1 IS NULL").arg(schema.QuotedColumnName(table, QStringLiteral("QVR")));
    QStringList returned{id};
    for (const QString& name : restore)
        returned << schema.QuotedColumnName(table, name);
    // A row is free while no programmer has it: a row a run cut short is
    // handed back unclaimed, never taken back by name, since stations
    // copied from one disk image name their programmers and themselves
    // alike. The claim is one conditional update, so two channels or two
    // stations never both take a row; it writes the row, and so its time.
    RowUpdate claim(quotedTable);
    for (const auto& [name, written] : made)
        claim.Assign(schema.QuotedColumnName(table, name), written);
    // A row prepared again after an earlier cycle reached a board starts
    // this cycle untouched.
    if (const QString mark = schema.OptionalColumnName(table, QStringLiteral("Board_Reached")); !mark.isEmpty())
        claim.AssignNull(mark);
    claim.Condition(free);
    const QString first =
        QStringLiteral("SELECT MIN(%1) FROM %2 WHERE %3 = ? AND %4").arg(id, quotedTable, schema.QuotedColumnName(table, field), free);
    AdoQuery query(connection);
    // The claim leaves the columns the cycle writes as they were: read with
    // it, they are what the row held before.
    const auto taken = [&](int row) {
        ClaimedRow result{row, {}};
        for (qsizetype n = 0; n < restore.size(); ++n)
            result.restore.append({restore[n], query.Fields(int(n) + 1).Value()});
        query.Close();
        return result;
    };
    if (connection.Dialect().ReturnsWrittenRows()) {
        // The id comes from the update itself: no row back, no claim.
        claim.Condition(QStringLiteral("%1 = (%2)").arg(id, first), {value});
        claim.Open(query, QStringLiteral("RETURNING ") + returned.join(QStringLiteral(", ")));
        if (query.Eof())
            return std::nullopt;
        return taken(query.Fields(0).AsInteger());
    }
    // Without RETURNING: the first free row, then the update of that row
    // while it is still free, then what it holds.
    query.SetSQL(QString(first).replace(QLatin1Char('?'), QStringLiteral(":value")));
    query.SetParameter(QStringLiteral("value"), value);
    query.Open();
    if (query.Fields(0).IsNull())
        return std::nullopt;
    const int candidate = query.Fields(0).AsInteger();
    claim.Require(id, candidate);
    if (claim.Run(query) != 1)
        return std::nullopt;
    query.SetSQL(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :candidate").arg(returned.join(QStringLiteral(", ")), quotedTable, id));
    query.SetParameter(QStringLiteral("candidate"), candidate);
    query.Open();
    return taken(candidate);
}

bool RowHolds::resumeClaim(AdoConnection& connection, const QString& table, int channel, const QStringList& restore,
                           const std::function<void(const std::exception&)>& recordFailed, std::optional<ClaimedRow>& claimed)
{
    const std::optional<RowsRecord::Row> pending = Record.InWork(channel);
    if (!pending || !pending->claimed || pending->id > 0 || pending->made.isEmpty())
        return false;
    const AdoSchema schema(connection);
    QStringList columns{schema.QuotedColumnName(table, QStringLiteral("Id"))};
    for (const QString& name : restore)
        columns << schema.QuotedColumnName(table, name);
    QStringList conditions{InWorkCondition(schema.QuotedColumnName(table, QStringLiteral("Status")))};
    AdoQuery query(connection);
    for (qsizetype n = 0; n < pending->made.size(); ++n)
        conditions << QStringLiteral("%1 = :m%2").arg(schema.QuotedColumnName(table, pending->made[n].first)).arg(n);
    query.SetSQL(QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                     .arg(columns.join(QStringLiteral(", ")), schema.QuotedTableName(table), conditions.join(QStringLiteral(" AND "))));
    for (qsizetype n = 0; n < pending->made.size(); ++n)
        query.SetParameter(QStringLiteral("m%1").arg(n), pending->made[n].second);
    query.Open();
    if (!query.Eof()) {
        // The claim was made: the row is the channel's, as it was claimed
        // (the claim changes none of the columns read back).
        ClaimedRow row{query.Fields(0).AsInteger(), {}};
        for (qsizetype n = 0; n < restore.size(); ++n)
            row.restore.append({restore[n], query.Fields(int(n) + 1).Value()});
        query.Close();
        try {
            Record.Claimed(channel, row.id, StationId, RunToken, row.restore);
            Record.Drawn(channel, drawn_.value(channel));
        } catch (const std::exception& error) {
            recordFailed(error);
        }
        claimed = row;
        return true;
    }
    query.Close();
    // Not made, or not yet: a claim held on its way may still arrive. It
    // stays to settle, handed back should it show, and the channel claims
    // anew.
    try {
        Record.Leave(channel, QString(), QString());
    } catch (const std::exception& error) {
        recordFailed(error);
    }
    return false;
}

void RowHolds::Renew(AdoConnection& connection, const QString& table)
{
    QHash<int, int> channels;  // by id
    for (const RowsRecord::Row& row : Record.InWork()) {
        if (row.id > 0 && !finished_.contains(row.channel) && !lost_.contains(row.channel))
            channels.insert(row.id, row.channel);
    }
    if (channels.isEmpty())
        return;
    const uint32_t sent = platform::GetTickCount();
    // The rows another session's lock held are renewed on their own; a
    // row no longer in work is renewed no more.
    lockedRows_.removeIf([&channels](int id) { return !channels.contains(id); });
    QHash<int, int> locked;
    for (auto row = channels.begin(); row != channels.end();) {
        if (lockedRows_.contains(row.key())) {
            locked.insert(row.key(), row.value());
            row = channels.erase(row);
        } else {
            ++row;
        }
    }
    try {
        if (!channels.isEmpty())
            renewRows(connection, table, channels, sent);
    } catch (const platform::EStatementLocked&) {
        locked.insert(channels);
    }
    renewLockedRows(connection, table, locked, sent);
    // An interval made longer since the rows were taken is recorded with
    // them; a record that cannot be written now keeps it for its next write.
    try {
        Record.SetInterval(BeatMs);
    } catch (const platform::EDatabaseError&) {
    }
}

void RowHolds::renewRows(AdoConnection& connection, const QString& table, const QHash<int, int>& channels, uint32_t sent)
{
    const AdoSchema schema(connection);
    const QString id = schema.QuotedColumnName(table, QStringLiteral("Id"));
    const QString status = schema.QuotedColumnName(table, QStringLiteral("Status"));
    const QString station = StationColumn(connection, table);
    const QString holder = station.isEmpty() ? schema.QuotedColumnName(table, QStringLiteral("QVR")) : station;
    QStringList marks;
    for (int n = 0; n < channels.size(); ++n)
        marks << QStringLiteral("?");
    QList<QVariant> ids;
    for (auto row = channels.cbegin(); row != channels.cend(); ++row)
        ids << row.key();
    RowUpdate renewal(schema.QuotedTableName(table));
    renewal.Assign(schema.QuotedColumnName(table, QStringLiteral("Update_date")), QDateTime::currentDateTime());
    renewal.Condition(QStringLiteral("%1 IN (%2)").arg(id, marks.join(QStringLiteral(", "))), ids);
    if (!station.isEmpty())
        renewal.Require(station, RunStation());
    renewal.Condition(InWorkCondition(status));
    // A query of its own: the renewal may come between another
    // operation's statements.
    AdoQuery query(connection);
    QSet<int> renewedIds;
    if (renewal.Run(query) == int(channels.size())) {
        for (auto row = channels.cbegin(); row != channels.cend(); ++row)
            renewedIds.insert(row.key());
    } else {
        // Which ones: those that still carry this run and are in work.
        QStringList named;
        for (int n = 0; n < ids.size(); ++n)
            named << QStringLiteral(":i%1").arg(n);
        query.SetSQL(QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %1 IN (%5)")
                         .arg(id, status, holder, schema.QuotedTableName(table), named.join(QStringLiteral(", "))));
        for (int n = 0; n < ids.size(); ++n)
            query.SetParameter(QStringLiteral("i%1").arg(n), ids[n]);
        query.Open();
        const QString mine = station.isEmpty() ? QString() : RunStation();
        QSet<int> seen;
        for (; !query.Eof(); query.Next()) {
            const int row = query.Fields(0).AsInteger();
            const int channel = channels.value(row);
            seen.insert(row);
            const QString rowStatus = query.Fields(1).AsString();
            const bool held = station.isEmpty() || query.Fields(2).AsString() == mine;
            if (!held) {
                lost_.insert(channel, QStringLiteral("The results row %1 was taken from this run while it could not renew its "
                                                     "hold on it: this board's result is not recorded there.")
                                          .arg(row));
            } else if (rowStatus.trimmed().compare(QLatin1String("ABORT"), Qt::CaseInsensitive) == 0) {
                // An outside application's abort, which the cycle's own poll tells.
                finished_.insert(channel);
            } else if (IsOutcome(rowStatus)) {
                lost_.insert(channel, EndedElsewhere(row));
            } else {
                renewedIds.insert(row);
            }
        }
        query.Close();
        for (auto row = channels.cbegin(); row != channels.cend(); ++row) {
            if (!seen.contains(row.key()))
                lost_.insert(row.value(), QStringLiteral("The results row %1 is gone from %2.").arg(row.key()).arg(table));
        }
    }
    for (const int row : std::as_const(renewedIds))
        renewed_[channels.value(row)] = sent;
}

RowHolds::Hold RowHolds::HoldOf(int channel) const
{
    const std::optional<RowsRecord::Row> row = Record.InWork(channel);
    if (!row || row->id <= 0 || finished_.contains(channel))
        return Hold::None;
    if (lost_.contains(channel))
        return Hold::Lost;
    const auto renewed = renewed_.constFind(channel);
    if (renewed == renewed_.cend() || platform::TicksSince(*renewed) >= LapseMs())
        return Hold::Lapsed;
    return Hold::Held;
}

QString RowHolds::LostMessage(int channel) const
{
    return lost_.value(channel);
}

void RowHolds::Lost(int channel, const QString& reason)
{
    if (Record.InWork(channel) && !lost_.contains(channel))
        lost_.insert(channel, reason);
}

}  // namespace results
