// The rows a run takes and what ends them, against a real SQLite file and
// a real PostgreSQL server: claims of prepared rows by stations that share
// channel names and identities, the end of a cut-short cycle whatever
// status its row holds in work, a start that settles the rows its record
// holds (and no other, and none a live run holds, also one another
// session's lock kept it from renewing), and the look for rows
// another station takes under this station's identity.
#include "AdoStatement.h"
#include "DatabaseError.h"
#include "WriteTransaction.h"
#include "engine/EngineDatabaseFixture.h"
#include "engine/EngineTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace {

const QString ProgramEnded = QStringLiteral("Operation Aborted! Mirelo ended during the cycle.");

class EngineRowsInWorkTest : public EngineDatabaseFixture {
protected:
    // Rows prepared by another application for WAIT NEWRECORD to claim:
    // "READY", with the serials SN-1, SN-2 ...
    void prepareRows(int count)
    {
        for (int n = 1; n <= count; ++n)
            Exec(QStringLiteral("INSERT INTO ProgStatus (Status, barcode) VALUES ('READY', :serial)"),
                 {{QStringLiteral("serial"), QStringLiteral("SN-%1").arg(n)}});
    }
    // A station started from `folder`: its record of rows in work taken,
    // its database connected.
    std::unique_ptr<Station> startIn(const QString& folder, const QString& identity = QStringLiteral("LINE-A"),
                                     const QString& machine = QString())
    {
        auto started = std::make_unique<Station>(connectionString_, QStringLiteral("QVR"), identity, machine);
        EXPECT_TRUE(started->engine.Holds.TakeRecord(folder));
        EXPECT_TRUE(started->engine.CheckDBConnection());
        return started;
    }
    // No rows but `prepared` prepared ones, and a station started from
    // `folder` on the bank `line`.
    std::unique_ptr<Station> holderOn(const QString& folder, sim::Bank& line, int prepared)
    {
        Exec(QStringLiteral("DELETE FROM ProgStatus"));
        prepareRows(prepared);
        std::unique_ptr<Station> holder = startIn(folder);
        holder->attach(line);
        return holder;
    }
    // A copy of a station, with the record in `image`, started on another
    // machine, ends the one row it holds once nobody renewed it for long
    // enough.
    std::unique_ptr<Station> copyElsewhereEnds(const QString& image, TestClock& clock)
    {
        std::unique_ptr<Station> copy = startIn(image, QStringLiteral("LINE-A"), QStringLiteral("ANOTHER-MACHINE"));
        EXPECT_FALSE(copy->engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), ProgramEnded));
        clock.advance(copy->engine.Holds.ExpiryMs());
        EXPECT_EQ(copy->engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), ProgramEnded), 1);
        return copy;
    }
};

TEST_P(EngineRowsInWorkTest, StationsWithTheSameChannelNamesClaimEveryRowOnce)
{
    // Both stations keep the default channel names QVR1 and QVR2; the
    // second time they share one identity too, as stations installed from
    // one disk image do: each claims as its own run.
    for (const QString& otherIdentity : {QStringLiteral("LINE-B"), QStringLiteral("LINE-A")}) {
        SCOPED_TRACE(otherIdentity.toStdString());
        Exec(QStringLiteral("DELETE FROM ProgStatus"));
        Station other(connectionString_, QStringLiteral("QVR"), otherIdentity);
        ASSERT_TRUE(other.engine.CheckDBConnection());
        constexpr int Rows = 8;
        for (int row = 0; row < Rows; ++row)
            Exec(QStringLiteral("INSERT INTO ProgStatus (Status) VALUES ('READY')"));

        struct Channel {
            TQVRScript& engine;
            int QVR;
        };
        const Channel channels[] = {{engine(), 0}, {other.engine, 0}, {engine(), 1}, {other.engine, 1}};
        // Rounds of cycles: every channel claims while the rows claimed
        // before are still being programmed, then every channel finishes
        // its board.
        QList<int> claimed;
        for (int round = 0; round < Rows; ++round) {
            for (const Channel& channel : channels) {
                TZorq& record = *channel.engine.StatusPanels[channel.QVR];
                record.SetId(-1);
                if (channel.engine.WaitNewRecord(channel.QVR, QStringLiteral("STATUS"), QStringLiteral("READY")))
                    continue;
                claimed << record.Id();
                EXPECT_EQ(Scalar(QStringLiteral("SELECT Station FROM ProgStatus WHERE Id = :id"), {{QStringLiteral("id"), record.Id()}})
                              .toString(),
                          channel.engine.Holds.RunStation());
            }
            for (const Channel& channel : channels) {
                bool stay = false;
                QString message;
                channel.engine.DBData(false, channel.QVR, QStringLiteral("STATUS"), QString(), QStringLiteral("PASS"), stay, message);
            }
        }
        std::sort(claimed.begin(), claimed.end());
        EXPECT_EQ(claimed.size(), Rows);
        EXPECT_EQ(std::adjacent_find(claimed.begin(), claimed.end()), claimed.end()) << "a row was claimed twice";
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status = 'PASS'")).toInt(), Rows);
    }
}

