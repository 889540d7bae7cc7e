// Who holds a row of the results database, against a real SQLite file and
// a real PostgreSQL server: a run's hold on its rows, renewed, lapsed and
// lost; the fence every write of a row carries, and a final status written
// once; the rows FLUSHDB may close; claims whose answer never came; and a
// cycle that works on its row only while its run holds it.
#include "engine/EngineDatabaseFixture.h"
#include "engine/EngineTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

namespace {

using Hold = results::RowHolds::Hold;

const QString AnotherRun = QStringLiteral("LINE-A#FEDCBA9876543210");

class RowHoldsTest : public EngineDatabaseFixture {
protected:
    // Rows prepared by another application for WAIT NEWRECORD to claim:
    // "READY", with the serials SN-<first> on.
    void prepareRows(int count, int first = 1)
    {
        for (int n = first; n < first + count; ++n)
            Exec(QStringLiteral("INSERT INTO ProgStatus (Status, barcode) VALUES ('READY', :serial)"),
                 {{QStringLiteral("serial"), QStringLiteral("SN-%1").arg(n)}});
    }
    int rowsWhere(const QString& where)
    {
        return Scalar(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE ") + where).toInt();
    }
    // What a claim writes: the programmer, the time and the run.
    results::ColumnValues claimedBy(const TQVRScript& by, const QString& programmer, const QDateTime& sent)
    {
        return {{QStringLiteral("QVR"), programmer}, {QStringLiteral("Update_date"), sent}, {QStringLiteral("Station"), by.Holds.RunStation()}};
    }
    // The claim's statement carried out as the engine sends it, whatever
    // became of its answer.
    int claimArrives(const results::ColumnValues& made)
    {
        const int id = Scalar(QStringLiteral("SELECT MIN(Id) FROM ProgStatus WHERE Status = 'READY' AND QVR IS NULL")).toInt();
        Exec(QStringLiteral("UPDATE ProgStatus SET QVR = :qvr, Update_date = :sent, Station = :station WHERE Id = :id"),
             {{QStringLiteral("qvr"), made[0].second},
              {QStringLiteral("sent"), made[1].second},
              {QStringLiteral("station"), made[2].second},
              {QStringLiteral("id"), id}});
        return id;
    }
};

TEST_P(RowHoldsTest, AHoldLapsesUnrenewedAndIsLostOnceAnotherRunTookTheRow)
{
    TestClock clock(true);
    const results::RowHolds& holds = engine().Holds;
    EXPECT_EQ(holds.HoldOf(0), Hold::None);
    ASSERT_TRUE(engine().GetUniqueId(0));
    const int id = tile(0).Id();
    EXPECT_EQ(holds.HoldOf(0), Hold::Held);
    clock.advance(holds.LapseMs() - 1);
    EXPECT_EQ(holds.HoldOf(0), Hold::Held);
    clock.advance(1);
    EXPECT_EQ(holds.HoldOf(0), Hold::Lapsed);
    // Renewed: the row's time is written again.
    QThread::msleep(2);
    const QVariant written = column("Update_date", id);
    engine().BeatRowsInWork();
    EXPECT_EQ(holds.HoldOf(0), Hold::Held);
    EXPECT_NE(column("Update_date", id), written);
    // With its outcome the row is held no more, and keeps the time of it.
    ASSERT_TRUE(run("SETDB @STATUS=PASS"));
    EXPECT_EQ(holds.HoldOf(0), Hold::None);
    const QVariant passed = column("Update_date", id);
    clock.advance(holds.BeatMs);
    QThread::msleep(2);
    engine().BeatRowsInWork();
    EXPECT_EQ(column("Update_date", id), passed);

    // Another run took a row this run could not renew for long enough.
    ASSERT_TRUE(engine().GetUniqueId(1));
    const int taken = tile(1).Id();
    Exec(QStringLiteral("UPDATE ProgStatus SET Station = :other WHERE Id = :id"), {{QStringLiteral("other"), AnotherRun}, {QStringLiteral("id"), taken}});
    clock.advance(holds.BeatMs);
    engine().BeatRowsInWork();
    EXPECT_EQ(holds.HoldOf(1), Hold::Lost);
    EXPECT_TRUE(holds.LostMessage(1).contains(QString::number(taken))) << holds.LostMessage(1).toStdString();
    // Nothing this run writes reaches it; the line says why.
    EXPECT_FALSE(run("SETDB @STATUS=PASS", 1));
    EXPECT_EQ(message, holds.LostMessage(1));
    EXPECT_EQ(statusOf(taken), "WAITING");
    EXPECT_EQ(column("Station", taken).toString(), AnotherRun);
}

// Every write of a cycle's row reaches it only while its run holds it in
// work: a row with its outcome (the run's own, or an outside application's
// abort) changes no more, and the debug file says so; a row another run
// took, or that was handed on, takes nothing at all, its user tables' rows
// neither.
TEST_P(RowHoldsTest, AFinalStatusIsWrittenOnceAndNoWriteReachesARowTheRunDoesNotHold)
{
    const QString date = GetParam() == Backend::SQLite ? QStringLiteral("DATETIME") : QStringLiteral("timestamp");
    Exec(QStringLiteral("CREATE TABLE ReadData (id integer, Serial text, Update_date %1)").arg(date));
    sim::Bank line;
    station->attach(line);
    engine().Coms->Timeout = 100;
    // No renewal on the engine's own timer between a row's change and the
    // write, however slow the machine: the write itself must tell what it
    // finds (a renewal takes an outside abort for the cycle's own end).
    engine().Holds.BeatMs = 3600 * 1000;
    const struct {
        const char* name;
        const char* status;  // before; PASS is written by the run itself
        QString station;     // empty: this run's
        bool handedBack;
    } rows[] = {
        {"in work", "BUSY", QString(), false},
        {"passed", "PASS", QString(), false},
        {"aborted from outside", "abort", QString(), false},
        {"ended elsewhere", "AUTO_ABORTED", QString(), false},
        {"taken by another run", "BUSY", AnotherRun, false},
        {"handed back", "READY", QString(), true},
    };
    const struct {
        const char* name;
        bool setsStatus;
        // A write of the main table's row, which a row with its outcome
        // takes no more; a user table's row follows its run alone.
        bool mainRow;
        std::function<void()> write;
        // Whether the row shows it.
        std::function<bool(int id)> shows;
    } writes[] = {
        {"SETDB of the status", true, true, [&] { run("SETDB @STATUS=FAIL"); }, [&](int id) { return statusOf(id) == "FAIL"; }},
        {"SETDB of a status in work", true, true, [&] { run("SETDB @STATUS=BUSY2"); }, [&](int id) { return statusOf(id) == "BUSY2"; }},
        {"the failure row", true, true, [&] { engine().FailDisconnect(0); },
         [&](int id) { return statusOf(id) == "FAIL" && !column("Error_Message", id).toString().isEmpty(); }},
        {"the programmer's status", false, true,
         [&] {
             tile(0).SetCurrentStatusCaption(QStringLiteral("Programming"));
             engine().UpdateDB(0);
         },
         [&](int id) { return column("System_Message", id).toString() == "Programming"; }},
        {"a user table's value", false, false, [&] { run("SETDB @READDATA.SERIAL=SN-9"); },
         [&](int id) {
             return Scalar(QStringLiteral("SELECT COUNT(*) FROM ReadData WHERE id = :id AND Serial = 'SN-9'"), {{QStringLiteral("id"), id}}).toInt() == 1;
         }},
    };
    for (const auto& row : rows) {
        for (const auto& write : writes) {
            SCOPED_TRACE(std::string(row.name) + ", " + write.name);
            tile(0).SetId(-1);
            ASSERT_TRUE(engine().GetUniqueId(0));
            const int id = tile(0).Id();
            const bool passed = QLatin1String(row.status) == QLatin1String("PASS");
            if (passed) {
                ASSERT_TRUE(run("SETDB @STATUS=PASS"));
            }
            Exec(QStringLiteral("UPDATE ProgStatus SET Status = :status, Station = :station, QVR = :qvr WHERE Id = :id"),
                 {{QStringLiteral("status"), QString::fromLatin1(row.status)},
                  {QStringLiteral("station"), row.handedBack ? QVariant(QMetaType::fromType<QString>())
                                                             : QVariant(row.station.isEmpty() ? engine().Holds.RunStation() : row.station)},
                  {QStringLiteral("qvr"), row.handedBack ? QVariant(QMetaType::fromType<QString>()) : QVariant(QStringLiteral("QVR1"))},
                  {QStringLiteral("id"), id}});
            tile(0).FailDisconnected = false;
            const QByteArray debugBefore = debugFile();
            // Not asked now whether the row was aborted: the write itself says.
            tile(0).LastTickCount = platform::GetTickCount();
            write.write();
            const bool held = row.station.isEmpty() && !row.handedBack;
            const bool inWork = QLatin1String(row.status) == QLatin1String("BUSY");
            EXPECT_EQ(write.shows(id), held && (inWork || !write.mainRow))
                << statusOf(id).toStdString() << " " << column("Error_Message", id).toString().toStdString();
            // The run's own outcome stays, and the debug file says so; an
            // outcome written elsewhere makes the row the run's no more.
            if (held && !inWork && write.setsStatus) {
                EXPECT_EQ(statusOf(id), row.status);
                EXPECT_TRUE(debugFile().mid(debugBefore.size()).contains(passed ? "has its outcome" : "was ended elsewhere"))
                    << debugFile().toStdString();
            }
            if (!held) {
                EXPECT_EQ(column("Station", id).toString(), row.handedBack ? QString() : row.station);
            }
            Exec(QStringLiteral("DELETE FROM ReadData"));
        }
    }
}

// After its outcome a row changes no more: the end of its cycle (the wait
// for the board's removal copies the programmer's status), a write the
// script makes after it, the hold's renewal and the cycle's cut leave
// every column as the outcome left it, its time included.
TEST_P(RowHoldsTest, ARowChangesNoMoreAfterItsOutcome)
{
    sim::Bank line;
    station->attach(line);
    engine().Coms->Timeout = 100;
    TestClock clock(true);
    const auto everyColumn = [&](int id) {
        platform::AdoQuery row(connection_);
        row.SetSQL(QStringLiteral("SELECT * FROM ProgStatus WHERE Id = :id"));
        row.SetParameter(QStringLiteral("id"), id);
        row.Open();
        QStringList values;
        for (int n = 0; n < row.FieldCount(); ++n)
            values << (row.Fields(n).IsNull() ? QStringLiteral("(null)") : row.Fields(n).AsString());
        return values;
    };
    for (const QByteArray outcome : {QByteArray("SETDB @STATUS=PASS"), QByteArray("FAILTHEBOARD")}) {
        SCOPED_TRACE(outcome.toStdString());
        tile(0).SetId(-1);
        engine().ScriptLines[0] = {";CYCLE", "GETUNIQUEID", outcome, ";END"};
        engine().LineIndex[0] = 0;
        for (int call = 0; call < 3; ++call)
            engine().ProcessScriptFile(0);
        const int id = tile(0).Id();
        ASSERT_GT(id, 0);
        ASSERT_TRUE(results::IsOutcome(statusOf(id))) << statusOf(id).toStdString();
        const QStringList finished = everyColumn(id);
        QThread::msleep(2);
        tile(0).SetCurrentStatusCaption(QStringLiteral("Waiting to Disconnect"));
        EXPECT_TRUE(run("GOWAITDISCONNECT"));
        run("SETDB @CURRENT_LINE=AFTER");
        engine().UpdateDB(0);
        clock.advance(engine().Holds.BeatMs);
        engine().BeatRowsInWork();
        engine().EndCutShortCycle(0);
        EXPECT_EQ(everyColumn(id), finished);
    }
}

// The expiry is the holder's: a copy set to renew more often than the
// station whose rows its record holds waits out four of that station's
// intervals, not of its own, and ends nothing while the station renews. A
// station whose interval grows while it holds rows records the longer one
// with them.
TEST_P(RowHoldsTest, ATakerWaitsOutTheLongerOfItsOwnAndTheHoldersInterval)
{
    TestClock clock(true);
    QTemporaryDir home;
    QTemporaryDir image;
    ASSERT_TRUE(home.isValid() && image.isValid());
    Station holder(connectionString_, QStringLiteral("QVR"));
    holder.engine.Holds.BeatMs = 3000;
    ASSERT_TRUE(holder.engine.Holds.TakeRecord(home.path()));
    ASSERT_TRUE(holder.engine.CheckDBConnection());
    ASSERT_TRUE(holder.engine.GetUniqueId(0));
    const int id = holder.tiles[0].Id();
    ASSERT_TRUE(QFile::copy(holder.engine.Holds.Record.File(), QDir(image.path()).filePath(QStringLiteral("RowsInWork.json"))));
    Station copy(connectionString_, QStringLiteral("QVR"), QStringLiteral("LINE-A"), QStringLiteral("ANOTHER-MACHINE"));
    copy.engine.Holds.BeatMs = 500;
    ASSERT_TRUE(copy.engine.Holds.TakeRecord(image.path()));
    ASSERT_TRUE(copy.engine.CheckDBConnection());
    ASSERT_EQ(copy.engine.Holds.Record.Left().size(), 1);
    EXPECT_EQ(copy.engine.Holds.ExpiryOf(copy.engine.Holds.Record.Left().first()), 12000u);

    // The holder renews every 3 s: the copy looks as it renews, and again
    // past four of its own intervals.
    for (int beat = 0; beat < 8; ++beat) {
        copy.engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), QStringLiteral("Operation Aborted!"));
        clock.advance(2500);
        copy.engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), QStringLiteral("Operation Aborted!"));
        clock.advance(500);
        QThread::msleep(2);
        holder.engine.BeatRowsInWork();
    }
    EXPECT_EQ(statusOf(id), "WAITING");
    // Once it stops, the row is ended no sooner than the holder's expiry
    // after its last renewal.
    int waited = 0;
    while (copy.engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), QStringLiteral("Operation Aborted!")).value_or(0) == 0) {
        ASSERT_LT(waited, 30000);
        clock.advance(500);
        waited += 500;
    }
    EXPECT_GE(waited, 12000);
    EXPECT_EQ(statusOf(id), "AUTO_ABORTED");

    // An interval made longer goes into the record of the rows in work.
    ASSERT_TRUE(holder.engine.GetUniqueId(1));
    holder.engine.Holds.BeatMs = 7000;
    clock.advance(7000);
    holder.engine.BeatRowsInWork();
    ASSERT_TRUE(holder.engine.Holds.Record.InWork(1));
    EXPECT_EQ(holder.engine.Holds.Record.InWork(1)->beatMs, 7000u);
    QTemporaryDir later;
    ASSERT_TRUE(QFile::copy(holder.engine.Holds.Record.File(), QDir(later.path()).filePath(QStringLiteral("RowsInWork.json"))));
    results::RowsRecord record;
    ASSERT_TRUE(record.Take(later.path()));
    const auto second = std::find_if(record.Left().begin(), record.Left().end(),
                                     [](const results::RowsRecord::Row& row) { return row.channel == 1; });
    ASSERT_NE(second, record.Left().end());
    EXPECT_EQ(second->beatMs, 7000u);
    EXPECT_TRUE(second->copied);
}

