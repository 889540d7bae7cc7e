// The program ended from outside: the system's requests to end (SIGTERM,
// SIGINT, SIGHUP) end it as Exit does, the rows of the cycles it cuts
// short closed, also while a box of its start-up waits for an answer; a
// program killed outright leaves its rows WAITING, and the next start
// closes those its record holds, never another station's rows, nor those
// of another program of the folder that is still running.
#include "ManagerFixture.h"

#include "AdoQuery.h"
#include "ComPort.h"
#include "MireloProcess.h"
#include "QuitSignals.h"
#include "RunningProcess.h"
#include "engine/ResultsJournal.h"
#include "engine/RowsRecord.h"
#include "engine/StationIdentity.h"
#include "files/UtilsVCL.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QScopeGuard>
#include <csignal>

namespace {

const QString ProgramEnded = QStringLiteral("Operation Aborted! Mirelo ended during the cycle.");

// A station of one channel whose runs renew their hold every 0.1 s.
class RecordOfRowsTest : public ManagerTest {
protected:
    void loadHoldingRowsBriefly()
    {
        bank.addProgrammer('0');
        writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\nNo of Zorq=1\nCOM Port=%PORT%\nTimeout=200\nRetry=1\n"
                                                 "[DB]\nRows Held Interval=100\n");
        load();
        ASSERT_TRUE(zorq().DatabaseOk);
    }
};

// Each row's status and message, by id.
QStringList statusesOf(platform::AdoConnection& results)
{
    platform::AdoQuery query(results);
    query.SetSQL(QStringLiteral("SELECT Status, Error_Message FROM ProgStatus ORDER BY Id"));
    query.Open();
    QStringList seen;
    for (; !query.Eof(); query.Next())
        seen << query.Fields(0).AsString() + QLatin1Char('|') + query.Fields(1).AsString();
    return seen;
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
    EXPECT_TRUE(EventsUntil([&] { return handled == 3; })) << handled;
}

class SystemQuitTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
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
                                                 "[Zorq Module 1]\nAddress=1\nScript File=LONG.QSF\n"
                                                 "[DB]\nRows Held Interval=200\n");
    }

    void startMirelo() { ASSERT_NO_FATAL_FAILURE(mirelo.Start(home)); }
    void endMirelo(int signal) { ASSERT_NO_FATAL_FAILURE(mirelo.End(signal)); }
    bool waitFor(const std::function<bool()>& done) { return mirelo.WaitFor(done); }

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

    MireloProcess mirelo;
    platform::AdoConnection ado;
};

