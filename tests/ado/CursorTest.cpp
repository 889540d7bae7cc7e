// Statements read forward a chunk at a time, and sessions held to reading
// only, on a real SQLite file and a real PostgreSQL server.
#include "BackendFixture.h"

#include "AdoCursor.h"
#include "DatabaseError.h"
#include "ReadOnlySession.h"

#include <limits>

using namespace platform;

namespace {

// Runs AdoCursor, and sessions switched by SetReadOnly, against both backends with one set of test
// bodies. Tests fill a table, execute a statement and look at the rows or counts it gives. Execute
// replaces what the cursor held before, Fetch appends at most the given number of rows to the
// caller's vector and tells whether to go on, and Skip counts the rows left over. Set-up and
// control queries go through the base fixture's helpers, so the cursor is not its own witness.
class Cursor : public BackendTest {
protected:
    void AddCycles(int count)
    {
        // Barcodes are the texts 1 to count, so after five inserts the last row by Id holds 5.
        for (int i = 1; i <= count; ++i)
            Exec(QStringLiteral("INSERT INTO ProgStatus (QVR, barcode) VALUES ('P1', :barcode)"), {{QStringLiteral("barcode"), QString::number(i)}});
    }

    int CycleCount() { return Scalar(QStringLiteral("SELECT COUNT(*) FROM ProgStatus")).toInt(); }
};

TEST_P(Cursor, RowsComeInChunksUntilTheLastOne)
{
    AddCycles(5);
    AdoCursor cursor(connection_);
    // A colon in the text is no placeholder: the statement goes as it is.
    cursor.Execute(QStringLiteral("SELECT barcode, ':x' AS mark FROM ProgStatus ORDER BY Id"));
    ASSERT_TRUE(cursor.ReturnsRows());
    ASSERT_EQ(cursor.Columns().size(), 2u);
    EXPECT_EQ(cursor.Columns()[0].name.toLower(), QStringLiteral("barcode"));

    // The three fetches of two leave 2, 4 and 5 rows in the vector, and the third, cut short by
    // the end, returns false. Nothing clears the vector in between, hence the clear before it is
    // used again.
    std::vector<ResultRow> rows;
    EXPECT_TRUE(cursor.Fetch(2, rows));
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_TRUE(cursor.Fetch(2, rows));
    EXPECT_FALSE(cursor.Fetch(2, rows));
    EXPECT_TRUE(cursor.AtEnd());
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[4][0].toString(), QStringLiteral("5"));
    EXPECT_EQ(rows[0][1].toString(), QStringLiteral(":x"));

    cursor.Execute(QStringLiteral("SELECT barcode FROM ProgStatus"));
    rows.clear();
    cursor.Fetch(1, rows);
    int skipped = 0;
    // One of the five rows was fetched, so four remain to be counted.
    cursor.Skip(skipped);
    EXPECT_EQ(skipped, 4);
    EXPECT_TRUE(cursor.AtEnd());
}

TEST_P(Cursor, AStatementWithoutRowsGivesItsCountAndAFailureThrows)
{
    AddCycles(3);
    AdoCursor cursor(connection_);
    // Of the barcodes 1, 2 and 3 this condition leaves out one, so the single count is 2.
    cursor.Execute(QStringLiteral("UPDATE ProgStatus SET Status = 'PASS' WHERE barcode <> '2'"));
    EXPECT_FALSE(cursor.ReturnsRows());
    EXPECT_EQ(cursor.RowsAffected(), std::vector<int>{2});
    EXPECT_TRUE(cursor.AtEnd());

    EXPECT_THROW(cursor.Execute(QStringLiteral("SELECT * FROM NoSuchTable")), EDatabaseError);
    EXPECT_FALSE(cursor.ReturnsRows());
}

