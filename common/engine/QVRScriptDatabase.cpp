// The results database: the life of a cycle's row in the main table. Each
// write of the row is one statement, values travel as parameters, and table
// and column names are checked against the catalog and quoted by the driver.
#include "engine/QVRScript.h"

#include "AdoSchema.h"
#include "DatabaseError.h"
#include "Dialogs.h"
#include "NewRowKey.h"
#include "engine/ResultsRows.h"
#include "files/UtilsVCL.h"

using results::MainColumnValue;
using results::RowWrite;
using platform::AdoQuery;
using platform::AdoSchema;
using platform::FieldType;

namespace {

QString noStationWarning(const QString& table)
{
    return QStringLiteral("Table '%1' has no 'Station' field: stations that share it are kept apart only by "
                          "distinct channel names.").arg(table);
}

}  // namespace

QString TQVRScript::ProgrammerNameOf(const QString& machineName)
{
    return gGetWord(machineName, 1, QStringLiteral("@")).trimmed();
}

QString TQVRScript::ProgrammerName(int QVR) const
{
    return ProgrammerNameOf(StatusPanels[QVR]->GetMachineName());
}

bool TQVRScript::CheckDBConnection()
{
    try {
        dm->ado.Close();
        dm->ado.SetConnectionString(ConnectionString);
    } catch (const std::exception&) {
        // The connection string is set whatever was open before; opening
        // reports what is wrong with it.
    }
    try {
        openResultsDatabase();
    } catch (const std::exception& error) {
        // The driver's reason as lines of its own, without the indents it
        // gives the lines of its advice.
        QStringList reason = platform::ErrorMessage(error).split(QLatin1Char('\n'));
        for (QString& line : reason)
            line = line.trimmed();
        // The box goes by itself once the database opens, tried as a lost
        // one is: a station started unattended while its server is away
        // carries on without anyone to press OK. A request to end the
        // program closes it too.
        bool opened = false;
        platform::MessageDlg(QStringLiteral("Unable to open database connection.\n\n") + reason.join(QLatin1Char('\n')),
                             platform::DialogType::Error, platform::mbOK,
                             [this, &opened] { return QuitRequested || (opened = ConnectResultsDatabase()); });
        return opened;
    }
    // Results kept while the database was away, in this run or the one before.
    resultsLost_ = false;
    writeKeptResults();
    return true;
}

QString TQVRScript::whyRowsRefused(const QString& table)
{
    if (const QString refused = platform::WhyNoNewRowKey(dm->ado, table); !refused.isEmpty())
        return refused;
    if (!dm->ado.Dialect().KeepsTextLength())
        return {};
    const AdoSchema schema(dm->ado);
    QString realTable;
    try {
        realTable = schema.RealTableName(table);
    } catch (const platform::EConnectionLost&) {
        throw;
    } catch (const platform::EDatabaseError&) {
        return {};
    }
    // The longest of the statuses the engine writes itself.
    const QString longest = QStringLiteral("AUTO_ABORTED");
    for (const platform::ColumnInfo& column : schema.KnownColumns(realTable)) {
        if (column.name.compare(QLatin1String("Status"), Qt::CaseInsensitive) == 0 && column.length >= 0 && column.length < longest.size())
            return QStringLiteral("The column '%1' of table '%2' holds at most %3 characters, too few for the status '%4' "
                                  "of a cycle cut short.")
                .arg(column.name, realTable)
                .arg(column.length)
                .arg(longest);
    }
    return {};
}

void TQVRScript::openResultsDatabase()
{
    setResultsLockWait();
    dm->ado.Open();
    QString refused;
    try {
        refused = whyRowsRefused(MainTable);
    } catch (const std::exception&) {
        dm->ado.Close();
        throw;
    }
    if (refused.isEmpty())
        return;
    dm->ado.Close();
    throw platform::EDatabaseError(QStringLiteral("The results cannot be written to this database: ") + refused);
}

