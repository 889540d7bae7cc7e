// The schema tree against a real SQLite file and the PostgreSQL test
// server: the default items, the folders, a table's columns, indexes and
// constraints, a procedure's parameters, and the lazy fill.
#include "BackendFixture.h"
#include "ExplorerFixture.h"

#include "FieldDesc.h"
#include "TabxImages.h"

#include <QAction>

namespace {

// Opens the main window on a database with known tables, an index, a foreign key and a view, and
// compares the schema tree's texts and node kinds with what each backend should show. SetUp()
// creates these objects before it starts the session. The tests then go down from folders() with
// expand(), which makes a node load its children, while server() and name() take up the
// differences between the backends: one level more and lower-case names on PostgreSQL. Items must
// be looked up again after a refresh. The last test needs no database and checks the wording of
// types alone.
class SchemaTree : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // The base SetUp() comes back here even after a skip or a fatal failure, and the
        // statements below need its database.
        if (IsSkipped() || HasFatalFailure())
            return;
        Exec(QStringLiteral("CREATE VIEW passed AS SELECT Id, QVR FROM ProgStatus WHERE Status = 'PASS'"));
        Exec(QStringLiteral("CREATE TABLE Batches (BatchID integer PRIMARY KEY, Serial varchar(20) NOT NULL, Price numeric(8,2), Line integer)"));
        Exec(QStringLiteral("CREATE INDEX IX_Batch ON Batches (Line, Serial)"));
        // The primary key and the reference are the two constraints the tree has to list for this
        // table on PostgreSQL.
        Exec(QStringLiteral("CREATE TABLE Lots (LotID integer PRIMARY KEY, BatchID integer REFERENCES Batches (BatchID))"));
        session.start({connectionString_}, PressOK);
        // GoogleTest does not run a test's body after a fatal failure in SetUp(), so no test walks
        // a tree that was never filled. The collected messages tell why the login failed.
        ASSERT_TRUE(window().LoggedIn()) << session.messages.join(QLatin1Char('\n')).toStdString();
    }

    bool server() const { return GetParam() == Backend::PostgreSQL; }
    TfTabrix& window() { return *session.forms.fTabrix; }
    // Looked up on each call, so it stays right after a refresh has rebuilt the tree.
    QTreeWidgetItem* root() { return window().tvDetails->topLevelItem(0); }
    // The parent of the four folders.
    QTreeWidgetItem* folders() { return server() ? root()->child(0) : root(); }
    // A name as this backend keeps it.
    QString name(const char* text) const { return server() ? QString::fromLatin1(text).toLower() : QString::fromLatin1(text); }

    // Finds the child with this text and expands it, which makes the tree load what is below. If
    // there is none, the failure lists the children that are there and the result is null, since
    // EXPECT_NE does not end the function.
    QTreeWidgetItem* expand(QTreeWidgetItem* parent, const QString& text)
    {
        QTreeWidgetItem* node = Child(parent, text);
        EXPECT_NE(node, nullptr) << text.toStdString() << " in " << ChildTexts(parent).join(QLatin1Char(',')).toStdString();
        if (node)
            node->setExpanded(true);
        return node;
    }

    ExplorerSession session;
};

