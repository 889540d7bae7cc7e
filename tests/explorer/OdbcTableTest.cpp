// Tabrix on the PostgreSQL test server through an ODBC data source (the
// PostgreSQL ODBC driver under unixODBC), what only PostgreSQL's driver
// meets: values are shown and exported as the driver's own text, to the
// microsecond; a value it cannot write fails the read; a key of an instant,
// which it gives without its zone, makes its table read-only; a write that
// a rule makes change other rows is undone. (What every driver meets is
// tried in OdbcDriversTest.) What the table holds is read with the test's
// own SQL on the server.
#include "DataWindowFixture.h"
#include "OdbcDrivers.h"


namespace {

class OdbcTable : public DataWindowTest {
protected:
    void SetUp() override
    {
        const QString missing = OdbcDriverMissing(OdbcDriver::PostgreSQL);
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        DataWindowTest::SetUp();
    }

    // Tabrix on the test's database through the data source; the server's
    // sessions in UTC, whatever zone the server was made in.
    QString explorerConnectionString() override
    {
        database_ = Scalar(QStringLiteral("SELECT current_database()")).toString();
        Exec(QStringLiteral("ALTER DATABASE %1 SET TimeZone = 'UTC'").arg(database_));
        Exec(QStringLiteral("SET TimeZone = 'UTC'"));
        return OdbcConnectionString(OdbcDriver::PostgreSQL, database_);
    }

    // Every row of `table` in key order, each value as the server writes it.
    QList<QStringList> stored(const QString& table, const QStringList& columns)
    {
        QStringList cells;
        for (const QString& column : columns)
            cells << QStringLiteral("COALESCE(CAST(%1 AS text), 'NULL')").arg(column);
        const QString sql = QStringLiteral("SELECT string_agg(concat_ws(' | ', %1), E'\\n' ORDER BY %3) FROM %2")
                                .arg(cells.join(QStringLiteral(", ")), table, columns.first());
        QList<QStringList> rows;
        for (const QString& line : Scalar(sql).toString().split(QLatin1Char('\n')))
            rows << line.split(QStringLiteral(" | "));
        return rows;
    }


    QString messages() const { return session.messages.join(QLatin1Char('\n')); }

