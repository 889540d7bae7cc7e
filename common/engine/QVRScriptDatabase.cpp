// The results database: the life of a cycle's row and the values scripts
// store, fetch and verify in user tables. Values always travel as bound
// parameters; table and column names that come from scripts or settings are
// looked up in the database's own catalog and quoted by the driver.
#include "engine/QVRScript.h"

#include "AdoSchema.h"
#include "DatabaseError.h"
#include "Dialogs.h"
#include "EventLoop.h"
#include "files/UtilsVCL.h"

using platform::AdoField;
using platform::AdoQuery;
using platform::FieldType;

namespace {

constexpr uint32_t WriteDataErrorPauseMs = 1000;

QString quotedTable(const TDataModule& dm, const QString& name)
{
    return platform::AdoSchema(dm.ado).QuotedTableName(name);
}

// "SELECT * from <table> where id = <id>" on one of the work queries.
void openCycleRow(AdoQuery& query, const QString& table, int id)
{
    query.Close();
    query.SetSQL(QStringLiteral("SELECT * from %1 where id = :id").arg(table));
    query.SetParameter(QStringLiteral("id"), id);
    query.Open();
}

// A table's empty dataset, for its columns or for appending a row.
void openEmpty(AdoQuery& query, const QString& table)
{
    query.Close();
    query.SetSQL(QStringLiteral("SELECT * from %1 where 1=2").arg(table));
    query.Open();
}

// Writes one column of the cycle's row of a table, adding the row (with its
// id, or it could never be found again) when the table has none yet. User
// tables need no key of their own: the row is the one with the cycle's id.
void writeCycleValue(const TDataModule& dm, AdoQuery& query, const QString& tableName, const QString& columnName,
                     const QVariant& value, int id)
{
    const platform::AdoSchema schema(dm.ado);
    const QString table = schema.QuotedTableName(tableName);
    const QString column = schema.QuotedColumnName(tableName, columnName);
    QString dateColumn;
    try {
        dateColumn = schema.QuotedColumnName(tableName, QStringLiteral("Update_date"));
    } catch (const std::exception&) {
        // A table without the column is written without a date.
    }
    const auto bind = [&] {
        query.SetParameter(QStringLiteral("id"), id);
        query.SetParameter(QStringLiteral("value"), value);
        if (!dateColumn.isEmpty())
            query.SetParameter(QStringLiteral("now"), QDateTime::currentDateTime());
    };
    query.Close();
    query.SetSQL(QStringLiteral("UPDATE %1 SET %2 = :value%3 WHERE id = :id")
                     .arg(table, column, dateColumn.isEmpty() ? QString() : QStringLiteral(", %1 = :now").arg(dateColumn)));
    bind();
    if (query.ExecSQL() > 0)
        return;
    query.SetSQL(QStringLiteral("INSERT INTO %1 (id, %2%3) VALUES (:id, :value%4)")
                     .arg(table, column, dateColumn.isEmpty() ? QString() : QStringLiteral(", ") + dateColumn,
                          dateColumn.isEmpty() ? QString() : QStringLiteral(", :now")));
    bind();
    query.ExecSQL();
}

QString noStationWarning(const QString& table)
{
    return QStringLiteral("Table '%1' has no 'Station' field: stations that share it are kept apart only by "
                          "distinct channel names.").arg(table);
}

struct Reference {
    QString table;
    QString field;
};

// <table>.<field>, split at the first ".".
Reference splitReference(const QString& reference)
{
    return {gGetWord(reference, 1, QStringLiteral(".")).trimmed(), gGetWord(reference, 2, QStringLiteral(".")).trimmed()};
}

// Optional columns: a table without them is tolerated.
void setIfPresent(AdoQuery& query, const QString& column, const std::function<void(AdoField)>& assign)
{
    try {
        if (const auto field = query.FindField(column))
            assign(*field);
    } catch (const std::exception&) {
    }
}

// The columns every write of the cycle's row keeps up: the batch (where the
// table has the column) and the script, once.
void setRunColumns(AdoQuery& query, const TZorq& tile)
{
    if (!tile.Batch_Id.isEmpty())
        setIfPresent(query, QStringLiteral("Batch_id"), [&](AdoField field) { field.SetAsString(tile.Batch_Id); });
    AdoField scriptName = query.FieldByName(QStringLiteral("Script_Name"));
    if (scriptName.IsNull())
        scriptName.SetAsString(tile.ScriptName());
}

}  // namespace

