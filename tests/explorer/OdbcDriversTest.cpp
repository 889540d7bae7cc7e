// Tabrix on each ODBC driver a plant meets (PostgreSQL's, SQLite's,
// MariaDB's), each on a database of the test's own: every edit and delete
// reaches its own row where keys are a unit in the last place apart, or the
// table opens read-only saying why; values at their types' edges are shown
// and exported as the database holds them, or their column says that the
// driver cannot give them exactly; a write that changes nothing is no
// failure. What the database holds is read with its own client.
#include "ConnectionString.h"
#include "OdbcWindowFixture.h"

#include <QMdiArea>
#include <QRegularExpression>

namespace {

class OdbcWindows : public OdbcWindowTest {
protected:
    // Every row of `table` ordered by `order`, each of `printed` (client
    // expressions) as the client prints it; a null as nothing, as the grid
    // and the exports show it.
    QList<QStringList> stored(const QString& table, const QStringList& printed, const QString& order)
    {
        QList<QStringList> rows = database->Query(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(printed.join(QStringLiteral(", ")), table, order));
        for (QStringList& row : rows)
            row.replaceInStrings(QRegularExpression(QStringLiteral("^NULL$")), QString());
        return rows;
    }

    // The caption of a table opened read-only.
    static QString readOnlyCaption(const QString& table, const QString& reason)
    {
        return QStringLiteral("Open Table - %1 (read-only: %2)").arg(table, reason);
    }
};

// A key kind on one driver: keys a unit in the last place apart, in order.
struct KeyCase {
    const char* kind;
    const char* type;
    std::vector<const char*> keys;
    // The client's expression that prints a key exactly ("%1": the column).
    const char* printed;
    // Where the driver cannot give the key exactly: why, as the caption says.
    const char* readOnly = nullptr;
};

// A timestamp that takes microseconds, for the column beside the key.
QString StampType(OdbcDriver driver)
{
    return driver == OdbcDriver::MariaDB ? QStringLiteral("DATETIME(6)") : QStringLiteral("TIMESTAMP");
}

std::vector<KeyCase> KeyCases(OdbcDriver driver)
{
    const std::vector<const char*> floats {"0.29999998", "0.3", "0.30000004"};
    const std::vector<const char*> doubles {"0.29999999999999993", "0.3", "0.30000000000000004"};
    const std::vector<const char*> decimals {"0.0999999999999999999999999", "0.1000000000000000000000000", "0.1000000000000000000000001"};
    const std::vector<const char*> stamps {"2024-06-01 06:59:59.999999", "2024-06-01 07:00:00", "2024-06-01 07:00:00.000001"};
    const std::vector<const char*> texts {"ab\u20ac", "ab\u20ad", "ab\u20ae"};
    switch (driver) {
    case OdbcDriver::PostgreSQL:
        return {
            {"float", "real", floats, "CAST(%1 AS text)"},
            {"double", "double precision", doubles, "CAST(%1 AS text)"},
            {"decimal", "numeric(30,25)", decimals, "CAST(%1 AS text)"},
            {"date-time", "timestamp", stamps, "CAST(%1 AS text)"},
            {"date", "date", {"2024-02-28", "2024-02-29", "2024-03-01"}, "CAST(%1 AS text)"},
            {"time", "time", {"00:00:00", "23:59:59.999999", "24:00:00"}, "CAST(%1 AS text)"},
            {"text", "varchar(10)", texts, "%1"},
        };
    case OdbcDriver::SQLite:
        // The driver gives 15 digits: the values are read whole.
        return {
            {"float", "float", doubles, "printf('%!.17g', %1)"},
            {"double", "double", doubles, "printf('%!.17g', %1)"},
            {"decimal", "decimal(30,10)", doubles, "printf('%!.17g', %1)"},
            {"date-time", "TIMESTAMP", stamps, "%1"},
            {"text", "TEXT", texts, "%1"},
        };
    case OdbcDriver::MariaDB:
        return {
            {"float", "FLOAT", floats, "CAST(%1 AS DOUBLE)"},
            {"double", "DOUBLE", doubles, "%1"},
            {"decimal", "DECIMAL(30,25)", decimals, "%1"},
            {"date-time", "DATETIME(6)", stamps, "%1"},
            {"instant", "TIMESTAMP(6)", stamps, "%1", "the ODBC driver gives its values (timestamp) without their time zone"},
            {"text", "VARCHAR(10)", texts, "%1"},
        };
    case OdbcDriver::PostgreSQLAnsi:
        break;
    }
    return {};
}

TEST_P(OdbcWindows, EachEditAndDeleteReachesItsOwnRowOrTheTableSaysWhyNot)
{
    const std::vector<KeyCase> cases = KeyCases(GetParam());
    const auto tableName = [](size_t c) { return QStringLiteral("keys%1").arg(c); };
    QStringList made;
    for (size_t c = 0; c < cases.size(); ++c) {
        made << QStringLiteral("CREATE TABLE %1 (k %2 PRIMARY KEY, v VARCHAR(20), at %3)").arg(tableName(c), QLatin1String(cases[c].type), StampType(GetParam()));
        for (size_t i = 0; i < cases[c].keys.size(); ++i)
            made << QStringLiteral("INSERT INTO %1 (k, v) VALUES ('%2', 'r%3')").arg(tableName(c), QString::fromUtf8(cases[c].keys[i])).arg(i + 1);
    }
    database->Exec(made.join(QStringLiteral("; ")));
    for (size_t c = 0; c < cases.size(); ++c) {
        const KeyCase& keys = cases[c];
        SCOPED_TRACE(keys.kind);
        const QString name = tableName(c);
        const QStringList printed {QString::fromLatin1(keys.printed).arg(QStringLiteral("k")), QStringLiteral("v"), QStringLiteral("at")};
        QList<QStringList> expected = stored(name, printed, QStringLiteral("k"));
        ASSERT_EQ(expected.size(), 3);
        ASSERT_NE(expected[0][0], expected[1][0]);
        TfMDITable* table = OpenTableWindow(window(), name);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->DataSet->rowCount(), 3) << messages().toStdString();

        if (keys.readOnly) {
            const QString reason = QStringLiteral("its key column 'k' cannot be read exactly: ") + QLatin1String(keys.readOnly);
            EXPECT_EQ(table->windowTitle(), readOnlyCaption(name, reason));
            EXPECT_FALSE(table->DataSet->flags(table->DataSet->index(1, 1)) & Qt::ItemIsEditable);
            EXPECT_FALSE(table->actDelete->isEnabled());
        } else {
            // Each row gets values of its own, so an edit that reached
            // another row shows in what the table holds after them all.
            EXPECT_EQ(table->windowTitle(), QStringLiteral("Open Table - ") + name);
            for (int row = 0; row < 3; ++row) {
                EnterCell(*table, row, 1, QStringLiteral("edited %1").arg(row + 1));
                EnterCell(*table, row, 2, QStringLiteral("2024-06-01 12:00:00.00000%1").arg(row + 1));
                EXPECT_TRUE(table->PostEdits());
                expected[row][1] = QStringLiteral("edited %1").arg(row + 1);
                expected[row][2] = QStringLiteral("2024-06-01 12:00:00.00000%1").arg(row + 1);
            }
            EXPECT_EQ(stored(name, printed, QStringLiteral("k")), expected);
            for (int row : {1, 0}) {
                table->grid->setCurrentIndex(table->DataSet->index(row, 1));
                table->actDelete->trigger();
                expected.removeAt(row);
            }
        }
        EXPECT_EQ(stored(name, printed, QStringLiteral("k")), expected);
        EXPECT_TRUE(table->close());
        EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
        session.messages.clear();
    }
}