TEST_P(Cursor, ASessionHeldToReadingOnlyRefusesEveryChange)
{
    AddCycles(1);
    // Switched only after the row was added, since that insert would be refused too.
    SetReadOnly(connection_, true);
    AdoCursor cursor(connection_);
    const QString changes[] = {
        QStringLiteral("INSERT INTO ProgStatus (QVR) VALUES ('P2')"),
        QStringLiteral("DELETE FROM ProgStatus"),
        QStringLiteral("CREATE TABLE more (id INTEGER)"),
    };
    for (const QString& sql : changes)
        EXPECT_THROW(cursor.Execute(sql), EDatabaseError) << sql.toStdString();
    cursor.Execute(QStringLiteral("SELECT COUNT(*) FROM ProgStatus"));
    std::vector<ResultRow> rows;
    cursor.Fetch(1, rows);
    // Ends the statement before the session's mode is switched back.
    cursor.Close();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].toInt(), 1);

    SetReadOnly(connection_, false);
    // The same insert that was refused above now succeeds and takes the count from 1 to 2, so the
    // refusal came from the mode and not from the statement.
    cursor.Execute(changes[0]);
    EXPECT_EQ(CycleCount(), 2);
}

// SQLite's rows are read straight from SQLite: every kind of value comes
// as the driver would give it, and a second statement is refused as the
// driver refuses it.
TEST_P(Cursor, SqliteValuesComeAsTheyAreKept)
{
    if (GetParam() != Backend::SQLite)
        GTEST_SKIP() << "PostgreSQL's values are read through the driver";
    Exec(QStringLiteral("CREATE TABLE kept (i INTEGER, r REAL, t TEXT, b BLOB, n INTEGER)"));
    // The null character would cut the text to its first letter if it were read as a C string, and
    // the emoji needs a surrogate pair in UTF-16.
    const QString text = QStringLiteral("a") + QChar(0) + QStringLiteral("b \U0001F600 \u05e9");
    Exec(QStringLiteral("INSERT INTO kept VALUES (:i, :r, :t, :b, NULL)"),
         {{QStringLiteral("i"), std::numeric_limits<qlonglong>::min()},
          {QStringLiteral("r"), 0.1 + 0.2},
          {QStringLiteral("t"), text},
          {QStringLiteral("b"), QByteArray("\0\xFF", 2)}});
    AdoCursor cursor(connection_);
    cursor.Execute(QStringLiteral("SELECT i, r, t, b, n, i + 1 AS computed FROM kept"));
    ASSERT_EQ(cursor.Columns().size(), 6u);
    EXPECT_EQ(cursor.Columns()[0].type, FieldType::Integer);
    EXPECT_EQ(cursor.Columns()[0].table, QStringLiteral("kept"));
    // A computed column has no declared type to go by, unlike i, and its value here needs 64 bits.
    EXPECT_EQ(cursor.Columns()[5].type, FieldType::LargeInt);
    std::vector<ResultRow> rows;
    cursor.Fetch(10, rows);
    ASSERT_EQ(rows.size(), 1u);
    const ResultRow expected = {std::numeric_limits<qlonglong>::min(), 0.1 + 0.2, text, QByteArray("\0\xFF", 2), QVariant(),
                                std::numeric_limits<qlonglong>::min() + 1};
    EXPECT_EQ(rows[0], expected);
    // QVariant compares numbers of different types by value, so the equality above would not
    // notice a wrong integer type.
    EXPECT_EQ(rows[0][0].typeId(), QMetaType::LongLong);
    EXPECT_EQ(rows[0][3].typeId(), QMetaType::QByteArray);

    EXPECT_THROW(cursor.Execute(QStringLiteral("SELECT 1; SELECT 2")), EDatabaseError);
    EXPECT_THROW(cursor.Execute(QStringLiteral("SELECT * FROM NoSuchTable")), EDatabaseError);
    EXPECT_TRUE(cursor.AtEnd());
}

INSTANTIATE_TEST_SUITE_P(Backends, Cursor, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

}  // namespace
