// The rows this run takes, as its own record on the station keeps them:
// how a cut-short cycle ends its row, how a start settles the rows its
// record holds (and no other), what tells such a start that a live run
// holds them, and the look for the rows another station takes under this
// station's identity.
#include "engine/QVRScript.h"

#include "AdoSchema.h"
#include "DatabaseError.h"
#include "EventLoop.h"
#include "engine/ResultsRows.h"
#include "engine/StationIdentity.h"

#include <algorithm>

using platform::AdoQuery;
using platform::AdoSchema;
using results::RowsRecord;

namespace {

// The condition that a row is still in work: its status is none of an
// outcome's (a prepared row's, WAITING, one the script set, or none).
QString inWork(const QString& statusColumn)
{
    QStringList outcomes;
    for (const QString& outcome : TQVRScript::RowOutcomes)
        outcomes << QLatin1Char('\'') + outcome + QLatin1Char('\'');
    return QStringLiteral("(%1 IS NULL OR %1 NOT IN (%2))").arg(statusColumn, outcomes.join(QStringLiteral(", ")));
}

// What a row of the record carries in the "Station" column: its run
// under its identity; a row a program without runs recorded carries the
// station's identity alone (the present one: such a record names none).
QVariant recordedStation(const RowsRecord::Row& row, const QString& identityNow)
{
    const QString identity = row.identity.isEmpty() && row.run.isEmpty() ? identityNow : row.identity;
    return identity.isEmpty() ? QVariant() : QVariant(StationRunValue(identity, row.run));
}

// A statement's conditions and values, each value under a mark of its own.
class Statement {
public:
    void Assign(const QString& column, const QVariant& value) { assignments_ << column + QStringLiteral(" = ") + mark(value); }
    void AssignNull(const QString& column) { assignments_ << column + QStringLiteral(" = NULL"); }
    void Require(const QString& column, const QVariant& value)
    {
        const bool none = !value.isValid() || value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isNull());
        conditions_ << (none ? column + QStringLiteral(" IS NULL") : column + QStringLiteral(" = ") + mark(value));
    }
    void Condition(const QString& condition) { conditions_ << condition; }
    int Update(AdoQuery& query, const QString& table)
    {
        query.SetSQL(query.Connection().Dialect().Update() + QStringLiteral(" %1 SET %2 WHERE %3")
                         .arg(table, assignments_.join(QStringLiteral(", ")), conditions_.join(QStringLiteral(" AND "))));
        for (const auto& [name, value] : values_)
            query.SetParameter(name, value);
        return query.ExecSQL();
    }

private:
    QString mark(const QVariant& value)
    {
        const QString name = QStringLiteral("p%1").arg(values_.size());
        values_.append({name, value});
        return QLatin1Char(':') + name;
    }
    QStringList assignments_;
    QStringList conditions_;
    platform::Bindings values_;
};

}  // namespace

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
    if (!rowsBeat_->isActive() && !OwnRows.InWork().isEmpty())
        rowsBeat_->start(int(std::max<uint32_t>(10, RowsBeatMs / 3)));
}

