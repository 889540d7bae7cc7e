// The results database as the engine uses it, against a real SQLite file
// and a real PostgreSQL server.
#include "DatabaseError.h"
#include "EventLoop.h"
#include "engine/EngineDatabaseFixture.h"
#include "engine/EngineTestSupport.h"
#include "engine/ResultsJournal.h"
#include "engine/ResultsRows.h"
#include "engine/SourceReadBack.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>

namespace {

using platform::DialogRequest;
using EngineDatabaseTest = EngineDatabaseFixture;

// Each case makes one edit to a good column list, so a refused table has exactly one fault and the
// message has to name that fault. Messages are compared in full, dots included.
TEST_P(EngineDatabaseTest, CheckMainTableNamesTheFirstFaultyColumn)
{
    const bool sqlite = GetParam() == Backend::SQLite;
    const QString date = sqlite ? QStringLiteral("DATETIME") : QStringLiteral("timestamp");
    // The cases cut pieces out of this text by exact match, separator included, so that what is
    // left is still a valid column list. Renaming or reordering a column here without the matching
    // change in a case would leave the replacement without effect, and that case would then test a
    // good table.
    const QString good = QStringLiteral("Id integer, QVR text, Status text, System_Status integer, System_Error integer, "
                                        "Error_Message text, System_Message text, Current_Line text, Update_date ")
        + date;
    // The message counts only for a refused table. An accepted one has no Station column and is
    // expected to give the station notice instead.
    struct Case {
        const char* table;
        QString columns;
        bool accepted;
        const char* message;
    } cases[] = {
        {"GoodMain", good, true, ""},
        {"NoId", QString(good).replace(QStringLiteral("Id integer, "), QString()), false, "No 'Id' field found in table."},
        {"TextId", QString(good).replace(QStringLiteral("Id integer"), QStringLiteral("Id text")), false, "Id field is not an Integer"},
        {"NoStatus", QString(good).replace(QStringLiteral("Status text, "), QString()), false, "No 'Status' field found in table.."},
        {"IntQvr", QString(good).replace(QStringLiteral("QVR text"), QStringLiteral("QVR integer")), false, "QVR field is not a String"},
        {"TextDate", QString(good).replace(QStringLiteral("Update_date ") + date, QStringLiteral("Update_date text")), false,
         "Update_date field is not a Date/Time"},
    };
    // A table without the station column is accepted, and said once to
    // rely on distinct channel names.
    const QString noStation = QStringLiteral("Table 'GOODMAIN' has no 'Station' field: stations that share it are kept "
                                             "apart only by distinct channel names.");
    for (const auto& c : cases) {
        Exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(QLatin1String(c.table), c.columns));
        QString message = QStringLiteral("unchanged");
        // The table is created with a mixed-case name and asked for in capitals. PostgreSQL folds
        // unquoted names to lower case, so the lookup has to ignore case on both databases.
        EXPECT_EQ(engine().CheckMainTable(QString::fromLatin1(c.table).toUpper(), message), c.accepted) << c.table;
        EXPECT_EQ(message, c.accepted ? noStation : QString::fromLatin1(c.message)) << c.table;
    }
    // The loop has already checked GOODMAIN once on this engine, so the notice must not come
    // again. The preset text shows that the message is left alone, not merely emptied.
    QString message = QStringLiteral("unchanged");
    EXPECT_TRUE(engine().CheckMainTable(QStringLiteral("GOODMAIN"), message));
    EXPECT_EQ(message, "unchanged");
    EXPECT_FALSE(engine().CheckMainTable(QStringLiteral("NOTHERE"), message));
    EXPECT_EQ(message, "Main table 'NOTHERE' missing.");
    EXPECT_TRUE(engine().CheckMainTable(QStringLiteral("ProgStatus"), message));
}