bool TQVRScript::CheckMainTable(const QString& table, QString& message)
{
    if (!IsDatabaseOK())
        return false;
    if (table == MainTable)
        return true;
    AdoQuery& query = dm->sqlMainTable;
    try {
        query.OpenEmpty(table);
    } catch (const std::exception&) {
        message = QStringLiteral("Main table '%1' missing.").arg(table);
        return false;
    }
    const auto isInteger = [](FieldType type) { return type == FieldType::SmallInt || type == FieldType::Integer; };
    const auto isText = [](FieldType type) { return type == FieldType::String; };
    struct Required {
        const char* column;
        std::function<bool(FieldType)> accepts;
        const char* missing;
        const char* mistyped;
    };
    const Required required[] = {
        // Auto-numbered ids may be 64-bit on a server.
        {"Id", [&](FieldType type) { return isInteger(type) || type == FieldType::LargeInt; },
         "No 'Id' field found in table.", "Id field is not an Integer"},
        {"QVR", isText, "No 'QVR' field found in table.", "QVR field is not a String"},
        {"Status", isText, "No 'Status' field found in table..", "Status field is not a String"},
        {"System_Status", isInteger, "No 'System_Status' field found in table.", "System_Status field is not an Integer"},
        {"System_Error", isInteger, "No 'System_Error' field found in table.", "System_Error field is not an Integer"},
        {"Error_Message", isText, "No 'Error_Message' field found in table.", "Error_Message field is not a String"},
        {"System_Message", isText, "No 'System_Message' field found in table.", "System_Message field is not a String"},
        {"Current_Line", isText, "No 'Current_Line' field found in table.", "Current_Line field is not a String"},
        {"Update_date", [](FieldType type) { return type == FieldType::DateTime || type == FieldType::Date; },
         "No 'Update_date' field found in table.", "Update_date field is not a Date/Time"},
    };
    for (const Required& column : required) {
        const auto field = query.FindField(QString::fromLatin1(column.column));
        if (!field) {
            message = QString::fromLatin1(column.missing);
            return false;
        }
        if (!column.accepts(field->DataType())) {
            message = QString::fromLatin1(column.mistyped);
            return false;
        }
    }
    // A cycle's row would be made and never found again, or never closed.
    QString refused;
    try {
        refused = whyRowsRefused(table);
    } catch (const std::exception& error) {
        refused = platform::ErrorMessage(error);
    }
    if (!refused.isEmpty()) {
        message = refused;
        return false;
    }
    // Accepted all the same: stations then need distinct channel names.
    if (!query.FindField(QStringLiteral("Station")) && reportNoStationColumn(table))
        message = noStationWarning(table);
    return true;
}

bool TQVRScript::GetUniqueId(int QVR)
{
    if (!IsDatabaseOK() || resultsLost_)
        return false;
    TZorq& tile = *StatusPanels[QVR];
    // What tells this row from any other, should its id never come back.
    results::ColumnValues made{{QStringLiteral("QVR"), ProgrammerName(QVR)},
                               {QStringLiteral("Update_date"), QDateTime::currentDateTime()}};
    try {
        // Refused before the write: a row made without its id coming back
        // would wait for good.
        if (const QString refused = dm->ado.Run([&] { return whyRowsRefused(MainTable); }); !refused.isEmpty()) {
            refuseResultsDatabase(refused);
            return false;
        }
        if (!StationColumn(MainTable).isEmpty())
            made.append({QStringLiteral("Station"), Holds.RunStation()});
        // On the station before it can be in the table: a program that ends
        // from here on leaves a row the next start knows as its own.
        recordOwnRow(QVR, [&] { Holds.Opening(QVR, made); });
        // One INSERT, which hands the new row back, in one step (OneStep).
        const QString barcode = tile.BarcodeValue();
        const QString scriptName = tile.ScriptName();
        const QString batchId = tile.Batch_Id;
        const QString mainTable = MainTable;
        const QVariant newId = results::OneStep(dm->ado, [&](AdoQuery& query) {
            query.OpenEmpty(mainTable);
            query.Append();
            query.FieldByName(QStringLiteral("barcode")).SetAsString(barcode);
            query.FieldByName(QStringLiteral("Script_Name")).SetAsString(scriptName);
            query.FieldByName(QStringLiteral("Status")).SetAsString(QStringLiteral("WAITING"));
            if (auto batch = query.FindField(QStringLiteral("Batch_id")); batch && !batchId.isEmpty())
                batch->SetAsString(batchId);
            for (const auto& [column, value] : made)
                query.FieldByName(column).SetValue(value);
            query.Post();
            return query.LastInsertId();
        });
        // The id of the row this station inserted: two stations writing one
        // server never share an id.
        bool ok = false;
        const int id = newId.toInt(&ok);
        if (!ok || id <= 0)
            return false;
        recordOwnRow(QVR, [&] { Holds.Opened(QVR, id); });
        tile.SetId(id);
        WriteLine(QStringLiteral("Console QDS - Database Unique Id = %1").arg(id), QVR, false);
        return true;
    } catch (const std::exception& error) {
        // Reported by the result: GETUNIQUEID fails its line (the row's
        // values refused), or waits while the connection is lost or a lock
        // holds the table.
        if (noteLostDatabase(error))
            keepLostInsert(made);
        else if (noteRowLocked(QVR, error))
            recordOwnRow(QVR, [&] { Holds.Closed(QVR); });
        else
            LogDebugInfo(QStringLiteral("GETUNIQUEID: ") + platform::ErrorMessage(error));
        return false;
    }
}