// A column of values at their type's edges on one driver.
struct EdgeColumn {
    const char* name;
    const char* type;
    std::vector<const char*> values;  // SQL literals, one per row
    // The client's expression that prints a value as the database holds it
    // ("%1": the column).
    const char* printed;
    // The driver cannot give every value exactly: the column says so.
    bool inexact = false;
    // Numbers compared as numbers: shown in their shortest form, which the
    // client writes another way.
    bool asNumber = false;
};

// SQLite's every digit of a floating-point number (with 21 digits, as its
// 17 may be off in the last); any other value as it is.
const char* const SqliteNumber = "CASE WHEN typeof(%1) = 'real' THEN printf('%!.20e', %1) ELSE %1 END";

std::vector<EdgeColumn> EdgeColumns(OdbcDriver driver)
{
    switch (driver) {
    case OdbcDriver::PostgreSQL:
        return {
            {"i2", "smallint", {"-32768", "32767", "NULL"}, "%1"},
            {"i8", "bigint", {"-9223372036854775808", "9223372036854775807", "0"}, "%1"},
            {"f4", "real", {"'3.4028235e38'", "'1e-45'", "'-0'"}, "CAST(%1 AS text)"},
            {"f8", "double precision", {"'1.7976931348623157e308'", "'5e-324'", "'Infinity'"}, "CAST(%1 AS text)"},
            {"n", "numeric", {"12345678901234567890.123456789012345678", "-0.000000000000000001", "NULL"}, "CAST(%1 AS text)"},
            {"d", "date", {"'0001-01-01'", "'9999-12-31'", "'2024-02-29'"}, "CAST(%1 AS text)"},
            {"ts", "timestamp", {"'0001-01-01 00:00:00'", "'9999-12-31 23:59:59.999999'", "NULL"}, "CAST(%1 AS text)"},
            {"t", "time", {"'00:00:00.000001'", "'24:00:00'", "'12:00:00'"}, "CAST(%1 AS text)"},
            {"b", "boolean", {"true", "false", "NULL"}, "CAST(CAST(%1 AS integer) AS text)"},
            {"tx", "text", {"'Zo\u00eb \u20ac\u4e2d'", "''", "NULL"}, "%1"},
        };
    case OdbcDriver::SQLite:
        // SQLite keeps a value of any kind in any column; its ODBC driver
        // gives a floating-point number with 15 digits, so every value is
        // read whole.
        return {
            {"i", "INTEGER", {"9223372036854775807", "-9223372036854775808", "3.5", "'abc'", "1e20"}, SqliteNumber, false, true},
            {"r", "REAL", {"1.7976931348623157e308", "123456789.12345679", "4.9406564584124654e-324", "0.1", "NULL"}, SqliteNumber, false, true},
            {"tx", "TEXT", {"'Zo\u00eb \u20ac\u4e2d'", "''", "' lead'", "NULL", "'0.30000000000000004'"}, "%1"},
            {"b", "BLOB", {"x'00ff10'", "x''", "NULL", "x'00'", "NULL"}, "hex(%1)"},
            {"ts", "TIMESTAMP", {"'2024-06-01 07:00:00.000001'", "'0001-01-01 00:00:00'", "'9999-12-31 23:59:59.999999'", "NULL", "'2024-02-29 00:00:00'"},
             "%1"},
        };
    case OdbcDriver::MariaDB:
        return {
            {"u", "BIGINT UNSIGNED", {"18446744073709551615", "0", "9223372036854775808"}, "%1"},
            {"s", "BIGINT", {"-9223372036854775808", "9223372036854775807", "NULL"}, "%1"},
            {"f", "FLOAT", {"3.4028234663852886e38", "1.1754943508222875e-38", "-0.30000001192092896"}, "CAST(%1 AS DOUBLE)", false, true},
            {"d", "DOUBLE", {"1.7976931348623157e308", "2.2250738585072014e-308", "0.30000000000000004"}, "%1"},
            {"n", "DECIMAL(65,30)", {"99999999999999999999999999999999999.999999999999999999999999999999", "-0.000000000000000000000000000001", "0"}, "%1"},
            {"dt", "DATETIME(6)", {"'1000-01-01 00:00:00'", "'9999-12-31 23:59:59.999999'", "'2024-02-29 12:00:00.5'"}, "%1"},
            {"tm", "TIME(6)", {"'-838:59:59'", "'838:59:59'", "'00:00:00.000001'"}, "%1"},
            {"ts", "TIMESTAMP(6) NULL", {"'2024-06-01 07:00:00.000001'", "'2024-10-27 02:30:00'", "NULL"}, "%1", true},
            {"v", "VARCHAR(20)", {"'Zo\u00eb \u20ac\u4e2d'", "''", "NULL"}, "%1"},
            {"b", "VARBINARY(10)", {"x'00ff10'", "x''", "NULL"}, "hex(%1)"},
        };
    case OdbcDriver::PostgreSQLAnsi:
        break;
    }
    return {};
}

