// A table window's edit posted while the server goes away, by every way
// Tabrix reaches a server (PostgreSQL's own library, psqlodbc, MariaDB's
// ODBC driver): every connection dropped on the way, the server frozen
// with the user pressing Cancel if the wait box shows, and the server frozen as
// the write is committed. Each post ends and says why, the edit stays in
// the grid, nothing is written that the user was not told may be, and the
// next post connects again and writes the row once.
#include "ConnectWaitBox.h"
#include "DatabaseError.h"
#include "ExplorerFixture.h"
#include "OutageServer.h"
#include "TabrixWindows.h"
#include "TabxDataModule.h"
#include "TabxDataSet.h"
#include "TabxTables.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QTimer>

namespace {

// The settings' time limit of Tabrix's steps, in seconds: long enough for
// the server to be asked whether it answers first.
constexpr int LimitSeconds = 3;

TfConnectWait* WaitBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<TfConnectWait*>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

class WindowOutage : public testing::TestWithParam<ServerRoute> {
protected:
    void SetUp() override
    {
        server.emplace(GetParam());
        if (!server->WhyNot().isEmpty())
            GTEST_SKIP() << server->WhyNot().toStdString();
        server->Exec(QStringLiteral("CREATE TABLE stock (k INTEGER PRIMARY KEY, v VARCHAR(10)); INSERT INTO stock VALUES (1, 'one'), (2, 'two')"));
        session.store().WriteInteger(QStringLiteral("ADO"), QStringLiteral("Command Timeout"), LimitSeconds);
        session.start({server->ConnectionString()}, PressOK);
        ASSERT_TRUE(window().LoggedIn()) << session.messages.join(QLatin1Char('\n')).toStdString();
        table = OpenTableWindow(window(), QStringLiteral("stock"));
        ASSERT_NE(table, nullptr);
        table->DataSet->FetchAll();
        ASSERT_EQ(table->DataSet->rowCount(), 2) << session.messages.join(QLatin1Char('\n')).toStdString();
        // The user, while Tabrix waits: presses Cancel in the box when asked to.
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            if (TfConnectWait* box = WaitBox(); box && cancelInBox) {
                boxSeen = true;
                box->btnCancel->click();
            }
        });
        ticker.start(20);
    }

    void TearDown() override
    {
        ticker.stop();
        if (server)
            server->End();
        if (window().LoggedIn())
            window().dm.ado.SetRoundTripFilter({});
    }

    TfTabrix& window() { return *session.forms.fTabrix; }

    QString stored(int k) const { return server->Query(QStringLiteral("SELECT v FROM stock WHERE k = %1").arg(k)).value(0).value(0); }

    void edit(int row, const QString& text)
    {
        table->grid->setCurrentIndex(table->DataSet->index(row, 1));
        ASSERT_TRUE(table->DataSet->setData(table->DataSet->index(row, 1), text, Qt::EditRole));
    }

    // A post that fails says why, once, and keeps the edit in the grid.
    void expectRefusedPost(int row, const QString& text, const QString& said)
    {
        const qsizetype before = session.messages.size();
        EXPECT_FALSE(table->PostEdits());
        ASSERT_EQ(session.messages.size(), before + 1);
        EXPECT_TRUE(session.messages.last().contains(said)) << session.messages.last().toStdString();
        EXPECT_EQ(table->DataSet->EditedRow(), row);
        EXPECT_EQ(CellText(*table->DataSet, row, 1), text);
    }

    std::optional<OutageServer> server;
    ExplorerSession session;
    TfMDITable* table = nullptr;
    QTimer ticker;
    bool cancelInBox = false;
    bool boxSeen = false;
};

TEST_P(WindowOutage, APostMeetingAnOutageSaysSoKeepsTheEditAndTheNextPostWritesItOnce)
{
    // Every connection dropped: the driver's report of it is a lost
    // connection, and the next post connects again.
    edit(0, QStringLiteral("uno"));
    server->Begin(Outage::Drop);
    server->End();
    expectRefusedPost(0, QStringLiteral("uno"), QStringLiteral("The next step connects again."));
    EXPECT_EQ(stored(1), "one");
    EXPECT_TRUE(table->PostEdits()) << session.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(stored(1), "uno");

    // Frozen, and the user cancels the wait if the box shows: the post
    // ends, found stalled and said lost, or cancelled and said nothing;
    // the edit stays, and nothing is written once the server is back.
    edit(1, QStringLiteral("dos"));
    server->Begin(Outage::Freeze);
    cancelInBox = true;
    const qsizetype before = session.messages.size();
    EXPECT_FALSE(table->PostEdits());
    cancelInBox = false;
    if (session.messages.size() == before) {
        EXPECT_TRUE(boxSeen);
    } else {
        ASSERT_EQ(session.messages.size(), before + 1);
        EXPECT_TRUE(session.messages.last().contains(QStringLiteral("was lost"))) << session.messages.last().toStdString();
    }
    EXPECT_EQ(table->DataSet->EditedRow(), 1);
    EXPECT_EQ(CellText(*table->DataSet, 1, 1), "dos");
    server->End();
    EXPECT_EQ(stored(2), "two");
    EXPECT_TRUE(table->PostEdits()) << session.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(stored(2), "dos");

    // Frozen as the write is committed: the user is told that it may
    // still be written. Once the server is back and kept it, the row
    // posted again shows as stored, and is not written twice.
    edit(0, QStringLiteral("eins"));
    bool updated = false;
    window().dm.ado.SetRoundTripFilter([&](const QString& sql, const platform::Bindings&) {
        if (updated && (sql.isEmpty() || sql == QLatin1String("COMMIT"))) {
            updated = false;
            server->Begin(Outage::Freeze);
        }
        updated = updated || sql.startsWith(QLatin1String("UPDATE"));
        return true;
    });
    expectRefusedPost(0, QStringLiteral("eins"), QStringLiteral("it may still reach the database"));
    window().dm.ado.SetRoundTripFilter({});
    server->End();
    // The server takes the commit it had been sent, or drops it with the
    // session: whichever, only once.
    const QString afterThaw = stored(1);
    EXPECT_TRUE(afterThaw == QLatin1String("uno") || afterThaw == QLatin1String("eins")) << afterThaw.toStdString();
    const qsizetype told = session.messages.size();
    EXPECT_TRUE(table->PostEdits()) << session.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(session.messages.size(), told);
    EXPECT_EQ(table->DataSet->EditedRow(), -1);
    EXPECT_EQ(CellText(*table->DataSet, 0, 1), "eins");
    EXPECT_EQ(stored(1), "eins");
}

INSTANTIATE_TEST_SUITE_P(Routes, WindowOutage, testing::Values(PostgresProvider, PostgresOdbc, MariaDbOdbc), RouteName);

}  // namespace