bool TQVRScript::WaitNewRecord(int QVR, const QString& field, const QString& value, QString* failure)
{
    if (!IsDatabaseOK())
        return false;
    TZorq& tile = *StatusPanels[QVR];
    // No row can be claimed until the database is back: the wait goes on.
    // Connecting is left to the reconnection, which asks the server off
    // this thread first: a stalled server would hold the window here.
    if (resultsLost_) {
        tile.SetOverrideError(oeDBWait);
        return true;
    }
    try {
        if (!dm->ado.Connected())
            dm->ado.Open();
    } catch (const std::exception&) {
        return true;
    }
    try {
        // The columns the engine writes during a cycle: what they held
        // before the claim is what the row is handed back with.
        QStringList restore;
        const platform::AdoSchema schema(dm->ado);
        for (const char* name : {"Status", "System_Status", "System_Error", "Error_Message", "System_Message", "Current_Line",
                                 "Script_Name", "Batch_id", "AutoProgram1", "AutoProgram2", "Error_Command"}) {
            if (!schema.OptionalColumnName(MainTable, QLatin1String(name)).isEmpty())
                restore << QLatin1String(name);
        }
        // A table that records no station is told once; the claim is by
        // the programmer's name then.
        StationColumn(MainTable);
        const std::optional<results::RowHolds::ClaimedRow> claimed =
            Holds.Claim(dm->ado, MainTable, QVR, ProgrammerName(QVR), field, value, restore, [&](const std::exception& error) {
                reportWriteFailure(QVR, QStringLiteral("This station's record of its rows in work not written"), error);
            });
        holdRowsInWork();
        if (!claimed) {
            tile.SetOverrideError(oeDBWait);
            return true;
        }
        tile.SetId(claimed->id);
        tile.SetOverrideError(oeNone);
        return false;
    } catch (const std::exception& error) {
        if (noteLostDatabase(error) || noteRowLocked(QVR, error)) {
            tile.SetOverrideError(oeDBWait);
            return true;
        }
        tile.SetOverrideError(oeScriptError);
        if (failure)
            *failure = platform::ErrorMessage(error);
        return false;
    }
}

QString TQVRScript::StationColumn(const QString& table)
{
    if (Holds.StationId.isEmpty())
        return {};
    const QString column = Holds.StationColumn(dm->ado, table);
    if (column.isEmpty())
        reportNoStationColumn(table);
    return column;
}

bool TQVRScript::reportNoStationColumn(const QString& table)
{
    if (stationlessTables_.contains(table.toLower()))
        return false;
    stationlessTables_.insert(table.toLower());
    if (LogDebug)
        LogDebugInfo(noStationWarning(table));
    return true;
}

bool TQVRScript::DBData(bool wait, int QVR, const QString& table, const QString& field, const QString& value,
                        bool& stayOnLine, QString& message)
{
    return dbData(wait, QVR, table, field, value, stayOnLine, message, nullptr);
}

