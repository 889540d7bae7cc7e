// Opening a connection to a server that takes it and never answers (a
// stalled host, a hung server), through the PostgreSQL provider and the
// PostgreSQL and MariaDB ODBC drivers (the last keeps to no login time-out
// of its own): the thread's event loop runs all the while, the open fails
// at the connection's time-out, and a wait the user cancels ends at once.
#include "AdoConnection.h"
#include "ConnectWait.h"
#include "DatabaseError.h"
#include "ServerRoutes.h"
#include "SilentServer.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace platform;

namespace {

class UnansweredServer : public testing::TestWithParam<ServerRoute> {
protected:
    void SetUp() override
    {
        QString missing;
        const QString connectionString = ConnectionTo(GetParam(), server.Port(), missing);
        if (connectionString.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        connection.SetConnectionString(connectionString);
        QObject::connect(&ticker, &QTimer::timeout, [this] { ++ticks; });
        ticker.start(10);
    }

    void TearDown() override { SetConnectWaiter({}); }

    SilentServer server;
    AdoConnection connection;
    QTimer ticker;
    int ticks = 0;
};

TEST_P(UnansweredServer, TheOpenFailsAtTheTimeOutWhileTheEventLoopRuns)
{
    connection.SetTimeLimit(1000);  // the shortest time-out: 2 s
    try {
        connection.Open();
        ADD_FAILURE() << "opened";
    } catch (const EOpenCancelled&) {
        ADD_FAILURE() << "cancelled";
    } catch (const EDatabaseError& error) {
        EXPECT_TRUE(error.Message().endsWith(QStringLiteral(": no answer within 2 s"))) << error.Message().toStdString();
    }
    EXPECT_FALSE(connection.Connected());
    EXPECT_GE(ticks, 10) << "the event loop stood still";
}

TEST_P(UnansweredServer, ACancelledWaitEndsTheOpen)
{
    connection.SetTimeLimit(600000);
    int ticksWhenCancelled = -1;
    SetConnectWaiter([&](const ConnectWait& wait) {
        EXPECT_FALSE(wait.server.isEmpty());
        RunEventsUntil([&] { return ticks >= 5 || wait.answered(); }, wait.deadline, QEventLoop::AllEvents);
        ticksWhenCancelled = ticks;
        return false;
    });
    EXPECT_THROW(connection.Open(), EOpenCancelled);
    EXPECT_GE(ticksWhenCancelled, 5);
    EXPECT_FALSE(connection.Connected());
}

INSTANTIATE_TEST_SUITE_P(Routes, UnansweredServer, testing::Values(PostgresProvider, PostgresOdbc, MariaDbOdbc), RouteName);

}  // namespace
