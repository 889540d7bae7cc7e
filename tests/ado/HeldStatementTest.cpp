// A server that answers but holds a statement (another session keeps a
// lock on its table): once a statement has run out the time limit, the
// connection is not opened again until the server has got through that
// statement off the caller's thread, and that trial leaves nothing behind.
#include "AdoConnection.h"
#include "AdoStatement.h"
#include "BackendFixture.h"
#include "DatabaseError.h"
#include "WriteTransaction.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

using namespace platform;

namespace {

constexpr int TimeLimitMs = 1000;
// Longer than two trials of the held statement wait for it.
constexpr int HeldMs = 8 * TimeLimitMs;
constexpr int GiveUpMs = 120000;

class HeldStatementTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (TestServerConnectionString().isEmpty())
            GTEST_SKIP() << "CORVANE_TEST_PG is not set: scripts/test starts a PostgreSQL server for these cases";
        table_ = QStringLiteral("held_%1").arg(QCoreApplication::applicationPid());
        run({QStringLiteral("CREATE TABLE %1 (id integer PRIMARY KEY, v text)").arg(table_),
             QStringLiteral("INSERT INTO %1 VALUES (1, 'as it was')").arg(table_)});
    }
    void TearDown() override
    {
        if (!table_.isEmpty())
            run({QStringLiteral("DROP TABLE IF EXISTS %1").arg(table_)});
    }

    void run(const QStringList& statements) const
    {
        AdoConnection connection;
        connection.SetConnectionString(TestServerConnectionString());
        connection.Open();
        for (const QString& sql : statements)
            RunStatement(connection, sql)->finish();
    }

    QString value() const
    {
        AdoConnection connection;
        connection.SetConnectionString(TestServerConnectionString());
        connection.Open();
        const Statement query = RunStatement(connection, QStringLiteral("SELECT v FROM %1 WHERE id = 1").arg(table_));
        return query->next() ? query->value(0).toString() : QString();
    }

    QString table_;
};

TEST_F(HeldStatementTest, AStatementHeldPastTheLimitIsTriedOffThisThreadUntilTheServerGetsThroughIt)
{
    AdoConnection holder;
    holder.SetConnectionString(TestServerConnectionString());
    holder.Open();
    WriteTransaction lock(holder);
    RunStatement(holder, QStringLiteral("LOCK TABLE %1").arg(table_))->finish();

    AdoConnection station;
    station.SetConnectionString(TestServerConnectionString());
    station.SetTimeLimit(TimeLimitMs);
    station.Open();
    const QString update = QStringLiteral("UPDATE %1 SET v = :v WHERE id = :id").arg(table_);
    const Bindings bindings{{QStringLiteral("v"), QStringLiteral("written")}, {QStringLiteral("id"), 1}};
    EXPECT_THROW(RunStatement(station, update, bindings), EConnectionLost);
    ASSERT_TRUE(station.Lost());

    // The server takes connections all along, but not the statement: not
    // even once the lock has outlasted what one trial waits for (a few
    // limits), however long it is held.
    QDeadlineTimer held(HeldMs);
    for (int asked = 0; !held.hasExpired(); ++asked) {
        ASSERT_FALSE(station.ReadyToOpen()) << "ready while the lock is held, asked " << asked << " times";
        QThread::msleep(100);
    }

    lock.Commit();
    QDeadlineTimer deadline(GiveUpMs);
    while (!station.ReadyToOpen() && !deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_FALSE(deadline.hasExpired()) << "never ready once the lock was gone";
    // The trial was rolled back.
    EXPECT_EQ(value(), "as it was");
    station.Open();
    RunStatement(station, update, bindings)->finish();
    EXPECT_EQ(value(), "written");
}

}  // namespace
