// The diagnostics of a cycle in the results database: one row of the
// diagnostics table "proginfo" per record (what the programmer reports and
// the engine's own measurements), and the plain-text report of one cycle
// from the main table, the projects table and the diagnostics table.
#include "engine/QVRScript.h"

#include "AdoSchema.h"
#include "ConnectionString.h"
#include "engine/MessageTexts.h"
#include "engine/ResultsRows.h"
#include "files/UtilsVCL.h"
#include "launch/FileVersionText.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <array>

using platform::AdoQuery;

namespace {

// Programmer replies of the record: supply currents and elapsed times.
constexpr int SupplyCurrentBytes = 4;
// The reply holds the total time in bytes 0 to 3, the flash time in 4 to 7, the worst flash time
// in 8, the EEPROM time in 9 to 12 and the worst EEPROM time in 13: 4 + 4 + 1 + 4 + 1 = 14.
// LogDiagnosticInfo takes it apart by these fixed offsets, so both must change together.
constexpr int ElapsedTimeBytes = 14;

// Reads count bytes from first, most significant byte first: 0x01, 0x2C gives 1 * 256 + 44 = 300.
// Nothing checks the range, so first + count must stay within the span, and more than four bytes
// would push the leading ones out of the 32-bit result.
uint32_t bigEndian(std::span<const uint8_t> bytes, size_t first, size_t count)
{
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = value << 8 | bytes[first + i];
    return value;
}

// The result is text padded with spaces to eight characters, so 3.3 becomes four spaces and
// "3.30". The decimal separator is a point whatever the locale.
QString twoDecimals(float value)
{
    return QString::asprintf("%8.2f", double(value));
}

// The minutes and seconds of the run read back as a time of day: 2 minutes
// 35 seconds are kept as 02:35:00, on the day that dates count from.
QDateTime scriptTime(const QString& minutesSeconds)
{
    // Text that does not parse as hours 0 to 23 and minutes 0 to 59 becomes 00:00, so the column
    // still receives a valid date and time.
    const QTime time = QTime::fromString(minutesSeconds, QStringLiteral("hh:mm"));
    return QDateTime(QDate(1899, 12, 30), time.isValid() ? time : QTime(0, 0));
}

// The text report: patterns whose "%s" or "%d" take the values in order;
// lines end CR LF.
class ReportWriter {
public:
    // The writer keeps only a reference: the file must already be open for writing and must
    // outlive it.
    explicit ReportWriter(QFile& file) : file_(file) {}

    // Takes at most two values, and numbers must already be text, even for "%d". "%s - %s\n" with
    // "App" and "1.2" writes "App - 1.2" and CR LF. An empty value just removes its mark, and a
    // pattern without marks goes out as it is.
    void put(const char* pattern, const QString& first = QString(), const QString& second = QString())
    {
        QString text = QString::fromLatin1(pattern);
        for (const QString& value : {first, second}) {
            static const QRegularExpression mark(QStringLiteral("%[sd]"));
            const QRegularExpressionMatch found = mark.match(text);
            if (!found.hasMatch())
                break;
            // Both marks are two characters long, hence the 2. The filled mark is gone from the
            // text, so the next search from the start finds the following one.
            text.replace(found.capturedStart(), 2, value);
        }
        // The line ends are converted after the values are in, so a value of several lines gets CR
        // LF as well.
        file_.write(text.toLatin1().replace("\n", "\r\n"));
    }
    // A title between two lines of 64 dashes.
    void section(const char* title)
    {
        // The dashes bypass put because they already end in CR LF, which put would turn into CR CR
        // LF. The title goes through put and must bring its own "\n".
        const QByteArray dashes = QByteArray(64, '-') + "\r\n";
        file_.write(dashes);
        put(title);
        file_.write(dashes);
    }

private:
    QFile& file_;
};

// Whether a cycle's AutoProgram column names a project.
bool projectRan(const QString& project)
{
    // The literal text "(null)" counts as no project, just like an empty column.
    return !project.isEmpty() && project != QLatin1String("(null)");
}

}  // namespace