// FLUSHDB closes this run's rows of its programmer, and rows of nobody: a
// station copied from this one, which shares its identity and channel
// names, keeps its rows in work, and no row's outcome changes. Nor does a
// flush of another column reach another run's row in work.
TEST_P(RowHoldsTest, FlushDbClosesOnlyRowsNoOtherRunHolds)
{
    Station copy(connectionString_, QStringLiteral("QVR"));
    ASSERT_TRUE(copy.engine.CheckDBConnection());
    ASSERT_TRUE(engine().GetUniqueId(0));
    const int own = tile(0).Id();
    ASSERT_TRUE(engine().GetUniqueId(1));
    const int otherChannel = tile(1).Id();
    ASSERT_TRUE(copy.engine.GetUniqueId(0));
    const int copies = copy.tiles[0].Id();
    tile(0).SetId(-1);
    ASSERT_TRUE(engine().GetUniqueId(0));
    const int passed = tile(0).Id();
    ASSERT_TRUE(run("SETDB @STATUS=PASS"));
    Exec(QStringLiteral("INSERT INTO ProgStatus (Status) VALUES ('WAITING')"));
    const int nobodys = Scalar(QStringLiteral("SELECT MAX(Id) FROM ProgStatus")).toInt();
    Exec(QStringLiteral("INSERT INTO ProgStatus (Status, QVR) VALUES ('WAITING', 'QVR1')"));
    const int unrecorded = Scalar(QStringLiteral("SELECT MAX(Id) FROM ProgStatus")).toInt();
    Exec(QStringLiteral("UPDATE ProgStatus SET barcode = 'SN-1'"));

    EXPECT_TRUE(run("FLUSHDB #STATUS#WAITING#"));
    EXPECT_EQ(statusOf(own), "AUTO_ABORTED");
    EXPECT_EQ(statusOf(nobodys), "AUTO_ABORTED");
    EXPECT_EQ(statusOf(unrecorded), "AUTO_ABORTED");
    EXPECT_EQ(statusOf(copies), "WAITING");
    EXPECT_EQ(statusOf(otherChannel), "WAITING");
    EXPECT_EQ(statusOf(passed), "PASS");
    // A status with its outcome changes no more.
    EXPECT_TRUE(run("FLUSHDB #STATUS#PASS#WAITING"));
    EXPECT_EQ(statusOf(passed), "PASS");

    EXPECT_TRUE(run("FLUSHDB #BARCODE#SN-1#SN-2"));
    EXPECT_EQ(column("barcode", copies).toString(), "SN-1");
    for (const int id : {own, otherChannel, passed, nobodys, unrecorded})
        EXPECT_EQ(column("barcode", id).toString(), "SN-2") << id;
}