// Values at their types' edges: the grid shows and the export writes what
// the client prints, and a column whose values the driver cannot give
// exactly says so in its title, in the grid and in the export.
TEST_P(OdbcWindows, ValuesAtTheirTypesEdgesAreExportedAsTheDatabaseHoldsThem)
{
    const std::vector<EdgeColumn> columns = EdgeColumns(GetParam());
    QStringList definitions {QStringLiteral("id INTEGER PRIMARY KEY")};
    QStringList printed {QStringLiteral("id")};
    QString header = QStringLiteral("\"id\",");
    for (const EdgeColumn& column : columns) {
        definitions << QStringLiteral("%1 %2").arg(QLatin1String(column.name), QLatin1String(column.type));
        printed << QString::fromLatin1(column.printed).arg(QLatin1String(column.name));
        header += QStringLiteral("\"%1%2\",").arg(QLatin1String(column.name), column.inexact ? QStringLiteral(" (inexact)") : QString());
    }
    database->Exec(QStringLiteral("CREATE TABLE edges (%1)").arg(definitions.join(QStringLiteral(", "))));
    const size_t rows = columns.front().values.size();
    for (size_t row = 0; row < rows; ++row) {
        QStringList values {QString::number(row + 1)};
        for (const EdgeColumn& column : columns)
            values << QString::fromUtf8(column.values[row]);
        database->Exec(QStringLiteral("INSERT INTO edges VALUES (%1)").arg(values.join(QStringLiteral(", "))));
    }
    const QList<QStringList> expected = stored(QStringLiteral("edges"), printed, QStringLiteral("id"));
    ASSERT_EQ(size_t(expected.size()), rows);

    TfMDITable* table = OpenTableWindow(window(), QStringLiteral("edges"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(size_t(table->DataSet->rowCount()), rows) << messages().toStdString();
    for (size_t i = 0; i < columns.size(); ++i) {
        const QString title = table->DataSet->headerData(int(i) + 1, Qt::Horizontal, Qt::DisplayRole).toString();
        EXPECT_EQ(title.endsWith(QStringLiteral(" (inexact)")), columns[i].inexact) << title.toStdString();
    }
    const QString csv = ExportCsv(session, session.folder.filePath(QStringLiteral("edges.csv")));
    QStringList lines = csv.split(QStringLiteral("\r\n"));
    ASSERT_EQ(size_t(lines.size()), rows + 2) << csv.toStdString();
    EXPECT_EQ(lines[0], header);
    for (size_t row = 0; row < rows; ++row) {
        QStringList exported = lines[int(row) + 1].split(QLatin1Char(','));
        ASSERT_EQ(exported.takeLast(), QString());
        ASSERT_EQ(exported.size(), expected[int(row)].size()) << lines[int(row) + 1].toStdString();
        for (int i = 0; i < exported.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "row " << row + 1 << ", column " << printed[i].toStdString());
            const QString& held = expected[int(row)][i];
            bool number = false;
            const double heldNumber = held.toDouble(&number);
            if (i > 0 && columns[i - 1].asNumber && number) {
                EXPECT_EQ(exported[i].toDouble(), heldNumber) << exported[i].toStdString() << " " << held.toStdString();
            } else {
                EXPECT_EQ(exported[i], held);
            }
            // The grid shows a blob as such.
            const bool bytes = i > 0 && QLatin1String(columns[i - 1].printed).startsWith(QLatin1String("hex("));
            if (!bytes) {
                EXPECT_EQ(CellText(*table->DataSet, int(row), i), exported[i]);
            }
        }
    }
    EXPECT_EQ(session.messages.size(), 1) << messages().toStdString();  // the export's count of rows
}

// An update that leaves the row as it was (a number typed as the column
// already holds it) is no failure, on a database that counts only the
// rows a write changed too.
TEST_P(OdbcWindows, AnEditThatChangesNothingIsNoFailure)
{
    database->Exec(QStringLiteral("CREATE TABLE same (k INTEGER PRIMARY KEY, n DECIMAL(10,2)); INSERT INTO same VALUES (1, 1.5)"));
    const QList<QStringList> before = stored(QStringLiteral("same"), {QStringLiteral("k"), QStringLiteral("n")}, QStringLiteral("k"));
    TfMDITable* table = OpenTableWindow(window(), QStringLiteral("same"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->DataSet->rowCount(), 1) << messages().toStdString();
    EnterCell(*table, 0, 1, CellText(*table->DataSet, 0, 1) + QStringLiteral("0"));
    EXPECT_TRUE(table->PostEdits()) << messages().toStdString();
    EXPECT_EQ(stored(QStringLiteral("same"), {QStringLiteral("k"), QStringLiteral("n")}, QStringLiteral("k")), before);
    EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
}

// A cell emptied is a null, but in a text column, where it is an empty
// text: whatever type the driver gives the column (the SQLite driver gives
// a DECIMAL as text), the declaration tells.
TEST_P(OdbcWindows, AnEmptiedCellIsANullButInATextColumn)
{
    database->Exec(QStringLiteral("CREATE TABLE emptied (k INTEGER PRIMARY KEY, n DECIMAL(12,4), t VARCHAR(10)); INSERT INTO emptied VALUES (1, 1.5, 'x')"));
    TfMDITable* table = OpenTableWindow(window(), QStringLiteral("emptied"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->DataSet->rowCount(), 1) << messages().toStdString();
    EnterCell(*table, 0, 1, QString());
    EnterCell(*table, 0, 2, QString());
    EXPECT_TRUE(table->PostEdits()) << messages().toStdString();
    EXPECT_EQ(database->Query(QStringLiteral("SELECT CASE WHEN n IS NULL THEN 'null' ELSE 'kept' END, "
                                             "CASE WHEN t IS NULL THEN 'null' WHEN t = '' THEN 'empty' ELSE 'kept' END FROM emptied")),
              QList<QStringList>({{"null", "empty"}}));
    EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
}

// A word typed into a column declared as a number is refused, whatever
// type the driver gives the column: SQLite would keep the word in it.
TEST_P(OdbcWindows, AWordTypedIntoANumberColumnIsRefusedAndTheRowKept)
{
    database->Exec(QStringLiteral("CREATE TABLE numbers (k INTEGER PRIMARY KEY, n DECIMAL(12,4)); INSERT INTO numbers VALUES (1, 1.5)"));
    TfMDITable* table = OpenTableWindow(window(), QStringLiteral("numbers"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->DataSet->rowCount(), 1) << messages().toStdString();
    EnterCell(*table, 0, 1, QStringLiteral("abc"));
    EXPECT_FALSE(table->PostEdits());
    EXPECT_TRUE(messages().contains(QStringLiteral("abc"))) << messages().toStdString();
    EXPECT_EQ(database->Query(QStringLiteral("SELECT CASE WHEN n = 1.5 THEN 'kept' ELSE 'changed' END FROM numbers")),
              QList<QStringList>({{"kept"}}));
}

// A row added in the grid is read back with the key and the defaults the
// database gave it, so that its next edit and its delete find it.
TEST_P(OdbcWindows, ANewRowComesBackWithItsKeyAndItsNextEditAndDeleteReachIt)
{
    const QString key = GetParam() == OdbcDriver::PostgreSQL ? QStringLiteral("id SERIAL PRIMARY KEY")
                        : GetParam() == OdbcDriver::MariaDB  ? QStringLiteral("id INTEGER AUTO_INCREMENT PRIMARY KEY")
                                                             : QStringLiteral("id INTEGER PRIMARY KEY");
    database->Exec(QStringLiteral("CREATE TABLE made (%1, v VARCHAR(20), n INTEGER DEFAULT 7)").arg(key));
    database->Exec(QStringLiteral("INSERT INTO made (v) VALUES ('one'); INSERT INTO made (v) VALUES ('two')"));
    const QStringList columns {QStringLiteral("id"), QStringLiteral("v"), QStringLiteral("n")};
    TfMDITable* table = OpenTableWindow(window(), QStringLiteral("made"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->DataSet->rowCount(), 2) << messages().toStdString();

    table->actAdd->trigger();
    EnterCell(*table, 2, 1, QStringLiteral("three"));
    ASSERT_TRUE(table->PostEdits()) << messages().toStdString();
    QList<QStringList> expected {{"1", "one", "7"}, {"2", "two", "7"}, {"3", "three", "7"}};
    EXPECT_EQ(stored(QStringLiteral("made"), columns, QStringLiteral("id")), expected);
    EXPECT_EQ(RowTexts(*table->DataSet, 2), expected[2]);

    EnterCell(*table, 2, 1, QStringLiteral("third"));
    EXPECT_TRUE(table->PostEdits()) << messages().toStdString();
    expected[2][1] = QStringLiteral("third");
    EXPECT_EQ(stored(QStringLiteral("made"), columns, QStringLiteral("id")), expected);

    table->grid->setCurrentIndex(table->DataSet->index(2, 0));
    table->actDelete->trigger();
    expected.removeLast();
    EXPECT_EQ(stored(QStringLiteral("made"), columns, QStringLiteral("id")), expected);
    EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
}

// Values the explorer cannot read as their column's type (MariaDB's zero
// dates) are shown as the driver gives them and their column is marked;
// values the driver gives otherwise than the database holds them (a date
// past what psqlodbc writes, an integer SQLite keeps in a date column) are
// read as the database holds them. No row is left out of the grid, its
// count or the export. A one-bit column shows 0 and 1.
TEST_P(OdbcWindows, EveryRowIsShownCountedAndExportedAndAValueNotReadAsItsTypeIsMarked)
{
    struct Case {
        const char* setup;
        int rows;
        const char* second;  // the second row's date, as shown
        bool marked;
    };
    const Case cases[] = {
        {"CREATE TABLE odd (id INTEGER PRIMARY KEY, d DATE, b BOOLEAN); "
         "INSERT INTO odd VALUES (1, '2024-01-02', true), (2, '5874897-12-31', false), (3, NULL, NULL)", 3, "5874897-12-31", false},
        {"CREATE TABLE odd (id INTEGER PRIMARY KEY, d DATE, b INTEGER); "
         "INSERT INTO odd VALUES (1, '2024-01-02', 1), (2, 20240101, 0), (3, 1704067200, NULL), (4, NULL, NULL)", 4, "20240101", false},
        {"SET SESSION sql_mode = ''; CREATE TABLE odd (id INTEGER PRIMARY KEY, d DATE, b BIT(1)); "
         "INSERT INTO odd VALUES (1, '2024-01-02', 1), (2, '0000-00-00', 0), (3, '2024-00-00', NULL), (4, '2024-02-30', 1), "
         "(5, NULL, NULL)", 5, "0000-00-00", true},
    };
    const Case& test = cases[GetParam() == OdbcDriver::PostgreSQL ? 0 : GetParam() == OdbcDriver::SQLite ? 1 : 2];
    database->Exec(QString::fromLatin1(test.setup));
    TfMDITable* table = OpenTableWindow(window(), QStringLiteral("odd"));
    ASSERT_NE(table, nullptr);
    table->DataSet->FetchAll();
    ASSERT_EQ(table->DataSet->rowCount(), test.rows) << messages().toStdString();
    EXPECT_EQ(table->DataSet->RecordCount(), test.rows);
    EXPECT_TRUE(messages().isEmpty()) << messages().toStdString();
    const QString title = test.marked ? QStringLiteral("d (inexact)") : QStringLiteral("d");
    EXPECT_EQ(table->DataSet->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), title);
    EXPECT_EQ(CellText(*table->DataSet, 0, 1), QStringLiteral("2024-01-02"));
    EXPECT_EQ(CellText(*table->DataSet, 1, 1), QLatin1String(test.second));
    if (GetParam() == OdbcDriver::MariaDB) {
        EXPECT_EQ(CellText(*table->DataSet, 2, 1), QStringLiteral("2024-00-00"));
        EXPECT_EQ(CellText(*table->DataSet, 0, 2), QStringLiteral("1"));
        EXPECT_EQ(CellText(*table->DataSet, 1, 2), QStringLiteral("0"));
        EXPECT_EQ(CellText(*table->DataSet, 2, 2), QString());
    }

    const QString csv = ExportCsv(session, session.folder.filePath(QStringLiteral("odd.csv")));
    QStringList lines = csv.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), test.rows + 2) << csv.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("\"id\",\"%1\",").arg(title))) << lines[0].toStdString();
    for (int row = 0; row < test.rows; ++row)
        EXPECT_EQ(lines[row + 1], RowTexts(*table->DataSet, row).join(QLatin1Char(',')) + QLatin1Char(','));
    ASSERT_EQ(session.messages.size(), 1);
    EXPECT_TRUE(session.messages[0].contains(QStringLiteral("%1 row(s) exported").arg(test.rows))) << messages().toStdString();
    EXPECT_EQ(session.messages[0].contains(QStringLiteral("The values of 'd' are not exact")), test.marked) << messages().toStdString();
}