bool TQVRScript::dbData(bool wait, int QVR, const QString& table, const QString& field, const QString& value,
                        bool& stayOnLine, QString& message, bool* refused)
{
    if (!IsDatabaseOK())
        return false;
    TZorq& tile = *StatusPanels[QVR];
    if (tile.Id() < 0)
        return true;
    const QString tableName = field.isEmpty() ? MainTable : table;
    const QString fieldName = field.isEmpty() ? table : field;
    // A wait on the row waits on while the database is lost.
    const auto waitForDatabase = [&] {
        message = ResultsLostMessage();
        stayOnLine = true;
        return true;
    };
    if (wait && resultsLost_)
        return waitForDatabase();
    try {
        if (wait) {
            // The field, and the text of an abort.
            const int id = tile.Id();
            const auto [stored, abortText] = results::OneStep(dm->ado, [&](AdoQuery& rows) {
                results::OpenCycleRows(rows, tableName, id);
                const QString value = rows.FieldByName(fieldName).AsString().trimmed();
                std::optional<QString> text;
                if (fieldName.toUpper() == QLatin1String("STATUS") && value.toUpper() == QLatin1String("ABORT")) {
                    try {
                        text = rows.FieldByName(QStringLiteral("Error_Message")).AsString();
                    } catch (const std::exception&) {
                    }
                }
                return std::pair{value, text};
            });
            if (stored == value) {
                tile.SetOverrideError(oeNone);
                message = QStringLiteral("Got response from DB.");
                stayOnLine = false;
            } else {
                tile.SetOverrideError(oeDBWait);
                tile.SetCurrentStatusCaption(QStringLiteral("Waiting for DB response"));
                message = QStringLiteral("Waiting for DB response");
                stayOnLine = true;
            }
            if (fieldName.toUpper() == QLatin1String("STATUS") && stored.toUpper() == QLatin1String("ABORT")) {
                message = abortText.value_or(QStringLiteral("DB aborted operation"));
                return false;
            }
            return true;
        }
        const bool mainRow = tableName.compare(MainTable, Qt::CaseInsensitive) == 0;
        const bool outcome = mainRow && fieldName.toUpper() == QLatin1String("STATUS") && results::IsOutcome(value);
        const QString what = QStringLiteral("%1 = %2").arg(fieldName, value);
        // A row with its outcome changes no more.
        if (mainRow && outcomeWritten(QVR, what)) {
            if (refused)
                *refused = true;
            return true;
        }
        results::ColumnValues values{{fieldName, value}};
        // A board's pass is the row's whole outcome: no text of an abort or
        // a failure that another hand wrote before it stays beside it.
        if (outcome && value == QLatin1String("PASS"))
            values.append({QStringLiteral("Error_Message"), QVariant(QMetaType::fromType<QString>())});
        const RowWrite written = writeCycleValues(QVR, tableName, values);
        if (refused)
            *refused = written == RowWrite::Final || written == RowWrite::NotHeld;
        if (written == RowWrite::Written && outcome)
            Holds.Finished(QVR);
        // The board's outcome that its row, ended or taken elsewhere, did
        // not take is kept for a person to reconcile.
        if (outcome && (written == RowWrite::Final || written == RowWrite::NotHeld))
            keepUnrecorded(QVR, outcomeWrite(QVR, values), QStringLiteral("another run ended or took the row: %1").arg(describeRow(tile.Id())));
        // The cycle's row is this run's no more: the line says so.
        if (!rowWritten(QVR, written, what) && Holds.HoldOf(QVR) == results::RowHolds::Hold::Lost) {
            message = Holds.LostMessage(QVR);
            return false;
        }
        return true;
    } catch (const std::exception& error) {
        if (wait && noteLostDatabase(error))
            return waitForDatabase();
        // Asked again on a later pass.
        if (noteRowLocked(QVR, error)) {
            message = RowLockedMessage(QVR);
            stayOnLine = true;
            return true;
        }
        message = wait ? QStringLiteral("Failed waiting for DB record") : QStringLiteral("Failed updating DB record");
        // The line fails with the message; the debug file keeps the reason.
        LogDebugInfo(message + QStringLiteral(": ") + platform::ErrorMessage(error));
        return false;
    }
}

RowWrite TQVRScript::updateCycleMainRow(int QVR, const QList<MainColumnValue>& values)
{
    const TZorq& tile = *StatusPanels[QVR];
    const QString scriptName = tile.ScriptName();
    const QString batchId = tile.Batch_Id;
    const int id = tile.Id();
    const results::Fence fence = fenceOf(QVR);
    return results::OneStep(dm->ado, [&](AdoQuery& query) { return updateMainRow(query, id, values, scriptName, batchId, fence); });
}

