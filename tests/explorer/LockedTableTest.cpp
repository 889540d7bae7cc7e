// A table, or one of its rows, that another program's session locks (the
// database's own client), on every route: SQLite and PostgreSQL through
// their own libraries, psqlodbc, SQLite ODBC and MariaDB ODBC. While a
// refresh or an edit of a table window waits for the lock, Tabrix's window
// stays live (its timers run, the automatic refresh holds off), and after a
// moment a box names the database and offers Cancel (at once where the
// window's session is being opened, as a SQLite file's is: the file is read
// then): Cancel or Esc ends the statement, with no error box, and leaves the
// grid as it was (an edit not written, its text kept). A wait for the lock
// ends before the time limit of the settings, saying that another
// session's lock held the statement; once the lock goes, the refresh shows
// the rows and the edit is written, once.
#include "ConnectWaitBox.h"
#include "DialectRoutes.h"
#include "TabrixWindows.h"
#include "TabxQuery.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

namespace {

// The settings' time limit of Tabrix's steps, in seconds: its share for a
// lock outlasts the moment before the wait box shows.
constexpr int LimitSeconds = 4;

TfConnectWait* WaitBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<TfConnectWait*>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

class LockedTable : public testing::TestWithParam<DialectRoute> {
protected:
    void SetUp() override
    {
        database.emplace(GetParam().database);
        if (!database->Missing().isEmpty())
            GTEST_SKIP() << database->Missing().toStdString();
        database->Exec(QStringLiteral("CREATE TABLE stock (k INTEGER PRIMARY KEY, v VARCHAR(10))"));
        database->Exec(QStringLiteral("INSERT INTO stock VALUES (1, 'one')"));
        database->Exec(QStringLiteral("INSERT INTO stock VALUES (2, 'two')"));
        session.store().WriteInteger(QStringLiteral("ADO"), QStringLiteral("Command Timeout"), LimitSeconds);
        session.start({DialectRouteConnection(GetParam(), *database)}, PressOK);
        ASSERT_TRUE(window().LoggedIn()) << session.messages.join(QLatin1Char('\n')).toStdString();
        table = OpenTableWindow(window(), QStringLiteral("stock"));
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->DataSet->rowCount(), 2) << session.messages.join(QLatin1Char('\n')).toStdString();
        locks = LocksOf(GetParam().database, QStringLiteral("stock"), QStringLiteral("k = 1"));
        holder.emplace(GetParam().database, database->Name());
        // Every few milliseconds while Tabrix waits: the ticks are counted,
        // the automatic refresh is asked to run, and the box looked for;
        // once it has been up for a few ticks, Esc is pressed in it.
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            ++ticks;
            window().timerRefreshTimer();
            TfConnectWait* box = WaitBox();
            if (box && !boxSeen) {
                boxSeen = true;
                boxTick = ticks;
                boxTitle = box->windowTitle();
                boxText = box->labConnecting->text();
            }
            if (box && escapeTheBox && ticks >= boxTick + 5)
                QTest::keyClick(box, Qt::Key_Escape);
        });
        ticker.start(20);
    }

    void TearDown() override
    {
        ticker.stop();
        holder.reset();
    }

    TfTabrix& window() { return *session.forms.fTabrix; }

    QStringList Values() const
    {
        QStringList values;
        for (const QStringList& row : database->Query(QStringLiteral("SELECT v FROM stock ORDER BY k")))
            values << row.value(0);
        return values;
    }

    // The box came, named the database and waited with the window live.
    void ExpectTheBoxWithTheWindowLive(int ticksBefore)
    {
        EXPECT_TRUE(boxSeen);
        EXPECT_TRUE(boxTitle == QLatin1String("Waiting") || boxTitle == QLatin1String("Connecting")) << boxTitle.toStdString();
        EXPECT_TRUE(boxText.startsWith(QStringLiteral("Waiting for "))) << boxText.toStdString();
        EXPECT_GE(ticks, ticksBefore + 5) << "the window's timers did not run while it waited";
        EXPECT_EQ(WaitBox(), nullptr);
    }

    std::optional<OdbcDatabase> database;
    ExplorerSession session;
    TfMDITable* table = nullptr;
    LockStatements locks;
    std::optional<ClientSession> holder;
    QTimer ticker;
    int ticks = 0;
    bool boxSeen = false;
    int boxTick = 0;
    bool escapeTheBox = true;
    QString boxTitle;
    QString boxText;
};