// One row is followed through a whole cycle. The steps build on each other: the wait needs the row
// still at WAITING, the write turns it to PASS, and the abort then overwrites that.
TEST_P(EngineDatabaseTest, ACycleRowLivesFromWaitingToPassAndCanBeAborted)
{
    // The tile's values are set before GetUniqueId because that call inserts the row with them;
    // the batch is read back from it below without any further write.
    tile(0).SetBarcodeValue(QStringLiteral("SN-1"));
    tile(0).SetScriptName(QStringLiteral("LINE1.QSF"));
    tile(0).Batch_Id = QStringLiteral("B7");
    ASSERT_TRUE(engine().GetUniqueId(0));
    ASSERT_TRUE(engine().GetUniqueId(1));
    const int id = tile(0).Id();
    EXPECT_GT(id, 0);
    // Both channels share the station's one connection, yet each must be given the Id of its own
    // insert.
    EXPECT_NE(tile(1).Id(), id);
    EXPECT_EQ(statusOf(id), "WAITING");
    EXPECT_EQ(Scalar(QStringLiteral("SELECT QVR FROM ProgStatus WHERE Id = :id"), {{QStringLiteral("id"), id}}).toString(), "QVR1");
    // The station's identity and this run's token.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Station FROM ProgStatus WHERE Id = :id"), {{QStringLiteral("id"), id}}).toString(),
              QStringLiteral("LINE-A#") + engine().RunToken);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Batch_id FROM ProgStatus WHERE Id = :id"), {{QStringLiteral("id"), id}}).toString(), "B7");

    // The programmer's status and the current line go into the row.
    tile(0).SetSystemStatus(23);
    // UpdateDB takes the line's text from the channel's script, so a script of one line is enough
    // to show which text goes to Current_Line.
    engine().ScriptLines[0] = {"TargetProg"};
    engine().UpdateDB(0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT System_Status FROM ProgStatus WHERE Id = :id"), {{QStringLiteral("id"), id}}).toInt(), 23);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Current_Line FROM ProgStatus WHERE Id = :id"), {{QStringLiteral("id"), id}}).toString(),
              "TargetProg");

    // A wait for a value another program writes, then the script's own write.
    bool stay = false;
    QString message;
    // With true as its first argument DBData waits for the value, with false it writes it. The row
    // is still at WAITING here, so the call succeeds but sets stay: the line has not failed, it
    // has to be run again.
    EXPECT_TRUE(engine().DBData(true, 0, QStringLiteral("STATUS"), QString(), QStringLiteral("PASS"), stay, message));
    EXPECT_TRUE(stay);
    EXPECT_EQ(tile(0).GetOverrideError(), oeDBWait);
    EXPECT_TRUE(engine().DBData(false, 0, QStringLiteral("STATUS"), QString(), QStringLiteral("PASS"), stay, message));
    EXPECT_EQ(statusOf(id), "PASS");
    // The same wait as before now finds PASS in the row, so stay is cleared and the script can
    // move on.
    EXPECT_TRUE(engine().DBData(true, 0, QStringLiteral("STATUS"), QString(), QStringLiteral("PASS"), stay, message));
    EXPECT_FALSE(stay);
    EXPECT_EQ(message, "Got response from DB.");

    // An outside application aborts the run.
    EXPECT_FALSE(engine().Aborted(0));
    // The status is written in small letters, and must still count as an abort. The row stood at
    // PASS before, which does not protect it from being aborted.
    Exec(QStringLiteral("UPDATE ProgStatus SET Status = 'abort', Error_Message = 'Stopped by the line leader' WHERE Id = :id"),
         {{QStringLiteral("id"), id}});
    EXPECT_TRUE(engine().Aborted(0));
    // An abort ends the wait with a failure instead of another round, and the operator is given
    // the text the other application left in Error_Message.
    EXPECT_FALSE(engine().DBData(true, 0, QStringLiteral("STATUS"), QString(), QStringLiteral("PASS"), stay, message));
    EXPECT_EQ(message, "Stopped by the line leader");
    // The line interpreter's poll fails the running line, but it asks the
    // database only once more than 5 s have passed since it last asked.
    TestClock clock(true);
    // The limit is tried on both sides: at exactly 5000 ms since the last question the line passes
    // without asking, and 1 ms later, at 5001, the database is asked and the abort is seen.
    tile(0).LastTickCount = clock.now() - 5000;
    message.clear();
    EXPECT_TRUE(engine().ProcessLine(0, "CRC 1", message, stay));
    clock.advance(1);
    EXPECT_FALSE(engine().ProcessLine(0, "CRC 1", message, stay));
    EXPECT_EQ(message, "Operation Aborted!");
    // Asking restarts the interval even when the answer is an abort. The row still says abort
    // below, but 5000 ms after this moment is not yet more than 5 s, so the line passes again.
    EXPECT_EQ(tile(0).LastTickCount, clock.now());
    clock.advance(5000);
    EXPECT_TRUE(engine().ProcessLine(0, "CRC 1", message, stay));
}