bool TQVRScript::endRecordedRow(const RowsRecord::Row& row, const QString& status, const QString& message,
                                const std::optional<QVariant>& seen)
{
    const AdoSchema schema(dm->ado);
    const auto column = [&](const QString& name) { return schema.QuotedColumnName(MainTable, name); };
    const QString station = schema.OptionalColumnName(MainTable, QStringLiteral("Station"));
    Statement end;
    if (row.claimed) {
        // Handed back as it was before the claim: its prepared data and
        // status kept, no programmer's and no station's.
        for (const auto& [name, value] : row.restore) {
            if (const QString restored = schema.OptionalColumnName(MainTable, name); !restored.isEmpty())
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
    // A row whose insert never answered is found by what it was made with.
    if (row.id > 0)
        end.Require(column(QStringLiteral("Id")), row.id);
    for (const auto& [name, value] : row.made)
        end.Require(column(name), value);
    // Only while it carries the run that took it: a row another run has
    // taken since (handed back and claimed again) is that run's.
    if (!station.isEmpty())
        end.Require(station, recordedStation(row, StationId));
    if (seen)
        end.Require(column(QStringLiteral("Update_date")), *seen);
    end.Condition(inWork(column(QStringLiteral("Status"))));
    return end.Update(dm->sqlMainTable, schema.QuotedTableName(MainTable)) > 0;
}

void TQVRScript::CloseCycleRow(int QVR, const QString& status, const QString& message)
{
    if (!IsDatabaseOK())
        return;
    const std::optional<RowsRecord::Row> row = OwnRows.InWork(QVR);
    if (!row || row->id < 1)
        return;
    if (!resultsLost_) {
        try {
            endRecordedRow(*row, status, message);
            recordOwnRow(QVR, [&] { OwnRows.Closed(QVR); });
            return;
        } catch (const std::exception& error) {
            if (!noteLostDatabase(error))
                reportWriteFailure(QVR, QStringLiteral("The end of a cut-short cycle not written to the results row"), error);
        }
    }
    // Settled later, in this run or the next, once the database is back or
    // takes the write: a row forgotten here would stay in work for good.
    recordOwnRow(QVR, [&] { OwnRows.Leave(QVR, status, message); });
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
    StatusPanels[QVR]->SetId(-1);
}

std::optional<int> TQVRScript::CloseLeftRows(const QString& status, const QString& message)
{
    if (!IsDatabaseOK() || OwnRows.Left().isEmpty()) {
        leftWatch_ = {};
        return 0;
    }
    // Nothing is judged while the database is away: no live run could
    // write its rows meanwhile either.
    if (resultsLost_) {
        leftWatch_ = {};
        return std::nullopt;
    }
    const AdoSchema schema(dm->ado);
    AdoQuery& query = dm->sqlMainTable;
    try {
        if (!leftWatch_.watching) {
            leftWatch_.rows = OwnRows.Left();
            leftWatch_.seen.clear();
            QStringList marks;
            for (const RowsRecord::Row& row : std::as_const(leftWatch_.rows)) {
                if (row.id > 0)
                    marks << QStringLiteral(":i%1").arg(marks.size());
            }
            if (!marks.isEmpty()) {
                const QString id = schema.QuotedColumnName(MainTable, QStringLiteral("Id"));
                query.SetSQL(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 IN (%4)")
                                 .arg(id, schema.QuotedColumnName(MainTable, QStringLiteral("Update_date")),
                                      schema.QuotedTableName(MainTable), marks.join(QStringLiteral(", "))));
                int n = 0;
                for (const RowsRecord::Row& row : std::as_const(leftWatch_.rows)) {
                    if (row.id > 0)
                        query.SetParameter(QStringLiteral("i%1").arg(n++), row.id);
                }
                query.Open();
                for (; !query.Eof(); query.Next())
                    leftWatch_.seen.insert(query.Fields(0).AsInteger(), query.Fields(1).Value());
                query.Close();
            }
            leftWatch_.since = platform::GetTickCount();
            leftWatch_.watching = true;
            return std::nullopt;
        }
        if (platform::TicksSince(leftWatch_.since) < LeftRowsVerdictMs())
            return std::nullopt;
        int ended = 0;
        for (const RowsRecord::Row& row : std::as_const(leftWatch_.rows)) {
            // A row that is gone has nothing left to end.
            if (row.id > 0 && !leftWatch_.seen.contains(row.id))
                continue;
            const std::optional<QVariant> seen = row.id > 0 ? std::optional<QVariant>(leftWatch_.seen.value(row.id)) : std::nullopt;
            // A row written since the watch began is held by a live run (a
            // station copied from this one): it ends it itself.
            if (endRecordedRow(row, row.status.isEmpty() ? status : row.status, row.status.isEmpty() ? message : row.message, seen)) {
                ++ended;
                if (const QVariant run = recordedStation(row, StationId); run.isValid())
                    stationLook_.ownRuns.insert(run.toString());
            }
        }
        const QList<RowsRecord::Row> settled = leftWatch_.rows;
        leftWatch_ = {};
        try {
            OwnRows.Forget(settled);
        } catch (const std::exception& error) {
            LogDebugInfo(QStringLiteral("This station's record of its rows in work not written: ") + platform::ErrorMessage(error));
        }
        return ended;
    } catch (const std::exception& error) {
        leftWatch_ = {};
        noteLostDatabase(error);
        throw;
    }
}

void TQVRScript::BeatRowsInWork()
{
    if (!IsDatabaseOK() || resultsLost_ || !dm->ado.Connected())
        return;
    if (beaten_ && platform::TicksSince(lastBeatTick_) < RowsBeatMs)
        return;
    QList<int> ids;
    for (const RowsRecord::Row& row : OwnRows.InWork()) {
        if (row.id > 0)
            ids << row.id;
    }
    if (ids.isEmpty())
        return;
    beaten_ = true;
    lastBeatTick_ = platform::GetTickCount();
    // A query of its own: the timer may come between another operation's
    // statements.
    AdoQuery query(dm->ado);
    try {
        const AdoSchema schema(dm->ado);
        const QString id = schema.QuotedColumnName(MainTable, QStringLiteral("Id"));
        QStringList marks;
        for (int n = 0; n < ids.size(); ++n)
            marks << QStringLiteral(":i%1").arg(n);
        QString sql = dm->ado.Dialect().Update() + QStringLiteral(" %1 SET %2 = :now WHERE %3 IN (%4) AND %5")
                          .arg(schema.QuotedTableName(MainTable), schema.QuotedColumnName(MainTable, QStringLiteral("Update_date")),
                               id, marks.join(QStringLiteral(", ")), inWork(schema.QuotedColumnName(MainTable, QStringLiteral("Status"))));
        const QString station = StationColumn(MainTable);
        if (!station.isEmpty())
            sql += QStringLiteral(" AND %1 = :station").arg(station);
        query.SetSQL(sql);
        query.SetParameter(QStringLiteral("now"), QDateTime::currentDateTime());
        for (int n = 0; n < ids.size(); ++n)
            query.SetParameter(QStringLiteral("i%1").arg(n), ids[n]);
        if (!station.isEmpty())
            query.SetParameter(QStringLiteral("station"), RunStation());
        query.ExecSQL();
    } catch (const std::exception& error) {
        // Written again at the next beat; a lost connection is noted as any other.
        if (!noteLostDatabase(error))
            LogDebugInfo(QStringLiteral("This run's rows in work not marked as held: ") + platform::ErrorMessage(error));
    }
}

std::optional<TQVRScript::ForeignRow> TQVRScript::LookForAnotherStation()
{
    if (!IsDatabaseOK() || resultsLost_ || StationId.isEmpty())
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
            query.SetParameter(QStringLiteral("identity"), StationId);
            query.SetParameter(QStringLiteral("runs"), SameIdentityPattern(StationId));
            query.SetParameter(QStringLiteral("mine"), RunStation());
            query.Open();
            for (; !query.Eof() && !found; query.Next()) {
                const QString programmer = query.Fields(1).AsString();
                if (names.contains(programmer) && !stationLook_.ownRuns.contains(query.Fields(2).AsString()))
                    found = ForeignRow{query.Fields(0).AsInteger(), programmer};
            }
        }
        query.SetSQL(QStringLiteral("SELECT MIN(%1) FROM %2 WHERE %1 > :floor AND %3 IS NULL AND %4")
                         .arg(id, table, qvr, inWork(schema.QuotedColumnName(MainTable, QStringLiteral("Status")))));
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