RowWrite TQVRScript::updateMainRow(AdoQuery& query, int id, const QList<MainColumnValue>& values, const QString& scriptName,
                                   const QString& batchId, const results::Fence& fence) const
{
    // The main table as the fence names it, read when the write was asked.
    const QString& table = fence.mainTable;
    const AdoSchema schema(query.Connection());
    const auto column = [&](const char* name) { return schema.QuotedColumnName(table, QLatin1String(name)); };
    results::RowUpdate update(schema.QuotedTableName(table));
    for (const MainColumnValue& value : values) {
        const QString quoted = value.optional ? schema.OptionalColumnName(table, QLatin1String(value.column)) : column(value.column);
        if (!quoted.isEmpty())
            update.Assign(quoted, value.value);
    }
    // The script's name only while the row has none; the batch where the
    // record has one and the table the column.
    const QString scriptColumn = column("Script_Name");
    update.AssignExpression(scriptColumn, QStringLiteral("COALESCE(%1, ?)").arg(scriptColumn), scriptName);
    if (!batchId.isEmpty()) {
        if (const QString batch = schema.OptionalColumnName(table, QStringLiteral("Batch_id")); !batch.isEmpty())
            update.Assign(batch, batchId);
    }
    update.Assign(column("Update_date"), QDateTime::currentDateTime());
    return results::WriteMainRow(query, table, id, update, fence);
}

void TQVRScript::reportWriteFailure(int QVR, const QString& what, const std::exception& error)
{
    // The run goes on; the operator and the debug file learn what was lost.
    const QString reason = what + QStringLiteral(": ") + platform::ErrorMessage(error);
    TZorq& tile = *StatusPanels[QVR];
    const QString shown = tile.GetCurrentErrorMessage();
    tile.SetCurrentErrorMessage(shown.isEmpty() ? reason : shown + QLatin1Char('\n') + reason);
    LogDebugInfo(reason);
}

QString TQVRScript::currentLine(int QVR) const
{
    const QList<QByteArray>& lines = ScriptLines[QVR];
    const int index = LineIndex[QVR];
    return index >= 0 && index < lines.size() ? QString::fromLatin1(lines[index]) : QString();
}

void TQVRScript::UpdateDB(int QVR)
{
    if (!IsDatabaseOK())
        return;
    TZorq& tile = *StatusPanels[QVR];
    if (tile.Id() < 1 || outcomeWritten(QVR, QStringLiteral("Programmer status")))
        return;
    QList<MainColumnValue> values;
    if (!tile.FailDisconnected)
        values << MainColumnValue{"System_Status", tile.GetSystemStatus()}
               << MainColumnValue{"System_Error", tile.GetSystemErrorStatus()}
               << MainColumnValue{"System_Message", tile.GetCurrentStatusCaption()};
    values << MainColumnValue{"Current_Line", currentLine(QVR)};
    try {
        // A row that is gone changes nothing.
        rowWritten(QVR, writeCycleMainRow(QVR, values), QStringLiteral("Programmer status"));
    } catch (const std::exception& error) {
        reportWriteFailure(QVR, QStringLiteral("Programmer status not written to the results row"), error);
    }
}

void TQVRScript::UpdateAutoProgField(int QVR, const QString& project)
{
    if (!IsDatabaseOK())
        return;
    const TZorq& tile = *StatusPanels[QVR];
    if (tile.Id() < 1 || outcomeWritten(QVR, QStringLiteral("Auto-programmed project")))
        return;
    results::KeptWrite ran;
    ran.table = MainTable;
    ran.row = results::KeptWrite::Row::Project;
    ran.values = {{QStringLiteral("Project"), project}, {QStringLiteral("Update_date"), QDateTime::currentDateTime()}};
    try {
        rowWritten(QVR, writeCycleRow(QVR, ran), QStringLiteral("Auto-programmed project"));
    } catch (const std::exception& error) {
        reportWriteFailure(QVR, QStringLiteral("Auto-programmed project not written to the results row"), error);
    }
}

