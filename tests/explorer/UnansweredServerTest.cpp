// Connecting to a server that takes the connection and never answers (a
// stalled host, a hung server), through the PostgreSQL provider and the
// PostgreSQL ODBC driver: while Tabrix waits, a box names the server, the
// main window goes on repainting and timers run; Cancel ends the wait, and
// Tabrix stays as before the connect, without an error box. A refresh of a
// table window whose server stalls after it opened, by every route, shows
// the box and then the error, and keeps the rows it showed.
#include "ExplorerFixture.h"

#include "ConnectWaitBox.h"
#include "ConnectionString.h"
#include "ServerProbe.h"
#include "ServerRoutes.h"
#include "SilentServer.h"
#include "StallingProxy.h"
#include "TabrixWindows.h"
#include "TabxDataSet.h"
#include "TabxTables.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Counts the wait boxes shown.
class BoxCounter : public QObject {
public:
    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<TfConnectWait*>(watched))
            ++shown;
        return QObject::eventFilter(watched, event);
    }
};

class UnansweredServer : public testing::TestWithParam<ServerRoute> {
protected:
    ExplorerSession session;
    SilentServer server;

    TfTabrix& window() { return *session.forms.fTabrix; }

    static TfConnectWait* waitBox()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<TfConnectWait*>(widget); box && box->isVisible())
                return box;
        }
        return nullptr;
    }
};

TEST_P(UnansweredServer, TheWindowRepaintsWhileItWaitsAndCancelEndsTheWait)
{
    QString missing;
    const QString connection = ConnectionTo(GetParam(), server.Port(), missing);
    if (connection.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    session.make({connection});
    PaintCounter counter;
    window().installEventFilter(&counter);

    // While the connect waits: the window is asked to repaint, the ticks
    // are counted, and once enough of both went by, Cancel is pressed.
    int ticks = 0;
    int paintsBeforeCancel = -1;
    QString boxText;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        window().update();
        TfConnectWait* box = waitBox();
        if (!box || paintsBeforeCancel >= 0 || ticks < 5 || counter.paints < 2)
            return;
        paintsBeforeCancel = counter.paints;
        boxText = box->labConnecting->text();
        box->btnCancel->click();
    });
    ticker.start(10);
    session.answers.push_back(PressOK);
    window().show();
    QCoreApplication::processEvents();

    EXPECT_GE(paintsBeforeCancel, 2) << "the wait was never cancelled";
    EXPECT_TRUE(boxText.contains(QStringLiteral("127.0.0.1")) || boxText.contains(QStringLiteral("ODBC"))) << boxText.toStdString();
    EXPECT_EQ(session.windows, QStringList({QStringLiteral("fLogin")}));
    EXPECT_EQ(session.messages, QStringList()) << "a cancelled wait is no error";
    EXPECT_EQ(waitBox(), nullptr);
    EXPECT_FALSE(window().LoggedIn());
    EXPECT_FALSE(session.forms.dm->ado.Connected());
    EXPECT_TRUE(window().actConnect->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Routes, UnansweredServer, testing::Values(PostgresProvider, PostgresOdbc), RouteName);

class StalledServer : public testing::TestWithParam<ServerRoute> {
protected:
    void SetUp() override
    {
        database.emplace(GetParam().driver.value_or(OdbcDriver::PostgreSQL));
        if (!database->Missing().isEmpty())
            GTEST_SKIP() << database->Missing().toStdString();
        database->Exec(QStringLiteral("CREATE TABLE kept (k integer PRIMARY KEY, v varchar(10)); INSERT INTO kept VALUES (1, 'one'), (2, 'two')"));
        // The database's own connection string, by the server's host and port.
        platform::ConnectionString connection(database->ConnectionString(OdbcForm::Driver));
        if (!GetParam().driver) {
            connection = platform::ConnectionString(QString::fromLocal8Bit(qgetenv("CORVANE_TEST_PG")));
            connection.SetValue(QStringLiteral("Database"), database->Name());
        }
        proxy.emplace(connection.Value(QStringLiteral("Port")).toInt());
        connection.SetValue(QStringLiteral("Port"), QString::number(proxy->Port()));
        session.start({connection.ToString()}, PressOK);
        ASSERT_TRUE(window().LoggedIn()) << session.messages.join(QLatin1Char('\n')).toStdString();
    }

    void TearDown() override { platform::SetConnectWaiter({}); }

    TfTabrix& window() { return *session.forms.fTabrix; }

    std::optional<OdbcDatabase> database;
    std::optional<StallingProxy> proxy;
    ExplorerSession session;
};

TEST_P(StalledServer, ARefreshShowsTheWaitAndThenTheErrorAndKeepsTheRows)
{
    TfMDITable* table = OpenTableWindow(window(), QStringLiteral("kept"));
    ASSERT_NE(table, nullptr);
    table->DataSet->FetchAll();
    ASSERT_EQ(table->DataSet->rowCount(), 2) << session.messages.join(QLatin1Char('\n')).toStdString();

    // The box is shown as Tabrix shows it, its wait cut short: how long
    // it waits is not what is checked, that it shows and then tells is.
    platform::SetConnectWaiter([&](const platform::ConnectWait& wait) {
        platform::ConnectWait shorter = wait;
        shorter.deadline = std::min(wait.deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
        return TfConnectWait::Wait(&window(), shorter);
    });
    proxy->Stall(true);
    const int attemptsBefore = platform::ServerProbe::UnderWay();
    BoxCounter boxes;
    qApp->installEventFilter(&boxes);
    table->actRefresh->trigger();
    qApp->removeEventFilter(&boxes);
    EXPECT_EQ(boxes.shown, 1);
    ASSERT_EQ(session.messages.size(), 1);
    EXPECT_TRUE(session.messages[0].contains(QStringLiteral("no answer within 10 s"))) << session.messages[0].toStdString();
    EXPECT_EQ(RowTexts(*table->DataSet, 1), QStringList({"2", "two"}));
    // The attempt still under way is left to end on its own, counted.
    EXPECT_GT(platform::ServerProbe::UnderWay(), attemptsBefore);

    // The automatic refresh tells it too.
    window().timerRefreshTimer();
    ASSERT_EQ(session.messages.size(), 2);
    EXPECT_TRUE(session.messages[1].contains(QStringLiteral("no answer within 10 s"))) << session.messages[1].toStdString();
    EXPECT_EQ(table->DataSet->rowCount(), 2);

    proxy->Stall(false);
    database->Exec(QStringLiteral("INSERT INTO kept VALUES (3, 'three')"));
    table->actRefresh->trigger();
    table->DataSet->FetchAll();
    EXPECT_EQ(session.messages.size(), 2) << session.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(table->DataSet->rowCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Routes, StalledServer, testing::Values(PostgresProvider, PostgresOdbc, MariaDbOdbc), RouteName);

}  // namespace
