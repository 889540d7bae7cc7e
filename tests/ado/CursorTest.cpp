// Statements read forward a chunk at a time, and sessions held to reading
// only, on a real SQLite file and a real PostgreSQL server.
#include "BackendFixture.h"

#include "AdoCursor.h"
#include "DatabaseError.h"
#include "ReadOnlySession.h"

using namespace platform;

namespace {

class Cursor : public BackendTest {
protected:
    void AddCycles(int count)
    {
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
    EXPECT_EQ(cursor.Skip(), 4);
    EXPECT_TRUE(cursor.AtEnd());
}

TEST_P(Cursor, AStatementWithoutRowsGivesItsCountAndAFailureThrows)
{
    AddCycles(3);
    AdoCursor cursor(connection_);
    cursor.Execute(QStringLiteral("UPDATE ProgStatus SET Status = 'PASS' WHERE barcode <> '2'"));
    EXPECT_FALSE(cursor.ReturnsRows());
    EXPECT_EQ(cursor.RowsAffected(), 2);
    EXPECT_TRUE(cursor.AtEnd());

    EXPECT_THROW(cursor.Execute(QStringLiteral("SELECT * FROM NoSuchTable")), EDatabaseError);
    EXPECT_FALSE(cursor.ReturnsRows());
}

TEST_P(Cursor, ASessionHeldToReadingOnlyRefusesEveryChange)
{
    AddCycles(1);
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
    cursor.Close();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].toInt(), 1);

    SetReadOnly(connection_, false);
    cursor.Execute(changes[0]);
    EXPECT_EQ(CycleCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, Cursor, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

}  // namespace