bool TQVRScript::Aborted(int QVR)
{
    if (!IsDatabaseOK() || resultsLost_)
        return false;
    try {
        const int id = StatusPanels[QVR]->Id();
        const QString table = MainTable;
        return results::OneStep(dm->ado, [&](AdoQuery& query) {
            const AdoSchema schema(query.Connection());
            query.SetSQL(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :id")
                             .arg(schema.QuotedColumnName(table, QStringLiteral("Status")), schema.QuotedTableName(table),
                                  schema.QuotedColumnName(table, QStringLiteral("Id"))));
            query.SetParameter(QStringLiteral("id"), id);
            query.Open();
            return query.Fields(0).AsString().toUpper() == QLatin1String("ABORT");
        });
    } catch (const std::exception& error) {
        // A poll that cannot read the row sees no abort; the next one asks again.
        if (!noteRowLocked(QVR, error))
            noteLostDatabase(error);
        return false;
    }
}

void TQVRScript::writeFailRow(int QVR)
{
    TZorq& tile = *StatusPanels[QVR];
    const QString status = tile.GetCurrentStatusCaption();
    const QString lost = CycleLostMessage(QVR);
    const QString error = lost.isEmpty() ? tile.GetCurrentErrorMessage() : lost;
    const int systemError = tile.GetSystemErrorStatus();
    // A cycle cut short by a lost line or programmer did not fail its
    // board. A row that has its outcome keeps it (a silence after the
    // board passed, say), and one this run holds no more is another's.
    const QString outcome = lost.isEmpty() ? QStringLiteral("FAIL") : QStringLiteral("LINE_LOST");
    if (outcomeWritten(QVR, QStringLiteral("Status %1").arg(outcome)))
        return;
    // The values drawn for a board that did not pass were not used.
    QStringList texts{error.isEmpty() ? QStringLiteral("Failed at :- ") + status : error};
    if (const QString drawn = results::RowHolds::DrawnText(Holds.DrawnValues(QVR), true); !drawn.isEmpty())
        texts << drawn;
    try {
        const QList<MainColumnValue> values{{"Error_Message", texts.join(QLatin1Char(' '))},
                                            {"QVR", ProgrammerName(QVR)},
                                            {"Status", outcome},
                                            {"Current_Line", QString::fromLatin1(LineText[QVR])},
                                            {"System_Status", tile.GetSystemStatus()},
                                            {"System_Error", systemError != 0 ? systemError : tile.CurrentCommand},
                                            {"Error_Command", tile.CurrentCommand, true},
                                            {"System_Message", status}};
        const RowWrite written = writeCycleMainRow(QVR, values);
        if (written == RowWrite::Written)
            Holds.Finished(QVR);
        if (written == RowWrite::Gone)
            throw platform::EDatabaseError(QStringLiteral("The run's row %1 is not in %2").arg(tile.Id()).arg(MainTable));
        // A cycle that failed because its row is this run's no more failed
        // no board; any other failure is its board's result.
        if ((written == RowWrite::Final || written == RowWrite::NotHeld)
            && !(Holds.HoldOf(QVR) == results::RowHolds::Hold::Lost && error.contains(Holds.LostMessage(QVR)))) {
            results::ColumnValues kept;
            for (const MainColumnValue& value : values)
                kept.append({QString::fromLatin1(value.column), value.value});
            keepUnrecorded(QVR, outcomeWrite(QVR, kept),
                           QStringLiteral("another run ended or took the row: %1").arg(describeRow(tile.Id())));
        }
        rowWritten(QVR, written, QStringLiteral("Status %1").arg(outcome));
    } catch (const std::exception& failure) {
        // The handler is installed all the same; the reason is not lost.
        reportWriteFailure(QVR, QStringLiteral("Failure row not written"), failure);
    }
}

void TQVRScript::recordTargetSenseOff(int QVR)
{
    if (!IsDatabaseOK())
        return;
    const TZorq& tile = *StatusPanels[QVR];
    // The first diagnostics row of the cycle, where the table has the column.
    results::KeptWrite voltage;
    voltage.table = QStringLiteral("proginfo");
    voltage.row = results::KeptWrite::Row::First;
    voltage.values = {{QStringLiteral("V_Target_Sense_Off"), QString::asprintf("%8.2f", double(tile.TargetSenseOff))}};
    try {
        rowWritten(QVR, writeCycleRow(QVR, voltage), QStringLiteral("Target disconnect voltage"));
    } catch (const std::exception& error) {
        reportWriteFailure(QVR, QStringLiteral("Target disconnect voltage not written to the diagnostics row"), error);
    }
}
