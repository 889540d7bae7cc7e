// Tabrix on each ODBC driver a plant meets (PostgreSQL's, SQLite's,
// MariaDB's), each on a database of the test's own: every edit and delete
// reaches its own row where keys are a unit in the last place apart, or the
// table opens read-only saying why; values at their types' edges are shown
// and exported as the database holds them, or their column says that the
// driver cannot give them exactly; a write that changes nothing is no
// failure. What the database holds is read with its own client.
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
        return {
            {"float", "float", doubles, "printf('%!.17g', %1)", "the ODBC driver gives its values (float) rounded"},
            {"double", "double", doubles, "printf('%!.17g', %1)", "the ODBC driver gives its values (double) rounded"},
            {"decimal", "decimal(30,10)", doubles, "printf('%!.17g', %1)", "the ODBC driver gives the numbers it holds (decimal) rounded"},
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
    // Compared as numbers: the driver's binary double shown in its shortest
    // form, which the client writes another way.
    bool asNumber = false;
};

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
        // gives a floating-point number with 15 digits.
        return {
            {"i", "INTEGER", {"9223372036854775807", "-9223372036854775808", "3.5", "'abc'", "1e20"}, "%1", true},
            {"r", "REAL", {"1.7976931348623157e308", "123456789.12345679", "4.9406564584124654e-324", "0.1", "NULL"}, "%1", true},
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
// exactly says so in its title.
TEST_P(OdbcWindows, ValuesAtTheirTypesEdgesAreExportedAsTheDatabaseHoldsThem)
{
    const std::vector<EdgeColumn> columns = EdgeColumns(GetParam());
    QStringList definitions {QStringLiteral("id INTEGER PRIMARY KEY")};
    QStringList printed {QStringLiteral("id")};
    QString header = QStringLiteral("\"id\",");
    for (const EdgeColumn& column : columns) {
        definitions << QStringLiteral("%1 %2").arg(QLatin1String(column.name), QLatin1String(column.type));
        printed << QString::fromLatin1(column.printed).arg(QLatin1String(column.name));
        header += QStringLiteral("\"%1\",").arg(QLatin1String(column.name));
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
            if (i > 0 && columns[i - 1].asNumber && !held.isEmpty()) {
                EXPECT_EQ(exported[i].toDouble(), held.toDouble()) << exported[i].toStdString() << " " << held.toStdString();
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

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcWindows, testing::ValuesIn(OdbcDrivers()), OdbcDriverName);

}  // namespace
