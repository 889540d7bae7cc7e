// The results server going away in the middle of production: stopped and
// started again, the session ended by the server, and the server stalled.
// Production resumes on its own once the server is back, every finished
// cycle has exactly one row with its outcome, no row is left waiting, the
// window is never held for long (a stall is found well before the time
// limit), and while the server is away the programmers only see the status
// poll of a waiting channel. Also with the program restarted in between.
#include "ResultsOutageFixture.h"

#include "AdoConnection.h"
#include "AdoQuery.h"
#include "MireloProcess.h"
#include "OwnPostgresServer.h"
#include "engine/ResultsSchema.h"
#include "files/UtilsVCL.h"
#include "link/QVRCommands.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QThread>
#include <functional>

namespace {

// A limit no pass comes near: a stalled server is found by asking it
// whether it still answers, long before.
constexpr int TimeLimitMs = 60000;
// However loaded the machine, far less than the limit, and far less than
// a stalled server would hold a call without it (until the network gives
// up, minutes).
constexpr qint64 PassBoundMs = 20000;
// A plant's short interval between tries to reconnect: a few passes.
constexpr int ReconnectIntervalMs = 250;

class ResultsServerLostTest : public ResultsOutageTest {
protected:
    explicit ResultsServerLostTest(int timeLimitMs = TimeLimitMs)
        : timeLimitMs_(timeLimitMs)
    {
    }

    void SetUp() override
    {
        ResultsOutageTest::SetUp();
        if (!server.WhyNot().isEmpty())
            GTEST_SKIP() << "No PostgreSQL server of the test's own: " << server.WhyNot().toStdString();
        ASSERT_TRUE(server.Run(ResultsSchemaStatements(platform::DatabaseProduct::PostgreSQL)));
        writeProduction(server.ConnectionString(), timeLimitMs_, ReconnectIntervalMs);
        startMirelo();
    }

    // The main table as the database has it, read by the test's own statements.
    struct Row {
        int id;
        QString status;
        QString message;
    };
    QList<Row> rows() const
    {
        platform::AdoConnection connection;
        connection.SetConnectionString(server.ConnectionString());
        connection.Open();
        platform::AdoQuery query(connection);
        query.SetSQL(QStringLiteral("SELECT Id, Status, Error_Message FROM ProgStatus ORDER BY Id"));
        query.Open();
        QList<Row> found;
        for (; !query.Eof(); query.Next())
            found.append({query.Fields(0).AsInteger(), query.Fields(1).AsString(), query.Fields(2).AsString()});
        return found;
    }

    // Every board that passed has its row with PASS, once; no row waits
    // but that of a cycle still running. The rows of inserts whose answer
    // was lost are closed, and there are as many as `lostInserts`.
    void expectEveryOutcomeRecorded(int lostInserts = 0)
    {
        int passed = 0;
        int closed = 0;
        for (const Row& row : rows()) {
            SCOPED_TRACE(row.id);
            if (row.status == QLatin1String("PASS")) {
                ++passed;
                continue;
            }
            if (row.status == QLatin1String("AUTO_ABORTED")) {
                EXPECT_EQ(row.message, "Results database lost while this row was being made: its cycle went on in a new row.");
                ++closed;
                continue;
            }
            EXPECT_EQ(row.status, "WAITING");
            bool running = false;
            for (int ch = 0; ch < Channels; ++ch)
                running = running || record(ch).Id() == row.id;
            EXPECT_TRUE(running) << "a row left waiting";
        }
        EXPECT_EQ(passed, passes);
        EXPECT_EQ(closed, lostInserts);
    }