// Returns true when the row is written with both programmer replies in it, but also when
// GetDiagnosticsInfo gives nothing and no row is made. False covers a missing database or record,
// a failed write, and a row written without the replies.
bool TQVRScript::LogDiagnosticInfo(int QVR)
{
    if (!IsDatabaseOK())
        return false;
    TZorq& tile = *StatusPanels[QVR];
    // A negative id means there is no record to attach the row to. Zero passes here, while
    // FailDisconnect calls this method only for ids above zero.
    if (tile.Id() < 0)
        return false;
    if (!GetDiagnosticsInfo(QVR))
        return true;
    // The programmer's replies first: the exchanges run the event loop, and
    // the work query must not stand half-filled meanwhile.
    uint8_t error = 0;
    std::array<uint8_t, SupplyCurrentBytes> supply{};
    std::array<uint8_t, ElapsedTimeBytes> times{};
    const bool supplyRead = Coms->WaitForData(cmd::SUPPLY_CURRENT, tile.AddressChar(), {}, supply, SupplyCurrentBytes, error);
    // The elapsed times are requested only if the supply currents arrived, so timesRead being true
    // means that both buffers are filled.
    const bool timesRead = supplyRead && Coms->WaitForData(cmd::TIME_ELAPSED, tile.AddressChar(), {}, times, ElapsedTimeBytes, error);

    // The row as the table lists its columns; the optional ones are left
    // out where the table lacks them. Made before any database work, so
    // that it can be kept while the database is lost.
    results::KeptWrite row;
    row.table = QStringLiteral("proginfo");
    row.row = results::KeptWrite::Row::New;
    const auto put = [&row](const char* column, const QVariant& value) { row.values.append({QLatin1String(column), value}); };
    // Adds the value and also lists its column as one that may be absent. A column added with put
    // alone is not listed so.
    const auto putOptional = [&](const char* column, const QVariant& value) {
        put(column, value);
        row.optional << QLatin1String(column);
    };
    put("Firmware", tile.GetVersionNumber());
    // A table without these two still takes the record.
    putOptional("Script_Time", scriptTime(elapsedMinutesSeconds(tile.StartTime)));
    // LogInfoToText converts the serial number to a signed value in the same way, so the row and
    // the report show the same number.
    putOptional("Serial", static_cast<int>(tile.SerialNo));
    put("Update_date", QDateTime::currentDateTime());
    // With no text the column is left out of the row altogether, not written as an empty string.
    if (!tile.DiagnosticInfo.isEmpty())
        put("Diagnostic_info", tile.DiagnosticInfo);
    // The same three counters are stored again below under the Auto_ and KISP_ names, but only
    // when the programmer's replies came.
    put("Error_Prog_retry", tile.ProgRetry);
    put("Error_Flash_retry", tile.FlashRetry);
    put("Error_Eeprom_retry", tile.EepromRetry);
    putOptional("V_Target_Sense_On", twoDecimals(tile.TargetSenseOn));
    // A voltage or current of zero or less is left out, so its column does not show 0.00 as if it
    // had been measured. The two sense voltages are written whatever their value.
    if (tile.TargetVoltage > 0)
        putOptional("Target_Voltage", twoDecimals(tile.TargetVoltage));
    if (tile.TargetCurrent > 0)
        putOptional("Target_Current", twoDecimals(tile.TargetCurrent));
    putOptional("PageLockBytes_PreErase", tile.PageLockBytesPreErase);
    putOptional("PageLockBytes_PostErase", tile.PageLockBytesPostErase);
    putOptional("PageLockBytes_PostLock", tile.PageLockBytesPostLock);
    putOptional("V_Target_Sense_Off", twoDecimals(tile.TargetSenseOff));
    // An ARM7 device names itself in its debug bytes.
    QString signature = gGetWord(tile.Sam7DebugBytes, 2, QStringLiteral("=")).trimmed();
    // Without debug bytes the signature comes from the signature bytes, followed by the JTAG id if
    // one was read; an id of zero is not appended.
    if (tile.Sam7DebugBytes.isEmpty()) {
        signature = FormatSignature(tile.Signature);
        if (tile.JTAGReadID != 0)
            signature += QStringLiteral(", ") + gIntToHex(QStringLiteral("0x"), 8, tile.JTAGReadID);
    }
    putOptional("Signature", signature);
    // Only the second line of the diagnostic bytes is stored, and nothing if it is blank.
    const QString bytes = gGetWord(tile.DiagnosticBytes, 2, QStringLiteral("\n")).trimmed();
    if (!bytes.isEmpty())
        putOptional("Read_Diagnostics", bytes);
    // Without the programmer's replies the row keeps what was measured; the
    // record is not complete.
    if (timesRead) {
        // Two 16-bit values share the four bytes: 00 2D 01 2C gives 45 for the first and 300 for
        // the second. The report prints both as mA.
        put("Pre_Current_1", int(bigEndian(supply, 0, 2)));
        put("Supply_Current_1", int(bigEndian(supply, 2, 2)));
        // These are unsigned 32-bit values. They are passed as 64-bit numbers because anything
        // above 2147483647 would turn negative in an int.
        put("Total_Time_1", qlonglong(bigEndian(times, 0, 4)));
        put("Flash_Time_1", qlonglong(bigEndian(times, 4, 4)));
        put("W_Flash_Time_1", int(times[8]));
        // The single byte at 8 shifts this value to offset 9, so the four-byte fields are not
        // evenly spaced.
        put("Eeprom_Time_1", qlonglong(bigEndian(times, 9, 4)));
        put("W_Eeprom_Time_1", int(times[13]));
        put("Auto_Prog_Retry_1", tile.ProgRetry);
        put("Auto_Flash_Retry_1", tile.FlashRetry);
        put("Auto_Eeprom_Retry_1", tile.EepromRetry);
        put("KISP_Flash_Retry", tile.FlashRetry);
        put("KISP_Eeprom_Retry", tile.EepromRetry);
    }
    try {
        if (!rowWritten(QVR, writeCycleRow(QVR, row), QStringLiteral("Diagnostics row")))
            return false;
        // The row is stored by now; false here tells the caller that it lacks the values from the
        // programmer.
        return timesRead;
    } catch (const std::exception& failure) {
        // Exceptions from the write end here as a reported failure and do not reach the caller.
        reportWriteFailure(QVR, QStringLiteral("Diagnostics row not written"), failure);
        return false;
    }
}