// The same row handling as through direct calls, but started by script lines, so that the
// interpreter's parsing and its own failure texts are covered too.
TEST_P(EngineDatabaseTest, ScriptsTakeTheirRowAndWriteItsStatus)
{
    QString message;
    bool stay = false;
    EXPECT_TRUE(engine().ProcessLine(0, "GetUniqueId", message, stay));
    const int id = tile(0).Id();
    EXPECT_GT(id, 0);
    int passes = 0;
    // Channel 0 counts 1 and another channel 100, so the single comparison with 1 below fails on a
    // missing call, a second call and a call for the wrong channel alike.
    engine().OnScriptPass = [&](QObject*, int QVR) { passes += QVR == 0 ? 1 : 100; };
    EXPECT_TRUE(engine().ProcessLine(0, "SetDB @STATUS=PASS", message, stay));
    EXPECT_EQ(statusOf(id), "PASS");
    EXPECT_EQ(passes, 1);
    // A table the database does not have fails the line plainly.
    EXPECT_FALSE(engine().ProcessLine(0, "SetDB @NOTABLE.FIELD=1", message, stay));
    EXPECT_EQ(message, "Failed updating DB record");

    // This stands last because from here on the engine looks for its rows in a table that does not
    // exist.
    engine().MainTable = QStringLiteral("NoSuchTable");
    EXPECT_FALSE(engine().ProcessLine(1, "GetUniqueId", message, stay));
    EXPECT_EQ(message, "Failed to get Unique Id from db");
}

TEST_P(EngineDatabaseTest, ValuesAreStoredVerbatim)
{
    // The quote and bracket would end the value early if it were pasted into the SQL text, and the
    // rest would drop the table. Reading the same text back from ProgStatus shows both that the
    // value is whole and that the table is still there.
    const QString barcode = QStringLiteral("O'Brien'); DROP TABLE ProgStatus; --");
    tile(0).SetBarcodeValue(barcode);
    ASSERT_TRUE(engine().GetUniqueId(0));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT barcode FROM ProgStatus WHERE Id = :id"), {{QStringLiteral("id"), tile(0).Id()}}).toString(),
              barcode);
    bool stay = false;
    QString message;
    EXPECT_TRUE(engine().DBData(false, 0, QStringLiteral("STATUS"), QString(), QStringLiteral("it's \"done\""), stay, message));
    EXPECT_EQ(statusOf(tile(0).Id()), "it's \"done\"");
    // A table name from a script that the database does not have fails plainly.
    EXPECT_FALSE(engine().DBData(false, 0, QStringLiteral("PROGSTATUS; DROP TABLE X"), QStringLiteral("STATUS"), QStringLiteral("1"),
                                 stay, message));
    EXPECT_EQ(message, "Failed updating DB record");
}

// WriteData holds values a script fetches for the cycle, ReadData those it stores. Both are tied
// to the cycle by the Id of its main row, so GetUniqueId has to come first.
TEST_P(EngineDatabaseTest, UserTablesStoreFetchAndVerifyTheCyclesValues)
{
    const QString date = GetParam() == Backend::SQLite ? QStringLiteral("DATETIME") : QStringLiteral("timestamp");
    Exec(QStringLiteral("CREATE TABLE ReadData (id integer, Serial text, Fuse integer, Update_date %1)").arg(date));
    Exec(QStringLiteral("CREATE TABLE WriteData (id integer, Serial text)"));
    ASSERT_TRUE(engine().GetUniqueId(0));
    const int id = tile(0).Id();
    // The value is stored with blanks on both sides; GetWriteData hands it out trimmed.
    Exec(QStringLiteral("INSERT INTO WriteData (id, Serial) VALUES (:id, '  SN-0042 ')"), {{QStringLiteral("id"), id}});

    QString value;
    EXPECT_TRUE(engine().GetWriteData(0, value, QStringLiteral("WRITEDATA.SERIAL")));
    EXPECT_EQ(value, "SN-0042");

    QString message;
    // With index -1 the given text is stored; with an index of 0 or more, as in the next transfer,
    // the value comes from that place in the channel's page buffer.
    EXPECT_TRUE(engine().TransferReadData(0, -1, QStringLiteral("SN-0042"), QStringLiteral("READDATA.SERIAL"), message));
    engine().PageBuffer[0][3] = 0x1F;
    EXPECT_TRUE(engine().TransferReadData(0, 3, QString(), QStringLiteral("READDATA.FUSE"), message));
    // The two transfers fill two columns of one row: the second finds the row the first made for
    // this Id instead of adding another.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM ReadData")).toInt(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Fuse FROM ReadData WHERE id = :id"), {{QStringLiteral("id"), id}}).toInt(), 0x1F);

    // The stored Fuse is 0x1F, which is 31. A condition is an operator followed by a number in hex
    // or decimal, so =0x1F and =31 both hold, and <0x10 fails because 31 is not below 16. An
    // operator alone passes, while an empty condition is an error.
    struct Case {
        const char* condition;
        bool passes;
        const char* message;
    } cases[] = {
        {"=0x1F", true, ""},
        {"=31", true, ""},
        {"<>0x20", true, ""},
        {">0x1E", true, ""},
        {"=", true, ""},
        {"=0x20", false, "Verify Error - read Fuse = 0x1F expected = 0x20"},
        {"<0x10", false, "Verify Error - read Fuse = 0x1F expected < 0x10"},
        {"", false, "Database Error"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, since a check that passes is expected to leave the message empty.
        message.clear();
        EXPECT_EQ(engine().VerifyReadData(0, QStringLiteral("READDATA.FUSE"), QString::fromLatin1(c.condition), QStringLiteral("Fuse"),
                                          message),
                  c.passes)
            << c.condition;
        EXPECT_EQ(message, QString::fromLatin1(c.message)) << c.condition;
    }

    // A fetch that fails shows why and leaves the run mode as it was.
    EXPECT_FALSE(engine().AutoProgram());
    EXPECT_FALSE(engine().GetWriteData(0, value, QStringLiteral("NOTABLE.SERIAL")));
    EXPECT_FALSE(engine().AutoProgram());
    // Just one dialog in the whole test: the failed verifications above report through their
    // message alone. Only the start of the text is compared, as the reason after it depends on the
    // database.
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogs[0].startsWith(QStringLiteral("Unable to get required data from database.\n\n")));
}

