// A database that answers but holds a statement past the time limit
// (another session keeps a lock on its table, and the connection waits for
// a lock longer than its limit, as where the database's wait cannot be
// bounded), on every way the programs reach a database: once a statement
// has run out the time limit, the connection is not opened again until the
// database has got through that statement off the caller's thread, and
// that trial leaves nothing behind.
#include "AdoConnection.h"
#include "AdoStatement.h"
#include "DatabaseError.h"
#include "DialectRoutes.h"

#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Short: every wait on the held statement is a few of these.
constexpr int TimeLimitMs = 250;
// Longer than two trials of the held statement wait for it.
constexpr int HeldMs = 8 * TimeLimitMs;
// The write once the database has got through the trial: its time is not
// what is tried, so a loaded machine gets a generous limit for it.
constexpr int WriteLimitMs = 10000;
constexpr int GiveUpMs = 120000;

class HeldStatement : public testing::TestWithParam<DialectRoute> {
protected:
    void SetUp() override
    {
        database.emplace(GetParam().database);
        if (!database->Missing().isEmpty())
            GTEST_SKIP() << database->Missing().toStdString();
        database->Exec(QStringLiteral("CREATE TABLE held (id INTEGER PRIMARY KEY, v VARCHAR(20))"));
        database->Exec(QStringLiteral("INSERT INTO held VALUES (1, 'as it was')"));
    }

    QString value() const { return database->Query(QStringLiteral("SELECT v FROM held WHERE id = 1")).value(0).value(0); }

    std::optional<OdbcDatabase> database;
};

TEST_P(HeldStatement, AStatementHeldPastTheLimitIsTriedOffThisThreadUntilTheDatabaseGetsThroughIt)
{
    AdoConnection station;
    station.SetConnectionString(DialectRouteConnection(GetParam(), *database));
    station.SetTimeLimit(TimeLimitMs);
    station.SetLockWait(8 * TimeLimitMs);
    station.Open();
    const LockStatements locks = LocksOf(GetParam().database, QStringLiteral("held"), QStringLiteral("id = 1"));
    ClientSession holder(GetParam().database, database->Name());
    holder.Run(locks.table);
    const QString update = QStringLiteral("UPDATE held SET v = :v WHERE id = :id");
    const Bindings bindings{{QStringLiteral("v"), QStringLiteral("written")}, {QStringLiteral("id"), 1}};
    EXPECT_THROW(RunStatement(station, update, bindings), EConnectionLost);
    ASSERT_TRUE(station.Lost());

    // The database takes connections all along, but not the statement: not
    // even once the lock has outlasted what one trial waits for (a few
    // limits), however long it is held.
    QDeadlineTimer held(HeldMs);
    for (int asked = 0; !held.hasExpired(); ++asked) {
        ASSERT_FALSE(station.ReadyToOpen()) << "ready while the lock is held, asked " << asked << " times";
        QThread::msleep(100);
    }

    holder.Run(locks.release);
    QDeadlineTimer deadline(GiveUpMs);
    while (!station.ReadyToOpen() && !deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_FALSE(deadline.hasExpired()) << "never ready once the lock was gone";
    // The trial was undone.
    EXPECT_EQ(value(), "as it was");
    station.SetTimeLimit(WriteLimitMs);
    station.Open();
    RunStatement(station, update, bindings)->finish();
    EXPECT_EQ(value(), "written");
}

INSTANTIATE_TEST_SUITE_P(Routes, HeldStatement,
                         testing::Values(DialectRoutes[0], DialectRoutes[1], DialectRoutes[2], DialectRoutes[3], DialectRoutes[4]),
                         DialectRouteName);

}  // namespace
