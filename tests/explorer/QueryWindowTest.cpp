// The query window: batches with rows, without rows and failing, each run
// once; the auto refresh that never changes data; the history; drops from
// the schema tree; rows that come in the background; the colouring.
#include "DataWindowFixture.h"

#include "QueryText.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <QMenu>
#include <QTableView>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>

namespace {

// Checks the query window from its text helpers up to whole runs on SQLite and PostgreSQL. The
// first two tests call the batch and history functions directly, without a window. The others put
// text into memSQL, run it, and read the messages, the rows in query->DataSet and the main
// window's history, while Scalar() and count() ask the database what really changed. A test that
// calls Refresh(false) itself sees the state in which rows are still waiting to be read.
TEST(QueryBatches, GoLinesSplitTheTextAndBlankTailsDoNotRun)
{
    // A separator is a line that is just GO, whatever its case and outer spaces, so "GOTO x" and
    // "GO;" stay text. Blank lines after a statement stay in its batch, but a last batch of blank
    // lines alone is dropped. An empty batch in front of a GO is kept: "GO", "Go", "SELECT 1"
    // gives two empty batches and one with text.
    const struct {
        QStringList lines;
        QList<QStringList> batches;
    } cases[] = {
        {{"SELECT 1", " go ", "SELECT 2"}, {{"SELECT 1"}, {"SELECT 2"}}},
        {{"SELECT 1", "", "  "}, {{"SELECT 1", "", "  "}}},
        {{"SELECT 1", "GO", "", " "}, {{"SELECT 1"}}},
        {{"GO", "Go", "SELECT 1"}, {{}, {}, {"SELECT 1"}}},
        {{"GOTO x", "GO;"}, {{"GOTO x", "GO;"}}},
        {{"", " "}, {}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitBatches(c.lines), c.batches) << c.lines.join(QLatin1Char('|')).toStdString();
    // The last line gets its line break too.
    EXPECT_EQ(BatchText({"SELECT 1", "FROM t"}), QStringLiteral("SELECT 1\r\nFROM t\r\n"));
}

TEST(QueryHistoryText, EntriesAreCommaTextAndCaptionsAreShort)
{
    // A line with a space in it is put in quotes, and commas join the lines into one entry.
    EXPECT_EQ(HistoryEntry({"SELECT *", "FROM t"}), QStringLiteral("\"SELECT *\",\"FROM t\""));
    // The round trip has to survive the characters the format itself uses, commas and quotes, as
    // well as an empty line in the middle.
    EXPECT_EQ(HistoryLines(HistoryEntry({"a, \"b\"", "", "c"})), QStringList({"a, \"b\"", "", "c"}));
    EXPECT_EQ(HistoryEntry({}), QString());
    EXPECT_EQ(HistoryCaption(QStringLiteral("\"SELECT 1\"")), QStringLiteral("SELECT 1"));
    const QString longQuery = QStringLiteral("\"SELECT Id, QVR, Status FROM ProgStatus WHERE Status = 1\"");
    // A long entry is cut as it stands, quotes included, so the caption keeps its opening quote
    // and has lost the closing one.
    EXPECT_EQ(HistoryCaption(longQuery), longQuery.left(50) + QStringLiteral("..."));
    // A single quote mark is both the first and the last character; it must not be stripped from
    // both ends.
    EXPECT_EQ(HistoryCaption(QStringLiteral("\"")), QStringLiteral("\""));
    // 50 characters are shown whole, 51 are cut.
    const QString fifty = QLatin1Char('"') + QString(48, QLatin1Char('x')) + QLatin1Char('"');
    // The limit counts the quotes: 48 + 2 = 50 characters pass whole and then lose both quotes.
    // With 49 + 2 = 51 the entry is cut to the opening quote and 49 letters, followed by dots.
    EXPECT_EQ(HistoryCaption(fifty), QString(48, QLatin1Char('x')));
    const QString fiftyOne = QLatin1Char('"') + QString(49, QLatin1Char('x')) + QLatin1Char('"');
    EXPECT_EQ(HistoryCaption(fiftyOne), fiftyOne.left(50) + QStringLiteral("..."));
}

using QueryWindow = DataWindowTest;

TEST_P(QueryWindow, TwoSelectsBothRunAndTheGridShowsTheSecond)
{
    run(QStringLiteral("SELECT 1 AS a\n  go  \nSELECT 2 AS b, 'x' AS c"));
    // Both batches report their count, although the grid keeps only the rows of the last one.
    EXPECT_EQ(messages(), QStringList({"1 row(s) affected", "1 row(s) affected"}));
    ASSERT_EQ(query->DataSet->columnCount(), 2);
    EXPECT_EQ(cell(*query->DataSet, 0, 0), QStringLiteral("2"));
    EXPECT_EQ(cell(*query->DataSet, 0, 1), QStringLiteral("x"));
    EXPECT_EQ(query->pc->currentWidget(), query->tsGrid);
}

TEST_P(QueryWindow, ABatchWithoutRowsIsReportedAndLeavesTheGridEmpty)
{
    Exec(QStringLiteral("INSERT INTO Version (VersionID, Description) VALUES ('1', 'a'), ('2', 'b')"));
    run(QStringLiteral("SELECT * FROM Version\nGO\nUPDATE Version SET Description = 'it''s'"));
    // The statement is shown inside quotes, so each quote in it is doubled: 'it''s' becomes
    // ''it''''s''. Its row count and an empty line follow.
    EXPECT_EQ(messages(), QStringList({"2 row(s) affected", "Executed query 'UPDATE Version SET Description = ''it''''s''' successfully",
                                       "2 row(s) affected", ""}));
    // The first batch did fill the grid; the later one without rows must close it, or old rows
    // would pass for the result of the UPDATE.
    EXPECT_FALSE(query->DataSet->Active());
    EXPECT_EQ(query->pc->currentWidget(), query->tsMessages);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Description FROM Version WHERE VersionID = '1'")).toString(), QStringLiteral("it's"));
}

TEST_P(QueryWindow, AFailingBatchIsReportedAndTheNextOneStillRuns)
{
    run(QStringLiteral("SELECT * FROM NoSuchTable\nGO\nSELECT 5 AS five"));
    // The database's reason (PostgreSQL's runs over several lines), an empty line, the next result.
    const QStringList lines = messages();
    ASSERT_GE(lines.size(), 3);
    // PostgreSQL folds unquoted names to lower case and SQLite reports them as written, hence the
    // comparison without case.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("nosuchtable"), Qt::CaseInsensitive)) << lines[0].toStdString();
    // Counted from the end, because the number of lines in the error differs between the backends.
    EXPECT_EQ(lines[lines.size() - 2], QString());
    EXPECT_EQ(lines.last(), QStringLiteral("1 row(s) affected"));
    EXPECT_EQ(cell(*query->DataSet, 0, 0), QStringLiteral("5"));
    // A failing statement is reported in the window's own messages only, with no message box in
    // the user's way.
    EXPECT_TRUE(session.messages.isEmpty());
}

TEST_P(QueryWindow, ABatchThatReturnsRowsRunsOnce)
{
    run(QStringLiteral("INSERT INTO Version (VersionID) VALUES ('v1') RETURNING VersionID"));
    // The statement changes data and gives rows at once. Running it a second time to fetch the
    // rows or count them would insert again or fail on the key.
    EXPECT_EQ(count(QStringLiteral("Version")), 1);
    EXPECT_EQ(cell(*query->DataSet, 0, 0), QStringLiteral("v1"));
    EXPECT_EQ(messages(), QStringList({"1 row(s) affected"}));
}

// PostgreSQL runs a batch of several statements in one go: each statement
// is reported with its own count, the statements after one that gives rows
// run too, and a statement that fails (which undoes the whole batch) is
// reported, never the batch as a success.
TEST_P(QueryWindow, ABatchOfSeveralStatementsReportsEachOne)
{
    if (!server())
        GTEST_SKIP() << "SQLite runs one statement at a time";
    const QString batch = QStringLiteral("INSERT INTO Version (VersionID) VALUES ('a'); INSERT INTO Version (VersionID) VALUES ('b'), ('c'); "
                                         "UPDATE Version SET Description = 'x'; DELETE FROM Version WHERE VersionID = 'none'");
    run(batch);
    // The batch is named once, with its quotes doubled, and then come the counts in statement
    // order: 1 for 'a', 2 for 'b' and 'c', 3 for the UPDATE of them all and 0 for the DELETE that
    // matches nothing.
    EXPECT_EQ(messages(), QStringList({"Executed query '" + QString(batch).replace("'", "''") + "' successfully", "1 row(s) affected",
                                       "2 row(s) affected", "3 row(s) affected", "0 row(s) affected", ""}));
    EXPECT_EQ(count(QStringLiteral("Version")), 3);

    run(QStringLiteral("UPDATE Version SET Description = 'y'; SELECT VersionID FROM Version ORDER BY 1; UPDATE Version SET Description = 'z'"));
    EXPECT_EQ(messages(), QStringList({"3 row(s) affected", "3 row(s) affected"}));
    ASSERT_EQ(query->DataSet->rowCount(), 3);
    EXPECT_EQ(cell(*query->DataSet, 2, 0), QStringLiteral("c"));
    // The grid holds the rows of the middle statement, while 'z' in all three rows proves that the
    // statement after it ran too.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Version WHERE Description = 'z'")).toInt(), 3);

    // One batch fails with no rows given before, the other after a SELECT has already given some.
    // PostgreSQL undoes either as a whole, so neither the added 'd' nor the DELETE may last and
    // the count stays 3.
    for (const QString& failing : {QStringLiteral("INSERT INTO Version (VersionID) VALUES ('d'); INSERT INTO NoSuchTable VALUES (1)"),
                                   QStringLiteral("SELECT VersionID FROM Version; DELETE FROM Version; INSERT INTO NoSuchTable VALUES (1)")}) {
        SCOPED_TRACE(failing.toStdString());
        run(failing);
        const QStringList lines = messages();
        EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("successfully")));
        EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("\"nosuchtable\" does not exist"))) << lines.join('|').toStdString();
        // Qt's driver puts its own name into its error texts; the user should see the database's
        // words alone.
        EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("QPSQL"))) << lines.join('|').toStdString();
        EXPECT_EQ(count(QStringLiteral("Version")), 3);
    }
    // Also when the next run comes before the grid has read every row.
    query->memSQL->setPlainText(QStringLiteral("SELECT generate_series(1, 5000) AS n; DELETE FROM Version; INSERT INTO NoSuchTable VALUES (1)"));
    query->Refresh(false);
    // This makes sure that the case is really met: if all rows had been read here, the next run
    // would have nothing left over to deal with.
    EXPECT_LT(query->DataSet->FetchedCount(), 5000);
    run(QStringLiteral("SELECT 1 AS one"));
    // The new run must first read the old result to its end. Only there do its full count and the
    // failure of its third statement come to light, and both belong before the new result.
    EXPECT_TRUE(messages().contains(QStringLiteral("5000 row(s) affected"))) << messages().join('|').toStdString();
    EXPECT_TRUE(messages().join(QLatin1Char('\n')).contains(QStringLiteral("\"nosuchtable\" does not exist"))) << messages().join('|').toStdString();
    EXPECT_EQ(messages().last(), QStringLiteral("1 row(s) affected"));
    EXPECT_EQ(count(QStringLiteral("Version")), 3);
}