QString TQVRScript::ProgrammerName(int QVR) const
{
    return gGetWord(StatusPanels[QVR]->GetMachineName(), 1, QStringLiteral("@")).trimmed();
}

bool TQVRScript::CheckDBConnection()
{
    try {
        dm->ado.Close();
        dm->ado.SetConnectionString(ConnectionString);
    } catch (const std::exception&) {
    }
    try {
        dm->ado.Open();
        return true;
    } catch (const std::exception& error) {
        platform::MessageDlg(QStringLiteral("Unable to open database connection.\n\n") + platform::ErrorMessage(error),
                             platform::DialogType::Error, platform::mbOK);
        return false;
    }
}

bool TQVRScript::CheckMainTable(const QString& table, QString& message)
{
    if (!IsDatabaseOK())
        return false;
    if (table == MainTable)
        return true;
    AdoQuery& query = dm->sqlMainTable;
    try {
        openEmpty(query, quotedTable(*dm, table));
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
    // Accepted all the same: stations then need distinct channel names.
    if (!query.FindField(QStringLiteral("Station")) && reportNoStationColumn(table))
        message = noStationWarning(table);
    return true;
}

bool TQVRScript::GetUniqueId(int QVR)
{
    if (!IsDatabaseOK())
        return false;
    TZorq& tile = *StatusPanels[QVR];
    AdoQuery& query = dm->sqlMainTable;
    try {
        openEmpty(query, quotedTable(*dm, MainTable));
        query.Append();
        query.FieldByName(QStringLiteral("barcode")).SetAsString(tile.BarcodeValue());
        query.FieldByName(QStringLiteral("QVR")).SetAsString(ProgrammerName(QVR));
        query.FieldByName(QStringLiteral("Status")).SetAsString(QStringLiteral("WAITING"));
        query.FieldByName(QStringLiteral("Update_date")).SetAsDateTime(QDateTime::currentDateTime());
        if (!stationColumn(MainTable).isEmpty())
            query.FieldByName(QStringLiteral("Station")).SetAsString(StationId);
        setRunColumns(query, tile);
        query.Post();
        // The id of the row this station inserted: two stations writing one
        // server never share an id.
        bool ok = false;
        const int id = query.LastInsertId().toInt(&ok);
        if (!ok || id <= 0)
            return false;
        tile.SetId(id);
        WriteLine(QStringLiteral("Console QDS - Database Unique Id = %1").arg(id), QVR, false);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TQVRScript::WaitNewRecord(int QVR, const QString& field, const QString& value, QString* failure)
{
    if (!IsDatabaseOK())
        return false;
    try {
        if (!dm->ado.Connected())
            dm->ado.Open();
    } catch (const std::exception&) {
        return true;
    }
    TZorq& tile = *StatusPanels[QVR];
    try {
        const std::optional<int> id = claimRow(QVR, field, value);
        if (!id) {
            tile.SetOverrideError(oeDBWait);
            return true;
        }
        tile.SetId(*id);
        tile.SetOverrideError(oeNone);
        return false;
    } catch (const std::exception& error) {
        tile.SetOverrideError(oeScriptError);
        if (failure)
            *failure = platform::ErrorMessage(error);
        return false;
    }
}

std::optional<int> TQVRScript::claimRow(int QVR, const QString& field, const QString& value)
{
    const platform::AdoSchema schema(dm->ado);
    const QString table = schema.QuotedTableName(MainTable);
    const QString id = schema.QuotedColumnName(MainTable, QStringLiteral("Id"));
    const QString qvr = schema.QuotedColumnName(MainTable, QStringLiteral("QVR"));
    const QString column = schema.QuotedColumnName(MainTable, field);
    const QString station = stationColumn(MainTable);
    // A row is free for this programmer when no programmer has it, or when
    // this very station's programmer of that name claimed it before (and
    // has restarted since). The claim is one conditional update, so two
    // channels or two stations never both take a row.
    QString free = QStringLiteral("(%1 IS NULL OR %1 = :name)").arg(qvr);
    QString claim = QStringLiteral("UPDATE %1 SET %2 = :name").arg(table, qvr);
    if (!station.isEmpty()) {
        free = QStringLiteral("(%1 IS NULL OR (%1 = :name AND %2 = :station))").arg(qvr, station);
        claim += QStringLiteral(", %1 = :station").arg(station);
    }
    const QString first = QStringLiteral("SELECT MIN(%1) FROM %2 WHERE %3 = :value AND %4").arg(id, table, column, free);
    AdoQuery& query = dm->sqlMainTable;
    const auto bind = [&](bool withValue) {
        query.SetParameter(QStringLiteral("name"), ProgrammerName(QVR));
        if (!station.isEmpty())
            query.SetParameter(QStringLiteral("station"), StationId);
        if (withValue)
            query.SetParameter(QStringLiteral("value"), value);
    };
    if (dm->ado.ReturnsWrittenRows()) {
        // The id comes from the update itself: no row back, no claim.
        query.SetSQL(claim + QStringLiteral(" WHERE %1 = (%2) AND %3 RETURNING %1").arg(id, first, free));
        bind(true);
        query.Open();
        if (query.Eof())
            return std::nullopt;
        return query.Fields(0).AsInteger();
    }
    // Without RETURNING: the first free row, then the update of that row
    // while it is still free.
    query.SetSQL(first);
    bind(true);
    query.Open();
    if (query.Fields(0).IsNull())
        return std::nullopt;
    const int candidate = query.Fields(0).AsInteger();
    query.SetSQL(claim + QStringLiteral(" WHERE %1 = :candidate AND %2").arg(id, free));
    bind(false);
    query.SetParameter(QStringLiteral("candidate"), candidate);
    if (query.ExecSQL() != 1)
        return std::nullopt;
    return candidate;
}

QString TQVRScript::stationColumn(const QString& table)
{
    if (StationId.isEmpty())
        return {};
    const QString column = platform::AdoSchema(dm->ado).OptionalColumnName(table, QStringLiteral("Station"));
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
    if (!IsDatabaseOK())
        return false;
    TZorq& tile = *StatusPanels[QVR];
    if (tile.Id() < 0)
        return true;
    const QString tableName = field.isEmpty() ? MainTable : table;
    const QString fieldName = field.isEmpty() ? table : field;
    AdoQuery& query = dm->sqlMainTable;
    try {
        if (wait) {
            openCycleRow(query, quotedTable(*dm, tableName), tile.Id());
            const QString stored = query.FieldByName(fieldName).AsString().trimmed();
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
                try {
                    message = query.FieldByName(QStringLiteral("Error_Message")).AsString();
                } catch (const std::exception&) {
                    message = QStringLiteral("DB aborted operation");
                }
                return false;
            }
            return true;
        }
        writeCycleValue(*dm, query, tableName, fieldName, value, tile.Id());
        return true;
    } catch (const std::exception&) {
        message = wait ? QStringLiteral("Failed waiting for DB record") : QStringLiteral("Failed updating DB record");
        return false;
    }
}

bool TQVRScript::editCycleMainRow(int QVR)
{
    if (!IsDatabaseOK() || StatusPanels[QVR]->Id() < 1)
        return false;
    AdoQuery& query = dm->sqlMainTable;
    openCycleRow(query, quotedTable(*dm, MainTable), StatusPanels[QVR]->Id());
    if (query.Eof())
        return false;
    query.Edit();
    return true;
}

void TQVRScript::UpdateDB(int QVR)
{
    TZorq& tile = *StatusPanels[QVR];
    try {
        if (!editCycleMainRow(QVR))
            return;
        AdoQuery& query = dm->sqlMainTable;
        if (!tile.FailDisconnected) {
            query.FieldByName(QStringLiteral("System_Status")).SetAsInteger(tile.GetSystemStatus());
            query.FieldByName(QStringLiteral("System_Error")).SetAsInteger(tile.GetSystemErrorStatus());
            query.FieldByName(QStringLiteral("System_Message")).SetAsString(tile.GetCurrentStatusCaption());
        }
        const QList<QByteArray>& lines = ScriptLines[QVR];
        const int index = LineIndex[QVR];
        query.FieldByName(QStringLiteral("Current_Line"))
            .SetAsString(index >= 0 && index < lines.size() ? QString::fromLatin1(lines[index]) : QString());
        setRunColumns(query, tile);
        query.FieldByName(QStringLiteral("Update_date")).SetAsDateTime(QDateTime::currentDateTime());
        query.Post();
    } catch (const std::exception&) {
    }
}

void TQVRScript::UpdateAutoProgField(int QVR, const QString& project)
{
    try {
        if (!editCycleMainRow(QVR))
            return;
        AdoQuery& query = dm->sqlMainTable;
        const QString first = query.FieldByName(QStringLiteral("AutoProgram1")).AsString();
        const bool intoFirst = first.isEmpty() || first == QLatin1String("(null)") || first == project;
        query.FieldByName(intoFirst ? QStringLiteral("AutoProgram1") : QStringLiteral("AutoProgram2")).SetAsString(project);
        query.FieldByName(QStringLiteral("Update_date")).SetAsDateTime(QDateTime::currentDateTime());
        query.Post();
    } catch (const std::exception&) {
    }
}

bool TQVRScript::Aborted(int QVR)
{
    if (!IsDatabaseOK())
        return false;
    AdoQuery& query = dm->sqlMainTable;
    try {
        openCycleRow(query, quotedTable(*dm, MainTable), StatusPanels[QVR]->Id());
        return query.FieldByName(QStringLiteral("Status")).AsString().toUpper() == QLatin1String("ABORT");
    } catch (const std::exception&) {
        return false;
    }
}

bool TQVRScript::TransferReadData(int QVR, int index, const QString& value, const QString& reference, QString& message)
{
    if (!IsDatabaseOK())
        return false;
    TZorq& tile = *StatusPanels[QVR];
    if (tile.Id() < 0)
        return false;
    const Reference target = splitReference(reference);
    try {
        if (index != -1 && (index < 0 || index >= PageBufferSize))
            throw platform::EDatabaseError(QStringLiteral("Byte %1 is outside the read buffer").arg(index));
        const QVariant stored = index == -1 ? QVariant(value) : QVariant(int(PageBuffer[QVR][index]));
        writeCycleValue(*dm, dm->sqlReadData, target.table, target.field, stored, tile.Id());
        return true;
    } catch (const std::exception& error) {
        message = QStringLiteral("Unable to transfer data to database.\n") + platform::ErrorMessage(error);
        return false;
    }
}

bool TQVRScript::GetWriteData(int QVR, QString& value, const QString& reference)
{
    if (!IsDatabaseOK())
        return false;
    TZorq& tile = *StatusPanels[QVR];
    if (tile.Id() < 0)
        return false;
    const Reference source = splitReference(reference);
    AdoQuery& query = dm->sqlWriteData;
    try {
        openCycleRow(query, quotedTable(*dm, source.table), tile.Id());
        if (query.Eof())
            return false;
        value = query.FieldByName(source.field).AsString().trimmed();
        return true;
    } catch (const std::exception& error) {
        // No script runs start behind the dialog; afterwards the run mode
        // is what it was before.
        const bool wasRunning = AutoProgram();
        SetAutoProgram(false);
        platform::MessageDlg(QStringLiteral("Unable to get required data from database.\n\n") + platform::ErrorMessage(error),
                             platform::DialogType::Error, platform::mbOK);
        SetAutoProgram(wasRunning);
        platform::Sleep(WriteDataErrorPauseMs);
        return false;
    }
}

bool TQVRScript::VerifyReadData(int QVR, const QString& reference, const QString& condition, const QString& label,
                                QString& message)
{
    TZorq& tile = *StatusPanels[QVR];
    if (!IsDatabaseOK() || tile.Id() < 0) {
        message = QStringLiteral("No record found.");
        return false;
    }
    const Reference stored = splitReference(reference);
    AdoQuery& query = dm->sqlReadData;
    try {
        openCycleRow(query, quotedTable(*dm, stored.table), tile.Id());
        if (query.Eof()) {
            message = QStringLiteral("Verify Error - Database Record not found");
            return false;
        }
        const int32_t value = query.FieldByName(stored.field).AsInteger();
        // The operator is "<>" or the first character; an empty condition has none.
        if (condition.isEmpty() || condition == QLatin1String("<"))
            throw platform::EDatabaseError(QStringLiteral("No condition to verify"));
        const bool notEqual = condition.startsWith(QLatin1String("<>"));
        const QString op = notEqual ? QStringLiteral("<>") : condition.left(1);
        const QString expectedText = condition.mid(op.size());
        if (expectedText.isEmpty())
            return true;
        const auto expected = static_cast<int32_t>(HexStringToInt(expectedText.toLatin1()));
        bool passes = true;
        if (op == QLatin1String("="))
            passes = value == expected;
        else if (op == QLatin1String("<"))
            passes = value < expected;
        else if (op == QLatin1String(">"))
            passes = value > expected;
        else if (op == QLatin1String("<>"))
            passes = value != expected;
        if (!passes)
            message = QStringLiteral("Verify Error - read ") + label + QStringLiteral(" = ") + gIntToHex(QStringLiteral("0x"), -1, value)
                + QStringLiteral(" expected ") + op + QLatin1Char(' ') + gIntToHex(QStringLiteral("0x"), -1, expected);
        return passes;
    } catch (const std::exception&) {
        message = QStringLiteral("Database Error");
        return false;
    }
}

void TQVRScript::writeFailRow(int QVR)
{
    TZorq& tile = *StatusPanels[QVR];
    try {
        if (!editCycleMainRow(QVR))
            throw platform::EDatabaseError(QStringLiteral("The run's row %1 is not in %2").arg(tile.Id()).arg(MainTable));
        AdoQuery& query = dm->sqlMainTable;
        const QString status = tile.GetCurrentStatusCaption();
        const QString error = tile.GetCurrentErrorMessage();
        query.FieldByName(QStringLiteral("Error_Message")).SetAsString(error.isEmpty() ? QStringLiteral("Failed at :- ") + status : error);
        query.FieldByName(QStringLiteral("QVR")).SetAsString(ProgrammerName(QVR));
        query.FieldByName(QStringLiteral("Status")).SetAsString(QStringLiteral("FAIL"));
        query.FieldByName(QStringLiteral("Current_Line")).SetAsString(QString::fromLatin1(LineText[QVR]));
        query.FieldByName(QStringLiteral("Update_date")).SetAsDateTime(QDateTime::currentDateTime());
        query.FieldByName(QStringLiteral("System_Status")).SetAsInteger(tile.GetSystemStatus());
        const int systemError = tile.GetSystemErrorStatus();
        query.FieldByName(QStringLiteral("System_Error")).SetAsInteger(systemError != 0 ? systemError : tile.CurrentCommand);
        setIfPresent(query, QStringLiteral("Error_Command"), [&](AdoField field) { field.SetAsInteger(tile.CurrentCommand); });
        query.FieldByName(QStringLiteral("System_Message")).SetAsString(status);
        setRunColumns(query, tile);
        query.Post();
    } catch (const std::exception& failure) {
        // The handler is installed all the same; the reason is not lost.
        const QString reason = QStringLiteral("Failure row not written: ") + platform::ErrorMessage(failure);
        tile.SetCurrentErrorMessage(tile.GetCurrentErrorMessage() + QLatin1Char('\n') + reason);
        LogDebugInfo(reason);
    }
}

void TQVRScript::recordTargetSenseOff(int QVR)
{
    if (!IsDatabaseOK())
        return;
    TZorq& tile = *StatusPanels[QVR];
    AdoQuery& query = dm->sqlMainTable;
    try {
        openCycleRow(query, quotedTable(*dm, QStringLiteral("proginfo")), tile.Id());
        if (query.Eof())
            return;
        query.Edit();
        setIfPresent(query, QStringLiteral("V_Target_Sense_Off"),
                     [&](AdoField field) { field.SetAsString(QString::asprintf("%8.2f", double(tile.TargetSenseOff))); });
        query.Post();
    } catch (const std::exception&) {
    }
}

bool TQVRScript::getUniqueIdLine(Line& line)
{
    // The cycle's own row in the results table.
    if (GetUniqueId(line.QVR))
        return true;
    line.message = QStringLiteral("Failed to get Unique Id from db");
    return false;
}

bool TQVRScript::setDbLine(Line& line)
{
    // "SETDB @<table>.<field>=<value>", or "@<field>=<value>" for the main
    // table; the value ends at its first "=".
    const QByteArray assignment = trimmedField(line.text, 2, "@");
    const QByteArray reference = trimmedField(assignment, 1, "=");
    if (assignment.contains("STATUS=PASS"))
        TriggerScriptPassEvent(this, line.QVR);
    UpdateDB(line.QVR);
    return DBData(false, line.QVR, QString::fromLatin1(trimmedField(reference, 1, ".")),
                  QString::fromLatin1(trimmedField(reference, 2, ".")), QString::fromLatin1(trimmedField(assignment, 2, "=")),
                  line.stayOnLine, line.message);
}
