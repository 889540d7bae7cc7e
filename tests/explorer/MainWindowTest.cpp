// The main window's start and end: which connection string it takes, the
// settings it reads and stores, the query history, the connect action.
#include "ExplorerFixture.h"

#include "TabxImages.h"
#include "engine/ResultsSchema.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QSplitter>

namespace {

// Googletest builds a new fixture for each test, so no test sees another's session. Within one
// test the session can be built, finished and built again while its store carries over, which is
// how the tests check what one run leaves for the next.
class MainWindow : public testing::Test {
protected:
    ExplorerSession session;

    // The pointer is followed afresh at each call, so this reaches the current window after a
    // second make or start. It must not be called before the first one, and a reference kept
    // across finish would be stale.
    TfTabrix& window() { return *session.forms.fTabrix; }

    QString newDatabase()
    {
        const QString path = session.folder.filePath(QStringLiteral("results.db"));
        CreateResultsDatabase(path);
        return QStringLiteral("Provider=SQLite;Data Source=") + path;
    }
};

TEST_F(MainWindow, TheArgumentIsTheConnectionStringAndReplacesTheStoredOneWithoutItsPassword)
{
    // The stored string names another provider and source, so reading "h" below can only come from
    // the argument.
    session.store().WriteString(QStringLiteral("ADO"), QStringLiteral("Connection String"), QStringLiteral("Provider=SQLite;Data Source=stored.db"));
    session.make({QStringLiteral("Provider=PostgreSQL;Server=h;Database=d;User ID=u;Password=secret")});
    EXPECT_EQ(window().fLogin->edSource->text(), QStringLiteral("h"));
    EXPECT_EQ(window().fLogin->edPassword->text(), QStringLiteral("secret"));
    session.finish();
    // The password goes as a whole pair, name included, while the semicolon after "User ID=u"
    // stays.
    EXPECT_EQ(session.store().ReadString(QStringLiteral("ADO"), QStringLiteral("Connection String"), QString()),
              QStringLiteral("Provider=PostgreSQL;Server=h;Database=d;User ID=u;"));

    // With no argument this run falls back on the string the first run stored, hence the server is
    // known and the password field is empty.
    session.make();
    EXPECT_EQ(window().fLogin->edSource->text(), QStringLiteral("h"));
    EXPECT_TRUE(window().fLogin->edPassword->text().isEmpty());
}

TEST_F(MainWindow, AConnectionHandedOverInTheEnvironmentTakesThePlaceOfTheMaskedArgument)
{
    const QStringList masked{QStringLiteral("Provider=PostgreSQL;Server=h;User ID=u;Password=****")};
    // This has to come before qputenv: with the variable unset, the arguments pass through
    // unchanged, mask and all.
    EXPECT_EQ(TabrixArguments(masked), masked);

    qputenv("TABRIX_CONNECTION", "Provider=PostgreSQL;Server=h;User ID=u;Password=secret");
    const QStringList arguments = TabrixArguments(masked);
    // Taking the connection also removes the variable, so the password does not stay in the
    // process environment.
    EXPECT_FALSE(qEnvironmentVariableIsSet("TABRIX_CONNECTION"));
    session.make(arguments);
    EXPECT_EQ(window().fLogin->edPassword->text(), QStringLiteral("secret"));
}

TEST_F(MainWindow, TheHistoryLoadsAtMostTheFirstTenStoredEntriesAndSkipsEmptyOnes)
{
    // `count` is what the store claims and `stored` is how many entries are really there, so the
    // cases show which one limits the loading. With 3 claimed and 6 written, q0 to q2 load; with
    // entry 3 of 5 empty, q4 closes the gap and four remain.
    const struct {
        int count;
        int stored;
        int empty;  // the index of an empty entry, or -1
        QStringList loaded;
    } cases[] = {
        {25, 25, -1, {"q0", "q1", "q2", "q3", "q4", "q5", "q6", "q7", "q8", "q9"}},
        {0, 5, -1, {}},
        {5, 5, 3, {"q0", "q1", "q2", "q4"}},
        {3, 6, -1, {"q0", "q1", "q2"}},
    };
    for (const auto& c : cases) {
        platform::RegistryStore store = session.store();
        // Without this, entries of an earlier case, such as the 25 of the first, would still lie
        // behind the smaller ones that follow.
        store.EraseSection(QStringLiteral("Query"));
        store.WriteInteger(QStringLiteral("Query"), QStringLiteral("MRU Count"), c.count);
        for (int i = 0; i < c.stored; ++i)
            store.WriteString(QStringLiteral("Query"), QStringLiteral("MRU %1").arg(i), i == c.empty ? QString() : QStringLiteral("q%1").arg(i));
        session.make();
        EXPECT_EQ(window().QueryList(), c.loaded) << c.count;
        session.finish();
    }
}

TEST_F(MainWindow, TheHistoryMovesARepeatedQueryToItsEndAndIsStoredWhole)
{
    session.make();
    window().AddQueryToMRU(QStringLiteral("select 1"));
    window().AddQueryToMRU(QStringLiteral("\"SELECT * FROM t\""));
    // Differs from the first query only in case, yet counts as its repeat: the old entry goes and
    // the new spelling is added at the end, leaving two. The quotes of the other query belong to
    // its text and must survive storing.
    window().AddQueryToMRU(QStringLiteral("SELECT 1"));
    EXPECT_EQ(window().QueryList(), QStringList({QStringLiteral("\"SELECT * FROM t\""), QStringLiteral("SELECT 1")}));
    session.finish();
    const platform::RegistryStore store = session.store();
    EXPECT_EQ(store.ReadInteger(QStringLiteral("Query"), QStringLiteral("MRU Count"), -1), 2);
    EXPECT_EQ(store.ReadString(QStringLiteral("Query"), QStringLiteral("MRU 0"), QString()), QStringLiteral("\"SELECT * FROM t\""));
    EXPECT_EQ(store.ReadString(QStringLiteral("Query"), QStringLiteral("MRU 1"), QString()), QStringLiteral("SELECT 1"));
}

TEST_F(MainWindow, TheTreeWidthIsRestoredUnlessTheStoredValueIsNoNumber)
{
    session.store().WriteString(QStringLiteral("Startup"), QStringLiteral("Splitter"), QStringLiteral("abc"));
    session.start({newDatabase()}, PressOK);
    EXPECT_EQ(window().split->sizes().value(0), 225);
    window().split->setSizes({300, 500});
    // QSplitter does not emit this signal for setSizes, only for a moved handle, so the test emits
    // it to stand for the user's drag.
    emit window().split->splitterMoved(300, 1);
    session.finish();
    EXPECT_EQ(session.store().ReadInteger(QStringLiteral("Startup"), QStringLiteral("Splitter"), -1), 300);

    session.start({newDatabase()}, PressOK);
    EXPECT_EQ(window().split->sizes().value(0), 300);
}

TEST_F(MainWindow, CancellingTheFirstConnectLeavesTheWindowEmptyAndConnectCanBeUsedAgain)
{
    session.start({newDatabase()}, PressCancel);
    EXPECT_EQ(session.windows, QStringList({QStringLiteral("fLogin")}));
    EXPECT_FALSE(window().LoggedIn());
    EXPECT_FALSE(window().tvDetails->isVisible());
    EXPECT_FALSE(window().actDisconnect->isEnabled());
    EXPECT_TRUE(window().actConnect->isEnabled());
    EXPECT_FALSE(session.forms.dm->ado.Connected());

    // The answer must be queued before the trigger, because the login dialog opens and is answered
    // inside that call.
    session.answers.push_back(PressOK);
    window().actConnect->trigger();
    EXPECT_TRUE(window().LoggedIn());
    EXPECT_TRUE(window().tvDetails->isVisible());
    EXPECT_TRUE(window().actDisconnect->isEnabled());

    window().actDisconnect->trigger();
    EXPECT_FALSE(window().LoggedIn());
    EXPECT_EQ(window().tvDetails->topLevelItemCount(), 0);
    EXPECT_FALSE(session.forms.dm->ado.Connected());
}

// The reason names what failed: the file, or a provider not here (which
// the connection dialog's list lacks, but keeps as it was named).
TEST_F(MainWindow, AConnectionThatFailsIsReportedAndBuildsNoTree)
{
    const QString missing = session.folder.filePath(QStringLiteral("missing.db"));
    const struct {
        QString connection;
        QStringList reasonHolds;
    } cases[] = {
        {QStringLiteral("Provider=SQLite;Data Source=") + missing, {missing}},
        {QStringLiteral("Provider=Foo;Data Source=") + missing, {QStringLiteral("provider 'Foo' does not exist here")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connection.toStdString());
        // Messages pile up across the cases, and exactly one is expected from each.
        session.messages.clear();
        session.start({c.connection}, PressOK);
        ASSERT_EQ(session.messages.size(), 1);
        for (const QString& part : c.reasonHolds)
            EXPECT_TRUE(session.messages[0].contains(part)) << session.messages[0].toStdString();
        EXPECT_FALSE(window().LoggedIn());
        EXPECT_EQ(window().tvDetails->topLevelItemCount(), 0);
        // SQLite by default creates a file it is asked to open, so a failed connect could leave an
        // empty database behind.
        EXPECT_FALSE(QFileInfo::exists(missing));
    }
}

TEST_F(MainWindow, EditActionsWorkOnTheFocusedTextControl)
{
    session.start({}, PressCancel);
    // A local child of the window: it is destroyed before the fixture and takes itself off its
    // parent, so it is not deleted twice.
    QLineEdit edit(&window());
    edit.setText(QStringLiteral("abc"));
    edit.show();
    edit.setFocus();
    QApplication::setActiveWindow(&window());
    if (QApplication::focusWidget() != &edit)
        GTEST_SKIP() << "the platform gives no focus";
    EXPECT_TRUE(window().actEditCut->isEnabled());
    window().actEditSelectAll->trigger();
    window().actEditDelete->trigger();
    EXPECT_TRUE(edit.text().isEmpty());
    // setText clears a line edit's undo history, so the deletion is the one step to undo and "abc"
    // returns.
    window().actEditUndo->trigger();
    EXPECT_EQ(edit.text(), QStringLiteral("abc"));
    edit.setReadOnly(true);
    // Focus leaves and returns so that the actions are judged after a focus change that follows
    // setReadOnly. Cut would alter the text and is off; copy would not and stays on.
    edit.clearFocus();
    edit.setFocus();
    EXPECT_FALSE(window().actEditCut->isEnabled());
    EXPECT_TRUE(window().actEditCopy->isEnabled());
}

// The pictures are made once: a node's picture for its selected state
// leaves the plain picture of its kind as it was.
TEST(TabxIcons, APictureAskedForAgainIsTheSameAndANodesSelectedPictureIsItsOwn)
{
    const QIcon folder = TabxIcon(imFolder);
    const QIcon node = TabxNodeIcon(imFolder, imFolderOpen);
    // Copies of a QIcon share one cache key until one is altered, so equal keys mean the same
    // picture was handed out, not an equal one made anew.
    EXPECT_EQ(TabxIcon(imFolder).cacheKey(), folder.cacheKey());
    EXPECT_EQ(TabxNodeIcon(imFolder, imFolderOpen).cacheKey(), node.cacheKey());
    EXPECT_NE(node.cacheKey(), folder.cacheKey());
    const QImage open = TabxIcon(imFolderOpen).pixmap(16).toImage();
    EXPECT_EQ(node.pixmap(16, QIcon::Selected).toImage(), open);
    // `folder` was taken before the node's picture was made and the other is asked for after it,
    // so a selected picture added to the shared icon would show as a difference here.
    EXPECT_EQ(TabxIcon(imFolder).pixmap(16, QIcon::Selected).toImage(), folder.pixmap(16, QIcon::Selected).toImage());
    EXPECT_NE(TabxIcon(imFolder).pixmap(16, QIcon::Selected).toImage(), open);
    EXPECT_TRUE(TabxIcon(-1).isNull());
}

}  // namespace