    QString database_;
};

// Shown and exported as the driver gives them: every microsecond, the end
// of a day, every digit, a text longer than the driver hands over at once,
// bytes. The driver writes an instant in the session's zone without its
// offset (here UTC, +00 on the server).
TEST_P(OdbcTable, ValuesAreShownAndExportedAsTheDriversExactText)
{
    Exec(QStringLiteral("CREATE TABLE kinds (id integer PRIMARY KEY, tz timestamptz, ts timestamp, d date, t time, n numeric(38,18), f float8, "
                        "tx text, b bytea)"));
    Exec(QStringLiteral("INSERT INTO kinds VALUES (1, '2024-06-01 06:15:00.123456+00', '2024-06-01 06:15:00.123456', '2024-02-29', '24:00:00', "
                        "12345678901234567890.123456789012345678, 0.10000000000000002, repeat('Zoë €中 ', 2000), '\\x00ff10'), "
                        "(2, '1969-12-31 23:59:59.999999+00', '9999-12-31 23:59:59.999999', '0001-01-01', '00:00:00.000001', -0.000000000000000001, '-0', "
                        "'', NULL)"));
    const QStringList columns {"id", "tz", "ts", "d", "t", "n", "f", "tx", "b"};
    QList<QStringList> expected = stored(QStringLiteral("kinds"), columns);
    ASSERT_EQ(expected[0][7].size(), 14000);
    for (QStringList& row : expected)
        row[1].chop(3);  // "+00"
    // A blob shows as such in the grid, and is exported as hexadecimal.
    expected[0][8] = QStringLiteral("(BLOB)");
    expected[1][8] = QString();

    TfMDITable* table = open(QStringLiteral("kinds"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->DataSet->rowCount(), 2) << messages().toStdString();
    EXPECT_EQ(RowTexts(*table->DataSet, 0), expected[0]);
    EXPECT_EQ(RowTexts(*table->DataSet, 1), expected[1]);

    const QString csv = ExportCsv(session, session.folder.filePath(QStringLiteral("kinds.csv")));
    QString lines = QStringLiteral("\"id\",\"tz (inexact)\",\"ts\",\"d\",\"t\",\"n\",\"f\",\"tx\",\"b\",\r\n");
    expected[0][8] = QStringLiteral("00FF10");
    for (const QStringList& row : expected)
        lines += row.join(QLatin1Char(',')) + QStringLiteral(",\r\n");
    EXPECT_EQ(csv, lines);
    EXPECT_EQ(session.messages.size(), 1) << messages().toStdString();
}

// A date the driver cannot write (it gives "5874-00-00") is never shown or
// exported as another date: its row is shown with the driver's text, its
// column marked inexact, in the grid and in the export.
TEST_P(OdbcTable, AValueTheDriverCannotGiveExactlyIsShownAsGivenAndMarked)
{
    Exec(QStringLiteral("CREATE TABLE far (id integer PRIMARY KEY, d date)"));
    Exec(QStringLiteral("INSERT INTO far VALUES (1, '5874897-12-31'), (2, '2024-02-29')"));
    TfMDITable* table = open(QStringLiteral("far"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->DataSet->rowCount(), 2) << messages().toStdString();
    EXPECT_EQ(cell(*table->DataSet, 1, 1), QStringLiteral("2024-02-29"));
    const QString shown = cell(*table->DataSet, 0, 1);
    EXPECT_NE(shown, QStringLiteral("5874897-12-31"));
    EXPECT_EQ(table->DataSet->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("d (inexact)"));
    EXPECT_TRUE(table->DataSet->headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString().contains(shown));

    const QString csv = ExportCsv(session, session.folder.filePath(QStringLiteral("far.csv")));
    EXPECT_EQ(csv, QStringLiteral("\"id\",\"d (inexact)\",\r\n1,%1,\r\n2,2024-02-29,\r\n").arg(shown));
    ASSERT_EQ(session.messages.size(), 1);
    EXPECT_TRUE(session.messages[0].contains(QStringLiteral("2 row(s) exported"))) << messages().toStdString();
    EXPECT_TRUE(session.messages[0].contains(QStringLiteral("The values of 'd' are not exact"))) << messages().toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT CAST(d AS text) FROM far WHERE id = 1")).toString(), QStringLiteral("5874897-12-31"));
}

// The driver gives an instant without its zone: a key of one could find
// another row, so its table opens read-only and says why.
TEST_P(OdbcTable, AKeyTheDriverReadsWithoutItsZoneMakesTheTableReadOnly)
{
    Exec(QStringLiteral("CREATE TABLE tzk (k timestamptz PRIMARY KEY, v text)"));
    Exec(QStringLiteral("INSERT INTO tzk VALUES ('2024-06-01 07:00:00+00', 'r1'), ('2024-06-01 07:00:00.000001+00', 'r2')"));
    TfMDITable* table = open(QStringLiteral("tzk"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->windowTitle(), QStringLiteral("Open Table - tzk (read-only: its key column 'k' cannot be read exactly: "
                                                   "the ODBC driver gives its values (timestamptz) without their time zone)"));
    EXPECT_FALSE(table->DataSet->flags(table->DataSet->index(1, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(table->actDelete->isEnabled());
    EXPECT_EQ(cell(*table->DataSet, 1, 0), QStringLiteral("2024-06-01 07:00:00.000001"));
    EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
}

// A rule makes the edit write three rows of another table: undone through
// the driver's transaction, and told.
TEST_P(OdbcTable, AWriteThatChangesOtherThanTheOneRowIsUndoneAndTold)
{
    for (const QString& name : {QStringLiteral("ruled"), QStringLiteral("other")}) {
        Exec(QStringLiteral("CREATE TABLE %1 (k integer PRIMARY KEY, v text)").arg(name));
        Exec(QStringLiteral("INSERT INTO %1 VALUES (1, 'r1'), (2, 'r2'), (3, 'r3')").arg(name));
    }
    Exec(QStringLiteral("CREATE RULE everywhere AS ON UPDATE TO ruled DO INSTEAD UPDATE other SET v = NEW.v"));
    const QStringList columns {"k", "v"};
    const QList<QStringList> before = stored(QStringLiteral("ruled"), columns) + stored(QStringLiteral("other"), columns);
    TfMDITable* table = open(QStringLiteral("ruled"));
    ASSERT_NE(table, nullptr);
    EnterCell(*table, 1, 1, QStringLiteral("written"));
    EXPECT_FALSE(table->PostEdits());
    ASSERT_EQ(session.messages.size(), 1);
    EXPECT_TRUE(session.messages[0].contains(QStringLiteral("would have written 3 rows"))) << messages().toStdString();
    EXPECT_EQ(stored(QStringLiteral("ruled"), columns) + stored(QStringLiteral("other"), columns), before);
    table->DataSet->Cancel();
}

INSTANTIATE_TEST_SUITE_P(Server, OdbcTable, testing::Values(Backend::PostgreSQL), BackendName);

}  // namespace
