// Script commands on the results database: create, claim, write and wait
// on the cycle's row, switch the main table, check the database's version,
// close stale rows, record diagnostics and verify stored values. A database
// error fails the line with a message; none escapes it.
#include "engine/QVRScript.h"

#include "AdoSchema.h"
#include "DatabaseError.h"
#include "engine/ScriptArguments.h"
#include "engine/StationIdentity.h"

using platform::AdoQuery;
using platform::AdoSchema;

bool TQVRScript::getUniqueIdLine(ScriptLine& line)
{
    // The cycle's own row in the results table.
    const int locksMet = rowLocksMet(line.QVR);
    if (GetUniqueId(line.QVR))
        return true;
    // No row while the database is lost: the cycle waits here until it is back.
    if (ResultsLost()) {
        line.message = ResultsLostMessage();
        line.stayOnLine = true;
        return true;
    }
    // Nor while another session locks the table.
    if (rowLocksMet(line.QVR) != locksMet) {
        line.message = RowLockedMessage(line.QVR);
        line.stayOnLine = true;
        return true;
    }
    line.message = QStringLiteral("Failed to get Unique Id from db");
    return false;
}

bool TQVRScript::setDbLine(ScriptLine& line)
{
    UpdateDB(line.QVR);
    const DbAssignment assignment = dbAssignment(line.text);
    bool refused = false;
    if (!dbData(false, line.QVR, assignment.table, assignment.field, assignment.value, line.stayOnLine, line.message, &refused))
        return false;
    // A board passes once its outcome is safe: in the database, or kept on
    // the station; not where the row had its outcome before.
    if (!refused && trimmedField(line.text, 2, "@").contains("STATUS=PASS"))
        TriggerScriptPassEvent(this, line.QVR);
    return true;
}

bool TQVRScript::waitDbLine(ScriptLine& line)
{
    // The value is compared as the line gives it: upper case.
    const DbAssignment assignment = dbAssignment(line.text);
    return DBData(true, line.QVR, assignment.table, assignment.field, assignment.value, line.stayOnLine, line.message);
}

bool TQVRScript::setMainTableLine(ScriptLine& line)
{
    // The main table belongs to the engine: the switch holds for every channel.
    const QString table = QString::fromLatin1(trimmedField(line.text, 2, " "));
    if (!CheckMainTable(table, line.message))
        return false;
    MainTable = table;
    return true;
}

bool TQVRScript::logToDbLine(ScriptLine& line)
{
    // The record's result is not the line's: a failed record never stops a cycle.
    line.tile.LogStage = 0;
    LogDiagnosticInfo(line.QVR);
    return true;
}

bool TQVRScript::logAutoDiagnosticsLine(ScriptLine& line)
{
    LogDiagnosticInfo(line.QVR);
    return true;
}

bool TQVRScript::validateDbVersionLine(ScriptLine& line)
{
    if (!IsDatabaseOK()) {
        line.message = QStringLiteral("No ADO connection");
        return false;
    }
    const QString version = QString::fromLatin1(trimmedField(line.text, 2, "#"));
    const QString description = QString::fromLatin1(trimmedField(line.text, 3, "#"));
    const QString date = QString::fromLatin1(trimmedField(line.text, 4, "#"));
    AdoQuery& query = dm->sqlReadData;
    try {
        // The version that counts is the newest by its date; rows without a
        // date count as the oldest.
        const AdoSchema schema(dm->ado);
        const QString updated = schema.QuotedColumnName(QStringLiteral("Version"), QStringLiteral("Update_date"));
        query.SetSQL(QStringLiteral("SELECT * from %1 ORDER BY CASE WHEN %2 IS NULL THEN 0 ELSE 1 END, %2")
                         .arg(schema.QuotedTableName(QStringLiteral("Version")), updated));
        query.Open();
        query.Last();
        if (query.FieldByName(QStringLiteral("VersionID")).AsString() != version) {
            line.message = QStringLiteral("Invalid interface database version.");
            return false;
        }
        if (query.FieldByName(QStringLiteral("Description")).AsString().toUpper() != description) {
            line.message = QStringLiteral("Invalid interface database description.");
            return false;
        }
        if (!date.isEmpty() && query.FieldByName(QStringLiteral("Update_date")).AsDateTime().toString(QStringLiteral("MM/dd/yyyy")) != date) {
            line.message = QStringLiteral("Invalid interface database Date.");
            return false;
        }
        return true;
    } catch (const std::exception& error) {
        line.message = QStringLiteral("Unable to check the interface database version.\n") + platform::ErrorMessage(error);
        return false;
    }
}

bool TQVRScript::flushDbLine(ScriptLine& line)
{
    if (!IsDatabaseOK()) {
        line.message = QStringLiteral("No ADO connection");
        return false;
    }
    const QString field = QString::fromLatin1(trimmedField(line.text, 2, "#"));
    const QString value = QString::fromLatin1(trimmedField(line.text, 3, "#"));
    QString replacement = QString::fromLatin1(trimmedField(line.text, 4, "#"));
    if (replacement.isEmpty())
        replacement = QStringLiteral("AUTO_ABORTED");
    try {
        // Rows no other run holds: a station copied from this one works
        // under the same identity and channel names. A table that records
        // no station is told once.
        StationColumn(MainTable);
        Holds.Flush(dm->ado, MainTable, ProgrammerName(line.QVR), field, value, replacement);
        return true;
    } catch (const std::exception& error) {
        // Asked again on a later pass while another session locks a row of it.
        if (noteRowLocked(line.QVR, error)) {
            line.message = RowLockedMessage(line.QVR);
            line.stayOnLine = true;
            return true;
        }
        line.message = QStringLiteral("Unable to flush DB records.\n") + platform::ErrorMessage(error);
        return false;
    }
}

bool TQVRScript::verifyReadDbValuesLine(ScriptLine& line)
{
    // Items "<label>@<table>.<field> <operator><value>" after the keyword,
    // separated by "|"; an empty item ends the list. Every item is checked,
    // so the message lists every failed one.
    const QByteArray list = line.text.mid(qsizetype(qstrlen("VERIFYREADDBVALUES"))).trimmed();
    QString failures;
    for (int n = 1;; ++n) {
        const QByteArray item = trimmedField(list, n, "|");
        if (item.isEmpty())
            break;
        const QByteArray rest = trimmedField(item, 2, "@");
        QString message;
        if (!VerifyReadData(line.QVR, QString::fromLatin1(trimmedField(rest, 1, " ")), QString::fromLatin1(trimmedField(rest, 2, " ")),
                            QString::fromLatin1(trimmedField(item, 1, "@")), message))
            failures += message + QLatin1Char('\n');
    }
    if (failures.isEmpty())
        return true;
    line.message = failures;
    return false;
}
