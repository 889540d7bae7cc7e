#include "BatchRows.h"

#include "engine/QVRScript.h"

void OpenBatchRows(platform::AdoQuery& rows, TQVRScript& engine, const QString& programmer, const QString& batch,
                   const QDateTime& start, const QStringList& runs)
{
    // The names and the id travel as parameters: what the operator typed
    // never becomes part of the statement. The rows of a batch without an
    // id hold none. A station copied from this one names its programmers
    // and itself alike, never its runs.
    rows.Close();
    QString sql = QStringLiteral("SELECT * FROM %1 WHERE QVR = :qvr AND COALESCE(Batch_id, '') = :batch AND Status IN (:passed, :failed)")
                      .arg(engine.MainTable);
    if (start.isValid())
        sql += QStringLiteral(" AND Update_date >= :start");
    const QString station = engine.StationColumn(engine.MainTable);
    if (!station.isEmpty()) {
        QStringList marks{QStringLiteral(":station")};
        for (int n = 0; n < runs.size(); ++n)
            marks << QStringLiteral(":run%1").arg(n);
        sql += QStringLiteral(" AND %1 IN (%2)").arg(station, marks.join(QStringLiteral(", ")));
    }
    rows.SetSQL(sql);
    rows.SetParameter(QStringLiteral("qvr"), programmer);
    rows.SetParameter(QStringLiteral("batch"), batch);
    rows.SetParameter(QStringLiteral("passed"), QStringLiteral("PASS"));
    rows.SetParameter(QStringLiteral("failed"), QStringLiteral("FAIL"));
    if (start.isValid())
        rows.SetParameter(QStringLiteral("start"), start);
    if (!station.isEmpty()) {
        rows.SetParameter(QStringLiteral("station"), engine.Holds.StationId);
        for (int n = 0; n < runs.size(); ++n)
            rows.SetParameter(QStringLiteral("run%1").arg(n), runs[n]);
    }
    rows.Open();
}