TEST_P(EngineRowsInWorkTest, AClaimThatFindsNoRowGoesOnWaitingAndWritesNothing)
{
    Exec(QStringLiteral("INSERT INTO ProgStatus (Status, QVR, Station) VALUES ('READY', 'QVR1', 'LINE-B')"));
    QString message;
    bool stay = false;
    EXPECT_TRUE(engine().ProcessLine(0, "Wait NewRecord @Status=Ready", message, stay));
    EXPECT_TRUE(stay);
    EXPECT_EQ(tile(0).Id(), -1);
    EXPECT_EQ(tile(0).GetOverrideError(), oeDBWait);
    // The rest of the cycle has no row to write into.
    EXPECT_TRUE(engine().ProcessLine(0, "SetDB @STATUS=PASS", message, stay));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM ProgStatus")).toInt(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Status FROM ProgStatus")).toString(), "READY");

    // A free row is claimed by the script's form of the wait.
    Exec(QStringLiteral("INSERT INTO ProgStatus (Status) VALUES ('READY')"));
    EXPECT_TRUE(engine().ProcessLine(0, "Wait NewRecord @Status=Ready", message, stay));
    EXPECT_FALSE(stay);
    EXPECT_GT(tile(0).Id(), 0);
    EXPECT_EQ(tile(0).GetOverrideError(), oeNone);

    // A claim the database refuses fails the line: the cycle never runs without its row.
    tile(1).SetId(-1);
    EXPECT_FALSE(engine().ProcessLine(1, "Wait NewRecord @No_Such_Column=1", message, stay));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Failed waiting for a new DB record: "))) << message.toStdString();
    EXPECT_EQ(tile(1).GetOverrideError(), oeScriptError);
    EXPECT_EQ(tile(1).Id(), -1);
}

TEST_P(EngineRowsInWorkTest, AClaimRacingAnotherStationForItsRowGoesOnWaiting)
{
    if (GetParam() != Backend::PostgreSQL)
        GTEST_SKIP() << "SQLite runs one write at a time: no claim can overlap another";
    Exec(QStringLiteral("INSERT INTO ProgStatus (Status) VALUES ('READY')"));
    const int row = Scalar(QStringLiteral("SELECT MAX(Id) FROM ProgStatus")).toInt();

    // Another station takes the row in a transaction that it commits only
    // once this station's claim waits for the row.
    std::promise<void> taking;
    bool sawTheClaimWait = false;
    QString otherFailure;
    std::thread other([&] {
        try {
            platform::AdoConnection connection;
            connection.SetConnectionString(connectionString_);
            connection.Open();
            platform::AdoQuery sql(connection);
            sql.SetSQL(QStringLiteral("BEGIN"));
            sql.ExecSQL();
            sql.SetSQL(QStringLiteral("UPDATE ProgStatus SET QVR = 'QVR1', Station = 'LINE-B' WHERE Id = :id"));
            sql.SetParameter(QStringLiteral("id"), row);
            sql.ExecSQL();
            taking.set_value();
            sql.SetSQL(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                                      "AND wait_event_type = 'Lock'"));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!sawTheClaimWait && std::chrono::steady_clock::now() < deadline) {
                sql.Open();
                sawTheClaimWait = sql.Fields(0).AsInteger() > 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            sql.SetSQL(QStringLiteral("COMMIT"));
            sql.ExecSQL();
        } catch (const std::exception& error) {
            otherFailure = platform::ErrorMessage(error);
            taking.set_value();
        }
    });
    taking.get_future().wait();
    const bool waits = engine().WaitNewRecord(0, QStringLiteral("STATUS"), QStringLiteral("READY"));
    other.join();
    ASSERT_TRUE(otherFailure.isEmpty()) << otherFailure.toStdString();
    EXPECT_TRUE(sawTheClaimWait);
    EXPECT_TRUE(waits);
    EXPECT_EQ(tile(0).Id(), -1);
    EXPECT_EQ(tile(0).GetOverrideError(), oeDBWait);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Station FROM ProgStatus WHERE Id = :id"), {{QStringLiteral("id"), row}}).toString(), "LINE-B");
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM ProgStatus")).toInt(), 1);
}