    // While the server is away: every tile and the window say so, no cycle
    // starts, and each programmer sees at most one status poll per pass.
    void expectWaitingForTheServer()
    {
        const int before = passes;
        bank.clearFrames();
        constexpr int Passes = 5;
        for (int n = 0; n < Passes; ++n)
            pass();
        EXPECT_EQ(passes, before);
        for (const sim::Frame& frame : bank.frames())
            EXPECT_EQ(frame.command, cmd::SYSTEM_STATUS) << "to " << frame.address;
        EXPECT_LE(bank.frames().size(), size_t(Passes * Channels));
        const QString told = engine().ResultsLostMessage();
        EXPECT_TRUE(told.startsWith(QStringLiteral("Results database lost: Provider=PostgreSQL;"))) << told.toStdString();
        EXPECT_TRUE(told.endsWith(QStringLiteral(". Reconnecting..."))) << told.toStdString();
        EXPECT_EQ(zorq().StatusText(0), told);
        for (int ch = 0; ch < Channels; ++ch)
            EXPECT_EQ(record(ch).GetCurrentErrorMessage(), told) << ch;
    }

    // An outage that begins just before channel 0 writes its outcome and,
    // where `end` is given, ends once the loss is noticed.
    void expectProductionToResumeAfter(const std::function<void(OwnPostgresServer&)>& begin,
                                       const std::function<void(OwnPostgresServer&)>& end)
    {
        passUntil([&] { return passes >= 2; }, "production runs");
        longestPassMs = 0;
        outage = [&] { begin(server); };
        passUntil([&] { return engine().ResultsLost(); }, "the loss is noticed");
        if (end) {
            expectWaitingForTheServer();
            end(server);
        }
        const int atLoss = passes;
        passUntil([&] { return !engine().ResultsLost() && passes >= atLoss + 2 * Channels; }, "production resumes");
        EXPECT_LT(longestPassMs, PassBoundMs);
        EXPECT_EQ(zorq().StatusText(0), "");
        expectEveryOutcomeRecorded();
    }

    const int timeLimitMs_;
    OwnPostgresServer server;
};

TEST_F(ResultsServerLostTest, ProductionResumesWithEveryOutcomeOnceTheServerIsBack)
{
    const struct {
        const char* name;
        std::function<void(OwnPostgresServer&)> begin;
        // Empty: the server is back at once, only the session is gone.
        std::function<void(OwnPostgresServer&)> end;
    } outages[] = {
        {"stopped and started again", [](OwnPostgresServer& s) { s.Stop(); }, [](OwnPostgresServer& s) { s.Start(); }},
        {"session ended by the server",
         [](OwnPostgresServer& s) {
             s.Run({QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                   "WHERE backend_type = 'client backend' AND pid <> pg_backend_pid()")});
         },
         {}},
        {"stalled", [](OwnPostgresServer& s) { s.Pause(); }, [](OwnPostgresServer& s) { s.Resume(); }},
    };
    for (const auto& outage : outages) {
        SCOPED_TRACE(outage.name);
        expectProductionToResumeAfter(outage.begin, outage.end);
    }
}

TEST_F(ResultsServerLostTest, OutcomesKeptAcrossARestartAreWrittenOnceTheServerIsBackEvenWhereTheRowIsGone)
{
    passUntil([&] { return passes >= 2; }, "production runs");
    outage = [&] { server.Stop(); };
    passUntil([&] { return engine().ResultsLost(); }, "the loss is noticed");
    // The board of the cut cycle passed: its outcome waits on the station.
    closeForms();
    EXPECT_FALSE(readFile(QStringLiteral("KeptResults.jsonl")).isEmpty());
    server.Start();
    // Meanwhile someone removed the cut cycle's row, still waiting.
    ASSERT_TRUE(server.Run({QStringLiteral("DELETE FROM ProgStatus WHERE Status = 'WAITING'")}));
    startMirelo();
    expectEveryOutcomeRecorded();
    EXPECT_TRUE(readFile(QStringLiteral("KeptResults.jsonl")).isEmpty());
    // The outcome became a row of its own, with the board's data.
    platform::AdoConnection connection;
    connection.SetConnectionString(server.ConnectionString());
    connection.Open();
    platform::AdoQuery newest(connection);
    newest.SetSQL(QStringLiteral("SELECT Status, QVR, Script_Name FROM ProgStatus ORDER BY Id DESC LIMIT 1"));
    newest.Open();
    EXPECT_EQ(newest.Fields(0).AsString(), "PASS");
    EXPECT_EQ(newest.Fields(1).AsString(), TQVRScript::ProgrammerNameOf(record(0).GetMachineName()));
    EXPECT_EQ(newest.Fields(2).AsString(), "CYCLE.QSF");
    const int atStart = passes;
    passUntil([&] { return passes >= atStart + Channels; }, "production runs again");
    expectEveryOutcomeRecorded();
}

