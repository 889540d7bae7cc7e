// Tabrix on the PostgreSQL test server through an ODBC data source (the
// PostgreSQL ODBC driver under unixODBC): values are shown and exported as
// the driver's own text, to the microsecond; edits and deletes reach their
// own rows where keys differ by a microsecond or a day; a key the driver
// cannot read exactly makes its table read-only; a write that changes
// other than one row is undone. What the table holds is read with the
// test's own SQL on the server.
#include "DataWindowFixture.h"
#include "OdbcDrivers.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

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

    // Gives a cell `text` through its editor and confirms it with Enter.
    static void enter(TfMDITable& table, int row, int column, const QString& text)
    {
        const QModelIndex index = table.DataSet->index(row, column);
        table.grid->setCurrentIndex(index);
        table.grid->edit(index);
        auto* editor = qobject_cast<QLineEdit*>(table.grid->indexWidget(index));
        ASSERT_NE(editor, nullptr) << row << "," << column;
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    QStringList shownRow(const TfMDITable& table, int row) const
    {
        QStringList cells;
        for (int column = 0; column < table.DataSet->columnCount(); ++column)
            cells << cell(*table.DataSet, row, column);
        return cells;
    }

    // Exports the active window to a CSV file through the main window's action.
    QString exportCsv(const QString& name)
    {
        const QString path = session.folder.filePath(name);
        session.answers.push_back([path](QDialog& dialog) {
            qobject_cast<QFileDialog*>(&dialog)->selectFile(path);
            return int(QDialog::Accepted);
        });
        window().actExportToCSV->trigger();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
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
    EXPECT_EQ(shownRow(*table, 0), expected[0]);
    EXPECT_EQ(shownRow(*table, 1), expected[1]);

    const QString csv = exportCsv(QStringLiteral("kinds.csv"));
    QString lines = QStringLiteral("\"id\",\"tz\",\"ts\",\"d\",\"t\",\"n\",\"f\",\"tx\",\"b\",\r\n");
    expected[0][8] = QStringLiteral("00FF10");
    for (const QStringList& row : expected)
        lines += row.join(QLatin1Char(',')) + QStringLiteral(",\r\n");
    EXPECT_EQ(csv, lines);
    EXPECT_EQ(session.messages.size(), 1) << messages().toStdString();
}

// A date the driver cannot write (it gives "5874-00-00") is never shown or
// exported as another date: reading it fails and says why.
TEST_P(OdbcTable, AValueTheDriverCannotGiveExactlyFailsTheReadAndSaysWhy)
{
    Exec(QStringLiteral("CREATE TABLE far (id integer PRIMARY KEY, d date)"));
    Exec(QStringLiteral("INSERT INTO far VALUES (1, '5874897-12-31')"));
    TfMDITable* table = open(QStringLiteral("far"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->DataSet->rowCount(), 0);
    ASSERT_EQ(session.messages.size(), 1);
    EXPECT_TRUE(session.messages[0].contains(QStringLiteral("cannot be read exactly"))) << messages().toStdString();
    EXPECT_TRUE(session.messages[0].contains(QStringLiteral("'d'"))) << messages().toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT CAST(d AS text) FROM far")).toString(), QStringLiteral("5874897-12-31"));
}

// Keys a microsecond, a day or the end of a day apart, and doubles a unit
// in the last place apart: each edit and delete reaches its own row, and
// a typed time keeps its microseconds.
TEST_P(OdbcTable, EachEditAndDeleteReachesItsOwnRowAlone)
{
    struct CloseKeys {
        const char* name;
        const char* type;
        std::vector<const char*> keys;
    };
    const CloseKeys cases[] = {
        {"stamps", "timestamp", {"2024-06-01 06:59:59.999999", "2024-06-01 07:00:00", "2024-06-01 07:00:00.000001"}},
        {"days", "date", {"2024-02-28", "2024-02-29", "2024-03-01"}},
        {"times", "time", {"00:00:00", "23:59:59.999999", "24:00:00"}},
        {"doubles", "float8", {"0.1", "0.10000000000000002", "0.10000000000000003"}},
    };
    for (const CloseKeys& keys : cases) {
        SCOPED_TRACE(keys.name);
        const QString name = QString::fromLatin1(keys.name);
        Exec(QStringLiteral("CREATE TABLE %1 (k %2 PRIMARY KEY, v text, at timestamp)").arg(name, QLatin1String(keys.type)));
        for (size_t i = 0; i < keys.keys.size(); ++i)
            Exec(QStringLiteral("INSERT INTO %1 (k, v) VALUES (CAST(:k AS %2), :v)").arg(name, QLatin1String(keys.type)),
                 {{QStringLiteral("k"), QString::fromLatin1(keys.keys[i])}, {QStringLiteral("v"), QStringLiteral("r%1").arg(i + 1)}});
        const QStringList columns {"k", "v", "at"};
        QList<QStringList> expected = stored(name, columns);
        TfMDITable* table = open(name);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->DataSet->rowCount(), 3) << messages().toStdString();
        EXPECT_EQ(table->windowTitle(), QStringLiteral("Open Table - ") + name);

        for (int row = 0; row < 3; ++row) {
            enter(*table, row, 1, QStringLiteral("edited %1").arg(row + 1));
            enter(*table, row, 2, QStringLiteral("2024-06-01 12:00:00.00000%1").arg(row + 1));
            EXPECT_TRUE(table->PostEdits());
            expected[row][1] = QStringLiteral("edited %1").arg(row + 1);
            expected[row][2] = QStringLiteral("2024-06-01 12:00:00.00000%1").arg(row + 1);
            EXPECT_EQ(stored(name, columns), expected);
        }
        for (int row : {1, 0}) {
            table->grid->setCurrentIndex(table->DataSet->index(row, 1));
            table->actDelete->trigger();
            expected.removeAt(row);
            EXPECT_EQ(stored(name, columns), expected);
        }
        EXPECT_TRUE(table->close());
        EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
    }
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
    enter(*table, 1, 1, QStringLiteral("written"));
    EXPECT_FALSE(table->PostEdits());
    ASSERT_EQ(session.messages.size(), 1);
    EXPECT_TRUE(session.messages[0].contains(QStringLiteral("would have written 3 rows"))) << messages().toStdString();
    EXPECT_EQ(stored(QStringLiteral("ruled"), columns) + stored(QStringLiteral("other"), columns), before);
    table->DataSet->Cancel();
}

INSTANTIATE_TEST_SUITE_P(Server, OdbcTable, testing::Values(Backend::PostgreSQL), BackendName);

}  // namespace