// A cycle cut short (a stop, an abort, the program's end) ends its row
// whatever status the row holds while in work; a row with its outcome
// keeps it. A row the cycle made takes what ended it; a prepared row it
// claimed is handed back as it was before the claim, and the next claim
// of any channel takes it.
TEST_P(EngineRowsInWorkTest, ACutShortCycleEndsItsRowWhateverStatusItHoldsInWork)
{
    const struct {
        const char* before;
        const char* after;
        const char* message;
    } made[] = {
        {"WAITING", "LINE_LOST", "Line lost"}, {"BUSY", "LINE_LOST", "Line lost"}, {"PASS", "PASS", ""},
        {"FAIL", "FAIL", "Error 3018"},        {"ABORT", "ABORT", "Stopped by the line"},
    };
    for (const auto& c : made) {
        SCOPED_TRACE(c.before);
        ASSERT_TRUE(engine().GetUniqueId(0));
        const int id = tile(0).Id();
        const bool inWork = QLatin1String(c.before) == QLatin1String("WAITING") || QLatin1String(c.before) == QLatin1String("BUSY");
        Exec(QStringLiteral("UPDATE ProgStatus SET Status = :status, Error_Message = :message WHERE Id = :id"),
             {{QStringLiteral("status"), QString::fromLatin1(c.before)},
              {QStringLiteral("message"), inWork ? QString() : QString::fromLatin1(c.message)},
              {QStringLiteral("id"), id}});
        engine().CloseCycleRow(0, QStringLiteral("LINE_LOST"), QStringLiteral("Line lost"));
        EXPECT_EQ(statusOf(id), c.after);
        EXPECT_EQ(column("Error_Message", id).toString(), c.message);
        EXPECT_TRUE(tile(0).GetCurrentErrorMessage().isEmpty()) << tile(0).GetCurrentErrorMessage().toStdString();
        EXPECT_FALSE(engine().Holds.Record.InWork(0));
    }

    // A prepared row that the cut cycle worked on: its status set by the
    // script, its columns written.
    Exec(QStringLiteral("INSERT INTO ProgStatus (Status, barcode, System_Message) VALUES ('READY', 'SN-1', 'prepared')"));
    tile(0).SetScriptName(QStringLiteral("THIS.QSF"));
    tile(0).Batch_Id = QStringLiteral("B7");
    const auto handedBack = [&](int id) {
        return Scalar(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Id = :id AND Status = 'READY' AND QVR IS NULL "
                                     "AND Station IS NULL AND barcode = 'SN-1' AND System_Message = 'prepared' "
                                     "AND Script_Name IS NULL AND Batch_id IS NULL AND Current_Line IS NULL"),
                      {{QStringLiteral("id"), id}})
                   .toInt()
            == 1;
    };
    for (const char* status : {"READY", "BUSY"}) {
        SCOPED_TRACE(status);
        tile(0).SetId(-1);
        ASSERT_FALSE(engine().WaitNewRecord(0, QStringLiteral("STATUS"), QStringLiteral("READY")));
        const int id = tile(0).Id();
        ASSERT_TRUE(run(QByteArray("SetDB @STATUS=") + status));
        EXPECT_FALSE(handedBack(id));
        engine().CloseCycleRow(0, QStringLiteral("AUTO_ABORTED"), QStringLiteral("Operation Aborted!"));
        EXPECT_TRUE(handedBack(id));
        // Any channel's next claim takes it.
        ASSERT_FALSE(engine().WaitNewRecord(1, QStringLiteral("STATUS"), QStringLiteral("READY")));
        EXPECT_EQ(tile(1).Id(), id);
        engine().CloseCycleRow(1, QStringLiteral("AUTO_ABORTED"), QStringLiteral("Operation Aborted!"));
        ASSERT_TRUE(handedBack(id));
    }
    // One that passed was used: it keeps its outcome and its channel.
    tile(0).SetId(-1);
    ASSERT_FALSE(engine().WaitNewRecord(0, QStringLiteral("STATUS"), QStringLiteral("READY")));
    const int passed = tile(0).Id();
    ASSERT_TRUE(run("SetDB @STATUS=PASS"));
    engine().CloseCycleRow(0, QStringLiteral("AUTO_ABORTED"), QStringLiteral("Operation Aborted!"));
    EXPECT_EQ(statusOf(passed), "PASS");
    EXPECT_EQ(column("QVR", passed).toString(), "QVR1");
}