TEST_P(QueryWindow, AnEmptyBatchStillRunsAndIsReported)
{
    // The text holds three parts: an empty batch before the first GO, which runs, the SELECT, and
    // a blank tail, which does not. That the last message is the SELECT's count shows that the
    // tail reported nothing.
    run(QStringLiteral("GO\nSELECT 1 AS one\nGO\n\n  "));
    const QStringList lines = messages();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.last(), QStringLiteral("1 row(s) affected"));
    // Whatever the database answers to nothing, it is said.
    EXPECT_FALSE(lines.first().isEmpty());
}

TEST_P(QueryWindow, TheAutoRefreshNeverRunsAStatementThatChangesData)
{
    Exec(QStringLiteral("INSERT INTO ProgStatus (QVR, Status) VALUES ('0', 'A')"));
    const QString update = QStringLiteral("UPDATE ProgStatus SET Status = 'B'");
    // The text is set without run(), which would carry out the UPDATE at once.
    query->memSQL->setPlainText(update);
    window().chRefresh->setChecked(true);
    EXPECT_TRUE(window().timerRefresh->isActive());
    // Calling the timer's handler directly spares the test the wait for the interval.
    window().timerRefreshTimer();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Status FROM ProgStatus")).toString(), QStringLiteral("A"));
    ASSERT_FALSE(messages().isEmpty());
    // The refused statement must leave a message, but not the one for success.
    EXPECT_FALSE(messages().first().startsWith(QLatin1String("Executed query"))) << messages().first().toStdString();
    // Nor through a statement that gives rows.
    run(QStringLiteral("UPDATE ProgStatus SET Status = 'C' RETURNING Id"), true);
    // RETURNING makes an UPDATE give rows like a SELECT, so the presence of rows is no proof that
    // a statement only reads.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Status FROM ProgStatus")).toString(), QStringLiteral("A"));
    // Reading runs as ever, and the history records each run.
    run(QStringLiteral("SELECT Status FROM ProgStatus"), true);
    EXPECT_EQ(cell(*query->DataSet, 0, 0), QStringLiteral("A"));
    EXPECT_EQ(window().QueryList().last(), QStringLiteral("\"SELECT Status FROM ProgStatus\""));
    // A run by hand changes data again.
    run(update);
    // The same text that the timer refused now works, so the refusal depends on how the run was
    // started and leaves nothing behind in the window.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Status FROM ProgStatus")).toString(), QStringLiteral("B"));
    window().chRefresh->setChecked(false);
    EXPECT_FALSE(window().timerRefresh->isActive());
}