TEST_F(SystemQuitTest, SigtermMidCycleClosesTheRowsAndAStartAfterAKillClosesOnlyThisStationsRows)
{
    const QString waiting = QStringLiteral("Status = 'WAITING'");
    // Rows of this station's runs.
    const QString mine = QStringLiteral("Station LIKE :station");

    // Ended by the system in the middle of two cycles: no row WAITING.
    ASSERT_NO_FATAL_FAILURE(startMirelo());
    ASSERT_TRUE(waitFor([&] { return count(waiting) == 2; })) << "no cycle began";
    ASSERT_NO_FATAL_FAILURE(endMirelo(SIGTERM));
    EXPECT_EQ(mirelo.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(mirelo.Process().exitCode(), 0);
    EXPECT_EQ(count(waiting), 0);
    EXPECT_EQ(count(QStringLiteral("Status = 'AUTO_ABORTED' AND Error_Message = :message"), {{QStringLiteral("message"), ProgramEnded}}), 2);

    // Killed outright: its rows stay WAITING. Another station and an
    // outside application have rows WAITING too.
    ASSERT_NO_FATAL_FAILURE(startMirelo());
    ASSERT_TRUE(waitFor([&] { return count(waiting) == 2; })) << "no cycle began";
    ASSERT_NO_FATAL_FAILURE(endMirelo(SIGKILL));
    const platform::Bindings station = {{QStringLiteral("station"), StationIdentity() + QStringLiteral("#%")}};
    ASSERT_EQ(count(waiting + QStringLiteral(" AND ") + mine, station), 2);
    for (const char* insert : {"INSERT INTO ProgStatus (QVR, Status, Station) VALUES ('QVR1', 'WAITING', 'OTHER-STATION')",
                               "INSERT INTO ProgStatus (Status) VALUES ('WAITING')"}) {
        platform::AdoQuery query(results());
        query.SetSQL(QString::fromLatin1(insert));
        query.ExecSQL();
    }

    // The next start closes the killed run's rows, while its own cycles begin.
    ASSERT_NO_FATAL_FAILURE(startMirelo());
    const platform::Bindings ended = {{QStringLiteral("station"), StationIdentity() + QStringLiteral("#%")},
                                      {QStringLiteral("message"), ProgramEnded}};
    EXPECT_TRUE(waitFor([&] { return count(QStringLiteral("Status = 'AUTO_ABORTED' AND Error_Message = :message AND ") + mine, ended) == 4; }));
    ASSERT_TRUE(waitFor([&] { return count(waiting + QStringLiteral(" AND ") + mine, station) == 2; })) << "no cycle began";
    ASSERT_NO_FATAL_FAILURE(endMirelo(SIGTERM));
    EXPECT_EQ(mirelo.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(count(waiting + QStringLiteral(" AND ") + mine, station), 0);
    EXPECT_EQ(count(waiting + QStringLiteral(" AND Station = 'OTHER-STATION'")), 1);
    EXPECT_EQ(count(waiting + QStringLiteral(" AND Station IS NULL AND QVR IS NULL")), 1);
    EXPECT_EQ(count(QStringLiteral("1 = 1")), 8);
}

TEST_F(RecordOfRowsTest, AStartClosesTheRowsOfItsRecordAfterTheKeptResultsAndNotWhileTheirProgramRuns)
{
    // A first run made the database; two of its cycles were left WAITING,
    // the end of one of them kept on the station while the database was away.
    ASSERT_NO_FATAL_FAILURE(loadHoldingRowsBriefly());
    for (int n = 0; n < 2; ++n) {
        platform::AdoQuery query(forms.dm->ado);
        query.SetSQL(QStringLiteral("INSERT INTO ProgStatus (QVR, Status, Station) VALUES ('QVR1', 'WAITING', :station)"));
        query.SetParameter(QStringLiteral("station"), StationIdentity());
        query.ExecSQL();
    }
    closeForms();
    auto first = std::make_unique<results::RowsRecord>();
    ASSERT_TRUE(first->Take(home));
    first->Opened(0, 1);
    first->Opened(1, 2);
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
    const auto rows = [this] { return statusesOf(forms.dm->ado); };
    // The passes of a start, for as long as it watches whether a live run
    // holds the rows of its record.
    const auto firstPasses = [this] {
        load();
        ASSERT_TRUE(zorq().OpenComPort());
        QElapsedTimer watched;
        watched.start();
        while (watched.elapsed() < 2 * qint64(zorq().QVRScript->Holds.ExpiryMs())) {
            zorq().timerMainTimer();
            zorq().timerMain->stop();
            QThread::msleep(20);
        }
    };

    // The first run still runs (from the same folder): its row stays.
    ASSERT_NO_FATAL_FAILURE(firstPasses());
    EXPECT_EQ(rows(), QStringList({"WAITING|", "LINE_LOST|Line lost"}));
    // It ended without closing it: the next start closes the row, which a
    // run of an older program (that named no process) held, saying so.
    first.reset();
    ASSERT_NO_FATAL_FAILURE(firstPasses());
    const QStringList closed = rows();
    ASSERT_EQ(closed.size(), 2);
    EXPECT_TRUE(closed[0].startsWith(QStringLiteral("AUTO_ABORTED|Ended by the station %1#").arg(StationIdentity())))
        << closed[0].toStdString();
    EXPECT_TRUE(closed[0].contains(QStringLiteral("had not renewed its hold on the row"))) << closed[0].toStdString();
    EXPECT_EQ(closed[1], QStringLiteral("LINE_LOST|Line lost"));
}

// The record of rows in work names the process that ran each row. A row of
// a process of this machine that is gone is ended by the next start at
// once, also by one that ends before its first pass; a row a run on
// another computer took (the folder copied from there) is told once, and
// ended only once nobody renewed it for as long as a live run never goes
// without.
TEST_F(RecordOfRowsTest, ARecordsRowsAreEndedAtOnceWhereTheirProcessIsGoneAndToldWhereItRanElsewhere)
{
    ASSERT_NO_FATAL_FAILURE(loadHoldingRowsBriefly());
    const QString identity = StationIdentity();
    const QString runs[] = {QStringLiteral("AAAAAAAAAAAAAAAA"), QStringLiteral("BBBBBBBBBBBBBBBB")};
    for (const QString& run : runs) {
        platform::AdoQuery query(forms.dm->ado);
        query.SetSQL(QStringLiteral("INSERT INTO ProgStatus (QVR, Status, Station) VALUES ('QVR1', 'WAITING', :station)"));
        query.SetParameter(QStringLiteral("station"), StationRunValue(identity, run));
        query.ExecSQL();
    }
    closeForms();
    {
        // The first row's process is this one's number, begun at another
        // time: gone. The second's ran on another computer.
        platform::RunningProcess gone = platform::ThisProcess();
        gone.started = QStringLiteral("0");
        platform::RunningProcess elsewhere = platform::ThisProcess();
        elsewhere.machine = QStringLiteral("another computer");
        results::RowsRecord record;
        ASSERT_TRUE(record.Take(home));
        for (int n = 0; n < 2; ++n) {
            record.SetHolder(n == 0 ? gone : elsewhere);
            record.Opening(n, {}, identity, runs[n]);
            record.Opened(n, n + 1);
        }
    }
    const auto rows = [this] { return statusesOf(forms.dm->ado); };
    const QString told = QStringLiteral("This station's record of rows in work");

    load();
    zorq().CloseApp();
    EXPECT_EQ(rows(), QStringList({"AUTO_ABORTED|" + ProgramEnded, "WAITING|"}));
    closeForms();

    load();
    ASSERT_TRUE(zorq().OpenComPort());
    QElapsedTimer watched;
    watched.start();
    while (rows().last() == QLatin1String("WAITING|") && watched.elapsed() < 30000) {
        zorq().timerMainTimer();
        zorq().timerMain->stop();
        QThread::msleep(20);
    }
    EXPECT_GE(watched.elapsed(), qint64(zorq().QVRScript->Holds.ExpiryMs()));
    // The one taken elsewhere says what ended it, and which run held it.
    const QStringList ended = rows();
    ASSERT_EQ(ended.size(), 2);
    EXPECT_EQ(ended[0], "AUTO_ABORTED|" + ProgramEnded);
    EXPECT_TRUE(ended[1].startsWith(QStringLiteral("AUTO_ABORTED|Ended by the station %1#").arg(identity))) << ended[1].toStdString();
    EXPECT_TRUE(ended[1].contains(QStringLiteral("the station %1 had not renewed its hold").arg(StationRunValue(identity, runs[1]))))
        << ended[1].toStdString();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(), [&](const QString& text) { return text.startsWith(told); }), 1)
        << messages.join(QLatin1Char('\n')).toStdString();
}