// Started while the server is away: the start-up stops short, as for any
// results database that does not open, and the station goes on trying it
// by itself, whether its box was answered or is left open (an unattended
// station): the box goes once the server is back. Then the start-up is
// finished (the tiles, the greeting, the configured auto-start) and what
// an earlier run kept is written, with nobody doing anything.
TEST_F(ResultsServerLostTest, AStartWhileTheServerIsAwayCarriesOnOnceTheServerIsBack)
{
    QByteArray configuration = readFile(QStringLiteral("DEFAULT.ZQC"));
    writeFile(QStringLiteral("DEFAULT.ZQC"), configuration.replace("[General]\n", "[General]\nAutoprogram Startup=1\n"));
    const struct {
        const char* name;
        bool leftOpen;
    } ways[] = {{"the box answered at once", false}, {"the box left open", true}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const int before = passes;
        passUntil([&] { return passes >= before + 2; }, "production runs");
        outage = [&] { server.Stop(); };
        passUntil([&] { return engine().ResultsLost(); }, "the loss is noticed");
        const int cutRow = record(0).Id();
        const int cutPasses = passes;
        closeForms();
        ASSERT_FALSE(readFile(QStringLiteral("KeptResults.jsonl")).isEmpty());
        const auto serverBack = [&] {
            server.Start();
            // The other channel's cycle, cut off by the end of the earlier
            // run, is no concern here.
            ASSERT_TRUE(server.Run({QStringLiteral("DELETE FROM ProgStatus WHERE Status = 'WAITING' AND Id <> %1").arg(cutRow)}));
        };

        messages.clear();
        bool boxWentByItself = false;
        platform::SetDialogHandler([&](platform::DialogRequest& request) {
            messages << request.text;
            if (!way.leftOpen || !request.text.startsWith(QLatin1String("Unable to open database connection.")))
                return int(platform::mbOK);
            serverBack();
            boxWentByItself = EventsUntil([&] { return request.closeWhen && request.closeWhen(); }, GiveUpMs);
            return int(platform::mbNone);
        });
        start();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith("Unable to open database connection.\n\n")) << messages[0].toStdString();
        // The server's reason and its advice, each line without the indent
        // the client library gives it.
        EXPECT_GT(messages[0].count(QLatin1Char('\n')), 2) << messages[0].toStdString();
        for (const QString& line : messages[0].split(QLatin1Char('\n')))
            EXPECT_EQ(line, line.trimmed());
        if (way.leftOpen) {
            EXPECT_TRUE(boxWentByItself);
        } else {
            EXPECT_FALSE(zorq().DatabaseOk);
            EXPECT_FALSE(zorq().PortOpen);
            EXPECT_TRUE(zorq().scrMain->isHidden());
            EXPECT_EQ(zorq().panInfo->text(), "Failed to open DB connection");
            EXPECT_FALSE(zorq().QVRScript->AutoProgram());
            ASSERT_NO_FATAL_FAILURE(serverBack());
        }
        watchCycles();
        // Only the program's own timers from here on.
        QElapsedTimer waited;
        waited.start();
        while (!(zorq().DatabaseOk && passes >= cutPasses + 2 * Channels)) {
            ASSERT_LT(waited.elapsed(), GiveUpMs) << "production never resumed";
            QTest::qWait(20);
        }
        zorq().timerMain->stop();
        EXPECT_TRUE(zorq().PortOpen);
        EXPECT_FALSE(zorq().scrMain->isHidden());
        EXPECT_TRUE(zorq().QVRScript->AutoProgram());
        EXPECT_EQ(messages.size(), 1) << messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(readFile(QStringLiteral("KeptResults.jsonl")).isEmpty());
        // The kept outcome is in the row of its cycle.
        bool cutRowPassed = false;
        for (const Row& row : rows())
            cutRowPassed = cutRowPassed || (row.id == cutRow && row.status == QLatin1String("PASS"));
        EXPECT_TRUE(cutRowPassed);
        expectEveryOutcomeRecorded();
    }
}