TEST_P(EngineDatabaseTest, AutoProgrammedProjectsFillTwoColumns)
{
    ASSERT_TRUE(engine().GetUniqueId(0));
    const int id = tile(0).Id();
    // This hides the fixture's function of the same name and reads from the current cycle's row.
    const auto column = [&](const char* name) {
        return Scalar(QStringLiteral("SELECT %1 FROM ProgStatus WHERE Id = :id").arg(QLatin1String(name)), {{QStringLiteral("id"), id}})
            .toString();
    };
    // The first project keeps the first column, and the last one named ends up in the second. APP,
    // named in between, is replaced by TEST and is in neither column.
    for (const char* project : {"BOOT", "BOOT", "APP", "TEST"})
        engine().UpdateAutoProgField(0, QString::fromLatin1(project));
    EXPECT_EQ(column("AutoProgram1"), "BOOT");
    EXPECT_EQ(column("AutoProgram2"), "TEST");
}

TEST_P(EngineDatabaseTest, APassLeavesNoAbortTextInItsRow)
{
    ASSERT_TRUE(engine().GetUniqueId(0));
    const int id = tile(0).Id();
    Exec(QStringLiteral("UPDATE ProgStatus SET Status = 'AUTO_ABORTED', Error_Message = 'Operation Aborted! Mirelo ended during the cycle.' "
                        "WHERE Id = :id"),
         {{QStringLiteral("id"), id}});
    // The status goes in through a script line, as in a real run, and this one write has to clear
    // the text the abort left behind.
    ASSERT_TRUE(run("SetDB @STATUS=PASS"));
    EXPECT_EQ(statusOf(id), "PASS");
    // The column must be NULL, not just an empty text.
    EXPECT_TRUE(column("Error_Message", id).isNull()) << column("Error_Message", id).toString().toStdString();
}

TEST_P(EngineDatabaseTest, AKeptEndOfACutShortCycleOverwritesNoFinishedRowWhenItIsWrittenLater)
{
    // The end of a cycle cut short while the database was away is kept on
    // the station; by the time it is written, the row may have finished.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    results::ResultsJournal journal;
    journal.SetFile(folder.filePath(QStringLiteral("KeptResults.jsonl")));
    // The kept end may only replace WAITING. PASS and FAIL stay as they are, and a row that has
    // been deleted is made again so that the result is not lost.
    const struct {
        const char* before;  // nullptr: the row is gone
        const char* after;
    } cases[] = {{"WAITING", "LINE_LOST"}, {"PASS", "PASS"}, {"FAIL", "FAIL"}, {nullptr, "LINE_LOST"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before ? c.before : "gone");
        ASSERT_TRUE(engine().GetUniqueId(0));
        int id = tile(0).Id();
        if (c.before)
            Exec(QStringLiteral("UPDATE ProgStatus SET Status = :status WHERE Id = :id"),
                 {{QStringLiteral("status"), QString::fromLatin1(c.before)}, {QStringLiteral("id"), id}});
        else
            Exec(QStringLiteral("DELETE FROM ProgStatus WHERE Id = :id"), {{QStringLiteral("id"), id}});
        // The write is put together by hand, as if the database had been away, and then goes
        // through the journal's file before it reaches the database.
        results::KeptWrite end;
        end.id = id;
        end.table = QStringLiteral("ProgStatus");
        end.mainRow = true;
        end.values = {{QStringLiteral("Status"), QStringLiteral("LINE_LOST")}};
        end.board = {{QStringLiteral("QVR"), QStringLiteral("QVR1")}};
        // This is the condition on the write: the row takes the new status only if it still has
        // this one at the time of writing.
        end.whileStatus = QStringLiteral("WAITING");
        journal.Keep(end);
        const QList<results::KeptWrite> kept = journal.Kept();
        // The journal is emptied at the end of each round, so exactly the one write of this case
        // may be in it.
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(kept[0].whileStatus, "WAITING");
        platform::AdoConnection connection;
        connection.SetConnectionString(connectionString_);
        connection.Open();
        platform::AdoQuery query(connection);
        // A result above zero is the Id of a row made in place of the missing one, so the status
        // has to be read from there. Otherwise the original row is still the one to look at.
        if (const int made = results::WriteKeptMainRow(query, kept[0]); made > 0)
            id = made;
        // Without this the next round would find two kept writes and fail its count.
        journal.Replace({});
        EXPECT_EQ(statusOf(id), c.after);
    }
}