// A run that ended without ending its rows (a crash, a kill) left them in
// its record on the station: the next start from that folder settles them,
// whatever identity the station has taken since (as the shared-identity
// warning advises), and no other row: a row the cycle made is closed, a
// prepared row handed back; a row whose insert never answered is found by
// the values it was made with. The record is empty after. On the machine
// the run ran on, its process is gone: they are settled at once. A start
// on another machine (the folder copied with a disk image) cannot tell
// whether that run works on elsewhere: it settles them once nobody has
// renewed them for as long as a live run never goes without.
TEST_P(EngineRowsInWorkTest, AStartSettlesTheRowsItsRecordHoldsWhateverItsIdentityNowAndNoOther)
{
    TestClock clock(true);
    const auto rowsWhere = [&](const QString& where) {
        return Scalar(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE ") + where).toInt();
    };
    for (const QString& machine : {QString(), QStringLiteral("ANOTHER-MACHINE")}) {
        SCOPED_TRACE(machine.isEmpty() ? "the same machine" : "another machine");
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        Exec(QStringLiteral("DELETE FROM ProgStatus"));
        prepareRows(2);

        // The run that ends without ending: channel 0 made its row and set
        // it busy, channel 1 claimed a prepared row, and channel 2 sent the
        // insert of its row, whose answer never came though the server made
        // the row.
        auto earlier = startIn(home.path());
        ASSERT_TRUE(earlier->engine.GetUniqueId(0));
        const int made = earlier->tiles[0].Id();
        QString text;
        bool stay = false;
        ASSERT_TRUE(earlier->engine.DBData(false, 0, QStringLiteral("STATUS"), QString(), QStringLiteral("BUSY"), stay, text));
        ASSERT_FALSE(earlier->engine.WaitNewRecord(1, QStringLiteral("STATUS"), QStringLiteral("READY")));
        const int claimed = earlier->tiles[1].Id();
        const QDateTime sent = QDateTime::currentDateTime();
        const QString earlierRun = earlier->engine.Holds.RunStation();
        const results::ColumnValues lost{{QStringLiteral("QVR"), QStringLiteral("QVR3")},
                                         {QStringLiteral("Update_date"), sent},
                                         {QStringLiteral("Station"), earlierRun}};
        earlier->engine.Holds.Record.Opening(2, lost, QStringLiteral("LINE-A"), earlier->engine.Holds.RunToken);
        Exec(QStringLiteral("INSERT INTO ProgStatus (QVR, Status, Update_date, Station) VALUES ('QVR3', 'WAITING', :sent, :station)"),
             {{QStringLiteral("sent"), sent}, {QStringLiteral("station"), earlierRun}});
        // A prepared row it claimed that another run has taken since (handed
        // back by a copy's start, claimed by that run, which has ended too):
        // it no longer carries the run the record names.
        prepareRows(1);
        const int retaken = Scalar(QStringLiteral("SELECT MAX(Id) FROM ProgStatus")).toInt();
        earlier->engine.Holds.Record.Claimed(3, retaken, QStringLiteral("LINE-A"), earlier->engine.Holds.RunToken,
                                             {{QStringLiteral("Status"), QStringLiteral("READY")}});
        Exec(QStringLiteral("UPDATE ProgStatus SET QVR = 'QVR2', Station = 'LINE-A#0123456789ABCDEF' WHERE Id = :id"), {{QStringLiteral("id"), retaken}});
        // A station installed from the same disk image: the same identity and
        // channel names, its cycles under way; and rows nobody recorded.
        Station twin(connectionString_, QStringLiteral("QVR"));
        ASSERT_TRUE(twin.engine.CheckDBConnection());
        ASSERT_TRUE(twin.engine.GetUniqueId(0));
        ASSERT_FALSE(twin.engine.WaitNewRecord(1, QStringLiteral("STATUS"), QStringLiteral("READY")));
        Exec(QStringLiteral("INSERT INTO ProgStatus (QVR, Status, Station) VALUES ('QVR1', 'WAITING', 'LINE-A')"));
        earlier.reset();

        // Started again under an identity of its own.
        const std::unique_ptr<Station> next = startIn(home.path(), QStringLiteral("LINE-NEW"), machine);
        if (!machine.isEmpty()) {
            EXPECT_TRUE(next->engine.Holds.LeftFromAnotherMachine());
            EXPECT_FALSE(next->engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), ProgramEnded));
            clock.advance(next->engine.Holds.ExpiryMs() - 1);
            EXPECT_FALSE(next->engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), ProgramEnded));
            EXPECT_EQ(rowsWhere(QStringLiteral("Status = 'AUTO_ABORTED'")), 0) << "settled before any live run could show itself";
            clock.advance(1);
        }
        EXPECT_EQ(next->engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), ProgramEnded), 3);

        EXPECT_EQ(statusOf(made), "AUTO_ABORTED");
        // Where its run surely stopped, the program's end; elsewhere, what
        // ended it, and that its board, of a run that may live on, may carry
        // what the cycle wrote to it.
        const QString ended = column("Error_Message", made).toString();
        if (machine.isEmpty()) {
            EXPECT_EQ(ended, ProgramEnded);
        } else {
            EXPECT_TRUE(ended.startsWith(QStringLiteral("Ended by the station %1: the station %2 had not renewed its hold on the row for 12 s.")
                                             .arg(next->engine.Holds.RunStation(), earlierRun)))
                << ended.toStdString();
            EXPECT_TRUE(ended.endsWith(QStringLiteral("Its board may carry what the cycle wrote to it; the row was held by the station %1.").arg(earlierRun)))
                << ended.toStdString();
        }
        EXPECT_EQ(rowsWhere(QStringLiteral("Id = %1 AND Status = 'READY' AND QVR IS NULL AND Station IS NULL AND barcode = 'SN-1'").arg(claimed)), 1);
        EXPECT_EQ(rowsWhere(QStringLiteral("Status = 'AUTO_ABORTED' AND QVR = 'QVR3'")), 1);
        EXPECT_EQ(column("Station", retaken).toString(), "LINE-A#0123456789ABCDEF");
        EXPECT_EQ(column("QVR", retaken).toString(), "QVR2");
        EXPECT_EQ(statusOf(twin.tiles[0].Id()), "WAITING");
        EXPECT_EQ(column("Station", twin.tiles[1].Id()).toString(), twin.engine.Holds.RunStation());
        EXPECT_EQ(rowsWhere(QStringLiteral("Status = 'WAITING'")), 2);
        // Settled once: the record has forgotten them.
        EXPECT_TRUE(next->engine.Holds.Record.Left().isEmpty());
        EXPECT_EQ(next->engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), ProgramEnded), 0);
    }
}

