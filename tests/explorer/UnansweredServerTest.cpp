// Connecting to a server that takes the connection and never answers (a
// stalled host, a hung server), through the PostgreSQL provider and the
// PostgreSQL ODBC driver: while Tabrix waits, a box names the server, the
// main window goes on repainting and timers run; Cancel ends the wait, and
// Tabrix stays as before the connect, without an error box.
#include "ExplorerFixture.h"

#include "ConnectWaitBox.h"
#include "ServerRoutes.h"
#include "SilentServer.h"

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

}  // namespace
