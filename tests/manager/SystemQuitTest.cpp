// The program ended from outside: the system's requests to end (SIGTERM,
// SIGINT, SIGHUP) end it as Exit does, the rows of the cycles it cuts
// short closed; a program killed outright leaves its rows WAITING, and the
// next start of the station closes them, but never another station's rows,
// nor those of another program of the station that is still running.
#include "ManagerFixture.h"

#include "AdoQuery.h"
#include "QuitSignals.h"
#include "StationRunLock.h"
#include "engine/ResultsJournal.h"
#include "engine/StationIdentity.h"
#include "files/UtilsVCL.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <csignal>

namespace {

// Generous: a loaded machine under the sanitizers starts the program slowly.
constexpr int LimitMs = 120000;
const QString EarlierRunEnded = QStringLiteral("Operation Aborted! Mirelo ended during the cycle.");

bool eventsUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > LimitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

TEST(QuitSignals, EachRequestReachesTheEventLoopAndOneMadeBeforeTheHandlerWaitsForIt)
{
    QuitSignals requests;
    std::raise(SIGTERM);
    QCoreApplication::processEvents();
    int handled = 0;
    requests.SetHandler([&] { ++handled; });
    EXPECT_EQ(handled, 1);
    std::raise(SIGINT);
    std::raise(SIGHUP);
    EXPECT_TRUE(eventsUntil([&] { return handled == 3; })) << handled;
}

class SystemQuitTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        // What the sanitizers find in the program goes to files of the test.
        for (const char* options : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            const QByteArray value = qgetenv(options);
            saved.emplace_back(options, value);
            qputenv(options, value + (value.isEmpty() ? "" : ":") + "log_path="
                                 + QFile::encodeName(root.filePath(QStringLiteral("sanitizer"))));
        }
        bank.addProgrammer('0');
        bank.addProgrammer('1');
        // Each cycle takes its row and works on its board for two minutes.
        QByteArray script;
        QString message;
        ASSERT_TRUE(ScrambleScript({";QSFHeader", "GetUniqueId", "Delay 60000", "Delay 60000", "SetDB @STATUS=PASS"}, script, message));
        writeFile(QStringLiteral("Scripts/LONG.QSF"), script);
        writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\nNo of Zorq=2\nCOM Port=%PORT%\nTimeout=200\nRetry=1\n"
                                                 "Process Interval=50\nAutoprogram Startup=1\n"
                                                 "[Zorq Module 0]\nScript File=LONG.QSF\n"
                                                 "[Zorq Module 1]\nAddress=1\nScript File=LONG.QSF\n");
    }

    void TearDown() override
    {
        if (mirelo.state() != QProcess::NotRunning) {
            mirelo.kill();
            mirelo.waitForFinished();
        }
        for (const auto& [name, value] : saved)
            qputenv(name, value);
        ManagerTest::TearDown();
    }

    // The real program on the test's base folder and bank.
    void startMirelo()
    {
        mirelo.setWorkingDirectory(home);
        mirelo.setProcessChannelMode(QProcess::ForwardedChannels);
        mirelo.start(QStringLiteral(CORVANE_MIRELO), {});
        ASSERT_TRUE(mirelo.waitForStarted(LimitMs)) << mirelo.errorString().toStdString();
    }

    void endMirelo(int signal)
    {
        ASSERT_EQ(::kill(static_cast<pid_t>(mirelo.processId()), signal), 0);
        ASSERT_TRUE(mirelo.waitForFinished(LimitMs));
    }

    // The results database as the program made it, read with its own SQL.
    platform::AdoConnection& results()
    {
        if (!ado.Connected()) {
            ado.SetConnectionString(DefaultConnectionString());
            ado.Open();
        }
        return ado;
    }

    int count(const QString& where, const platform::Bindings& bindings = {})
    {
        if (!QFile::exists(DefaultDatabasePath()))
            return 0;
        platform::AdoQuery query(results());
        query.SetSQL(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE ") + where);
        for (const auto& [name, value] : bindings)
            query.SetParameter(name, value);
        query.Open();
        return query.Fields(0).AsInteger();
    }

    // Waits while the program runs.
    bool waitFor(const std::function<bool()>& done)
    {
        return eventsUntil([&] { return done() || mirelo.state() == QProcess::NotRunning; }) && done();
    }

    QProcess mirelo;
    platform::AdoConnection ado;
    std::vector<std::pair<const char*, QByteArray>> saved;
};