// A prepared row goes back for another board only while its cycle surely
// did not reach its own: once a line that may program the board has begun
// (here TARGETPROG), whoever ends the row ends it (its own run's cut, the
// next start on its machine, a copy of its folder here or on another
// machine) with a text that says its board may carry the cycle and which
// station held it. A copy whose record was taken before the board was
// programmed learns it from the row itself.
TEST_P(EngineRowsInWorkTest, APreparedRowWhoseBoardMayCarryItsCycleIsNeverHandedOn)
{
    TestClock clock(true);
    enum class Ender { OwnCut, NextStart, CopyHere, CopyElsewhere };
    const struct {
        const char* name;
        Ender ender;
    } enders[] = {
        {"its own cut", Ender::OwnCut},
        {"its next start", Ender::NextStart},
        {"a copy on its machine", Ender::CopyHere},
        {"a copy on another machine", Ender::CopyElsewhere},
    };
    for (const auto& e : enders) {
        for (const bool programmed : {false, true}) {
            SCOPED_TRACE(std::string(e.name) + (programmed ? ", the board programmed" : ", the board untouched"));
            QTemporaryDir home;
            QTemporaryDir image;
            ASSERT_TRUE(home.isValid() && image.isValid());
            sim::Bank line;
            std::unique_ptr<Station> holder = holderOn(home.path(), line, 1);
            TQVRScript& engine = holder->engine;
            engine.ScriptLines[1] = {";CYCLE", "WAIT NEWRECORD @STATUS=READY", "SETDB @STATUS=BUSY", "TARGETPROG", "SETDB @STATUS=PASS", ";END"};
            engine.LineIndex[1] = 0;
            // Step by step: the comment, the claim, the BUSY.
            for (int call = 0; call < 3; ++call)
                engine.ProcessScriptFile(1);
            const int id = holder->tiles[1].Id();
            ASSERT_GT(id, 0);
            ASSERT_EQ(engine.LineIndex[1], 3);
            const QString holderRun = engine.Holds.RunStation();
            // The folder's image is taken before the board is programmed.
            ASSERT_TRUE(QFile::copy(engine.Holds.Record.File(), QDir(image.path()).filePath(QStringLiteral("RowsInWork.json"))));
            if (programmed) {
                engine.ProcessScriptFile(1);
                ASSERT_EQ(engine.LineIndex[1], 4) << holder->tiles[1].GetCurrentErrorMessage().toStdString();
            }
            std::unique_ptr<Station> ender;
            switch (e.ender) {
            case Ender::OwnCut:
                engine.EndCutShortCycle(1);
                break;
            case Ender::NextStart:
            case Ender::CopyHere:
                holder.reset();
                ender = startIn(e.ender == Ender::NextStart ? home.path() : image.path());
                EXPECT_EQ(ender->engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), ProgramEnded), 1);
                break;
            case Ender::CopyElsewhere:
                ender = copyElsewhereEnds(image.path(), clock);
                break;
            }
            if (!programmed) {
                EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Id = :id AND Status = 'READY' AND QVR IS NULL "
                                                "AND Station IS NULL AND Board_Reached IS NULL"),
                                 {{QStringLiteral("id"), id}})
                              .toInt(),
                          1);
                continue;
            }
            EXPECT_EQ(statusOf(id), "AUTO_ABORTED");
            EXPECT_EQ(column("Station", id).toString(), holderRun);
            EXPECT_EQ(column("QVR", id).toString(), "QVR2");
            const QString ended = column("Error_Message", id).toString();
            EXPECT_TRUE(ended.endsWith(QStringLiteral("Its board may carry what the cycle wrote to it; the row was held by the station %1.")
                                           .arg(holderRun)))
                << ended.toStdString();
        }
    }
}

