// The rows this program opened, as its own record on the station keeps
// them: the rows an earlier holder of the record left in work are closed
// at the start, and no other; and the rows that another station made
// under this station's identity are found, so that it can be told.
#include "engine/QVRScript.h"

#include "AdoSchema.h"
#include "DatabaseError.h"
#include "EventLoop.h"
#include "engine/ResultsRows.h"

#include <algorithm>

using platform::AdoQuery;
using platform::AdoSchema;

void TQVRScript::recordOwnRow(int QVR, const std::function<void()>& change)
{
    try {
        change();
    } catch (const std::exception& error) {
        // The cycle goes on: only a row left by a crash would stay open.
        reportWriteFailure(QVR, QStringLiteral("This station's record of its rows in work not written"), error);
    }
}

int TQVRScript::CloseLeftRows(const QString& status, const QString& message)
{
    if (!IsDatabaseOK() || OwnRows.Left().isEmpty())
        return 0;
    int closed = 0;
    try {
        const QString station = StationColumn(MainTable);
        const results::ColumnValues closing{{QStringLiteral("Status"), status},
                                            {QStringLiteral("Error_Message"), message},
                                            {QStringLiteral("Update_date"), QDateTime::currentDateTime()}};
        for (const results::RowsRecord::Row& row : OwnRows.Left()) {
            // A row whose insert never answered is found by what it was
            // made with; another by its id, and this station's identity
            // where rows record one (a table made anew numbers from 1).
            results::ColumnValues key = row.made;
            if (row.id > 0) {
                key = {{QStringLiteral("Id"), row.id}};
                if (!station.isEmpty())
                    key.append({QStringLiteral("Station"), StationId});
            }
            closed += std::max(0, results::UpdateMainRows(dm->sqlMainTable, MainTable, key, closing, QStringLiteral("WAITING")));
        }
    } catch (const std::exception& error) {
        noteLostDatabase(error);
        throw;
    }
    OwnRows.ForgetLeft();
    return closed;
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
        // The rows made since the last look lie above its highest id: the
        // server numbers them in turn, whatever the stations' clocks say.
        query.SetSQL(QStringLiteral("SELECT MAX(%1) FROM %2").arg(id, table));
        query.Open();
        const int newest = query.Fields(0).IsNull() ? 0 : query.Fields(0).AsInteger();
        std::optional<ForeignRow> found;
        // After an insert whose answer was lost, a row of this program's
        // own may be among them unknown: that look is left out.
        if (sameTable && !stationLook_.ownRowsUncertain && newest > *stationLook_.lookedUpTo) {
            QSet<QString> names;
            for (int ch = 0; ch < iNumQVR && ch < MaxChannels; ++ch) {
                if (StatusPanels[ch])
                    names.insert(ProgrammerName(ch));
            }
            query.SetSQL(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 > :since AND %1 <= :newest AND %4 = :station ORDER BY %1")
                             .arg(id, schema.QuotedColumnName(MainTable, QStringLiteral("QVR")), table, station));
            query.SetParameter(QStringLiteral("since"), *stationLook_.lookedUpTo);
            query.SetParameter(QStringLiteral("newest"), newest);
            query.SetParameter(QStringLiteral("station"), StationId);
            query.Open();
            for (; !query.Eof() && !found; query.Next()) {
                const int row = query.Fields(0).AsInteger();
                const QString programmer = query.Fields(1).AsString();
                if (!stationLook_.ownRowsSince.contains(row) && names.contains(programmer))
                    found = ForeignRow{row, programmer};
            }
        }
        query.Close();
        stationLook_.lookedUpTo = sameTable ? std::max(newest, *stationLook_.lookedUpTo) : newest;
        stationLook_.lookedTable = MainTable;
        stationLook_.ownRowsUncertain = false;
        stationLook_.ownRowsSince.clear();
        return found;
    } catch (const std::exception& error) {
        // Looked for again later; a lost connection is noted as any other.
        noteLostDatabase(error);
        return std::nullopt;
    }
}