TEST_P(EngineDatabaseTest, KeptDiagnosticsRowsAndTheDisconnectVoltageAreWrittenAsTheEngineWritesThem)
{
    // A diagnostics row and the voltage measured after it, kept on the
    // station while the database was away, go through the station's file.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    results::ResultsJournal journal;
    journal.SetFile(folder.filePath(QStringLiteral("KeptResults.jsonl")));
    ASSERT_TRUE(engine().GetUniqueId(0));
    const int id = tile(0).Id();
    // 30 December 1899 is day zero of OLE dates, so the value stands for a time alone: 2 hours 35
    // minutes. Only the time part is compared at the end.
    const QDateTime scriptTime(QDate(1899, 12, 30), QTime(2, 35));
    results::KeptWrite row;
    row.id = id;
    row.table = QStringLiteral("proginfo");
    row.row = results::KeptWrite::Row::New;
    row.values = {{QStringLiteral("Firmware"), QStringLiteral("Version 5.04 A")},
                  {QStringLiteral("Update_date"), QDateTime::currentDateTime()},
                  {QStringLiteral("Script_Time"), scriptTime},
                  {QStringLiteral("Serial"), 1234},
                  {QStringLiteral("Total_Time_1"), qlonglong(4000000000)},
                  {QStringLiteral("V_Target_Sense_On"), QStringLiteral("    4.98")},
                  {QStringLiteral("Not_In_The_Table"), QStringLiteral("left out")}};
    // Optional columns are left out if the table lacks them. V_Target_Sense_On exists and is
    // therefore written; Not_In_The_Table is dropped without refusing the row.
    row.optional = {QStringLiteral("V_Target_Sense_On"), QStringLiteral("Not_In_The_Table")};
    // Marks a row that may already be in the table, so that writing it again has to look for it
    // first.
    row.mayBeMade = true;
    results::KeptWrite voltage;
    voltage.id = id;
    voltage.table = QStringLiteral("proginfo");
    voltage.row = results::KeptWrite::Row::First;
    voltage.values = {{QStringLiteral("V_Target_Sense_Off"), QStringLiteral("    0.12")}};
    // A column the table lacks and that is not optional refuses the row.
    results::KeptWrite refused = row;
    refused.optional.clear();
    // The second value is Update_date. One second later makes this copy differ from the row
    // already written, while mayBeMade stays set from the original.
    refused.values[1].second = QDateTime::currentDateTime().addSecs(1);
    // The voltage of a cycle without a diagnostics row is nowhere to go.
    results::KeptWrite stray = voltage;
    // No diagnostics row has this Id, so there is no first row for the voltage to go into.
    stray.id = id + 1000;
    for (const results::KeptWrite& write : {row, voltage, refused, stray})
        journal.Keep(write);

    // The journal gives the writes back in the order they were kept. That matters because the
    // voltage needs the row before it to exist.
    const QList<results::KeptWrite> kept = journal.Kept();
    ASSERT_EQ(kept.size(), 4);
    EXPECT_EQ(kept[0].row, results::KeptWrite::Row::New);
    EXPECT_EQ(kept[0].optional, row.optional);
    EXPECT_TRUE(kept[0].mayBeMade);
    EXPECT_EQ(kept[1].row, results::KeptWrite::Row::First);
    EXPECT_TRUE(kept[2].optional.isEmpty());
    platform::AdoConnection connection;
    connection.SetConnectionString(connectionString_);
    connection.Open();
    platform::AdoQuery query(connection);
    results::WriteCycleWrite(query, kept[0]);
    results::WriteCycleWrite(query, kept[1]);
    EXPECT_THROW(results::WriteCycleWrite(query, kept[2]), std::exception);
    // Nothing to update is no error here: the call must return normally and add no row.
    results::WriteCycleWrite(query, kept[3]);
    // A row that was made although its answer was lost is not made twice.
    results::WriteCycleWrite(query, kept[0]);

    const platform::Bindings ofTheCycle{{QStringLiteral("id"), id}};
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM proginfo WHERE Id = :id"), ofTheCycle).toInt(), 1);
    // Counted over the whole table, this also shows that neither the refused row, nor the stray
    // voltage, nor the repeated write left a row behind.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM proginfo")).toInt(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Firmware FROM proginfo WHERE Id = :id"), ofTheCycle).toString(), "Version 5.04 A");
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Serial FROM proginfo WHERE Id = :id"), ofTheCycle).toInt(), 1234);
    // 4000000000 is above 2147483647, the largest 32-bit signed value, so it has to stay a 64-bit
    // number through the file and into the column.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Total_Time_1 FROM proginfo WHERE Id = :id"), ofTheCycle).toLongLong(), 4000000000);
    // The leading blanks belong to the stored text and must survive the journal.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT V_Target_Sense_On FROM proginfo WHERE Id = :id"), ofTheCycle).toString(), "    4.98");
    EXPECT_EQ(Scalar(QStringLiteral("SELECT V_Target_Sense_Off FROM proginfo WHERE Id = :id"), ofTheCycle).toString(), "    0.12");
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Script_Time FROM proginfo WHERE Id = :id"), ofTheCycle).toDateTime().time(),
              scriptTime.time());
}

