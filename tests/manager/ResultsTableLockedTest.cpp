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
#include "ResultsOutageFixture.h"

#include "ConnectWait.h"
#include "DialectRoutes.h"
#include "OdbcResultsTable.h"

namespace {

constexpr int LimitMs = 1000;
constexpr qint64 LockedMs = 6 * LimitMs;
constexpr int ReconnectIntervalMs = 250;

class ResultsTableLocked : public ResultsOutageTest, public testing::WithParamInterface<DialectRoute> {
protected:
    void SetUp() override
    {
        ResultsOutageTest::SetUp();
        database.emplace(GetParam().database);
        if (!database->Missing().isEmpty())
            GTEST_SKIP() << database->Missing().toStdString();
        MakeResultsTable(*database);
        writeProduction(DialectRouteConnection(GetParam(), *database), LimitMs, ReconnectIntervalMs);
        startMirelo();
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
        ResultsOutageTest::TearDown();
    }

    std::optional<OdbcDatabase> database;
    std::optional<ClientSession> holder;
    LockStatements locks;
    QElapsedTimer locked;
    QTimer ticker;
    QTimer abort;
    int ticksWaiting = 0;
    bool abortWhileWaiting = false;
};

TEST_P(ResultsTableLocked, AWaitOnTheLockedTableKeepsTheWindowLiveAndHoldsOnePassForTheWholeOutage)
{
    passUntil([&] { return passes >= 2; }, "production runs");
    pauses.clear();
    messages.clear();
    // Channel 0's outcome is the statement the lock holds.
    outage = [&] {
        holder->Run(locks.table);
        locked.start();
        abort.start(LimitMs / 2);
    };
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

    // One statement ran out the limit on the window's thread; the others
    // waited for the held one to get through off it. (Counted, not timed:
    // on a loaded machine an ordinary pass may take as long as the limit.)
    EXPECT_EQ(lossesBegun, 1) << pauses.size() << " passes, " << passesHeldFor(LimitMs) << " of them held for the limit";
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