TEST_P(SchemaTree, ShowsTheDataSourceTheCatalogAndTheFourFolders)
{
    ASSERT_EQ(window().tvDetails->topLevelItemCount(), 1);
    EXPECT_EQ(NodeKind(root()), imRoot);
    EXPECT_TRUE(root()->isExpanded());
    // On the server the data source holds a catalog, and the catalog holds the folders; for an
    // SQLite file the folders hang directly on the root.
    if (server()) {
        EXPECT_EQ(root()->text(0), QStringLiteral("127.0.0.1"));
        ASSERT_EQ(root()->childCount(), 1);
        EXPECT_EQ(NodeKind(root()->child(0)), imCatalog);
        // Only the beginning is compared, so the rest of the database's name is free to vary.
        EXPECT_TRUE(root()->child(0)->text(0).startsWith(QLatin1String("corvane_test_")));
    } else {
        // Only the ending is compared, so the test does not depend on the directory the file is
        // in.
        EXPECT_TRUE(root()->text(0).endsWith(QLatin1String("results.db")));
    }
    EXPECT_EQ(ChildTexts(folders()), QStringList({QStringLiteral("User Tables"), QStringLiteral("System Tables"),
                                                  QStringLiteral("Views"), QStringLiteral("Stored Procedures")}));
    // By default Qt offers to expand only an item that has children, so an empty placeholder
    // stands in until the folder is really queried.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(NodeKind(folders()->child(i)), imFolder);
        EXPECT_FALSE(folders()->child(i)->isExpanded());
        // Only the placeholder until expanded.
        EXPECT_EQ(ChildTexts(folders()->child(i)), QStringList({QString()}));
    }
}

TEST_P(SchemaTree, FoldersListTheirObjectsWhenExpanded)
{
    QTreeWidgetItem* tables = expand(folders(), QStringLiteral("User Tables"));
    QStringList names = ChildTexts(tables);
    // SQLite keeps the capitals of a name and PostgreSQL does not; in lower case one expected list
    // serves both.
    for (QString& name : names)
        name = name.toLower();
    EXPECT_EQ(names, QStringList({"batches", "lots", "proginfo", "progstatus", "projects", "version"}));
    EXPECT_EQ(NodeKind(tables->child(0)), imTable);
    // Listing a table does not load its details. It gets a placeholder of its own, so each level
    // is queried only when it is opened.
    EXPECT_EQ(ChildTexts(tables->child(0)), QStringList({QString()}));

    QTreeWidgetItem* views = expand(folders(), QStringLiteral("Views"));
    EXPECT_EQ(ChildTexts(views), QStringList({QStringLiteral("passed")}));
    EXPECT_EQ(NodeKind(views->child(0)), imView);
    // Which system tables exist is up to the backend, so the test asks only for some.
    EXPECT_GT(expand(folders(), QStringLiteral("System Tables"))->childCount(), 0);
    // An empty folder ends up with no children at all: the placeholder must go even when nothing
    // takes its place.
    EXPECT_EQ(expand(folders(), QStringLiteral("Stored Procedures"))->childCount(), 0);
    EXPECT_TRUE(session.messages.isEmpty()) << session.messages.join(QLatin1Char('\n')).toStdString();
}

TEST_P(SchemaTree, ATableShowsItsColumnsIndexesAndWhereKeptItsConstraints)
{
    QTreeWidgetItem* batches = expand(expand(folders(), QStringLiteral("User Tables")), name("Batches"));
    // A primary key implies NOT NULL in PostgreSQL, while SQLite reports the column as nullable
    // unless NOT NULL is written out.
    const QString key = server() ? QStringLiteral("batchid (int , Not Null)") : QStringLiteral("BatchID (int , Null)");
    EXPECT_EQ(ChildTexts(Child(batches, QStringLiteral("Columns"))),
              QStringList({key, name("Serial") + " (varchar(20) , Not Null)", name("Price") + " (numeric , Null)", name("Line") + " (int , Null)"}));
    EXPECT_EQ(NodeKind(Child(batches, QStringLiteral("Columns"))), imGroup);
    EXPECT_EQ(NodeKind(Child(batches, QStringLiteral("Columns"))->child(0)), imColumn);
    const QStringList indexes = ChildTexts(Child(batches, QStringLiteral("Indexes")));
    // The columns stand in the order of the index, Line before Serial, although the table has them
    // the other way round. The list is searched and not compared whole, because the primary key
    // may have an index of its own there.
    EXPECT_TRUE(indexes.contains(name("IX_Batch") + " (" + name("Line") + ", " + name("Serial") + ")")) << indexes.join(QLatin1Char(',')).toStdString();

    QTreeWidgetItem* lots = expand(expand(folders(), QStringLiteral("User Tables")), name("Lots"));
    if (server()) {
        // Made primary key first, listed foreign key first.
        EXPECT_EQ(ChildTexts(batches), QStringList({"Columns", "Indexes", "Constraints"}));
        EXPECT_EQ(ChildTexts(Child(lots, QStringLiteral("Constraints"))),
                  QStringList({"lots_batchid_fkey (foreign key constraint)", "lots_pkey (primary key constraint)"}));
        EXPECT_EQ(NodeKind(Child(lots, QStringLiteral("Constraints"))->child(0)), imConstraint);
    } else {
        // SQLite gets no Constraints group, so its absence is expected and not an error.
        EXPECT_EQ(ChildTexts(batches), QStringList({"Columns", "Indexes"}));
    }
    QTreeWidgetItem* view = expand(expand(folders(), QStringLiteral("Views")), QStringLiteral("passed"));
    EXPECT_EQ(Child(view, QStringLiteral("Columns"))->childCount(), 2);
    EXPECT_TRUE(session.messages.isEmpty()) << session.messages.join(QLatin1Char('\n')).toStdString();
}