// A claim is in the record before it is sent. One whose statement was
// carried out though its answer never came is found again: by the
// channel's next try, which takes it as its claim; by the cut cycle's end
// and by the next start after a kill, which hand it back. One that never
// arrived leaves the channel to claim anew, and should it arrive late, the
// row it took is handed back.
TEST_P(RowHoldsTest, AClaimWhoseAnswerNeverCameIsFoundAgain)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    prepareRows(4);
    const auto claimLost = [&](Station& by, int channel) {
        const results::ColumnValues made = claimedBy(by.engine, QStringLiteral("QVR%1").arg(channel + 1), QDateTime::currentDateTime());
        by.engine.Holds.Record.Claiming(channel, made, by.engine.Holds.StationId, by.engine.Holds.RunToken);
        return made;
    };
    const auto handedBack = [&](int id) {
        return rowsWhere(QStringLiteral("Id = %1 AND Status = 'READY' AND QVR IS NULL AND Station IS NULL").arg(id)) == 1;
    };

    // The channel's next try takes the row its lost claim took.
    const int first = claimArrives(claimLost(*station, 0));
    EXPECT_FALSE(engine().WaitNewRecord(0, QStringLiteral("STATUS"), QStringLiteral("READY")));
    EXPECT_EQ(tile(0).Id(), first);
    EXPECT_EQ(rowsWhere(QStringLiteral("QVR IS NOT NULL")), 1);
    ASSERT_TRUE(engine().Holds.Record.InWork(0));
    EXPECT_EQ(engine().Holds.Record.InWork(0)->id, first);

    // A claim that never arrived: the channel claims anew; the late one's
    // row is handed back.
    const results::ColumnValues late = claimLost(*station, 1);
    EXPECT_FALSE(engine().WaitNewRecord(1, QStringLiteral("STATUS"), QStringLiteral("READY")));
    const int second = tile(1).Id();
    EXPECT_NE(second, first);
    const int arrived = claimArrives(late);
    EXPECT_EQ(engine().CloseLeftRows(QStringLiteral("AUTO_ABORTED"), QStringLiteral("Operation Aborted!")), 1);
    EXPECT_TRUE(handedBack(arrived));

    // A cut cycle's end hands back the row of its lost claim.
    tile(0).SetId(-1);
    engine().CloseCycleRow(0, QStringLiteral("AUTO_ABORTED"), QStringLiteral("Operation Aborted!"));
    EXPECT_TRUE(handedBack(first));
    const int third = claimArrives(claimLost(*station, 0));
    engine().EndCutShortCycle(0);
    EXPECT_TRUE(handedBack(third));

    // A kill leaves it in the record; the next start hands it back.
    {
        Station killed(connectionString_, QStringLiteral("QVR"));
        ASSERT_TRUE(killed.engine.Holds.TakeRecord(home.path()));
        ASSERT_TRUE(killed.engine.CheckDBConnection());
        const int fourth = claimArrives(claimLost(killed, 0));
        ASSERT_FALSE(handedBack(fourth));
    }
    Station next(connectionString_, QStringLiteral("QVR"));
    ASSERT_TRUE(next.engine.Holds.TakeRecord(home.path()));
    ASSERT_TRUE(next.engine.CheckDBConnection());
    EXPECT_EQ(next.engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), QStringLiteral("Operation Aborted!")), 1);
    EXPECT_EQ(rowsWhere(QStringLiteral("QVR IS NOT NULL")), 1);
    EXPECT_EQ(column("QVR", second).toString(), "QVR2");
}