// A server that stores a value otherwise than typed (MariaDB without a
// strict mode cuts, clamps, makes a zero date; a float key keeps its own
// nearest number; a trigger changes a key, one typed as another row's key
// too): the grid shows what is stored, as the database's client reads it,
// the user is told which values changed with what the database said, and
// the row's next edit and delete find it.
TEST_P(OdbcWindows, AValueStoredOtherwiseThanTypedIsShownAsStoredAndToldAndItsRowFollowed)
{
    if (GetParam() != OdbcDriver::MariaDB)
        GTEST_SKIP() << "only MariaDB stores a value it had to change";
    // Tabrix's sessions without a strict mode, as the driver sets them up.
    platform::ConnectionString loose(database->ConnectionString());
    loose.SetValue(QStringLiteral("InitStmt"), QStringLiteral("SET SESSION sql_mode = ''"));
    session.start({loose.ToString()}, PressOK);
    ASSERT_TRUE(window().LoggedIn()) << messages().toStdString();
    database->Exec(QStringLiteral("CREATE TABLE loose (k VARCHAR(5) PRIMARY KEY, t TINYINT, d DATE, f FLOAT); "
                                  "INSERT INTO loose VALUES ('a', 1, '2024-01-01', 0.5)"));
    TfMDITable* table = OpenTableWindow(window(), QStringLiteral("loose"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->DataSet->rowCount(), 1) << messages().toStdString();

    const struct {
        int column;
        const char* typed;
        const char* stored;
    } cases[] = {
        {0, "0123456789", "01234"},
        {1, "300", "127"},
        {2, "2024-02-30", "0000-00-00"},
        {3, "0.2", "0.20000000298023224"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        session.messages.clear();
        EnterCell(*table, 0, c.column, QString::fromLatin1(c.typed));
        EXPECT_TRUE(table->PostEdits()) << messages().toStdString();
        ASSERT_EQ(session.messages.size(), 1) << messages().toStdString();
        EXPECT_TRUE(session.messages[0].contains(QStringLiteral("typed '%1', stored '%2'").arg(QLatin1String(c.typed), QLatin1String(c.stored))))
            << messages().toStdString();
        EXPECT_TRUE(session.messages[0].contains(QStringLiteral("Warning")) || c.column == 3) << messages().toStdString();
        EXPECT_EQ(CellText(*table->DataSet, 0, c.column), QString::fromLatin1(c.stored));
    }
    EXPECT_EQ(database->Query(QStringLiteral("SELECT k, t, d FROM loose")), QList<QStringList>({{"01234", "127", "0000-00-00"}}));

    // The row is found again by its key as stored.
    session.messages.clear();
    EnterCell(*table, 0, 1, QStringLiteral("5"));
    EXPECT_TRUE(table->PostEdits()) << messages().toStdString();
    EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
    table->actDelete->trigger();
    EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
    EXPECT_EQ(database->Query(QStringLiteral("SELECT COUNT(*) FROM loose")), QList<QStringList>({{"0"}}));

    // A trigger that changes the key: the row is followed to its new key.
    database->Exec(QStringLiteral("CREATE TABLE moved (k INT PRIMARY KEY, v VARCHAR(10)); INSERT INTO moved VALUES (1, 'one'); "
                                  "CREATE TRIGGER moving BEFORE UPDATE ON moved FOR EACH ROW SET NEW.k = NEW.k + 100"));
    TfMDITable* moved = OpenTableWindow(window(), QStringLiteral("moved"));
    ASSERT_NE(moved, nullptr);
    session.messages.clear();
    EnterCell(*moved, 0, 1, QStringLiteral("uno"));
    EXPECT_TRUE(moved->PostEdits()) << messages().toStdString();
    EXPECT_EQ(RowTexts(*moved->DataSet, 0), QStringList({"101", "uno"}));
    EnterCell(*moved, 0, 1, QStringLiteral("eins"));
    EXPECT_TRUE(moved->PostEdits()) << messages().toStdString();
    EXPECT_EQ(database->Query(QStringLiteral("SELECT k, v FROM moved")), QList<QStringList>({{"201", "eins"}}));
    moved->actDelete->trigger();
    EXPECT_EQ(database->Query(QStringLiteral("SELECT COUNT(*) FROM moved")), QList<QStringList>({{"0"}}));

    // A key typed that another row holds, which a trigger moves off it:
    // the row read back at the typed key is the other one, so the written
    // row is followed to where the trigger put it, and the user told.
    database->Exec(QStringLiteral("INSERT INTO moved VALUES (1, 'one'), (2, 'two')"));
    moved->actRefresh->trigger();
    moved->DataSet->FetchAll();
    ASSERT_EQ(RowTexts(*moved->DataSet, 0), QStringList({"1", "one"})) << messages().toStdString();
    session.messages.clear();
    EnterCell(*moved, 0, 0, QStringLiteral("2"));
    EXPECT_TRUE(moved->PostEdits()) << messages().toStdString();
    ASSERT_EQ(session.messages.size(), 1) << messages().toStdString();
    EXPECT_TRUE(session.messages[0].contains(QStringLiteral("typed '2', stored '102'"))) << messages().toStdString();
    EXPECT_EQ(RowTexts(*moved->DataSet, 0), QStringList({"102", "one"}));
    EXPECT_EQ(RowTexts(*moved->DataSet, 1), QStringList({"2", "two"}));
    EXPECT_EQ(database->Query(QStringLiteral("SELECT k, v FROM moved ORDER BY k")), QList<QStringList>({{"2", "two"}, {"102", "one"}}));

    // The same for a new row.
    database->Exec(QStringLiteral("CREATE TRIGGER arriving BEFORE INSERT ON moved FOR EACH ROW SET NEW.k = NEW.k + 1000"));
    session.messages.clear();
    moved->actAdd->trigger();
    EnterCell(*moved, 2, 0, QStringLiteral("2"));
    EnterCell(*moved, 2, 1, QStringLiteral("new"));
    EXPECT_TRUE(moved->PostEdits()) << messages().toStdString();
    ASSERT_EQ(session.messages.size(), 1) << messages().toStdString();
    EXPECT_TRUE(session.messages[0].contains(QStringLiteral("typed '2', stored '1002'"))) << messages().toStdString();
    EXPECT_EQ(RowTexts(*moved->DataSet, 2), QStringList({"1002", "new"}));
    EXPECT_EQ(RowTexts(*moved->DataSet, 1), QStringList({"2", "two"}));
    EXPECT_EQ(database->Query(QStringLiteral("SELECT k, v FROM moved ORDER BY k")),
              QList<QStringList>({{"2", "two"}, {"102", "one"}, {"1002", "new"}}));
}

// MariaDB with and without a strict mode: an edit the server stores
// otherwise than typed (clamps, takes an ENUM member by its number, keeps
// a float's nearest value) or refuses (out of range, no such member) is
// told as what happened, never as a trigger that is not there; a table
// keyed by a bit field finds its rows by their numbers.
TEST_P(OdbcWindows, AnEditTheServerChangesOrRefusesIsToldAsWhatHappened)
{
    if (GetParam() != OdbcDriver::MariaDB)
        GTEST_SKIP() << "MariaDB's own types and modes";
    const struct {
        bool strict;
        const char* type;   // of the column edited, `c`
        const char* held;   // its value in the one row edited, row 1
        bool key;           // `c` is the key (row 2 has the key 100)
        const char* typed;
        const char* told;   // what the one message says; none where empty
        const char* stored; // as the client prints c+0 or c
    } cases[] = {
        {true, "BIT(8)", "5", true, "7", "", "7"},
        {false, "BIT(8)", "255", true, "0", "", "0"},
        {false, "TINYINT", "127", true, "300", "'c': typed '300', stored '127'\nThe database said:\nWarning 1264: Out of range value", "127"},
        {true, "TINYINT", "127", true, "300", "Out of range value for column 'c' at row 1", "127"},
        {false, "TINYINT", "127", false, "300", "'c': typed '300', stored '127'", "127"},
        {true, "ENUM('a','b')", "'a'", false, "1", "'c': typed '1', stored 'a'", "a"},
        {true, "ENUM('a','b')", "'a'", false, "zzz", "Data truncated for column 'c' at row 1", "a"},
        {false, "ENUM('a','b')", "'a'", false, "zzz", "'c': typed 'zzz', stored ''\nThe database said:\nWarning 1265", ""},
        {true, "FLOAT", "0.3", false, "0.3", "'c': typed '0.3', stored '0.30000001192092896'", "0.30000001192092896"},
        {true, "FLOAT", "0.3", true, "0.30000001192092896", "", "0.30000001192092896"},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.strict ? "strict " : "") << c.type << " typed " << c.typed);
        platform::ConnectionString mode(database->ConnectionString());
        mode.SetValue(QStringLiteral("InitStmt"), c.strict ? QStringLiteral("SET SESSION sql_mode = 'STRICT_ALL_TABLES'") : QStringLiteral("SET SESSION sql_mode = ''"));
        session.start({mode.ToString()}, PressOK);
        ASSERT_TRUE(window().LoggedIn()) << messages().toStdString();
        const QString name = QStringLiteral("reason%1").arg(++made);
        const QString printed = QLatin1String(c.type).startsWith(QLatin1String("ENUM")) ? QStringLiteral("c") : QStringLiteral("CAST(c+0 AS DOUBLE)");
        database->Exec(QStringLiteral("CREATE TABLE %1 (k INT, c %2, v VARCHAR(10), PRIMARY KEY (%3)); INSERT INTO %1 VALUES (1, %4, 'one'), (2, %5, 'two')")
                           .arg(name, QLatin1String(c.type), c.key ? QStringLiteral("c") : QStringLiteral("k"), QLatin1String(c.held),
                                c.key ? QStringLiteral("100") : QLatin1String(c.held)));
        const auto read = [&] { return stored(name, {printed, QStringLiteral("v")}, QStringLiteral("k")); };
        QList<QStringList> expected = read();
        expected[0][0] = QLatin1String(c.stored);

        TfMDITable* table = OpenTableWindow(window(), name);
        ASSERT_NE(table, nullptr);
        const int row = c.key && QByteArray(c.held).toDouble() > 100 ? 1 : 0;  // the grid orders by the key
        session.messages.clear();
        EnterCell(*table, row, 1, QString::fromLatin1(c.typed));
        table->PostEdits();
        table->DataSet->Cancel();
        if (*c.told) {
            ASSERT_EQ(session.messages.size(), 1) << messages().toStdString();
            EXPECT_TRUE(session.messages[0].contains(QString::fromUtf8(c.told))) << messages().toStdString();
        } else {
            EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
        }
        EXPECT_FALSE(messages().contains(QStringLiteral("trigger"))) << messages().toStdString();
        EXPECT_EQ(read(), expected);
        // The row is found again by its key as stored: its next edit and its delete reach it.
        session.messages.clear();
        EnterCell(*table, row, 2, QStringLiteral("again"));
        EXPECT_TRUE(table->PostEdits()) << messages().toStdString();
        expected[0][1] = QStringLiteral("again");
        EXPECT_EQ(read(), expected);
        table->grid->setCurrentIndex(table->DataSet->index(row, 0));
        table->actDelete->trigger();
        expected.removeFirst();
        EXPECT_EQ(read(), expected);
        EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
    }
}

