// The diagnostics of a cycle in the results database, on SQLite and on the
// PostgreSQL test server: the rows the logging commands and the failure
// handling write, and the single-iteration report of a cycle.
#include "ConnectionString.h"
#include "engine/EngineDatabaseFixture.h"
#include "engine/EngineTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Drives the logging commands and the failure handling of one channel against a results database
// and reads back what they wrote. The base fixture brings the engine, the database and the
// station; this class adds a simulated bank whose prepared replies play the programmer's record.
// The tests run GETUNIQUEID before they expect a row, because diagnostics rows are keyed by the
// cycle's id. They then call keepRecord(), run a command and compare single columns through
// diagnostics().
class EngineDiagnosticsRecordTest : public EngineDatabaseFixture {
protected:
    // A skip or a fatal failure inside the base SetUp returns from that function alone, so this
    // one has to ask for it before it uses the station.
    void SetUp() override
    {
        EngineDatabaseFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        station->attach(bank);
    }

    // The programmer's record of a flash verify failure at byte 16, and
    // its supply currents and run times.
    void keepRecord()
    {
        // 39 bytes is a full record. Bytes 2-3 hold the place (0x0010 = 16), byte 6 the value
        // read, byte 7 the value expected and byte 8 the flash retries. The bytes left at zero
        // include the signature's place, 16-22.
        Bytes record(39, 0);
        record[3] = 0x10;
        record[6] = 0x12;
        record[7] = 0x34;
        record[8] = 2;
        bank.setReply('0', cmd::READ_DIAGNOSTICS, record);
        // Two big-endian words: 0x002A = 42 becomes Pre_Current_1 and 0x0102 = 258 becomes
        // Supply_Current_1.
        bank.setReply('0', cmd::SUPPLY_CURRENT, {0x00, 0x2A, 0x01, 0x02});
        // 14 bytes: total time in four (0x0102 = 258), flash time in four (0x64 = 100), one byte
        // for W_Flash_Time_1 (7), EEPROM time in four (0x20 = 32), one byte for W_Eeprom_Time_1
        // (3). The values all differ, so a mix-up of columns shows.
        bank.setReply('0', cmd::TIME_ELAPSED, {0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x64, 0x07, 0x00, 0x00, 0x00, 0x20, 0x03});
    }

    // A column of the cycle's diagnostics rows, in the order they were written.
    QVariantList diagnostics(const char* name)
    {
        platform::AdoQuery query(connection_);
        // A column name cannot be bound as a parameter, so it is put into the text; pass literals
        // here. The id is bound.
        query.SetSQL(QStringLiteral("SELECT %1 FROM proginfo WHERE Id = :id ORDER BY Row_Id").arg(QLatin1String(name)));
        query.SetParameter(QStringLiteral("id"), tile(0).Id());
        query.Open();
        QVariantList values;
        // A date column is kept as a QDateTime, so that Script_Time compares by value and not by
        // the text form a backend gives it. Other columns compare as strings, an empty column as
        // "". A cycle without rows gives an empty list.
        for (query.First(); !query.Eof(); query.Next())
            values << (query.Fields(0).DataType() == platform::FieldType::DateTime ? QVariant(query.Fields(0).AsDateTime())
                                                                                    : QVariant(query.Fields(0).AsString()));
        return values;
    }

    sim::Bank bank;
};

// What keepRecord()'s bytes decode to when the channel's error code is 56 and the flash is
// addressed by bytes.
const QString FlashVerifyText = QStringLiteral("Flash verify error (Error 56) at byte 16 (0x0010).\nTarget Value read was 0x12, Expected 0x34.");