TEST_P(SchemaTree, ANodeIsQueriedOnceUntilTheTreeIsRefreshed)
{
    QTreeWidgetItem* tables = expand(folders(), QStringLiteral("User Tables"));
    QTreeWidgetItem* lots = expand(tables, name("Lots"));
    // Both nodes are already filled when the schema changes, so what they show from here on is
    // what the tree has kept.
    Exec(QStringLiteral("ALTER TABLE Lots ADD COLUMN Note varchar(10)"));
    Exec(QStringLiteral("CREATE TABLE Later (x integer)"));
    // Closing and opening again would bring up the new column and table if each expansion asked
    // the database.
    lots->setExpanded(false);
    lots->setExpanded(true);
    tables->setExpanded(false);
    tables->setExpanded(true);
    // Still LotID and BatchID; after the refresh further down, Note makes it three.
    EXPECT_EQ(Child(lots, QStringLiteral("Columns"))->childCount(), 2);
    EXPECT_EQ(Child(tables, name("Later")), nullptr);

    window().actRefresh->trigger();
    // The refresh rebuilds the tree, so the pointers taken before it must not be used any more.
    tables = expand(folders(), QStringLiteral("User Tables"));
    EXPECT_NE(Child(tables, name("Later")), nullptr);
    EXPECT_EQ(Child(expand(tables, name("Lots")), QStringLiteral("Columns"))->childCount(), 3);
}

TEST_P(SchemaTree, AFailingColumnsQueryIsReportedAndKeepsWhatWasAdded)
{
    QTreeWidgetItem* tables = expand(folders(), QStringLiteral("User Tables"));
    // The table list is loaded first and the connection closed afterwards, so the failure hits the
    // query for the columns and not the one for the folder.
    session.forms.dm->ado.Close();
    QTreeWidgetItem* lots = expand(tables, name("Lots"));
    // A single message shows that filling stops at the first failure; going on to the indexes
    // would have reported a second one.
    ASSERT_EQ(session.messages.size(), 1);
    // The Columns group was added before its query ran and stays, empty as it is.
    EXPECT_EQ(ChildTexts(lots), QStringList({QStringLiteral("Columns")}));
    // A folder query opens the connection again.
    window().actRefresh->trigger();
    EXPECT_FALSE(ChildTexts(expand(folders(), QStringLiteral("User Tables"))).isEmpty());
    // The folder was filled through the same connection object that was closed above, so a refresh
    // is all the user needs to go on.
    EXPECT_TRUE(session.forms.dm->ado.Connected());
}