// An edit is told stored otherwise exactly where the stored value is not
// the one typed as a value of its type: not for another form of the same
// value (a CHAR's padding, an interval's or a time's or a date's other
// form, the same instant in another zone, yes for true, a jsonb's keys in
// another order, money, a SET's members in another order, a REAL SQLite
// keeps whole), and for one it rounded, cut or a trigger changed, naming
// what the database holds.
TEST_P(OdbcWindows, AnEditIsToldStoredOtherwiseExactlyWhereItsValueIsNotTheOneTyped)
{
    struct Case {
        const char* column;
        const char* typed;
        const char* told;  // what the message names; none where empty
    };
    QString columns;
    QString values;
    QString more;
    std::vector<Case> cases;
    switch (GetParam()) {
    case OdbcDriver::PostgreSQL:
        columns = QStringLiteral("c char(5), iv interval, t0 time(0), tz timestamptz, b boolean, j jsonb, m money, dt date, n numeric(6,2)");
        values = QStringLiteral("'x', '1 hour', '01:00', '2024-01-01 00:00+00', false, '{}', 1, '2024-01-01', 1");
        cases = {{"c", "ab", ""}, {"iv", "1 day 2 hours", ""}, {"iv", "26 hours", ""}, {"t0", "07:00", ""},
                 {"t0", "07:00:00.4", "'t0': typed '07:00:00.4', stored '07:00:00'"}, {"tz", "2024-06-01 08:15:00+02", ""},
                 {"b", "yes", ""}, {"j", "{\"b\": 1, \"a\": 2}", ""}, {"m", "12.5", ""}, {"dt", "2024-6-1", ""},
                 {"n", "1.234", "'n': typed '1.234', stored '1.23'"}};
        break;
    case OdbcDriver::MariaDB: {
        platform::ConnectionString mode(database->ConnectionString());
        mode.SetValue(QStringLiteral("InitStmt"), QStringLiteral("SET SESSION sql_mode = 'PAD_CHAR_TO_FULL_LENGTH'"));
        session.start({mode.ToString()}, PressOK);
        ASSERT_TRUE(window().LoggedIn()) << messages().toStdString();
        columns = QStringLiteral("s SET('a','b','c'), t TIME, c CHAR(5), n DECIMAL(6,2)");
        values = QStringLiteral("'a', '01:00:00', 'x', 1");
        cases = {{"s", "c,a", ""}, {"s", "a,d", "'s': typed 'a,d', stored 'a'"}, {"t", "1:2:3", ""}, {"t", "10:00", ""}, {"c", "ab", ""},
                 {"n", "1.5", ""}, {"n", "1.234", "'n': typed '1.234', stored '1.23'"}};
        break;
    }
    case OdbcDriver::SQLite:
        // The driver gives a REAL with 15 digits: the file's value is named.
        columns = QStringLiteral("r REAL");
        values = QStringLiteral("0.5");
        more = QStringLiteral("; CREATE TRIGGER nudge AFTER UPDATE OF r ON typed WHEN NEW.r = 0.1 BEGIN UPDATE typed SET r = 0.30000000000000004; END");
        cases = {{"r", "0.30000000000000004", ""}, {"r", "0.1", "'r': typed '0.1', stored '0.30000000000000004'"}};
        break;
    case OdbcDriver::PostgreSQLAnsi:
        GTEST_SKIP();
    }
    database->Exec(QStringLiteral("CREATE TABLE typed (k INTEGER PRIMARY KEY, %1); INSERT INTO typed VALUES (1, %2)").arg(columns, values) + more);
    TfMDITable* table = OpenTableWindow(window(), QStringLiteral("typed"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->DataSet->rowCount(), 1) << messages().toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << " typed " << c.typed);
        int column = 0;
        while (column < table->DataSet->columnCount() && table->DataSet->Columns()[size_t(column)].name != QLatin1String(c.column))
            ++column;
        session.messages.clear();
        EnterCell(*table, 0, column, QString::fromUtf8(c.typed));
        EXPECT_TRUE(table->PostEdits()) << messages().toStdString();
        if (*c.told) {
            ASSERT_EQ(session.messages.size(), 1) << messages().toStdString();
            EXPECT_TRUE(session.messages[0].contains(QString::fromUtf8(c.told))) << messages().toStdString();
        } else {
            EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcWindows, testing::ValuesIn(OdbcDrivers()), OdbcDriverName);

}  // namespace