// A time limit too short for the server to be asked first: the limit alone
// ends a round trip.
class ResultsShortLimitTest : public ResultsServerLostTest {
protected:
    ResultsShortLimitTest()
        : ResultsServerLostTest(ShortTimeLimitMs)
    {
    }
    static constexpr int ShortTimeLimitMs = 800;
};

TEST_F(ResultsShortLimitTest, AServerStalledPastTheTimeLimitIsALostConnection)
{
    expectProductionToResumeAfter([](OwnPostgresServer& s) { s.Pause(); }, [](OwnPostgresServer& s) { s.Resume(); });
}

// A server that makes the cycle's row only after the engine gave up
// waiting for its answer, without noticing the engine has gone (a stalled
// server does so on waking): the row would wait for good.
TEST_F(ResultsShortLimitTest, ARowMadeAfterItsAnswerWasLostIsClosedAndTheCycleGoesOnInANewRow)
{
    passUntil([&] { return passes >= 2; }, "production runs");
    // The insert of channel 0's next row outlasts the limit, then commits.
    outageBefore = "GETUNIQUEID";
    outage = [&] {
        ASSERT_TRUE(server.Run({QStringLiteral("CREATE FUNCTION slow_insert() RETURNS trigger LANGUAGE plpgsql AS "
                                               "$$ BEGIN PERFORM set_config('client_connection_check_interval', '0', true); "
                                               "PERFORM pg_sleep(%1); RETURN NEW; END $$")
                                    .arg(4 * ShortTimeLimitMs / 1000.0),
                                QStringLiteral("CREATE TRIGGER slow_insert AFTER INSERT ON ProgStatus "
                                               "FOR EACH ROW EXECUTE FUNCTION slow_insert()")}));
    };
    passUntil([&] { return engine().ResultsLost(); }, "the loss is noticed");
    // Waits for the slow insert to commit.
    ASSERT_TRUE(server.Run({QStringLiteral("DROP TRIGGER slow_insert ON ProgStatus")}));
    const int atLoss = passes;
    passUntil([&] { return !engine().ResultsLost() && passes >= atLoss + 2 * Channels; }, "production resumes");
    expectEveryOutcomeRecorded(1);
    EXPECT_TRUE(readFile(QStringLiteral("KeptResults.jsonl")).isEmpty());
}

// A live server still busy with the insert when the engine is back: the
// insert must not make its row after the engine looked for it.
TEST_F(ResultsShortLimitTest, AnInsertStillRunningWhenTheEngineIsBackLeavesNoRowWaiting)
{
    passUntil([&] { return passes >= 2; }, "production runs");
    // Only channel 0's next insert is slow; it outlasts the reconnection.
    outageBefore = "GETUNIQUEID";
    outage = [&] {
        ASSERT_TRUE(server.Run({QStringLiteral("CREATE SEQUENCE slow_once"),
                                QStringLiteral("CREATE FUNCTION slow_insert() RETURNS trigger LANGUAGE plpgsql AS "
                                               "$$ BEGIN IF nextval('slow_once') = 1 THEN PERFORM pg_sleep(30); END IF; "
                                               "RETURN NEW; END $$"),
                                QStringLiteral("CREATE TRIGGER slow_insert AFTER INSERT ON ProgStatus "
                                               "FOR EACH ROW EXECUTE FUNCTION slow_insert()")}));
    };
    passUntil([&] { return engine().ResultsLost(); }, "the loss is noticed");
    const int atLoss = passes;
    passUntil([&] { return !engine().ResultsLost() && passes >= atLoss + 1; }, "production resumes");
    // Waits until the slow insert has ended, one way or the other.
    ASSERT_TRUE(server.Run({QStringLiteral("DROP TRIGGER slow_insert ON ProgStatus")}));
    passUntil([&] { return passes >= atLoss + 2 * Channels; }, "production goes on");
    expectEveryOutcomeRecorded();
}

}  // namespace