TEST_P(QueryWindow, TheHistoryButtonsAndMenuWalkThePastQueries)
{
    // With no history the index is -1. After a run it equals the number of entries, one past the
    // newest, so the first step back reaches the newest entry.
    EXPECT_EQ(query->QueryIndex, -1);
    EXPECT_FALSE(query->tbLast->isEnabled());
    run(QStringLiteral("SELECT 1 AS one"));
    run(QStringLiteral("SELECT 2 AS two\nGO\nSELECT 3 AS three"));
    EXPECT_EQ(window().QueryList(), QStringList({"\"SELECT 1 AS one\"", "\"SELECT 2 AS two\",GO,\"SELECT 3 AS three\""}));
    EXPECT_EQ(query->QueryIndex, 2);
    EXPECT_TRUE(query->tbLast->isEnabled());
    query->tbLastClick();
    EXPECT_EQ(query->memSQL->toPlainText(), QStringLiteral("SELECT 2 AS two\nGO\nSELECT 3 AS three"));
    query->tbLastClick();
    EXPECT_EQ(query->memSQL->toPlainText(), QStringLiteral("SELECT 1 AS one"));
    // Two steps back lead from 2 to 0, the oldest entry, where the button has nowhere left to go.
    EXPECT_FALSE(query->tbLast->isEnabled());
    query->tbNextClick();
    query->tbNextClick();
    // Two steps forward lead from 0 to 2, past the newest entry, where the editor is empty and
    // ready for a new query.
    EXPECT_TRUE(query->memSQL->toPlainText().isEmpty());
    EXPECT_EQ(query->QueryIndex, 2);

    // The menu is filled when it pops up, so this has to come before its actions are read.
    query->pmMRUPopup();
    const QList<QAction*> items = query->pmMRU->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("SELECT 1 AS one"));
    // An entry that starts and ends with a quote loses both.
    EXPECT_EQ(items[1]->text(), QStringLiteral("SELECT 2 AS two\",GO,\"SELECT 3 AS three"));
    items[0]->trigger();
    EXPECT_EQ(query->memSQL->toPlainText(), QStringLiteral("SELECT 1 AS one"));
    // Picking from the menu loads the text but does not move the place from which the buttons
    // step.
    EXPECT_EQ(query->QueryIndex, 2);

    // Running "select 1 as one" again moves it to the end.
    run(QStringLiteral("select 1 as one"));
    // Entries are compared without regard to case. The older one goes and the new spelling stays,
    // so the list does not grow.
    EXPECT_EQ(window().QueryList().last(), QStringLiteral("\"select 1 as one\""));
    EXPECT_EQ(window().QueryList().size(), 2);
}

