// The results table locked by another session (the database's own client)
// for several time limits in the middle of production, with the results
// database reached by the routes other than PostgreSQL's own library
// (ResultsServerLostTest has that one): psqlodbc, MariaDB ODBC, SQLite
// ODBC and SQLite's own library. While a pass waits for the lock the
// window stays live: its timers run, and the operator's Abort is taken
// (its question asked). One pass is held, for the time limit, and the
// database is lost with the reason; after that the passes go on without
// waiting on it until it gets through the held statement off the window's
// thread; then production resumes and every outcome is recorded once.
#include "ManagerFixture.h"

#include "BankClock.h"
#include "ConnectWait.h"
#include "DialectRoutes.h"
#include "OdbcResultsTable.h"
#include "files/UtilsVCL.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

constexpr int Channels = 2;
constexpr int LimitMs = 1000;
constexpr qint64 LockedMs = 6 * LimitMs;
constexpr int ReconnectIntervalMs = 250;
constexpr qint64 GiveUpMs = 240000;

class ResultsTableLocked : public ManagerTest, public testing::WithParamInterface<DialectRoute> {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        database.emplace(GetParam().database);
        if (!database->Missing().isEmpty())
            GTEST_SKIP() << database->Missing().toStdString();
        MakeResultsTable(*database);
        for (char address : {'0', '1'})
            bank.addProgrammer(address);
        QByteArray script;
        QString message;
        ASSERT_TRUE(ScrambleScript({";QSFHeader", "RESETQVR", "GETUNIQUEID", "SETDB @STATUS=PASS"}, script, message));
        writeFile(QStringLiteral("Scripts/CYCLE.QSF"), script);
        writeFile(QStringLiteral("DEFAULT.ZQC"),
                  "[General]\nNo of Zorq=2\nCOM Port=%PORT%\nTimeout=200\nRetry=1\n"
                  "[Zorq Module 0]\nScript File=CYCLE.QSF\n[Zorq Module 1]\nAddress=1\nScript File=CYCLE.QSF\n"
                  "[DB]\nConnection="
                      + DialectRouteConnection(GetParam(), *database).toLatin1() + "\nTimeout=" + QByteArray::number(LimitMs)
                      + "\nReconnect Interval=" + QByteArray::number(ReconnectIntervalMs) + "\n");
        clock.emplace(bank);
        load();
        ASSERT_TRUE(zorq().DatabaseOk) << messages.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(zorq().OpenComPort());
        zorq().PollingEnabled = true;
        zorq().timerMainTimer();  // the first-time reads
        zorq().sbtnStartClick(&application);
        zorq().timerMain->stop();
        TQVRScript& script0 = *zorq().QVRScript;
        const auto passed = script0.OnScriptPass;
        script0.OnScriptPass = [this, passed](QObject* sender, int ch) {
            if (passed)
                passed(sender, ch);
            ++passes;
        };
        // Channel 0's outcome is the statement the lock holds.
        const auto process = script0.OnScriptProcess;
        script0.OnScriptProcess = [this, process](QObject* sender, int ch) {
            if (process)
                process(sender, ch);
            if (ch == 0 && zorq().QVRScript->LineText[ch] == "SETDB @STATUS=PASS" && lockNow) {
                lockNow = false;
                holder->Run(locks.table);
                locked.start();
                abort.start(LimitMs / 2);
            }
        };
        locks = LocksOf(GetParam().database, QStringLiteral("ProgStatus"), QStringLiteral("1 = 1"));
        holder.emplace(GetParam().database, database->Name());
        // The window's timers while it waits for the database: a tick, and
        // the operator pressing Abort (whose question is answered no).
        QObject::connect(&ticker, &QTimer::timeout, [this] { ticksWaiting += platform::WaitingForServer() ? 1 : 0; });
        ticker.start(20);
        abort.setSingleShot(true);
        QObject::connect(&abort, &QTimer::timeout, [this] {
            abortWhileWaiting = platform::WaitingForServer();
            zorq().tbAbortClick();
        });
    }

    void TearDown() override
    {
        ticker.stop();
        holder.reset();
        closeForms();
        clock.reset();
        ManagerTest::TearDown();
    }

    TQVRScript& engine() { return *zorq().QVRScript; }

    void pass()
    {
        QElapsedTimer pause;
        pause.start();
        zorq().timerMainTimer();
        pauses << pause.elapsed();
        // Time for the bank's clock and the reconnection to move on.
        QThread::msleep(20);
    }

    void passUntil(const std::function<bool()>& done, const char* what)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            ASSERT_LT(waited.elapsed(), GiveUpMs) << "never: " << what;
            pass();
        }
    }

    std::optional<OdbcDatabase> database;
    std::optional<BankClock> clock;
    std::optional<ClientSession> holder;
    LockStatements locks;
    bool lockNow = false;
    QElapsedTimer locked;
    QTimer ticker;
    QTimer abort;
    int ticksWaiting = 0;
    bool abortWhileWaiting = false;
    int passes = 0;
    QList<qint64> pauses;
};

TEST_P(ResultsTableLocked, AWaitOnTheLockedTableKeepsTheWindowLiveAndHoldsOnePassForTheWholeOutage)
{
    passUntil([&] { return passes >= 2; }, "production runs");
    pauses.clear();
    messages.clear();
    lockNow = true;
    passUntil([&] { return engine().ResultsLost(); }, "the loss is noticed");
    EXPECT_TRUE(engine().ResultsLostMessage().contains(QStringLiteral("no answer within 1 s"))) << engine().ResultsLostMessage().toStdString();
    EXPECT_GT(ticksWaiting, 0) << "no timer ran while the window waited";
    EXPECT_TRUE(abortWhileWaiting);
    EXPECT_TRUE(messages.join(QLatin1Char('\n')).contains(QStringLiteral("Do you want to abort all programming actions")))
        << messages.join(QLatin1Char('\n')).toStdString();
    while (locked.elapsed() < LockedMs)
        pass();
    holder->Run(locks.release);
    const int atLoss = passes;
    passUntil([&] { return !engine().ResultsLost() && passes >= atLoss + 2 * Channels; }, "production resumes");

    // However loaded the machine, an ordinary pass is far shorter than
    // half the limit, and a pass held by the database holds a whole limit.
    int heldPasses = 0;
    for (const qint64 pause : pauses)
        heldPasses += pause >= LimitMs / 2 ? 1 : 0;
    EXPECT_LE(heldPasses, 1) << pauses.size() << " passes";
    // Every board that passed has its row with PASS, once; no row waits but
    // that of a cycle still running.
    int passed = 0;
    for (const QStringList& row : database->Query(QStringLiteral("SELECT Id, Status FROM ProgStatus ORDER BY Id"))) {
        SCOPED_TRACE(row.join(QLatin1Char('|')).toStdString());
        if (row.value(1) == QLatin1String("PASS")) {
            ++passed;
            continue;
        }
        EXPECT_EQ(row.value(1), "WAITING");
        bool running = false;
        for (int ch = 0; ch < Channels; ++ch)
            running = running || record(ch).Id() == row.value(0).toInt();
        EXPECT_TRUE(running) << "a row left waiting";
    }
    EXPECT_EQ(passed, passes);
    EXPECT_TRUE(readFile(QStringLiteral("KeptResults.jsonl")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Routes, ResultsTableLocked, testing::Values(DialectRoutes[0], DialectRoutes[2], DialectRoutes[3], DialectRoutes[4]),
                         DialectRouteName);

}  // namespace