// A results table of an earlier version, without "Board_Reached", still
// takes every cycle, a claimed one that programs its board included. A
// prepared row whose board the cycle did not reach goes back where the
// record that says so is current (its own run's cut); a copy of the
// station on another machine, whose record may be older than the cycle,
// ends it instead.
TEST_P(EngineRowsInWorkTest, WithoutTheBoardColumnOnlyACurrentRecordHandsAPreparedRowBack)
{
    Exec(QStringLiteral("ALTER TABLE ProgStatus DROP COLUMN Board_Reached"));
    TestClock clock(true);
    for (const bool copied : {false, true}) {
        SCOPED_TRACE(copied ? "a copy on another machine" : "its own cut");
        QTemporaryDir home;
        QTemporaryDir image;
        ASSERT_TRUE(home.isValid() && image.isValid());
        sim::Bank line;
        std::unique_ptr<Station> holder = holderOn(home.path(), line, 2);
        TQVRScript& engine = holder->engine;
        // Channel 0 programs its board; channel 1 does not reach its own.
        engine.ScriptLines[0] = {";CYCLE", "WAIT NEWRECORD @STATUS=READY", "TARGETPROG", "SETDB @STATUS=PASS", ";END"};
        engine.ScriptLines[1] = {";CYCLE", "WAIT NEWRECORD @STATUS=READY", "SETDB @STATUS=BUSY", "SETDB @STATUS=PASS", ";END"};
        // Step by step: channel 0 to its end, channel 1 up to its BUSY.
        for (int ch = 0; ch < 2; ++ch) {
            engine.LineIndex[ch] = 0;
            for (int call = 0; call < (ch == 0 ? 4 : 3); ++call)
                engine.ProcessScriptFile(ch);
        }
        EXPECT_EQ(statusOf(holder->tiles[0].Id()), "PASS");
        const int id = holder->tiles[1].Id();
        ASSERT_EQ(engine.LineIndex[1], 3) << holder->tiles[1].GetCurrentErrorMessage().toStdString();
        ASSERT_TRUE(QFile::copy(engine.Holds.Record.File(), QDir(image.path()).filePath(QStringLiteral("RowsInWork.json"))));
        std::unique_ptr<Station> copy;
        if (copied)
            copy = copyElsewhereEnds(image.path(), clock);
        else
            engine.EndCutShortCycle(1);
        EXPECT_EQ(statusOf(id), copied ? "AUTO_ABORTED" : "READY");
        EXPECT_EQ(column("QVR", id).isNull(), !copied);
    }
}