TEST_P(QueryWindow, ATableDroppedFromTheTreeGoesInAtTheCaret)
{
    QTreeWidgetItem* tables = FindNode(window().tvDetails->invisibleRootItem(), QStringLiteral("User Tables"));
    ASSERT_NE(tables, nullptr);
    tables->setExpanded(true);
    window().tvDetails->setCurrentItem(tables->child(0));
    query->memSQL->setPlainText(QStringLiteral("SELECT * FROM  WHERE 1 = 1"));
    // textCursor() returns a copy, so the new position counts only after setTextCursor(). Position
    // 14 lies just behind "SELECT * FROM ", between the two spaces.
    QTextCursor caret = query->memSQL->textCursor();
    caret.setPosition(14);
    query->memSQL->setTextCursor(caret);
    // The results field is not a source to drop from; the schema tree used below is.
    EXPECT_FALSE(query->memSQLDragOver(query->memResults, QPoint()));
    query->memSQLDragDrop(window().tvDetails);
    EXPECT_EQ(query->memSQL->toPlainText(), QStringLiteral("SELECT * FROM ") + tables->child(0)->text(0) + QStringLiteral(" WHERE 1 = 1"));
}

TEST_P(QueryWindow, ALargeResultShowsItsFirstRowsAndReadsTheRestInTheBackground)
{
    Exec(QStringLiteral("CREATE TABLE big (n integer)"));
    // Both statements insert the numbers 1 to 5000; the recursive query does for SQLite what
    // generate_series does for PostgreSQL.
    Exec(server() ? QStringLiteral("INSERT INTO big SELECT generate_series(1, 5000)")
                  : QStringLiteral("WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 5000) INSERT INTO big SELECT n FROM s"));
    query->memSQL->setPlainText(QStringLiteral("SELECT n FROM big ORDER BY n"));
    query->Refresh(false);
    // Only the bounds are checked, so the size of the first portion can change without breaking
    // the test.
    EXPECT_GT(query->DataSet->FetchedCount(), 0);
    EXPECT_LT(query->DataSet->FetchedCount(), 5000);
    // Until the last row has been read the total is unknown and given as -1, and the line with the
    // count is held back as well.
    EXPECT_EQ(query->DataSet->RecordCount(), -1);
    EXPECT_TRUE(query->memResults->toPlainText().isEmpty());
    QElapsedTimer deadline;
    deadline.start();
    // The remaining rows are read from the event loop, which runs only while this loop serves it.
    // The limit of 120000 ms turns a stalled read into a failure instead of an endless test.
    while (!query->DataSet->Complete() && deadline.elapsed() < 120000)
        QCoreApplication::processEvents();
    EXPECT_EQ(query->DataSet->RecordCount(), 5000);
    EXPECT_EQ(cell(*query->DataSet, 4999, 0), QStringLiteral("5000"));
    EXPECT_EQ(messages(), QStringList({"5000 row(s) affected"}));

    // A later batch counts the rows an earlier one had not read yet.
    run(QStringLiteral("SELECT n FROM big\nGO\nSELECT 1 AS one"));
    EXPECT_EQ(messages(), QStringList({"5000 row(s) affected", "1 row(s) affected"}));
}