TEST_P(EngineDatabaseTest, AFailedCycleWritesItsFailRowAndInstallsTheHandler)
{
    // A failure with the programmer still answering fails the board; with
    // no programmer answering at all the line was lost, and the row says so.
    sim::Bank line;
    line.addProgrammer('0');
    engine().Coms->SetPortName(QString::fromStdString(line.portPath()));
    engine().Coms->Timeout = 200;
    const struct {
        const char* name;
        bool silent;
        const char* status;
        QString error;
    } cases[] = {
        {"a programmer answers", false, "FAIL", QStringLiteral("Error 4013 - Failed to find base project - BASE.QVC")},
        {"no programmer answers", true, "LINE_LOST",
         QStringLiteral("Line lost - no programmer answers on ") + QString::fromStdString(line.portPath())},
    };
    // Both cases share one simulated bank, and the silence is put on it in the second round, so
    // the answering case has to come first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.silent)
            line.injectFault('0', {sim::Fault::Silence, 1000});
        // The flag belongs to the tile and outlives a round, so it is reset to let the second
        // cycle fail afresh.
        tile(0).FailDisconnected = false;
        ASSERT_TRUE(engine().GetUniqueId(0));
        tile(0).BaseProject = QStringLiteral("BASE");
        tile(0).CurrentCommand = 4013;
        // As the run loop leaves a failed line: the error picture keeps the error text.
        tile(0).SetOverrideError(oeScriptError);
        tile(0).SetCurrentErrorMessage(QStringLiteral("Error 4013 - Failed to find base project - BASE.QVC"));
        // The failed line is taken from LineText. The script itself is replaced by the error
        // handler in the same call.
        engine().LineText[0] = "Validate #Base.qvc#";
        EXPECT_TRUE(engine().FailDisconnect(0));
        const int id = tile(0).Id();
        EXPECT_EQ(statusOf(id), c.status);
        // With no answer on the line, the row names the lost line and its port in place of the
        // script's error text. The command number below is still 4013 in both cases.
        EXPECT_EQ(Scalar(QStringLiteral("SELECT Error_Message FROM ProgStatus WHERE Id = :id"), {{QStringLiteral("id"), id}}).toString(),
                  c.error);
        EXPECT_EQ(Scalar(QStringLiteral("SELECT Current_Line FROM ProgStatus WHERE Id = :id"), {{QStringLiteral("id"), id}}).toString(),
                  "Validate #Base.qvc#");
        EXPECT_EQ(Scalar(QStringLiteral("SELECT Error_Command FROM ProgStatus WHERE Id = :id"), {{QStringLiteral("id"), id}}).toInt(), 4013);
        EXPECT_EQ(engine().ScriptLines[0].first(), ";Start of Default Error Handler");
        // The handler's first line is only a heading, and the channel stands on the line after it.
        EXPECT_EQ(engine().LineIndex[0], 1);
    }
}