TEST_P(LockedTable, ARefreshWaitingForTheLockIsCancelledByEscAndKeepsTheRows)
{
    holder->Run(locks.table);
    const int before = ticks;
    table->actRefresh->trigger();
    ExpectTheBoxWithTheWindowLive(before);
    EXPECT_EQ(session.messages, QStringList()) << "a cancelled wait is no error";
    ASSERT_EQ(table->DataSet->rowCount(), 2);
    EXPECT_EQ(RowTexts(*table->DataSet, 1), QStringList({"2", "two"}));

    // Once the lock goes, a refresh shows what the table holds.
    holder->Run(locks.release);
    database->Exec(QStringLiteral("INSERT INTO stock VALUES (3, 'three')"));
    table->actRefresh->trigger();
    table->DataSet->FetchAll();
    EXPECT_EQ(session.messages, QStringList());
    EXPECT_EQ(table->DataSet->rowCount(), 3);
}

TEST_P(LockedTable, ARefreshHeldByTheLockEndsSayingSoOrGetsThroughOnceTheLockGoes)
{
    holder->Run(locks.table);
    escapeTheBox = false;
    int before = ticks;
    table->actRefresh->trigger();
    ExpectTheBoxWithTheWindowLive(before);
    ASSERT_EQ(session.messages.size(), 1);
    // The window's session is opened again for a refresh. Said as what
    // held it, before the limit ends it: a lock is no lost connection.
    // SQLite's ODBC driver reads the file as it connects, before it can be
    // told how long to wait: the connection's own time-out ends it.
    if (GetParam().odbc && GetParam().database == OdbcDriver::SQLite) {
        EXPECT_TRUE(session.messages[0].contains(QStringLiteral("no answer within 10 s"))) << session.messages[0].toStdString();
    } else {
        EXPECT_TRUE(session.messages[0].contains(QStringLiteral("for another session's lock"))) << session.messages[0].toStdString();
        EXPECT_FALSE(session.messages[0].contains(QStringLiteral("connects again"))) << session.messages[0].toStdString();
    }
    EXPECT_EQ(table->DataSet->rowCount(), 2);
    holder->Run(locks.release);

    // A lock let go while the refresh waits: it gets through.
    QTimer::singleShot(300, [this] { holder->Send(locks.release); });
    holder->Run(locks.table);
    before = ticks;
    table->actRefresh->trigger();
    table->DataSet->FetchAll();
    EXPECT_GT(ticks, before);
    EXPECT_EQ(session.messages.size(), 1) << session.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(RowTexts(*table->DataSet, 0), QStringList({"1", "one"}));
}

TEST_P(LockedTable, AnEditWaitingForTheRowsLockIsCancelledUnwrittenAndWrittenOnceLater)
{
    holder->Run(locks.row);
    EnterCell(*table, 0, 1, QStringLiteral("uno"));
    const int before = ticks;
    EXPECT_FALSE(table->PostEdits());
    ExpectTheBoxWithTheWindowLive(before);
    EXPECT_EQ(session.messages, QStringList()) << "a cancelled wait is no error";
    // The edit is kept, not written.
    EXPECT_EQ(table->DataSet->EditedRow(), 0);
    EXPECT_EQ(CellText(*table->DataSet, 0, 1), "uno");
    holder->Run(locks.release);
    EXPECT_EQ(Values(), QStringList({"one", "two"}));

    // Once the lock goes it is written, once.
    EXPECT_TRUE(table->PostEdits()) << session.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(table->DataSet->EditedRow(), -1);
    EXPECT_EQ(Values(), QStringList({"uno", "two"}));
    EXPECT_EQ(RowTexts(*table->DataSet, 0), QStringList({"1", "uno"}));
}

TEST_P(LockedTable, AQueryRunWaitingForTheLockEndsAtEscAndRunsNoMoreOfItsBatches)
{
    // Every connect opens a query window.
    auto* query = qobject_cast<TfMDIQuery*>(window().mdi->subWindowList().value(0));
    ASSERT_NE(query, nullptr);
    holder->Run(locks.table);
    query->memSQL->setPlainText(QStringLiteral("UPDATE stock SET v = 'x' WHERE k = 2\nGO\nUPDATE stock SET v = 'y' WHERE k = 1"));
    const int before = ticks;
    query->Refresh(false);
    ExpectTheBoxWithTheWindowLive(before);
    EXPECT_EQ(session.messages, QStringList()) << "a cancelled wait is no error";
    const QString results = query->memResults->toPlainText();
    EXPECT_TRUE(results.contains(QStringLiteral("was cancelled."))) << results.toStdString();
    EXPECT_FALSE(results.contains(QStringLiteral("successfully"))) << results.toStdString();
    holder->Run(locks.release);
    EXPECT_EQ(Values(), QStringList({"one", "two"}));
}

INSTANTIATE_TEST_SUITE_P(Routes, LockedTable,
                         testing::Values(DialectRoutes[0], DialectRoutes[1], DialectRoutes[2], DialectRoutes[3], DialectRoutes[4]),
                         DialectRouteName);

}  // namespace