TEST_P(EngineDiagnosticsRecordTest, AFinishedTargetWriteLogsTheCyclesDiagnostics)
{
    // One programmer writing in one call, as the host does while running.
    engine().iNumQVR = 1;
    engine().SetAutoProgram(true);
    tile(0).DeviceEepromAlign = 1;
    ASSERT_TRUE(run("GETUNIQUEID"));
    // The replies have to be in place before the write, since the write itself triggers the
    // logging.
    keepRecord();
    bank.setTarget('0', sim::TargetSpec{});
    bank.connectTarget('0', true);
    ASSERT_TRUE(run("GoKeldISPMode"));
    ASSERT_TRUE(run("KISPISPInit"));
    // Entering the programming mode writes no row, so the one found below comes from the finished
    // write.
    EXPECT_TRUE(diagnostics("Id").isEmpty());
    ASSERT_TRUE(run("KISPEepromWrite 0 2 WORD 0x1234")) << message.toStdString();
    EXPECT_EQ(diagnostics("Error_Flash_retry"), QVariantList{"2"});
}

// Walks one channel through the cases in order: no cycle id, no record, a full record, a record
// without run times, and a refused insert. The row lists grow from step to step, so the order of
// the blocks matters.
TEST_P(EngineDiagnosticsRecordTest, LoggingCommandsWriteARowAndNeverFailTheLine)
{
    // Without a row for the cycle nothing is written.
    EXPECT_TRUE(run("LOGTODB"));
    ASSERT_TRUE(run("GETUNIQUEID"));
    // Diagnostics the programmer does not keep: no row, and no failure.
    EXPECT_TRUE(run("LOGAUTODIAGNOSTICS"));
    EXPECT_TRUE(diagnostics("Id").isEmpty());

    keepRecord();
    // These values come from the channel and not from the programmer's replies; the row joins both
    // sources.
    tile(0).SetVersionNumber(QStringLiteral("Version 4.10P"));
    tile(0).SerialNo = 1234;
    tile(0).Signature = 0x1E950F;
    tile(0).JTAGReadID = 0x4F0F0F0F;
    tile(0).TargetSenseOn = 4.883f;
    tile(0).LogStage = 2;
    // 2 minutes 35 seconds into the run.
    tile(0).StartTime = QDateTime::currentDateTime().addSecs(-155);
    EXPECT_TRUE(run("LOGTODB"));
    // Logging sets the stage back from 2 to 0.
    EXPECT_EQ(tile(0).LogStage, 0);
    EXPECT_EQ(diagnostics("Firmware"), QVariantList{"Version 4.10P"});
    EXPECT_EQ(diagnostics("Serial"), QVariantList{"1234"});
    // 155 seconds are 2:35, and the column holds them as a time of day with the minutes in the
    // hour's place. 30 December 1899 is day zero of OLE dates.
    EXPECT_EQ(diagnostics("Script_Time"), QVariantList{QDateTime(QDate(1899, 12, 30), QTime(2, 35))});
    // The record has a place and values in it, but the text depends on the channel's error code,
    // and no failure was set here.
    EXPECT_EQ(diagnostics("Diagnostic_info"), QVariantList{""});
    EXPECT_EQ(diagnostics("Error_Flash_retry"), QVariantList{"2"});
    // Two decimals, padded on the left to eight characters: 4.883 becomes four spaces and 4.88.
    EXPECT_EQ(diagnostics("V_Target_Sense_On"), QVariantList{"    4.88"});
    // No voltage was measured (0): the column stays empty.
    EXPECT_EQ(diagnostics("Target_Voltage"), QVariantList{""});
    // Signature and JTAG id share one column. The record's signature bytes are zero and leave the
    // value set above in place.
    EXPECT_EQ(diagnostics("Signature"), QVariantList{"0x1E950F, 0x4F0F0F0F"});
    EXPECT_EQ(diagnostics("Pre_Current_1"), QVariantList{"42"});
    EXPECT_EQ(diagnostics("Supply_Current_1"), QVariantList{"258"});
    EXPECT_EQ(diagnostics("Total_Time_1"), QVariantList{"258"});
    EXPECT_EQ(diagnostics("Flash_Time_1"), QVariantList{"100"});
    EXPECT_EQ(diagnostics("W_Flash_Time_1"), QVariantList{"7"});
    EXPECT_EQ(diagnostics("Eeprom_Time_1"), QVariantList{"32"});
    EXPECT_EQ(diagnostics("W_Eeprom_Time_1"), QVariantList{"3"});
    EXPECT_EQ(diagnostics("KISP_Flash_Retry"), QVariantList{"2"});

    // A programmer that does not tell its run times: the row keeps what was
    // read; the line passes all the same.
    bank.setReply('0', cmd::TIME_ELAPSED, {0x06});
    EXPECT_TRUE(run("LOGAUTODIAGNOSTICS"));
    // The list has the rows in the order written: the first row's 258, then the second row's empty
    // column.
    EXPECT_EQ(diagnostics("Total_Time_1"), (QVariantList{"258", ""}));
    EXPECT_EQ(diagnostics("Error_Flash_retry"), (QVariantList{"2", "2"}));

    // A row the database refuses is reported, and the line still passes.
    RefuseWrites(QStringLiteral("proginfo"), QStringLiteral("INSERT"));
    EXPECT_TRUE(run("LOGTODB"));
    EXPECT_TRUE(tile(0).GetCurrentErrorMessage().startsWith(QStringLiteral("Diagnostics row not written: ")))
        << tile(0).GetCurrentErrorMessage().toStdString();
    EXPECT_TRUE(debugFile().contains("Diagnostics row not written: "));
    // Still the two rows from before; the refused one left nothing behind.
    EXPECT_EQ(diagnostics("Id").size(), 2);
}