TEST_P(EngineDatabaseTest, AFailRowThatCannotBeWrittenIsReported)
{
    ASSERT_TRUE(engine().GetUniqueId(0));
    // The tile keeps its Id while the row is gone. An UPDATE that matches no row is no error in
    // SQL, so the engine has to notice by itself that nothing was written.
    Exec(QStringLiteral("DELETE FROM ProgStatus WHERE Id = :id"), {{QStringLiteral("id"), tile(0).Id()}});
    tile(0).SetOverrideError(oeScriptError);
    tile(0).SetCurrentErrorMessage(QStringLiteral("Error 3018 - Failed to program target"));
    QTemporaryDir folder;
    engine().LogDebug = true;
    engine().DebugFile = folder.filePath(QStringLiteral("debug.txt"));
    // This bank has no programmers, so every question runs into the timeout; 20 ms keeps that
    // short.
    sim::Bank silentLine;
    engine().Coms->Timeout = 20;
    engine().Coms->SetPortName(QString::fromStdString(silentLine.portPath()));
    EXPECT_TRUE(engine().FailDisconnect(0));
    // The original error stays first and the failed write is added on a line of its own, so the
    // operator does not lose the cause.
    EXPECT_TRUE(tile(0).GetCurrentErrorMessage().startsWith(QStringLiteral("Error 3018 - Failed to program target\nFailure row not written: ")))
        << tile(0).GetCurrentErrorMessage().toStdString();
    QFile debug(engine().DebugFile);
    ASSERT_TRUE(debug.open(QIODevice::ReadOnly));
    EXPECT_TRUE(debug.readAll().contains("Failure row not written: "));
    // The error handler runs all the same.
    EXPECT_EQ(engine().ScriptLines[0].first(), ";Start of Default Error Handler");
}

TEST_P(EngineDatabaseTest, WritesThatFailAreReportedOnTheRecordAndInTheDebugFile)
{
    ASSERT_TRUE(engine().GetUniqueId(0));
    // From here every UPDATE of the table fails with the test's own text. The row is taken
    // beforehand, so both writes below have an existing row to aim at.
    RefuseWrites(QStringLiteral("ProgStatus"), QStringLiteral("UPDATE"));
    // The run goes on after each; the operator and the debug file learn why.
    const struct {
        const char* what;
        std::function<void()> write;
    } writes[] = {
        {"Programmer status not written to the results row: ", [&] { engine().UpdateDB(0); }},
        {"Auto-programmed project not written to the results row: ", [&] { engine().UpdateAutoProgField(0, QStringLiteral("BOOT")); }},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.what);
        // Emptied so that the text found afterwards comes from this write and not from the one
        // before.
        tile(0).SetCurrentErrorMessage(QString());
        write.write();
        const QString shown = tile(0).GetCurrentErrorMessage();
        EXPECT_TRUE(shown.startsWith(QLatin1String(write.what)) && shown.contains(QLatin1String("refused by the test"))) << shown.toStdString();
        // The debug file grows over both rounds, so each write is looked for by its own heading.
        EXPECT_TRUE(debugFile().contains(write.what));
    }
}