// A cycle's lines run only while its run holds its row: while the hold has
// lapsed (this run could not renew it) the cycle waits at its line, and
// goes on once it is renewed; a row taken meanwhile ends the cycle with
// the reason, and no board counts as failed.
TEST_P(RowHoldsTest, ACycleWorksOnItsRowOnlyWhileItsRunHoldsIt)
{
    sim::Bank line;
    station->attach(line);
    engine().Coms->Timeout = 100;
    TestClock clock;
    int failed = 0;
    engine().OnScriptFail = [&](QObject*, int) { ++failed; };
    engine().ScriptLines[0] = {"GETUNIQUEID", "SETDB @STATUS=BUSY", "SETDB @CURRENT_LINE=ON", "SETDB @STATUS=PASS"};
    engine().LineIndex[0] = 0;
    // Step by step: each call runs one line.
    engine().ProcessScriptFile(0);
    const int id = tile(0).Id();
    ASSERT_GT(id, 0);
    ASSERT_EQ(engine().LineIndex[0], 1);

    clock.advance(engine().Holds.LapseMs());
    station->dm.ado.Close();
    engine().ProcessScriptFile(0);
    EXPECT_EQ(engine().LineIndex[0], 1);
    EXPECT_EQ(tile(0).GetCurrentErrorMessage(), QStringLiteral("Waiting to renew this station's hold on the results row %1").arg(id));
    ASSERT_TRUE(engine().CheckDBConnection());
    engine().ProcessScriptFile(0);
    EXPECT_EQ(engine().LineIndex[0], 2);
    EXPECT_EQ(statusOf(id), "BUSY");
    EXPECT_TRUE(tile(0).GetCurrentErrorMessage().isEmpty());

    Exec(QStringLiteral("UPDATE ProgStatus SET Station = :other WHERE Id = :id"), {{QStringLiteral("other"), AnotherRun}, {QStringLiteral("id"), id}});
    clock.advance(engine().Holds.BeatMs);
    engine().BeatRowsInWork();
    engine().ProcessScriptFile(0);
    EXPECT_EQ(tile(0).GetCurrentErrorMessage(), engine().Holds.LostMessage(0));
    EXPECT_EQ(engine().ScriptLines[0].first(), ";Start of Default Error Handler");
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(statusOf(id), "BUSY");
    EXPECT_EQ(column("Station", id).toString(), AnotherRun);
}

