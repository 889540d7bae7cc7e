// Another session (the database's own client) locks the results table, or
// the row of one channel's cycle, in the middle of production, on every
// route to a results database: SQLite and PostgreSQL through their own
// libraries, psqlodbc, SQLite ODBC and MariaDB ODBC. A lock is no lost
// database: the results database is never taken for lost, and nothing is
// kept for a reconnection.
// - The whole table locked holds every channel while the window stays live
//   (its timers run, the operator's Abort is taken and its question asked);
//   once the lock goes production resumes and every outcome is recorded
//   once.
// - A row locked holds its channel alone, whose tile says so: the other
//   channel goes on making and finishing its rows; once the lock goes, the
//   held channel's writes reach its row in order.
// - The program's end while a row is locked ends every other channel's row
//   and leaves the locked one to the station's record, and says so in the
//   debug file; the next start settles it once the lock is gone: no row
//   stays in work.
#include "ResultsOutageFixture.h"

#include "ConnectWait.h"
#include "DialectRoutes.h"
#include "OdbcResultsTable.h"

namespace {

constexpr int LimitMs = 2000;
constexpr qint64 LockedMs = 3 * LimitMs;
constexpr int ReconnectIntervalMs = 250;
const QString ProgramEnded = QStringLiteral("Operation Aborted! Mirelo ended during the cycle.");

class ResultsTableLocked : public ResultsOutageTest, public testing::WithParamInterface<DialectRoute> {
protected:
    void SetUp() override
    {
        ResultsOutageTest::SetUp();
        database.emplace(GetParam().database);
        if (!database->Missing().isEmpty())
            GTEST_SKIP() << database->Missing().toStdString();
        MakeResultsTable(*database);
        // A row in work across passes: marked busy, a moment on the line,
        // then the outcome.
        cycle = {";QSFHeader", "RESETQVR", "GETUNIQUEID", "SETDB @STATUS=BUSY", "DELAY 20", "SETDB @STATUS=PASS"};
        outageBefore = "SETDB @STATUS=BUSY";
        writeProduction(DialectRouteConnection(GetParam(), *database), LimitMs, ReconnectIntervalMs);
        startMirelo();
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

    // A pass, which never finds the results database lost.
    void lockedPass()
    {
        pass();
        EXPECT_FALSE(engine().ResultsLost()) << engine().ResultsLostMessage().toStdString();
    }

    // How many rows of the main table hold `status`, as the database's own
    // client reads them.
    int count(const QString& condition) const
    {
        return database->Query(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE ") + condition).value(0).value(0).toInt();
    }

    QString statusOf(int id) const
    {
        return database->Query(QStringLiteral("SELECT Status FROM ProgStatus WHERE Id = %1").arg(id)).value(0).value(0);
    }

    // Every board that passed has its row with PASS, once; no row is in
    // work but that of a cycle still running; nothing is kept.
    void expectEveryOutcomeRecorded()
    {
        int passed = 0;
        for (const QStringList& row : database->Query(QStringLiteral("SELECT Id, Status FROM ProgStatus ORDER BY Id"))) {
            SCOPED_TRACE(row.join(QLatin1Char('|')).toStdString());
            if (row.value(1) == QLatin1String("PASS")) {
                ++passed;
                continue;
            }
            bool running = false;
            for (int ch = 0; ch < Channels; ++ch)
                running = running || record(ch).Id() == row.value(0).toInt();
            EXPECT_TRUE(running) << "a row left in work";
        }
        EXPECT_EQ(passed, passes);
        EXPECT_TRUE(readFile(QStringLiteral("KeptResults.jsonl")).isEmpty());
    }

    // Once the lock is gone: no channel held, a cycle of each, and every
    // outcome recorded; the database was never taken for lost.
    void expectProductionToGoOn()
    {
        const int atRelease = passes;
        passUntil([&] { return !engine().RowLocked(0) && !engine().RowLocked(1) && passes >= atRelease + 2 * Channels; },
                  "production goes on");
        EXPECT_EQ(lossesBegun, 0);
        expectEveryOutcomeRecorded();
    }

    // The row of channel 0's cycle, locked just before the channel marks
    // it busy.
    void lockChannel0sRow()
    {
        outage = [this] {
            lockedRow = record(0).Id();
            rowLocks = LocksOf(GetParam().database, QStringLiteral("ProgStatus"), QStringLiteral("Id = %1").arg(lockedRow));
            holder->Run(rowLocks.row);
            locked.start();
        };
        passUntil([&] { return engine().RowLocked(0); }, "the lock is met");
    }

    std::optional<OdbcDatabase> database;
    std::optional<ClientSession> holder;
    int lockedRow = -1;
    LockStatements rowLocks;
    QElapsedTimer locked;
    QTimer ticker;
    QTimer abort;
    int ticksWaiting = 0;
    bool abortWhileWaiting = false;
};

TEST_P(ResultsTableLocked, ATableLockHoldsEveryChannelWithTheWindowLiveAndLosesNothing)
{
    passUntil([&] { return passes >= 2; }, "production runs");
    messages.clear();
    const LockStatements locks = LocksOf(GetParam().database, QStringLiteral("ProgStatus"), QStringLiteral("1 = 1"));
    outage = [&] {
        holder->Run(locks.table);
        locked.start();
        abort.start(LimitMs / 8);
    };
    passUntil([&] { return engine().RowLocked(0); }, "the lock is met");
    while (locked.elapsed() < LockedMs)
        lockedPass();
    // The channels say what holds them.
    for (int ch = 0; ch < Channels; ++ch) {
        EXPECT_TRUE(engine().RowLocked(ch)) << ch;
        EXPECT_TRUE(record(ch).GetCurrentErrorMessage().startsWith(QStringLiteral("Waiting for another session's lock")))
            << record(ch).GetCurrentErrorMessage().toStdString();
    }
    EXPECT_GT(ticksWaiting, 0) << "no timer ran while the window waited";
    EXPECT_TRUE(abortWhileWaiting);
    EXPECT_TRUE(messages.join(QLatin1Char('\n')).contains(QStringLiteral("Do you want to abort all programming actions")))
        << messages.join(QLatin1Char('\n')).toStdString();

    holder->Run(locks.release);
    expectProductionToGoOn();
}

// A row locked on the databases that lock rows (SQLite only ever locks its
// whole file): production runs, then the row of channel 0's cycle is locked.
class ResultsRowLocked : public ResultsTableLocked {
protected:
    void SetUp() override
    {
        ResultsTableLocked::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        passUntil([&] { return passes >= 2; }, "production runs");
        lockChannel0sRow();
    }
};

TEST_P(ResultsRowLocked, ItsChannelAloneIsHeldAndItsWritesReachTheRowInOrderOnceItGoes)
{
    // The other channel makes and finishes rows of its own meanwhile.
    const QString channel1 = QStringLiteral("QVR = '%1'").arg(engine().ProgrammerName(1));
    const int finishedBefore = count(channel1 + QStringLiteral(" AND Status = 'PASS'"));
    passUntil([&] { return count(channel1 + QStringLiteral(" AND Status = 'PASS'")) >= finishedBefore + 3; },
              "the other channel finishes boards");
    EXPECT_FALSE(engine().ResultsLost());
    EXPECT_FALSE(engine().RowLocked(1));
    EXPECT_TRUE(engine().RowLocked(0));
    EXPECT_EQ(record(0).Id(), lockedRow);
    EXPECT_EQ(record(0).GetCurrentErrorMessage(), QStringLiteral("Waiting for another session's lock on the results row %1").arg(lockedRow));
    EXPECT_EQ(statusOf(lockedRow), "WAITING");

    holder->Run(rowLocks.release);
    passUntil([&] { return statusOf(lockedRow) == QLatin1String("PASS") && !engine().RowLocked(0); }, "the held row is finished");
    EXPECT_TRUE(record(0).GetCurrentErrorMessage().isEmpty()) << record(0).GetCurrentErrorMessage().toStdString();
    expectProductionToGoOn();
}

TEST_P(ResultsRowLocked, TheProgramsEndEndsTheOtherRowsAndTheNextStartSettlesTheLockedOne)
{
    passUntil([&] { return record(1).Id() > 0; }, "the other channel has a row in work");
    const int otherRow = record(1).Id();
    // The system asks the program to end, as SIGTERM does: at the next pass.
    zorq().SystemQuit();
    pass();
    EXPECT_EQ(database->Query(QStringLiteral("SELECT Status, Error_Message FROM ProgStatus WHERE Id = %1").arg(otherRow)).value(0),
              QStringList({"AUTO_ABORTED", ProgramEnded}));
    EXPECT_EQ(statusOf(lockedRow), "WAITING");
    const QList<results::RowsRecord::Row> left = engine().Holds.Record.Left();
    EXPECT_TRUE(std::any_of(left.begin(), left.end(), [&](const results::RowsRecord::Row& row) { return row.id == lockedRow; }))
        << "the locked row is not left to the next start";
    // Nobody sees the tile any more: the debug file says where it waits.
    EXPECT_TRUE(readFile(QStringLiteral("debug.txt"))
                    .contains(QStringLiteral("Mirelo ended while another session's lock held the results row %1").arg(lockedRow).toLatin1()));
    closeForms();

    // Started again once the lock is gone: what the held channel kept is
    // written, then its row settled as the earlier run's.
    holder->Run(rowLocks.release);
    passes = 0;
    startMirelo();
    engine().Holds.StateOfProcess = [](const platform::RunningProcess&) { return platform::ProcessState::Gone; };
    passUntil([&] { return statusOf(lockedRow) != QLatin1String("WAITING") && statusOf(lockedRow) != QLatin1String("BUSY"); },
              "the locked row is settled");
    EXPECT_EQ(database->Query(QStringLiteral("SELECT Status, Error_Message FROM ProgStatus WHERE Id = %1").arg(lockedRow)).value(0),
              QStringList({"AUTO_ABORTED", ProgramEnded}));
    EXPECT_EQ(count(QStringLiteral("Status IN ('WAITING', 'BUSY') AND Id <= %1").arg(std::max(lockedRow, otherRow))), 0);
    EXPECT_TRUE(readFile(QStringLiteral("KeptResults.jsonl")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Routes, ResultsTableLocked,
                         testing::Values(DialectRoutes[0], DialectRoutes[1], DialectRoutes[2], DialectRoutes[3], DialectRoutes[4]),
                         DialectRouteName);
INSTANTIATE_TEST_SUITE_P(Routes, ResultsRowLocked, testing::Values(DialectRoutes[1], DialectRoutes[3], DialectRoutes[4]), DialectRouteName);

}  // namespace
