// Opening a data window over a slow link: every round trip to the server
// costs the link's delay twice, so a window asks only what it must.
// Counted on the wire by the relay in front of the server
// (StallingProxy.h), by every way Tabrix reaches a server: a window on a
// table or a view opens its own session and reads its rows; what the
// table is made of (its key, its columns, whether it is a view) the main
// connection looks up once and keeps, so the next window on it costs its
// session's login and its statement alone.
#include "ExplorerFixture.h"
#include "OutageServer.h"
#include "TabrixWindows.h"
#include "TabxDataSet.h"
#include "TabxTables.h"

#include "AdoConnection.h"

#include <QMdiArea>
#include <iostream>

namespace {

class WindowRoundTrips : public testing::TestWithParam<ServerRoute> {
protected:
    void SetUp() override
    {
        server.emplace(GetParam());
        if (!server->WhyNot().isEmpty())
            GTEST_SKIP() << server->WhyNot().toStdString();
        server->Exec(QStringLiteral("CREATE TABLE stock (k INTEGER PRIMARY KEY, v VARCHAR(10), d DATE, n NUMERIC(10,2)); "
                                    "INSERT INTO stock VALUES (1, 'one', '2026-01-02', 1.5), (2, 'two', NULL, NULL); "
                                    "CREATE VIEW stocked AS SELECT k, v FROM stock"));
        session.start({server->ConnectionString()}, PressOK);
        ASSERT_TRUE(window().LoggedIn()) << session.messages.join(QLatin1Char('\n')).toStdString();
        window().actRefresh->trigger();
    }

    TfTabrix& window() { return *session.forms.fTabrix; }

    // The round trips of opening the node's window until its rows are in.
    int open(const char* folderName, const char* name)
    {
        QTreeWidgetItem* folder = FindNode(window().tvDetails->invisibleRootItem(), QLatin1String(folderName));
        EXPECT_NE(folder, nullptr);
        if (!folder)
            return -1;
        folder->setExpanded(true);
        QTreeWidgetItem* node = Child(folder, QLatin1String(name));
        EXPECT_NE(node, nullptr);
        if (!node)
            return -1;
        window().tvDetails->setCurrentItem(node);
        const int before = server->RoundTrips();
        window().actOpen->trigger();
        auto* table = qobject_cast<TfMDITable*>(window().mdi->subWindowList().last());
        EXPECT_NE(table, nullptr);
        if (!table)
            return -1;
        table->DataSet->FetchAll();
        EXPECT_EQ(table->DataSet->rowCount(), 2) << session.messages.join(QLatin1Char('\n')).toStdString();
        return server->RoundTrips() - before;
    }

    // The round trips of a session's own opening and closing: what a
    // window pays however little it asks.
    int sessionOnly()
    {
        const int before = server->RoundTrips();
        platform::AdoConnection bare;
        bare.SetConnectionString(window().dm.ado.ConnectionString());
        bare.SetStepTimeLimit(window().dm.ado.TimeLimit());
        bare.Open();
        bare.Close();
        return server->RoundTrips() - before;
    }

    std::optional<OutageServer> server;
    ExplorerSession session;
};

TEST_P(WindowRoundTrips, AWindowOpensInItsSessionsLoginAndOneStatement)
{
    const int bare = sessionOnly();
    for (const auto& [folder, name] : {std::pair("User Tables", "stock"), std::pair("Views", "stocked")}) {
        SCOPED_TRACE(name);
        // The first window looks the table up on the main connection,
        // once; the next asks nothing but its rows.
        const int first = open(folder, name);
        const int again = open(folder, name);
        std::cout << GetParam().name << " " << name << ": " << first << " round trips, " << again << " again; a bare session " << bare
                  << "\n";
        // Its statement, the end of its rows and its session's close.
        EXPECT_LE(again, bare + 3);
    }
    EXPECT_TRUE(session.messages.isEmpty()) << session.messages.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Routes, WindowRoundTrips, testing::Values(PostgresProvider, PostgresOdbc, MariaDbOdbc), RouteName);

}  // namespace