// Cycles that also write a diagnostics row: the rows made while the server
// is away wait on the station with the outcomes.
class ResultsLostDiagnosticsTest : public ResultsServerLostTest {
protected:
    ResultsLostDiagnosticsTest() { cycle.insert(cycle.indexOf("SETDB @STATUS=PASS"), "LOGTODB"); }

    void SetUp() override
    {
        ResultsServerLostTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The programmers' record, supply currents and run times.
        for (char address : {'0', '1'}) {
            bank.setReply(address, cmd::READ_DIAGNOSTICS, std::vector<uint8_t>(39, 0));
            bank.setReply(address, cmd::SUPPLY_CURRENT, {0x00, 0x2A, 0x01, 0x02});
            bank.setReply(address, cmd::TIME_ELAPSED, {0, 0, 1, 2, 0, 0, 0, 0x64, 7, 0, 0, 0, 0x20, 3});
        }
    }

    int count(const QString& sql) const
    {
        platform::AdoConnection connection;
        connection.SetConnectionString(server.ConnectionString());
        connection.Open();
        platform::AdoQuery query(connection);
        query.SetSQL(sql);
        query.Open();
        return query.Fields(0).AsInteger();
    }
};

TEST_F(ResultsLostDiagnosticsTest, DiagnosticsRowsAndProjectsMadeWhileTheServerIsAwayAreWrittenOnceItIsBack)
{
    passUntil([&] { return passes >= 2; }, "production runs");
    outageBefore = "LOGTODB";
    // The server goes as channel 0 records the project its programmer ran:
    // that write is the first to find it gone.
    int cutRow = 0;
    outage = [&] {
        server.Stop();
        cutRow = record(0).Id();
        engine().UpdateAutoProgField(0, QStringLiteral("BOOT"));
        engine().UpdateAutoProgField(0, QStringLiteral("APP"));
    };
    passUntil([&] { return engine().ResultsLost(); }, "the loss is noticed");
    // The row the loss cut off waits on the station.
    EXPECT_TRUE(readFile(QStringLiteral("KeptResults.jsonl")).contains("proginfo"));
    const int atLoss = passes;
    server.Start();
    passUntil([&] { return !engine().ResultsLost() && passes >= atLoss + 2 * Channels; }, "production resumes");
    expectEveryOutcomeRecorded();
    EXPECT_TRUE(readFile(QStringLiteral("KeptResults.jsonl")).isEmpty());
    // Each cycle that passed has its one diagnostics row, and no row
    // belongs to a cycle that is not there.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM proginfo p JOIN ProgStatus s ON s.Id = p.Id WHERE s.Status = 'PASS'")),
              passes);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(DISTINCT p.Id) FROM proginfo p JOIN ProgStatus s ON s.Id = p.Id "
                                   "WHERE s.Status = 'PASS'")),
              passes);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM proginfo p WHERE NOT EXISTS (SELECT 1 FROM ProgStatus s WHERE s.Id = p.Id)")),
              0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM proginfo WHERE Total_Time_1 = 258 AND Pre_Current_1 = 42")),
              count(QStringLiteral("SELECT COUNT(*) FROM proginfo")));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Id = %1 AND Status = 'PASS' "
                                   "AND AutoProgram1 = 'BOOT' AND AutoProgram2 = 'APP'")
                        .arg(cutRow)),
              1);
}
