// The results server takes the connection and never answers (a stalled
// host, a hung server) as the manager starts, through the PostgreSQL
// provider and the PostgreSQL and MariaDB ODBC drivers: the windows go on
// repainting and their timers on running, and the database check fails at
// the configured time-out with that reason.
#include "ManagerFixture.h"

#include "ServerRoutes.h"
#include "SilentServer.h"

namespace {

class UnansweredResultsServer : public ManagerTest, public testing::WithParamInterface<ServerRoute> {};

TEST_P(UnansweredResultsServer, TheDatabaseCheckFailsAtTheTimeOutWhileTheEventLoopRuns)
{
    SilentServer server;
    QString missing;
    const QString connection = ConnectionTo(GetParam(), server.Port(), missing);
    if (connection.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    bank.addProgrammer('0');
    // The shortest time-out a connection takes: 2 s.
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\nNo of Zorq=1\nCOM Port=%PORT%\n[DB]\nConnection=" + connection.toLatin1() + "\nTimeout=1000\n");
    // Turns of the event loop while the program waits for the server.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (server.HasWaitingConnection())
            ++ticks;
    });
    ticker.start(10);
    load();
    EXPECT_FALSE(zorq().DatabaseOk);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Unable to open database connection.\n\nCannot open "))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral(": no answer within 2 s"))) << messages[0].toStdString();
    EXPECT_GE(ticks, 1) << "the event loop stood still";
}

INSTANTIATE_TEST_SUITE_P(Routes, UnansweredResultsServer, testing::Values(PostgresProvider, PostgresOdbc, MariaDbOdbc), RouteName);

}  // namespace