// A station copied from a disk image taken while rows were in work carries
// the original's record, with the same identity. Started while the
// original runs, it ends none of the rows the original holds, nor takes
// them: on the same machine the original's process runs; on another, the
// original renews its hold on them; either way they stay in its record.
// Once the original is killed, its own next start settles them at once;
// the copy on another machine settles them once nobody renewed them for
// long enough, and whichever comes second finds nothing left to end.
TEST_P(EngineRowsInWorkTest, ACopyStartedWhileTheOriginalRunsLeavesTheOriginalsRows)
{
    TestClock clock;
    for (const QString& machine : {QString(), QStringLiteral("ANOTHER-MACHINE")}) {
        SCOPED_TRACE(machine.isEmpty() ? "on the same machine" : "on another machine");
        QTemporaryDir home;
        QTemporaryDir image;
        ASSERT_TRUE(home.isValid() && image.isValid());
        Exec(QStringLiteral("DELETE FROM ProgStatus"));
        prepareRows(1);
        auto original = startIn(home.path());
        ASSERT_TRUE(original->engine.GetUniqueId(0));
        ASSERT_FALSE(original->engine.WaitNewRecord(1, QStringLiteral("STATUS"), QStringLiteral("READY")));
        const int made = original->tiles[0].Id();
        const int claimed = original->tiles[1].Id();
        const QString originalRun = original->engine.Holds.RunStation();
        ASSERT_TRUE(QFile::copy(original->engine.Holds.Record.File(), QDir(image.path()).filePath(QStringLiteral("RowsInWork.json"))));
        const auto unchanged = [&] {
            return statusOf(made) == "WAITING" && column("Station", made).toString() == originalRun && statusOf(claimed) == "READY"
                && column("QVR", claimed).toString() == "QVR2" && column("Station", claimed).toString() == originalRun;
        };

        const std::unique_ptr<Station> copy = startIn(image.path(), QStringLiteral("LINE-A"), machine);
        ASSERT_EQ(copy->engine.Holds.Record.Left().size(), 2);
        EXPECT_EQ(copy->engine.Holds.LeftFromAnotherMachine(), !machine.isEmpty());
        for (int beat = 0; beat < 12; ++beat) {
            copy->engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), ProgramEnded);
            clock.advance(copy->engine.Holds.BeatMs);
            // The times written a millisecond apart at least.
            QThread::msleep(2);
            original->engine.BeatRowsInWork();
        }
        EXPECT_TRUE(unchanged());
        EXPECT_EQ(copy->engine.Holds.Record.Left().size(), 2);
        // Its own channels find no row free: the original's are held.
        EXPECT_TRUE(copy->engine.WaitNewRecord(1, QStringLiteral("STATUS"), QStringLiteral("READY")));
        EXPECT_TRUE(copy->engine.WaitNewRecord(0, QStringLiteral("STATUS"), QStringLiteral("READY")));
        EXPECT_TRUE(unchanged());

        original.reset();
        if (!machine.isEmpty()) {
            // Nobody renews them any more: the copy settles them in time.
            copy->engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), ProgramEnded);
            EXPECT_TRUE(unchanged());
            clock.advance(copy->engine.Holds.ExpiryMs());
            EXPECT_EQ(copy->engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), ProgramEnded), 2);
        }
        // The original started again on its machine settles what is left.
        const std::unique_ptr<Station> again = startIn(home.path());
        EXPECT_EQ(again->engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), ProgramEnded), machine.isEmpty() ? 2 : 0);
        EXPECT_TRUE(again->engine.Holds.Record.Left().isEmpty());
        EXPECT_EQ(statusOf(made), "AUTO_ABORTED");
        EXPECT_EQ(statusOf(claimed), "READY");
        EXPECT_TRUE(column("QVR", claimed).isNull());
    }
}