TEST_F(SystemQuitTest, SigtermMidCycleClosesTheRowsAndAStartAfterAKillClosesOnlyThisStationsRows)
{
    const QString waiting = QStringLiteral("Status = 'WAITING'");
    const QString mine = QStringLiteral("Station = :station");

    // Ended by the system in the middle of two cycles: no row WAITING.
    ASSERT_NO_FATAL_FAILURE(startMirelo());
    ASSERT_TRUE(waitFor([&] { return count(waiting) == 2; })) << "no cycle began";
    ASSERT_NO_FATAL_FAILURE(endMirelo(SIGTERM));
    EXPECT_EQ(mirelo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(mirelo.exitCode(), 0);
    EXPECT_EQ(count(waiting), 0);
    EXPECT_EQ(count(QStringLiteral("Status = 'AUTO_ABORTED' AND Error_Message = 'Operation Aborted!'")), 2);

    // Killed outright: its rows stay WAITING. Another station and an
    // outside application have rows WAITING too.
    ASSERT_NO_FATAL_FAILURE(startMirelo());
    ASSERT_TRUE(waitFor([&] { return count(waiting) == 2; })) << "no cycle began";
    ASSERT_NO_FATAL_FAILURE(endMirelo(SIGKILL));
    const platform::Bindings station = {{QStringLiteral("station"), StationIdentity()}};
    ASSERT_EQ(count(waiting + QStringLiteral(" AND ") + mine, station), 2);
    for (const char* insert : {"INSERT INTO ProgStatus (QVR, Status, Station) VALUES ('QVR1', 'WAITING', 'OTHER-STATION')",
                               "INSERT INTO ProgStatus (Status) VALUES ('WAITING')"}) {
        platform::AdoQuery query(results());
        query.SetSQL(QString::fromLatin1(insert));
        query.ExecSQL();
    }

    // The next start closes the killed run's rows before its own cycles begin.
    ASSERT_NO_FATAL_FAILURE(startMirelo());
    const platform::Bindings ended = {{QStringLiteral("station"), StationIdentity()}, {QStringLiteral("message"), EarlierRunEnded}};
    EXPECT_TRUE(waitFor([&] { return count(QStringLiteral("Status = 'AUTO_ABORTED' AND Error_Message = :message AND ") + mine, ended) == 2; }));
    ASSERT_TRUE(waitFor([&] { return count(waiting + QStringLiteral(" AND ") + mine, station) == 2; })) << "no cycle began";
    ASSERT_NO_FATAL_FAILURE(endMirelo(SIGTERM));
    EXPECT_EQ(mirelo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(count(waiting + QStringLiteral(" AND ") + mine, station), 0);
    EXPECT_EQ(count(waiting + QStringLiteral(" AND Station = 'OTHER-STATION'")), 1);
    EXPECT_EQ(count(waiting + QStringLiteral(" AND Station IS NULL AND QVR IS NULL")), 1);
    EXPECT_EQ(count(QStringLiteral("1 = 1")), 8);
}

TEST_F(ManagerTest, AStartClosesEarlierRowsAfterTheKeptResultsAndNotWhileAnotherProgramOfTheStationRuns)
{
    bank.addProgrammer('0');
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\nNo of Zorq=1\nCOM Port=%PORT%\nTimeout=200\nRetry=1\n");
    // A first run made the database; two of its cycles were left WAITING,
    // the end of one of them kept on the station while the database was away.
    load();
    ASSERT_TRUE(zorq().DatabaseOk);
    platform::AdoConnection& ado = forms.dm->ado;
    const auto exec = [&](const QString& sql) {
        platform::AdoQuery query(ado);
        query.SetSQL(sql);
        query.SetParameter(QStringLiteral("station"), StationIdentity());
        query.ExecSQL();
    };
    exec(QStringLiteral("INSERT INTO ProgStatus (QVR, Status, Station) VALUES ('QVR1', 'WAITING', :station)"));
    exec(QStringLiteral("INSERT INTO ProgStatus (QVR, Status, Station) VALUES ('QVR1', 'WAITING', :station)"));
    results::KeptWrite lost;
    lost.id = 2;
    lost.table = QStringLiteral("ProgStatus");
    lost.mainRow = true;
    lost.values = {{QStringLiteral("Status"), QStringLiteral("LINE_LOST")}, {QStringLiteral("Error_Message"), QStringLiteral("Line lost")}};
    lost.board = {{QStringLiteral("QVR"), QStringLiteral("QVR1")}};
    lost.whileStatus = QStringLiteral("WAITING");
    results::ResultsJournal journal;
    journal.SetFile(inHome(QStringLiteral("KeptResults.jsonl")));
    journal.Keep(lost);
    const auto rows = [this] {
        platform::AdoQuery query(forms.dm->ado);
        query.SetSQL(QStringLiteral("SELECT Status, Error_Message FROM ProgStatus ORDER BY Id"));
        query.Open();
        QStringList seen;
        for (; !query.Eof(); query.Next())
            seen << query.Fields(0).AsString() + QLatin1Char('|') + query.Fields(1).AsString();
        return seen;
    };
    const auto firstPass = [this] {
        load();
        ASSERT_TRUE(zorq().OpenComPort());
        zorq().timerMainTimer();
        zorq().timerMain->stop();
    };

    {
        // Another program of this station runs and may own them.
        StationRunLock running(StationRunLock::StationRunFile());
        running.Join([] {});
        ASSERT_NO_FATAL_FAILURE(firstPass());
        EXPECT_EQ(rows(), QStringList({"WAITING|", "LINE_LOST|Line lost"}));
    }
    // It has ended: the next start closes the row.
    ASSERT_NO_FATAL_FAILURE(firstPass());
    EXPECT_EQ(rows(), QStringList({"AUTO_ABORTED|" + EarlierRunEnded, "LINE_LOST|Line lost"}));
}

}  // namespace
