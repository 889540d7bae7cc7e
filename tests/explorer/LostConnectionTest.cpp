// Connections the server ends (an administrator's pg_terminate_backend):
// the step that finds one gone says so, the next step connects again, and
// no error box is ever without a reason.
#include "DataWindowFixture.h"

#include "AdoStatement.h"
#include "TabxDataModule.h"
#include "TabxTables.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {

// Each test learns the server process id behind a connection of the program, ends that process
// with terminate, and then repeats the same user action twice. The first try must report the loss
// through expectLost and leave the window's state intact, and the second must succeed with no
// further error. The query test reads the loss in the window's results text, while the tree and
// edit tests read it in session.messages, whose entries TearDown checks once more after every
// test.
class LostConnection : public DataWindowTest {
protected:
    // The query has to run on the connection passed in, because pg_backend_pid answers for the
    // session that asks. No row gives 0, which terminate refuses.
    static int backendOf(const platform::AdoConnection& connection)
    {
        const platform::Statement query = platform::RunStatement(connection, QStringLiteral("SELECT pg_backend_pid()"));
        return query->next() ? query->value(0).toInt() : 0;
    }

    // Ends the backend as an administrator would, and waits until the
    // server has let it go.
    void terminate(int backend)
    {
        ASSERT_NE(backend, 0);
        ASSERT_TRUE(Scalar(QStringLiteral("SELECT pg_terminate_backend(:pid)"), {{QStringLiteral("pid"), backend}}).toBool());
        const QString gone = QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = :pid");
        // pg_terminate_backend only signals the process and can return before it has gone, so
        // pg_stat_activity is asked every 10 ms, for up to 60 s. Without the wait, the next step
        // could still find the old session alive.
        QDeadlineTimer deadline(60000);
        while (Scalar(gone, {{QStringLiteral("pid"), backend}}).toInt() > 0 && !deadline.hasExpired())
            QThread::msleep(10);
    }

    // The text is matched in three pieces, so the database name between the first two can vary.
    void expectLost(const QString& text)
    {
        EXPECT_TRUE(text.contains(QStringLiteral("The connection to database '"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("was lost"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("The next step connects again."))) << text.toStdString();
    }

    void TearDown() override
    {
        for (const QString& message : session.messages)
            EXPECT_FALSE(message.trimmed().isEmpty()) << "an error box without a reason";
        DataWindowTest::TearDown();
    }

    platform::AdoConnection& main() { return session.forms.dm->ado; }
};

TEST_P(LostConnection, AQueryOnAnEndedSessionSaysSoAndTheNextRunConnectsAgain)
{
    // Asked through the query window itself, so the process ended is the one its next run would
    // use.
    run(QStringLiteral("SELECT pg_backend_pid()"));
    terminate(cell(*query->DataSet, 0, 0).toInt());
    run(QStringLiteral("SELECT 1 AS one"));
    expectLost(query->memResults->toPlainText());
    EXPECT_EQ(query->pc->currentWidget(), query->tsMessages);

    // A different value from the failed run's 1, so the cell proves that this run filled the grid.
    run(QStringLiteral("SELECT 2 AS two"));
    EXPECT_EQ(messages(), QStringList({"1 row(s) affected"}));
    EXPECT_EQ(cell(*query->DataSet, 0, 0), QStringLiteral("2"));

    // An automatic run on a session opened again is still held to reading.
    run(QStringLiteral("SELECT pg_backend_pid()"), true);
    terminate(cell(*query->DataSet, 0, 0).toInt());
    // The first automatic insert meets the ended session; the second runs on the reopened one and
    // must be refused there, which shows that the read-only setting was applied again.
    const QString insert = QStringLiteral("INSERT INTO Projects (QVR, Project_Name) VALUES ('0', 'P')");
    run(insert, true);
    expectLost(query->memResults->toPlainText());
    run(insert, true);
    EXPECT_TRUE(query->memResults->toPlainText().contains(QStringLiteral("read-only transaction")))
        << query->memResults->toPlainText().toStdString();
    EXPECT_EQ(count(QStringLiteral("Projects")), 0);
    EXPECT_TRUE(session.messages.isEmpty()) << session.messages.join(QLatin1Char('\n')).toStdString();
}

TEST_P(LostConnection, ATreeExpansionOnAnEndedConnectionSaysSoAndTheNextOneFillsTheNode)
{
    Exec(QStringLiteral("CREATE TABLE Batches (BatchID integer PRIMARY KEY, Serial varchar(20))"));
    QTreeWidgetItem* tables = FindNode(window().tvDetails->invisibleRootItem(), QStringLiteral("User Tables"));
    ASSERT_NE(tables, nullptr);
    terminate(backendOf(main()));
    tables->setExpanded(true);
    ASSERT_EQ(session.messages.size(), 1);
    expectLost(session.messages[0]);
    // Nothing half-filled: the folder waits to be asked again.
    EXPECT_FALSE(tables->isExpanded());
    // One child with empty text, not an empty list: the placeholder is back, so the node can be
    // expanded again.
    EXPECT_EQ(ChildTexts(tables), QStringList({QString()}));

    tables->setExpanded(true);
    EXPECT_EQ(session.messages.size(), 1);
    // PostgreSQL folds the unquoted name Batches to lower case.
    QTreeWidgetItem* batches = Child(tables, QStringLiteral("batches"));
    ASSERT_NE(batches, nullptr) << ChildTexts(tables).join(QLatin1Char(',')).toStdString();

    // The process id is asked for again, since reconnecting gave the connection a new backend.
    terminate(backendOf(main()));
    batches->setExpanded(true);
    ASSERT_EQ(session.messages.size(), 2);
    expectLost(session.messages[1]);
    EXPECT_EQ(ChildTexts(batches), QStringList({QString()}));

    batches->setExpanded(true);
    EXPECT_EQ(session.messages.size(), 2);
    EXPECT_EQ(ChildTexts(batches), QStringList({"Columns", "Indexes", "Constraints"}));
    EXPECT_EQ(ChildTexts(Child(batches, QStringLiteral("Columns"))).size(), 2);
}

TEST_P(LostConnection, AnEditThatMeetsAnEndedConnectionStaysAndTheNextTryWritesIt)
{
    Exec(QStringLiteral("CREATE TABLE Batches (BatchID integer PRIMARY KEY, Serial varchar(20))"));
    Exec(QStringLiteral("INSERT INTO Batches VALUES (1, 'S1')"));
    auto* table = new TfMDITable(window());
    table->SetTableName(QStringLiteral("batches"));
    table->show();
    table->DataSet->FetchAll();
    ASSERT_TRUE(table->DataSet->setData(table->DataSet->index(0, 1), QStringLiteral("S1-new"), Qt::EditRole));

    terminate(backendOf(main()));
    EXPECT_FALSE(table->PostEdits());
    ASSERT_EQ(session.messages.size(), 1);
    expectLost(session.messages[0]);
    EXPECT_EQ(table->DataSet->EditedRow(), 0);
    EXPECT_EQ(cell(*table->DataSet, 0, 1), QStringLiteral("S1-new"));

    // Nothing is typed again: the text kept in row 0 is what gets written, and the SELECT confirms
    // it in the database rather than in the grid.
    EXPECT_TRUE(table->PostEdits());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Serial FROM Batches")).toString(), QStringLiteral("S1-new"));
}

// PostgreSQL only, as the tests rely on its pg_ functions.
INSTANTIATE_TEST_SUITE_P(Server, LostConnection, testing::Values(Backend::PostgreSQL), BackendName);

}  // namespace