// Another session locks one of a live station's rows for longer than a
// hold's expiry, while a copy of the station runs on another machine: the
// station cannot renew that row meanwhile, nor can the copy end it. Once
// the lock goes, the copy watches the row again from the start, so the
// station renews it first; its other row, renewed all along, is never
// ended either. (PostgreSQL locks rows; SQLite only its whole file.)
TEST_P(EngineRowsInWorkTest, ACopyElsewhereTakesNoRowItsLiveHolderCouldNotRenewForALock)
{
    if (GetParam() != Backend::PostgreSQL)
        GTEST_SKIP() << "SQLite locks the whole file, never one row";
    TestClock clock;
    QTemporaryDir home;
    QTemporaryDir image;
    ASSERT_TRUE(home.isValid() && image.isValid());
    const std::unique_ptr<Station> original = startIn(home.path());
    ASSERT_TRUE(original->engine.GetUniqueId(0));
    ASSERT_TRUE(original->engine.GetUniqueId(1));
    const int locked = original->tiles[0].Id();
    const int other = original->tiles[1].Id();
    const QString originalRun = original->engine.Holds.RunStation();
    ASSERT_TRUE(QFile::copy(original->engine.Holds.Record.File(), QDir(image.path()).filePath(QStringLiteral("RowsInWork.json"))));
    const auto held = [&](int id) { return statusOf(id) == "WAITING" && column("Station", id).toString() == originalRun; };

    platform::AdoConnection locker;
    locker.SetConnectionString(connectionString_);
    locker.Open();
    std::optional<platform::WriteTransaction> lock(std::in_place, locker);
    platform::RunStatement(locker, QStringLiteral("SELECT Id FROM ProgStatus WHERE Id = :id FOR UPDATE"), {{QStringLiteral("id"), locked}})
        ->finish();
    const std::unique_ptr<Station> copy = startIn(image.path(), QStringLiteral("LINE-A"), QStringLiteral("ANOTHER-MACHINE"));
    const uint32_t expiry = copy->engine.Holds.ExpiryMs();
    for (uint32_t waited = 0; waited <= 2 * expiry; waited += copy->engine.Holds.BeatMs) {
        copy->engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), ProgramEnded);
        clock.advance(copy->engine.Holds.BeatMs);
        QThread::msleep(2);
        original->engine.BeatRowsInWork();
    }
    EXPECT_TRUE(held(locked));
    EXPECT_TRUE(held(other));

    // The lock goes; the copy looks before the station's next renewal.
    lock.reset();
    EXPECT_FALSE(copy->engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), ProgramEnded));
    EXPECT_TRUE(held(locked));
    for (int beat = 0; beat < 3; ++beat) {
        QThread::msleep(2);
        original->engine.BeatRowsInWork();
        clock.advance(copy->engine.Holds.BeatMs);
        copy->engine.CloseLeftRows(QStringLiteral("AUTO_ABORTED"), ProgramEnded);
    }
    EXPECT_TRUE(held(locked));
    EXPECT_TRUE(held(other));
    EXPECT_EQ(copy->engine.Holds.Record.Left().size(), 2);
}

// A station copied with its identity and its configuration works on the
// same database: the rows it makes, and the prepared rows it claims, under
// the identity and one of the channel names are found by the next look;
// no row of this run's own, of another identity or of other channel names
// is.
TEST_P(EngineRowsInWorkTest, RowsAnotherStationMakesOrClaimsUnderThisStationsIdentityAreFound)
{
    engine().StationLookMs = 0;
    prepareRows(4);
    ASSERT_FALSE(engine().WaitNewRecord(0, QStringLiteral("STATUS"), QStringLiteral("READY")));
    ASSERT_TRUE(engine().GetUniqueId(1));
    EXPECT_FALSE(engine().LookForAnotherStation());  // the first look only marks where the next begins

    Station elsewhere(connectionString_, QStringLiteral("QVR"), QStringLiteral("LINE-B"));
    Station otherNames(connectionString_, QStringLiteral("ZZ"));
    Station twin(connectionString_, QStringLiteral("QVR"));
    for (Station* other : {&elsewhere, &otherNames, &twin})
        ASSERT_TRUE(other->engine.CheckDBConnection());
    ASSERT_TRUE(engine().GetUniqueId(1));
    ASSERT_TRUE(elsewhere.engine.GetUniqueId(0));
    ASSERT_FALSE(elsewhere.engine.WaitNewRecord(0, QStringLiteral("STATUS"), QStringLiteral("READY")));
    ASSERT_TRUE(otherNames.engine.GetUniqueId(0));
    ASSERT_FALSE(otherNames.engine.WaitNewRecord(1, QStringLiteral("STATUS"), QStringLiteral("READY")));
    EXPECT_FALSE(engine().LookForAnotherStation());

    // A prepared row claimed under this identity: numbered long before.
    ASSERT_FALSE(twin.engine.WaitNewRecord(1, QStringLiteral("STATUS"), QStringLiteral("READY")));
    std::optional<TQVRScript::ForeignRow> found = engine().LookForAnotherStation();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, twin.tiles[1].Id());
    EXPECT_EQ(found->programmer, "QVR2");
    EXPECT_FALSE(engine().LookForAnotherStation());

    // A row made under it.
    ASSERT_TRUE(twin.engine.GetUniqueId(0));
    found = engine().LookForAnotherStation();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, twin.tiles[0].Id());
    EXPECT_EQ(found->programmer, "QVR1");
}

INSTANTIATE_TEST_SUITE_P(Backends, EngineRowsInWorkTest, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

}  // namespace