// A station copied to another computer, with a record taken before the
// original's claimed cycle programmed its board, starts while the
// original is cut off from the database, the board passing inside the
// cut. The original, which cannot renew its hold, starts no more work on
// its rows well before the copy may end them; the copy ends them once
// nobody renewed them for long enough, and hands the prepared row on to
// no board: the row itself says its board was reached, whatever the
// copy's older record says. The copy's channel claims the next prepared
// row. Once the cut heals, the original's kept pass overwrites nothing and
// is not dropped: it is kept on the station for a person to reconcile,
// and its tile says so.
TEST_P(RowHoldsTest, ACopyElsewhereEndsTheRowsOfACutOffStationOnceItsHoldExpiredAndHandsOnNoBoardsRow)
{
    QTemporaryDir home;
    QTemporaryDir image;
    ASSERT_TRUE(home.isValid() && image.isValid());
    TestClock clock(true);
    prepareRows(2);
    sim::Bank line;
    Station original(connectionString_, QStringLiteral("QVR"));
    original.attach(line);
    TQVRScript& cutOff = original.engine;
    ASSERT_TRUE(cutOff.Holds.TakeRecord(home.path()));
    cutOff.KeptResults.SetFile(home.filePath(QStringLiteral("KeptResults.jsonl")));
    cutOff.DebugFile = home.filePath(QStringLiteral("debug.txt"));
    cutOff.ReconnectIntervalMs = 0;
    ASSERT_TRUE(cutOff.CheckDBConnection());
    int passes = 0;
    cutOff.OnScriptPass = [&](QObject*, int) { ++passes; };
    const auto cycle = [](TQVRScript& engine, int channel, const QByteArray& take) {
        engine.ScriptLines[channel] = {";CYCLE", take, "TARGETPROG", "SETDB @STATUS=PASS", ";END"};
        engine.LineIndex[channel] = 0;
        engine.ProcessScriptFile(channel);
        engine.ProcessScriptFile(channel);
    };
    cycle(cutOff, 0, "GETUNIQUEID");
    cycle(cutOff, 1, "WAIT NEWRECORD @STATUS=READY");
    const int made = original.tiles[0].Id();
    const int serial = original.tiles[1].Id();
    ASSERT_GT(made, 0);
    ASSERT_GT(serial, 0);
    // The image is taken before the board is programmed.
    ASSERT_TRUE(QFile::copy(cutOff.Holds.Record.File(), QDir(image.path()).filePath(QStringLiteral("RowsInWork.json"))));
    EXPECT_TRUE(column("Board_Reached", serial).isNull());
    cutOff.ProcessScriptFile(1);
    ASSERT_EQ(cutOff.LineIndex[1], 3);
    EXPECT_FALSE(column("Board_Reached", serial).isNull());

    // Cut off: the board passes inside the cut, its pass kept.
    cutOff.dm->ado.SetRoundTripFilter([](const QString&, const platform::Bindings&) { return false; });
    cutOff.ProcessScriptFile(1);
    EXPECT_TRUE(cutOff.ResultsLost());
    EXPECT_EQ(passes, 1);

    Station copy(connectionString_, QStringLiteral("QVR"), QStringLiteral("LINE-A"), QStringLiteral("ANOTHER-MACHINE"));
    ASSERT_TRUE(copy.engine.Holds.TakeRecord(image.path()));
    ASSERT_TRUE(copy.engine.CheckDBConnection());
    EXPECT_FALSE(copy.engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), QStringLiteral("Operation Aborted!")));
    // The original gives up first: no more work on its row.
    clock.advance(cutOff.Holds.LapseMs());
    cutOff.ProcessScriptFile(0);
    EXPECT_EQ(cutOff.LineIndex[0], 2);
    EXPECT_FALSE(copy.engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), QStringLiteral("Operation Aborted!")));
    EXPECT_EQ(statusOf(made), "WAITING");
    clock.advance(cutOff.Holds.ExpiryMs() - cutOff.Holds.LapseMs());
    EXPECT_EQ(copy.engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), QStringLiteral("Operation Aborted!")), 2);
    const QString originalRun = cutOff.Holds.RunStation();
    for (const int id : {made, serial}) {
        EXPECT_EQ(statusOf(id), "AUTO_ABORTED");
        EXPECT_EQ(column("Station", id).toString(), originalRun);
        const QString ended = column("Error_Message", id).toString();
        EXPECT_TRUE(ended.startsWith(QStringLiteral("Ended by the station %1").arg(copy.engine.Holds.RunStation()))) << ended.toStdString();
        EXPECT_TRUE(ended.contains(QStringLiteral("may carry what the cycle wrote to it; the row was held by the station %1.").arg(originalRun)))
            << ended.toStdString();
    }
    // The copy's claim takes the next prepared row.
    cycle(copy.engine, 1, "WAIT NEWRECORD @STATUS=READY");
    EXPECT_NE(copy.tiles[1].Id(), serial);
    EXPECT_EQ(column("barcode", copy.tiles[1].Id()).toString(), "SN-2");

    cutOff.dm->ado.SetRoundTripFilter({});
    for (int tries = 0; cutOff.KeepResultsDatabase(); ++tries) {
        ASSERT_LT(tries, 10000);
        platform::ProcessMessages();
    }
    EXPECT_EQ(statusOf(serial), "AUTO_ABORTED");
    EXPECT_EQ(rowsWhere(QStringLiteral("Status = 'PASS'")), 0);
    // The pass is kept for a person, with what the row holds instead.
    results::ResultsJournal unrecorded;
    unrecorded.SetFile(home.filePath(QStringLiteral("UnrecordedResults.jsonl")));
    // (The programmer's status of the pass's line, then the pass.)
    const QList<results::KeptWrite> kept = unrecorded.Kept();
    ASSERT_EQ(kept.size(), 2);
    for (const results::KeptWrite& write : kept) {
        EXPECT_EQ(write.id, serial);
        EXPECT_TRUE(write.board.contains({QStringLiteral("Station"), originalRun}));
        EXPECT_TRUE(write.reason.contains(QStringLiteral("AUTO_ABORTED"))) << write.reason.toStdString();
    }
    EXPECT_TRUE(kept[1].values.contains({QStringLiteral("STATUS"), QStringLiteral("PASS")}));
    EXPECT_TRUE(cutOff.ResultNote(1).contains(QStringLiteral("is not recorded there"))) << cutOff.ResultNote(1).toStdString();
    EXPECT_TRUE(cutOff.ResultNote(1).contains(unrecorded.File())) << cutOff.ResultNote(1).toStdString();
    EXPECT_TRUE(original.tiles[1].GetCurrentErrorMessage().contains(QStringLiteral("is not recorded there")));
    QFile debug(cutOff.DebugFile);
    ASSERT_TRUE(debug.open(QIODevice::ReadOnly));
    EXPECT_TRUE(debug.readAll().contains("is not recorded there"));
    // Its other channel learns its row is its no more, and stops.
    clock.advance(cutOff.Holds.BeatMs);
    cutOff.BeatRowsInWork();
    cutOff.ProcessScriptFile(0);
    EXPECT_EQ(original.tiles[0].GetCurrentErrorMessage(), cutOff.Holds.LostMessage(0));
    EXPECT_EQ(statusOf(made), "AUTO_ABORTED");
    EXPECT_EQ(passes, 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, RowHoldsTest, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

}  // namespace