// Takes one failure the whole way: FailDisconnect() polls the status, reads the record, marks the
// cycle FAIL and writes the row; LogInfoToText() then builds the report from the channel and the
// database.
TEST_P(EngineDiagnosticsRecordTest, AFailedCycleLeavesItsDiagnosticsRowAndItsReport)
{
    // A report never shows a password.
    platform::ConnectionString withPassword(connectionString_);
    withPassword.SetValue(QStringLiteral("Password"), QStringLiteral("s3cret"));
    engine().ConnectionString = withPassword.ToString();
    ASSERT_TRUE(engine().CheckDBConnection());
    engine().LogDebug = true;
    tile(0).SetScriptName(QStringLiteral("LINE1.QSF"));
    tile(0).BaseProject = QStringLiteral("BASE");
    tile(0).SetVersionNumber(QStringLiteral("Version 4.10P"));
    tile(0).SerialNo = 1234;
    tile(0).SetBarcodeValue(QStringLiteral("SN-77"));
    ASSERT_TRUE(run("GETUNIQUEID"));
    const int id = tile(0).Id();

    // The programmer failed to verify the flash and keeps its record.
    keepRecord();
    // The second byte is the error, 56, and the third the status, 1, as the report's System Error
    // and System Status lines show. The error code selects the text for the record.
    bank.setStatus('0', {0, 56, 1, 0});
    tile(0).SetOverrideError(oeScriptError);
    tile(0).SetCurrentErrorMessage(QStringLiteral("Error 56 - Flash verify error"));
    engine().LineText[0] = "TargetAutoProg";
    ASSERT_TRUE(engine().FailDisconnect(0));
    EXPECT_EQ(statusOf(id), "FAIL");
    EXPECT_EQ(diagnostics("Diagnostic_info"), QVariantList{FlashVerifyText});
    // The text separates its lines with a bare line feed, the debug file with CR LF, so the
    // expected text is converted before the search.
    EXPECT_TRUE(debugFile().contains(("Diagnostic Info: - " + FlashVerifyText).toLatin1().replace("\n", "\r\n")));

    const QString file = folder.filePath(QStringLiteral("report.txt"));
    engine().LogInfoToText(0, file);
    QFile report(file);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    EXPECT_FALSE(text.contains("s3cret"));
    QStringList lines = QString::fromLatin1(text).split(QStringLiteral("\r\n"));
    // The times of the run and of the report vary.
    for (QString& line : lines) {
        for (const char* varying : {"Created:", "Update Date:", "Total Script Time:", "Database Alias:"}) {
            if (line.startsWith(QLatin1String(varying)))
                line = QLatin1String(varying);
        }
    }
    const QString dashes(64, QLatin1Char('-'));
    // The third line is taken from the report itself and so is not compared; value() gives an
    // empty string instead of failing when the report is too short. The expected byte dump leaves
    // out the first line of DiagnosticBytes, its count of bytes.
    const QStringList expected = {
        " Mirelo: Programming Script - Single Iteration Diagnostic Report.",
        "Corvane",
        lines.value(2),
        "Created:",
        "",
        dashes, "Database Info:", dashes,
        "Database Alias:",
        QStringLiteral("Database Record ID:\t\t****%1****").arg(id),
        "Update Date:",
        "",
        dashes, "Script Info:", dashes,
        "Script Name:\t\t\tLINE1.QSF",
        "Script Status:\t\t\tFAIL",
        "Base Project:\t\t\tBASE",
        "Batch Id:\t\t\t",
        "Barcode Value:\t\t\tSN-77",
        "",
        dashes, "Programmer  Info:", dashes,
        "QVR Name/Channel:\t\tQVR1",
        "Programmer Type::\t\t" + engine().GetProgDescription(engine().ProgrammerType),
        "Serial No:\t\t\t1234",
        "Firmware Version:\t\tVersion 4.10P",
        "AutoProgram1 Unique ID:\t",
        "AutoProgram2 Unique ID:\t",
        "Flash CRC:\t\t\t",
        "EEPROM CRC:\t\t\t",
        "",
        dashes, "Programmer Status/Error Message:", dashes,
        "Current Script Line:\t\tTargetAutoProg",
        "System Status:\t\t\t1",
        "System Error:\t\t\t56",
        "",
        "System Message:\t\t" + column("System_Message", id).toString(),
        "Error Message:\t\t\t" + column("Error_Message", id).toString(),
        "",
        "",
        dashes, "Programming Projects resident in the programmer FLASH Memory Store:.", dashes,
        "",
        dashes, "Diagnostic Info:", dashes,
        "Flash verify error (Error 56) at byte 16 (0x0010).",
        "Target Value read was 0x12, Expected 0x34.",
        "",
        "",
        dashes, "Diagnostic Bytes:", dashes,
        tile(0).DiagnosticBytes.section(QLatin1Char('\n'), 1),
        "",
        dashes, "Voltage Measurements:", dashes,
        "Target Connect Voltage:\t    0.00 V",
        "Target Disconnect Voltage:\t    0.00 V",
        "",
        dashes, "Programming Times:", dashes,
        "Total Script Time:",
        "",
        dashes, "Auto Program 1:", dashes,
        "None",
        "",
        dashes, "Auto Program 2:", dashes,
        "None",
        "",
    };
    EXPECT_EQ(lines, expected);
    // The connection string appears in the report with its password masked, not left out.
    EXPECT_TRUE(text.contains("Database Alias:\t\t" + platform::MaskPasswords(engine().ConnectionString).toLatin1() + "\r\n"));
}

TEST_P(EngineDiagnosticsRecordTest, AReportEndsWhereTheDatabaseFails)
{
    ASSERT_TRUE(run("GETUNIQUEID"));
    // The id has to be fetched before the table name is spoilt. The record id line needs no query,
    // so the report still gets that far and then stops.
    engine().MainTable = QStringLiteral("NoSuchTable");
    const QString file = folder.filePath(QStringLiteral("report.txt"));
    engine().LogInfoToText(0, file);
    QFile report(file);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_TRUE(report.readAll().endsWith(QStringLiteral("Database Record ID:\t\t****%1****\r\n").arg(tile(0).Id()).toLatin1()));
}

// Each test above runs once per backend, with the backend's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, EngineDiagnosticsRecordTest, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

}  // namespace
