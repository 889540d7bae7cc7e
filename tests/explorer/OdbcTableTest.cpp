// Tabrix on the PostgreSQL test server through an ODBC data source (the
// PostgreSQL ODBC driver under unixODBC), what only PostgreSQL's driver
// meets: values are shown and exported as the server holds them, to the
// microsecond, those the driver writes otherwise (a bit string, an
// infinity, a date before the common era, an instant without its zone)
// included, and their rows edited and deleted, a key of instants too; a
// composite value's row is found; a write that a rule makes change other
// rows is undone. (What every driver meets is tried in OdbcDriversTest.)
// What the table holds is read with the test's own SQL on the server.
#include "DataWindowFixture.h"
#include "GridExport.h"
#include "OdbcDrivers.h"

#include <QRegularExpression>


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

// Shown and exported as the server holds them: every microsecond, the end
// of a day, every digit, a text longer than the driver hands over at once,
// bytes, and an instant with its offset (the driver would write it in the
// session's zone without one).
TEST_P(OdbcTable, ValuesAreShownAndExportedAsTheServerHoldsThem)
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
    // A blob shows as such in the grid, and is exported as hexadecimal.
    expected[0][8] = QStringLiteral("(BLOB)");
    expected[1][8] = QString();

    TfMDITable* table = open(QStringLiteral("kinds"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->DataSet->rowCount(), 2) << messages().toStdString();
    EXPECT_EQ(RowTexts(*table->DataSet, 0), expected[0]);
    EXPECT_EQ(RowTexts(*table->DataSet, 1), expected[1]);

    const QString csv = ExportCsv(session, session.folder.filePath(QStringLiteral("kinds.csv")));
    QString lines = QStringLiteral("\"id\",\"tz\",\"ts\",\"d\",\"t\",\"n\",\"f\",\"tx\",\"b\",\r\n");
    expected[0][8] = QStringLiteral("00FF10");
    for (const QStringList& row : expected)
        lines += row.join(QLatin1Char(',')) + QStringLiteral(",\r\n");
    EXPECT_EQ(csv, lines);
    EXPECT_EQ(session.messages.size(), 1) << messages().toStdString();
}

// Values the driver writes otherwise (a bit string as one bit, an
// infinity as a far date, a date before the common era without its era, a
// year past 9999 cut) are shown and exported as the server holds them,
// unmarked, a composite value among them; and their rows are edited and
// deleted, each alone.
TEST_P(OdbcTable, ValuesTheDriverWritesOtherwiseAreReadWholeAndTheirRowsWritten)
{
    Exec(QStringLiteral("CREATE TYPE pair AS (a integer, b text)"));
    Exec(QStringLiteral("CREATE TABLE odd (id integer PRIMARY KEY, bits bit(5), vb varbit, ts timestamp, tz timestamptz, d date, p pair, note text)"));
    Exec(QStringLiteral("INSERT INTO odd VALUES "
                        "(1, B'10101', B'1', 'infinity', '-infinity', '0044-03-15 BC', ROW(1, '\u00d8'), 'a'), "
                        "(2, B'00001', B'', '-infinity', 'infinity', 'infinity', ROW(NULL, '\u30d8,\"'), 'b'), "
                        "(3, B'11111', NULL, '0044-03-15 10:00:00.5 BC', '2024-06-01 06:15:00+00', '5874897-12-31', NULL, 'c'), "
                        "(4, NULL, B'0', '294276-12-31 23:59:59.999999', NULL, '0044-03-15', ROW(2, ''), 'd')"));
    const QStringList columns {"id", "bits", "vb", "ts", "tz", "d", "p", "note"};
    QList<QStringList> expected = stored(QStringLiteral("odd"), columns);
    for (QStringList& row : expected)
        row.replaceInStrings(QRegularExpression(QStringLiteral("^NULL$")), QString());
    ASSERT_EQ(expected[0][5], QStringLiteral("0044-03-15 BC"));

    TfMDITable* table = open(QStringLiteral("odd"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->DataSet->rowCount(), 4) << messages().toStdString();
    EXPECT_EQ(table->windowTitle(), QStringLiteral("Open Table - odd"));
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(RowTexts(*table->DataSet, row), expected[row]);
    QString lines = QStringLiteral("\"id\",\"bits\",\"vb\",\"ts\",\"tz\",\"d\",\"p\",\"note\",\r\n");
    for (const QStringList& row : expected) {
        for (const QString& value : row)
            lines += CsvField(value) + QLatin1Char(',');
        lines += QStringLiteral("\r\n");
    }
    EXPECT_EQ(ExportCsv(session, session.folder.filePath(QStringLiteral("odd.csv"))), lines);
    session.messages.clear();

    // Each row's edit reaches it alone, the composite value's own too.
    for (int row = 0; row < 4; ++row) {
        EnterCell(*table, row, 7, QStringLiteral("edited %1").arg(row + 1));
        EXPECT_TRUE(table->PostEdits()) << messages().toStdString();
        expected[row][7] = QStringLiteral("edited %1").arg(row + 1);
    }
    EnterCell(*table, 0, 6, QStringLiteral("(3,x)"));
    EXPECT_TRUE(table->PostEdits()) << messages().toStdString();
    expected[0][6] = QStringLiteral("(3,x)");
    for (int row : {2, 1}) {
        table->grid->setCurrentIndex(table->DataSet->index(row, 0));
        table->actDelete->trigger();
        expected.removeAt(row);
    }
    QList<QStringList> held = stored(QStringLiteral("odd"), columns);
    for (QStringList& row : held)
        row.replaceInStrings(QRegularExpression(QStringLiteral("^NULL$")), QString());
    EXPECT_EQ(held, expected);
    EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
}

// A key of instants, which the driver would give without their zone, is
// read as the server holds it: each edit and delete finds its own row,
// one a microsecond from another and the infinity too.
TEST_P(OdbcTable, AKeyOfInstantsFindsEachRowAlone)
{
    Exec(QStringLiteral("CREATE TABLE tzk (k timestamptz PRIMARY KEY, v text)"));
    Exec(QStringLiteral("INSERT INTO tzk VALUES ('2024-06-01 07:00:00+00', 'r1'), ('2024-06-01 07:00:00.000001+00', 'r2'), ('infinity', 'r3')"));
    const QStringList columns {"k", "v"};
    QList<QStringList> expected = stored(QStringLiteral("tzk"), columns);
    TfMDITable* table = open(QStringLiteral("tzk"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->windowTitle(), QStringLiteral("Open Table - tzk"));
    EXPECT_EQ(cell(*table->DataSet, 1, 0), QStringLiteral("2024-06-01 07:00:00.000001+00"));
    EnterCell(*table, 1, 1, QStringLiteral("second"));
    EXPECT_TRUE(table->PostEdits()) << messages().toStdString();
    expected[1][1] = QStringLiteral("second");
    EXPECT_EQ(stored(QStringLiteral("tzk"), columns), expected);
    for (int row : {2, 0}) {
        table->grid->setCurrentIndex(table->DataSet->index(row, 0));
        table->actDelete->trigger();
        expected.removeAt(row);
    }
    EXPECT_EQ(stored(QStringLiteral("tzk"), columns), expected);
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