TEST_P(QueryWindow, TheEditorIsColouredWithoutLosingItsText)
{
    // The first text ends in empty lines, as a query typed line by line does
    // (first, so that no colours of an earlier text are there to be seen).
    for (const QString& text : {QStringLiteral("select x -- note\n\n"), QStringLiteral("select x -- note\n'{\\}' \u20ac")}) {
        SCOPED_TRACE(text.toStdString());
        query->memSQL->setPlainText(text);
        EXPECT_EQ(query->memSQL->toPlainText(), text);
        const QTextBlock first = query->memSQL->document()->firstBlock();
        // Syntax colours lie in the layout of each block and not in the document's own character
        // formats, so they have to be looked up here.
        const QList<QTextLayout::FormatRange> formats = first.layout()->formats();
        // Returns the format of the range covering the position, its end not included, or a
        // default format where nothing was coloured.
        auto formatAt = [&formats](int position) {
            for (const QTextLayout::FormatRange& range : formats) {
                if (position >= range.start && position < range.start + range.length)
                    return range.format;
            }
            return QTextCharFormat();
        };
        // In "select x -- note" position 0 is in the keyword, 7 is the plain x and 10 is the
        // second dash of the comment.
        EXPECT_EQ(formatAt(0).foreground().color(), QColor(0, 0, 255));
        EXPECT_EQ(formatAt(0).fontWeight(), QFont::Bold);
        EXPECT_EQ(formatAt(7).foreground().color(), QColor(0, 0, 0));
        EXPECT_TRUE(formatAt(10).fontItalic());
        EXPECT_EQ(formatAt(10).foreground().color(), QColor(0, 0, 128));
        // Typing keeps the undo history.
        query->memSQL->textCursor().insertText(QStringLiteral("x"));
        // One undo must take back exactly the typed letter. If colouring counted as an edit, the
        // undo would be spent on that and the letter would stay.
        query->memSQL->undo();
        EXPECT_EQ(query->memSQL->toPlainText(), text);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, QueryWindow, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

}  // namespace