// The system asks the program to end while a box of its start-up waits for
// an answer nobody gives (an unattended station): the box goes, and the
// program ends as Exit ends it.
TEST_F(ManagerTest, ASignalEndsTheProgramWhileAStartUpBoxIsOpen)
{
    bank.addProgrammer('0');
    const struct {
        const char* name;
        QByteArray configuration;
        const char* box;
    } cases[] = {
        // Nothing listens on port 1: the server is away.
        {"the database box",
         "[General]\nNo of Zorq=1\nCOM Port=%PORT%\n[DB]\nConnection=Provider=PostgreSQL;Server=127.0.0.1;Port=1;"
         "Database=results;User ID=postgres\n",
         "Unable to open database connection."},
        {"the port box", "[General]\nNo of Zorq=1\nCOM Port=%PORT%\n", "Unable to use "},
    };
    bool portGone = false;
    platform::SetOpenCheck([&portGone](const QString& device, int32_t) {
        if (portGone)
            throw platform::EBadId((device + QStringLiteral(" is gone")).toStdString());
    });
    const auto openAgain = qScopeGuard([] { platform::SetOpenCheck({}); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        closeForms();
        writeFile(QStringLiteral("DEFAULT.ZQC"), c.configuration);
        portGone = QByteArray(c.box).startsWith("Unable to use");
        messages.clear();
        bool boxWent = false;
        platform::SetDialogHandler([&](platform::DialogRequest& request) {
            messages << request.text;
            if (!request.text.startsWith(QLatin1String(c.box)))
                return int(platform::mbOK);
            std::raise(SIGTERM);
            // Nobody answers: the box stays until it goes by itself.
            boxWent = EventsUntil([&] { return request.closeWhen && request.closeWhen(); });
            return int(platform::mbNone);
        });
        QuitSignals quitSignals;
        forms = CreateMireloForms(&application, {}, &quitSignals);
        quitSignals.SetHandler({});
        EXPECT_TRUE(boxWent);
        EXPECT_EQ(messages.size(), 1) << messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(zorq().Terminated());
        EXPECT_TRUE(zorq().ClosingDown);
        EXPECT_TRUE(forms.fSplash->Finished());
    }
}

}  // namespace