// Each TEST_P of this suite runs once per database, the one further down included, since
// GoogleTest puts the instances together only when the program starts. The plain tests at the end
// run once.
INSTANTIATE_TEST_SUITE_P(Backends, EngineDatabaseTest, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

// A store an earlier version made keeps no record of the values it
// issued: the results rows carry them where the channels' scripts read
// back, from the same memory and address, what they wrote of the source
// into the target. Those fields are found, and the numbers they hold give
// the values issued.
TEST_P(EngineDatabaseTest, TheValuesASourceIssuedAreFoundWhereScriptsReadThemBack)
{
    const QList<QByteArray> script = {
        "KISPEepromWrite 0x20 4 DWORD #INC1#",
        "KISPEepromRead 0x20 4 DWORD @ProgStatus.Serial_Number |serial number|",
        "KISPEepromRead 0x24 4 DWORD @ProgStatus.Flash_CRC",  // another address
        "KISPFlashRead 0x20 4 DWORD @ProgStatus.EEPROM_CRC",  // another memory
        "KISPPolledFlashWrite 256 2 WORD #inc1#",
        "KISPFlashRead 0x100 2 WORD @Serials.Value",
        "KISPEepromWrite 0x30 4 DWORD #INC10#",
        "KISPEepromRead 0x30 4 DWORD @ProgStatus.barcode",
        "KISPEepromRead 0x20 4 DWORD =0x1234",  // a check: nothing kept
    };
    using results::Reference;
    // A write and a read-back match on memory, address, count and type. 256 and 0x100 are the same
    // address, and #inc1# counts as INC1. Fields are returned in capitals, in script order.
    EXPECT_EQ(SourceReadBacks(script, QStringLiteral("INC1")),
              (QList<Reference>{{QStringLiteral("PROGSTATUS"), QStringLiteral("SERIAL_NUMBER")}, {QStringLiteral("SERIALS"), QStringLiteral("VALUE")}}));
    // The whole name has to match: INC1 must not pick up INC10's field, nor the other way round.
    EXPECT_EQ(SourceReadBacks(script, QStringLiteral("INC10")), (QList<Reference>{{QStringLiteral("PROGSTATUS"), QStringLiteral("BARCODE")}}));
    EXPECT_TRUE(SourceReadBacks(script, QStringLiteral("INC2")).isEmpty());

    // Numbers kept as text (and text that is none) and as numbers.
    Exec(QStringLiteral("ALTER TABLE ProgStatus ADD COLUMN Serial_Number TEXT"));
    Exec(QStringLiteral("CREATE TABLE Serials (id INTEGER, Value INTEGER)"));
    // Numbers kept as text have to be compared as numbers: as text, 999 would sort after 1005.
    // Entries that are no number, the empty one and the row without a value below, are passed
    // over.
    for (const char* serial : {"999", "1005", "n/a", ""})
        Exec(QStringLiteral("INSERT INTO ProgStatus (Status, Serial_Number) VALUES ('PASS', :serial)"), {{QStringLiteral("serial"), QString::fromLatin1(serial)}});
    Exec(QStringLiteral("INSERT INTO ProgStatus (Status) VALUES ('PASS')"));
    EXPECT_EQ(engine().IssuedInResults(SourceReadBacks(script, QStringLiteral("INC1"))), (IssuedValues{{999, 1005}}));
    Exec(QStringLiteral("INSERT INTO Serials (id, Value) VALUES (1, 1003), (2, 998)"));
    // The range spans all the fields together: 998 from Serials becomes the lowest, while 1005
    // from the results rows stays the highest.
    EXPECT_EQ(engine().IssuedInResults(SourceReadBacks(script, QStringLiteral("INC1"))), (IssuedValues{{998, 1005}}));
    // No field, or none with a number: nothing is known as issued.
    EXPECT_TRUE(engine().IssuedInResults({}).isEmpty());
    EXPECT_TRUE(engine().IssuedInResults({{QStringLiteral("ProgStatus"), QStringLiteral("Flash_CRC")}}).isEmpty());
}

TEST(EngineWithoutDatabase, EveryOperationIsSkipped)
{
    QObject owner;
    TQVRScript engine(nullptr, &owner);
    TZorq tile;
    // The tile has an Id, so the operations below are turned away for want of a database and not
    // for want of a row.
    tile.SetId(5);
    engine.StatusPanels[0] = &tile;
    QString message;
    QString value;
    bool stay = false;
    EXPECT_FALSE(engine.IsDatabaseOK());
    EXPECT_FALSE(engine.GetUniqueId(0));
    EXPECT_FALSE(engine.CheckMainTable(QStringLiteral("ProgStatus"), message));
    EXPECT_FALSE(engine.WaitNewRecord(0, QStringLiteral("STATUS"), QStringLiteral("READY")));
    EXPECT_FALSE(engine.DBData(true, 0, QStringLiteral("STATUS"), QString(), QStringLiteral("PASS"), stay, message));
    EXPECT_FALSE(engine.TransferReadData(0, -1, QStringLiteral("1"), QStringLiteral("T.F"), message));
    EXPECT_FALSE(engine.GetWriteData(0, value, QStringLiteral("T.F")));
    // For most calls here false means that nothing was done. For this one it means not aborted, so
    // a run without a database goes on.
    EXPECT_FALSE(engine.Aborted(0));
    EXPECT_FALSE(engine.VerifyReadData(0, QStringLiteral("T.F"), QStringLiteral("=1"), QStringLiteral("F"), message));
    EXPECT_EQ(message, "No record found.");
}

TEST(EngineDatabaseConnection, AMissingDatabaseIsReportedWithTheReason)
{
    QStringList dialogs;
    // This test has no fixture to catch dialogs. The handler refers to the local list, so it is
    // removed again before the list goes out of scope.
    platform::SetDialogHandler([&](DialogRequest& request) {
        dialogs << request.text;
        return int(platform::mbOK);
    });
    QObject owner;
    TQVRScript engine(nullptr, &owner);
    TDataModule dm;
    engine.dm = &dm;
    // SQLite can create a missing file but not a missing folder, so opening is certain to fail.
    engine.ConnectionString = QStringLiteral("Provider=SQLite;Data Source=/no/such/folder/results.db");
    EXPECT_FALSE(engine.CheckDBConnection());
    platform::SetDialogHandler({});
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogs[0].startsWith(QStringLiteral("Unable to open database connection.\n\n")));
    // Something must follow the heading. The reason is the driver's own wording, so only its
    // presence is checked.
    EXPECT_GT(dialogs[0].size(), QStringLiteral("Unable to open database connection.\n\n").size());
}

}  // namespace
