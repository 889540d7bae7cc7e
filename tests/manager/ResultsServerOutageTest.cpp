// The results server going away in the middle of production, reached
// through the ODBC drivers a plant uses (psqlodbc, MariaDB's ODBC driver;
// ResultsServerLostTest has PostgreSQL's own library): restarted, every
// connection dropped on the way, and frozen. Whatever the driver says of
// it, it is a lost database: the outcomes are kept, the connection is
// opened again and production resumes on its own, every finished cycle
// has exactly one row with its outcome, no board is failed for the
// database's sake, and no pass holds the window for long.
#include "ResultsOutageFixture.h"

#include "OdbcResultsTable.h"
#include "OutageServer.h"
#include "engine/ResultsSchema.h"

namespace {

// Long enough for the server to be asked whether it answers first.
constexpr int TimeLimitMs = 3000;
// However loaded the machine, a pass that met the outage is over well
// before a stalled call would be, and a frozen server is found long
// before the limit.
constexpr qint64 PassBoundMs = 2 * TimeLimitMs;
constexpr int ReconnectIntervalMs = 250;

class ResultsServerOutage : public ResultsOutageTest, public testing::WithParamInterface<ServerRoute> {
protected:
    void SetUp() override
    {
        ResultsOutageTest::SetUp();
        server.emplace(GetParam());
        if (!server->WhyNot().isEmpty())
            GTEST_SKIP() << server->WhyNot().toStdString();
        server->Exec(GetParam().driver == OdbcDriver::MariaDB ? MariaDbResultsTable()
                                                              : ResultsSchemaStatements(platform::DatabaseProduct::PostgreSQL).join(QStringLiteral(";\n")));
        writeProduction(server->ConnectionString(), TimeLimitMs, ReconnectIntervalMs);
        startMirelo();
    }

    // Every board that passed has its row with PASS, once; no row failed;
    // no row waits but that of a cycle still running or of an insert whose
    // answer was lost (closed once it is seen).
    void expectEveryOutcomeRecorded()
    {
        int passed = 0;
        for (const QStringList& row : server->Query(QStringLiteral("SELECT Id, Status FROM ProgStatus ORDER BY Id"))) {
            SCOPED_TRACE(row.join(QLatin1Char('|')).toStdString());
            const QString status = row.value(1);
            if (status == QLatin1String("PASS")) {
                ++passed;
                continue;
            }
            if (status == QLatin1String("AUTO_ABORTED"))
                continue;
            EXPECT_EQ(status, "WAITING");
            bool running = false;
            for (int ch = 0; ch < Channels; ++ch)
                running = running || record(ch).Id() == row.value(0).toInt();
            EXPECT_TRUE(running) << "a row left waiting";
        }
        EXPECT_EQ(passed, passes);
        for (int ch = 0; ch < Channels; ++ch)
            EXPECT_FALSE(record(ch).GetCurrentErrorMessage().contains(QStringLiteral("Error "))) << record(ch).GetCurrentErrorMessage().toStdString();
    }

    std::optional<OutageServer> server;
};

TEST_P(ResultsServerOutage, ProductionResumesWithEveryOutcomeWhateverTheDriverSaysOfTheOutage)
{
    for (const Outage outage : {Outage::Restart, Outage::Drop, Outage::Freeze}) {
        SCOPED_TRACE(OutageName(outage));
        passUntil([&] { return passes >= 2; }, "production runs");
        longestPassMs = 0;
        this->outage = [&] { server->Begin(outage); };
        passUntil([&] { return engine().ResultsLost(); }, "the loss is noticed");
        EXPECT_TRUE(engine().ResultsLostMessage().startsWith(QStringLiteral("Results database lost: Provider=MSDASQL;")))
            << engine().ResultsLostMessage().toStdString();
        // No new cycle starts while it is away.
        const int atLoss = passes;
        for (int n = 0; n < 3; ++n)
            pass();
        EXPECT_EQ(passes, atLoss);
        server->End();
        passUntil([&] { return !engine().ResultsLost() && passes >= atLoss + 2 * Channels; }, "production resumes");
        EXPECT_LT(longestPassMs, PassBoundMs);
        EXPECT_EQ(zorq().StatusText(0), "");
        expectEveryOutcomeRecorded();
    }
    EXPECT_TRUE(readFile(QStringLiteral("KeptResults.jsonl")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Routes, ResultsServerOutage, testing::Values(PostgresOdbc, MariaDbOdbc), RouteName);

}  // namespace