// The failure text is set only when the report cannot be started, and the pointer may be null. A
// database error later leaves a shortened file and no failure text.
void TQVRScript::LogInfoToText(int QVR, const QString& fileName, QString* failure)
{
    const auto fail = [failure](const QString& reason) {
        if (failure)
            *failure = reason;
    };
    if (!IsDatabaseOK()) {
        fail(QStringLiteral("There is no results database."));
        return;
    }
    // An earlier report goes before the new one is opened, so a failed open does not leave the old
    // file to be mistaken for the new. Without a database the method has already returned and the
    // old file stays.
    QFile::remove(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        fail(file.errorString());
        return;
    }
    ReportWriter report(file);
    const TZorq& tile = *StatusPanels[QVR];
    const QLocale locale;
    // Taken once, so that the printed date and time belong to the same moment even around
    // midnight.
    const QDateTime now = QDateTime::currentDateTime();

    report.put(" Mirelo: Programming Script - Single Iteration Diagnostic Report.\n");
    report.put("%s\n", QStringLiteral("Corvane"));
    report.put("%s - %s\n", QCoreApplication::applicationName(), GetFileVersionText(QCoreApplication::applicationFilePath()));
    report.put("Created:\t\t\t%s\n",
               locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(now.time(), QLocale::LongFormat));
    report.put("\n");
    report.section("Database Info:\n");
    // Never a password in a report.
    report.put("Database Alias:\t\t%s\n", platform::MaskPasswords(dm->ado.ConnectionString()));
    report.put("Database Record ID:\t\t****%d****\n", QString::number(tile.Id()));
    // A database error from here on ends the report where it stands.
    try {
        // One shared query serves the main table, the projects table and the diagnostics table in
        // turn. The text helper reads whichever is open at that moment, so the order of the blocks
        // below matters.
        AdoQuery& query = dm->sqlMainTable;
        const auto text = [&](const char* column) { return query.FieldByName(QLatin1String(column)).AsString(); };
        results::OpenCycleRows(query, MainTable, tile.Id());
        report.put("Update Date:\t\t\t%s\n", text("Update_date"));
        report.put("\n");
        report.section("Script Info:\n");
        report.put("Script Name:\t\t\t%s\n", tile.ScriptName());
        report.put("Script Status:\t\t\t%s\n", text("Status"));
        report.put("Base Project:\t\t\t%s\n", tile.BaseProject);
        if (query.FindField(QStringLiteral("Batch_id")))
            report.put("Batch Id:\t\t\t%s\n", text("Batch_id"));
        report.put("Barcode Value:\t\t\t%s\n", text("barcode"));
        report.put("\n");
        report.section("Programmer  Info:\n");
        report.put("QVR Name/Channel:\t\t%s\n", ProgrammerName(QVR));
        report.put("Programmer Type::\t\t%s\n", GetProgDescription(ProgrammerType));
        report.put("Serial No:\t\t\t%d\n", QString::number(static_cast<int32_t>(tile.SerialNo)));
        report.put("Firmware Version:\t\t%s\n", tile.GetVersionNumber());
        // Copied now because the query is reopened on other tables before the Auto Program
        // sections need these names.
        const QString projects[] = {text("AutoProgram1"), text("AutoProgram2")};
        report.put("AutoProgram1 Unique ID:\t%s\n", projects[0]);
        report.put("AutoProgram2 Unique ID:\t%s\n", projects[1]);
        report.put("Flash CRC:\t\t\t%s\n", text("Flash_CRC"));
        report.put("EEPROM CRC:\t\t\t%s\n", text("EEPROM_CRC"));
        report.put("\n");
        report.section("Programmer Status/Error Message:\n");
        report.put("Current Script Line:\t\t%s\n", text("Current_Line"));
        report.put("System Status:\t\t\t%s\n", text("System_Status"));
        report.put("System Error:\t\t\t%s\n", text("System_Error"));
        report.put("\n");
        report.put("System Message:\t\t%s\n", text("System_Message"));
        report.put("Error Message:\t\t\t%s\n", text("Error_Message"));
        report.put("\n");
        report.put("\n");
        report.section("Programming Projects resident in the programmer FLASH Memory Store:.\n");
        const platform::AdoSchema schema(dm->ado);
        // Table and column names cannot be SQL parameters, so they are quoted through the schema
        // and put into the text. The programmer's name is a value and is passed as a parameter.
        query.SetSQL(QStringLiteral("SELECT * from %1 where %2 = :qvr")
                         .arg(schema.QuotedTableName(QStringLiteral("Projects")),
                              schema.QuotedColumnName(QStringLiteral("Projects"), QStringLiteral("QVR"))));
        query.SetParameter(QStringLiteral("qvr"), ProgrammerName(QVR));
        query.Open();
        for (query.First(); !query.Eof(); query.Next())
            report.put("%s\n", text("Project_Name"));
        report.put("\n");

        // From here on the text helper reads the diagnostics row that LogDiagnosticInfo writes, no
        // longer the main table.
        results::OpenCycleRows(query, QStringLiteral("proginfo"), tile.Id());
        if (const QString info = text("Diagnostic_Info"); !info.isEmpty()) {
            report.section("Diagnostic Info:\n");
            report.put("%s\n", info);
            report.put("\n");
        }
        // The column is optional in the table, so its presence is tested before its text is read.
        if (query.FindField(QStringLiteral("Read_Diagnostics")) && !text("Read_Diagnostics").isEmpty()) {
            report.put("\n");
            report.section("Diagnostic Bytes:\n");
            report.put("%s\n", text("Read_Diagnostics"));
            report.put("\n");
        }
        report.section("Voltage Measurements:\n");
        report.put("Target Connect Voltage:\t%s V\n", text("V_Target_Sense_On"));
        report.put("Target Disconnect Voltage:\t%s V\n", text("V_Target_Sense_Off"));
        report.put("\n");
        report.section("Programming Times:\n");
        // This local variable hides the function of the same name for the rest of the block.
        const QDateTime scriptTime = query.FieldByName(QStringLiteral("Script_Time")).AsDateTime();
        // Undoes the storage form of the script time: 02:35:00 loses its seconds in the short
        // format, and the 2:35 shown in a 24-hour locale means 2 minutes 35 seconds. An invalid
        // time prints as blank.
        report.put("Total Script Time:\t\t%s s\n", scriptTime.isValid() ? locale.toString(scriptTime.time(), QLocale::ShortFormat) : QString());
        report.put("\n");
        report.section("Auto Program 1:\n");
        // Whether the section has values is decided by the main table's project name, not by the
        // diagnostics row.
        if (!projectRan(projects[0])) {
            report.put("None\n");
        } else {
            report.put("Project 1 Name:\t\t\t%s\n", projects[0]);
            report.put("Pre Current 1:\t\t\t%s mA\n", text("Pre_Current_1"));
            report.put("Supply Current 1:\t\t%s mA\n", text("Supply_Current_1"));
            report.put("Flash Time 1:\t\t\t%s ms\n", text("Flash_Time_1"));
            report.put("Worst Flash Time 1:\t\t%s ms\n", text("W_Flash_Time_1"));
            report.put("Eeprom Time 1:\t\t\t%s ms\n", text("Eeprom_Time_1"));
            report.put("Worst Eeprom Time 1:\t\t%s ms\n", text("W_Eeprom_Time_1"));
            report.put("Total Eeprom Time 1:\t\t%s ms\n", text("Total_Time_1"));
            report.put("Auto Prog Retry 1:\t\t%s\n", text("Auto_Prog_Retry_1"));
            report.put("Auto Flash Retry 1:\t\t%s\n", text("Auto_Flash_Retry_1"));
            report.put("Auto Eeprom Retry 1:\t\t%s\n", text("Auto_Eeprom_Retry_1"));
        }
        report.put("\n");
        report.section("Auto Program 2:\n");
        // LogDiagnosticInfo fills the columns ending in _1 but none of those ending in _2 that are
        // read here.
        if (!projectRan(projects[1])) {
            report.put("None\n");
        } else {
            report.put("Project 2 Name:\t\t\t%s\n", projects[1]);
            report.put("Pre Current 2:\t\t\t%s mA\n", text("Pre_Current_2"));
            report.put("Supply Current 2:\t\t%s mA\n", text("Supply_Current_2"));
            report.put("Flash Time 2:\t\t\t%s s\n", text("Flash_Time_2"));
            report.put("Worst Flash Time 2:\t\t%s ss\n", text("W_Flash_Time_2"));
            report.put("Eeprom Time 2:\t\t\t%s ms\n", text("Eeprom_Time_2"));
            report.put("Worst Eeprom Time 2:\t\t%s ms\n", text("W_Eeprom_Time_2"));
            report.put("Total Eeprom Time 2:\t\t%s ms\n", text("Total_Time_2"));
            report.put("Auto Prog Retry 2:\t\t%s\n", text("Auto_Prog_Retry_2"));
            report.put("Auto Flash Retry 2:\t\t%s\n", text("Auto_Flash_Retry_2"));
            report.put("Auto Eeprom Retry 2:\t\t%s\n", text("Auto_Eeprom_Retry_2"));
        }
    } catch (const std::exception&) {
        // Nothing is reported: the report shows where it stopped by its last line.
    }
}