TEST_P(SchemaTree, AProcedureShowsItsParameters)
{
    // The skip is here and not in SetUp(), because the other tests of this fixture run on SQLite
    // as well.
    if (!server())
        GTEST_SKIP() << "SQLite keeps no procedures";
    // Both routines exist before the folder is first expanded, so no refresh is needed to see
    // them.
    Exec(QStringLiteral("CREATE FUNCTION cycles_of(programmer text, since integer) RETURNS bigint LANGUAGE sql AS "
                        "'SELECT COUNT(*) FROM ProgStatus WHERE QVR = programmer AND Id > since'"));
    Exec(QStringLiteral("CREATE PROCEDURE add_lot(IN batch integer, INOUT lots integer, OUT total numeric) LANGUAGE plpgsql AS "
                        "$$ BEGIN lots := lots + 1; total := 42; END $$"));
    QTreeWidgetItem* procedures = expand(folders(), QStringLiteral("Stored Procedures"));
    EXPECT_EQ(ChildTexts(procedures), QStringList({QStringLiteral("add_lot"), QStringLiteral("cycles_of")}));
    EXPECT_EQ(NodeKind(procedures->child(0)), imProcedure);
    QTreeWidgetItem* cycles = expand(procedures, QStringLiteral("cycles_of"));
    // A function's result comes first, as RETURN_VALUE. The type text has no length limit, which
    // shows as varchar(0), and bigint is shown as int.
    EXPECT_EQ(ChildTexts(Child(cycles, QStringLiteral("Parameters"))),
              QStringList({"RETURN_VALUE (int, Return Value)", "programmer (varchar(0), Input)", "since (int, Input)"}));
    QTreeWidgetItem* addLot = expand(procedures, QStringLiteral("add_lot"));
    // A procedure has no RETURN_VALUE line, and its output parameter is listed with the others.
    // total was declared numeric without a scale and shows as int, as numeric with scale 0 does in
    // the test of type codes below.
    EXPECT_EQ(ChildTexts(Child(addLot, QStringLiteral("Parameters"))),
              QStringList({"batch (int, Input)", "lots (int, Input/Output)", "total (int, Output)"}));
    EXPECT_EQ(NodeKind(Child(addLot, QStringLiteral("Parameters"))->child(0)), imParameter);
}

INSTANTIATE_TEST_SUITE_P(Backends, SchemaTree, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

TEST(FieldDesc, TypeCodesReadAsSqlTypeWords)
{
    // The scale decides for code 131: 2 gives "numeric" and 0 gives "int". Character types carry
    // their size in brackets, and an unknown code such as 999 is named by its number instead of
    // failing.
    const struct {
        int code;
        int size;
        int scale;
        const char* text;
    } cases[] = {
        {131, 10, 2, "numeric"}, {131, 10, 0, "int"}, {139, 5, 1, "numeric"}, {999, 0, 0, "OLEDataType 999"},
        {129, 20, 0, "varchar(20)"}, {202, 7, 0, "nvarchar(7)"}, {205, 0, 0, "varbinary"}, {16, 0, 0, "tinyint"},
        {0, 0, 0, "empty"}, {135, 0, 0, "timestamp"}, {72, 0, 0, "GUID"}, {11, 0, 0, "Boolean"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFieldDesc(c.code, c.size, c.scale), QString::fromLatin1(c.text)) << c.code;
    // A column brings its type along as text. The parameter below has only a field type and the
    // size 20, from which the same varchar(20) has to be made.
    platform::ColumnInfo serial {QStringLiteral("Serial"), QStringLiteral("varchar(20)"), platform::FieldType::String, 20, -1, -1, false};
    EXPECT_EQ(ColumnDesc(serial), QStringLiteral("Serial (varchar(20) , Not Null)"));
    platform::AdoParameter parameter {QStringLiteral("Serial"), platform::FieldType::String, platform::ParameterDirection::Input, 20, 0, {}, {}};
    EXPECT_EQ(GetParamDesc(parameter), QStringLiteral("Serial (varchar(20), Input)"));
}

}  // namespace
