// Tabrix on a SQLite file through SQLite's own library and through its
// ODBC driver, which gives a REAL with 15 digits, a text up to a zero
// character, a text in a BLOB column as bytes and one in a BOOLEAN column
// as a flag: every value of every storage class is shown and exported as
// the file holds it (a text with a zero character marked in the grid,
// which cannot draw it), and its row found by it; another session's change
// is seen for what the file holds, whatever a column's collation folds or
// a value's storage class. What the file holds is read with sqlite3.
#include "OdbcDrivers.h"
#include "TabrixWindows.h"

namespace {

enum class Route { Native, Odbc };

void PrintTo(Route route, std::ostream* out)
{
    *out << (route == Route::Native ? "SQLite's own library" : "SQLite's ODBC driver");
}

std::string RouteName(const testing::TestParamInfo<Route>& info)
{
    return info.param == Route::Native ? "Native" : "Odbc";
}

class SqliteRoutes : public testing::TestWithParam<Route> {
protected:
    void SetUp() override
    {
        database.emplace(OdbcDriver::SQLite);
        if (!database->Missing().isEmpty())
            GTEST_SKIP() << database->Missing().toStdString();
    }

    void TearDown() override { session.finish(); }

    // Tabrix on the file, once its tables are made.
    void connect()
    {
        session.start({GetParam() == Route::Native ? QStringLiteral("Provider=SQLite;Data Source=%1").arg(database->Name())
                                                    : database->ConnectionString()},
                      PressOK);
        ASSERT_TRUE(session.forms.fTabrix->LoggedIn()) << messages().toStdString();
    }

    QString messages() const { return session.messages.join(QLatin1Char('\n')); }

    std::optional<OdbcDatabase> database;
    ExplorerSession session;
};

// A value of each storage class in columns declared for another one: texts
// in a BOOLEAN column and in a BLOB column, every digit of a REAL, a real
// and a text that read alike in an untyped column, texts with a zero
// character, a byte-order mark or a character of plane 16, keys among them.
TEST_P(SqliteRoutes, EveryValueIsReadAsTheFileHoldsItAndFindsItsRow)
{
    database->Exec(QStringLiteral(
        "CREATE TABLE s (k TEXT PRIMARY KEY, b BOOLEAN, bl BLOB, r REAL, u, t TEXT); "
        "INSERT INTO s VALUES ('plain', 'yes', 'abc', 0.30000000000000004, 0.1, 'a' || char(0) || 'b'); "
        "INSERT INTO s VALUES (char(65279) || 'bom', 'true', x'00ff', 1e300, '0.1', '\u00d8'); "
        "INSERT INTO s VALUES ('a' || char(0) || 'key', 'N', 5, 0.1, x'41', '\u30d8' || char(1114109)); "
        "INSERT INTO s VALUES (char(1114109), 1, NULL, NULL, 7, '')"));
    connect();
    // Each row as exported (a blob in hexadecimal), by key: what the file holds.
    const QString nulKey = QStringLiteral("a") + QChar(0) + QStringLiteral("key");
    const QMap<QString, QStringList> expected {
        {QStringLiteral("plain"), {"plain", "yes", "abc", "0.30000000000000004", "0.1", QStringLiteral("a") + QChar(0) + QStringLiteral("b")}},
        {QStringLiteral("\uFEFFbom"), {QStringLiteral("\uFEFFbom"), "true", "00FF", "1e+300", "0.1", QStringLiteral("\u00d8")}},
        {nulKey, {nulKey, "N", "5", "0.1", "41", QStringLiteral("\u30d8\U0010FFFD")}},
        {QStringLiteral("\U0010FFFD"), {QStringLiteral("\U0010FFFD"), "1", "", "", "7", ""}},
    };
    TfMDITable* table = OpenTableWindow(*session.forms.fTabrix, QStringLiteral("s"));
    ASSERT_NE(table, nullptr);
    TabxDataSet& grid = *table->DataSet;
    ASSERT_EQ(grid.rowCount(), 4) << messages().toStdString();
    EXPECT_EQ(table->windowTitle(), QStringLiteral("Open Table - s"));
    QMap<QString, int> rowOf;
    for (int row = 0; row < 4; ++row) {
        const QStringList shown = RowTexts(grid, row);
        const auto held = expected.constFind(shown[0]);
        ASSERT_NE(held, expected.constEnd()) << QString::fromLatin1(shown[0].toUtf8().toHex()).toStdString();
        rowOf.insert(shown[0], row);
        for (int column = 0; column < 6; ++column) {
            // The grid shows bytes, and any value of a blob column, as such.
            const bool blob = grid.Columns()[column].type == platform::FieldType::Blob || grid.Value(row, column).typeId() == QMetaType::QByteArray;
            EXPECT_EQ(shown[column], blob && !(*held)[column].isEmpty() ? QStringLiteral("(BLOB)") : (*held)[column]) << row << "," << column;
        }
    }
    // Only the texts with a zero character are not shown as they are.
    for (int column = 0; column < 6; ++column)
        EXPECT_EQ(grid.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().endsWith(QStringLiteral(" (inexact)")), column == 0 || column == 5)
            << column;

    QString csv = QStringLiteral("\"k\",\"b\",\"bl\",\"r\",\"u\",\"t\",\r\n");
    for (int row = 0; row < 4; ++row)
        csv += (*expected.constFind(CellText(grid, row, 0))).join(QLatin1Char(',')) + QStringLiteral(",\r\n");
    EXPECT_EQ(ExportCsv(session, session.folder.filePath(QStringLiteral("s.csv"))), csv);
    session.messages.clear();

    // Each row found by its key: its text edited, then two rows deleted.
    for (auto held = expected.constBegin(); held != expected.constEnd(); ++held) {
        EnterCell(*table, rowOf[held.key()], 5, QStringLiteral("edited"));
        EXPECT_TRUE(table->PostEdits()) << messages().toStdString();
    }
    for (const QString& key : {nulKey, QStringLiteral("\uFEFFbom")}) {
        table->grid->setCurrentIndex(grid.index(rowOf[key], 0));
        table->actDelete->trigger();
        rowOf = {};
        for (int row = 0; row < grid.rowCount(); ++row)
            rowOf.insert(CellText(grid, row, 0), row);
    }
    EXPECT_EQ(database->Query(QStringLiteral("SELECT hex(k), typeof(b) || quote(b), typeof(bl) || hex(bl), typeof(r) || printf('%!.17g', r), "
                                             "typeof(u) || quote(u), t FROM s ORDER BY k")),
              QList<QStringList>({{"706C61696E", "text'yes'", "text616263", "real0.30000000000000004", "real0.1", "edited"},
                                  {"F48FBFBD", "integer1", "null", "null0.0", "integer7", "edited"}}));
    EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
}

// Another session changes a value after the grid read its row, to one the
// column's collation or a comparison across storage classes would take for
// the same: the edit and the delete are refused as such, and the edit
// written again once the grid shows the change. A key changed so is no
// longer the row's.
TEST_P(SqliteRoutes, AnotherSessionsChangeIsSeenWhateverTheCollationOrStorageClass)
{
    struct Change {
        const char* declared;
        const char* before;
        const char* after;
    };
    const Change changes[] = {
        {"TEXT COLLATE NOCASE", "'ab'", "'AB'"},
        {"TEXT COLLATE RTRIM", "'ab'", "'ab  '"},
        {"REAL", "0.30000000000000004", "0.3"},
        {"", "0.1", "'0.1'"},
        {"", "1", "1.0"},
        {"TEXT", "'a' || char(0) || 'b'", "'a' || char(0) || 'c'"},
    };
    QStringList made;
    for (size_t c = 0; c < std::size(changes); ++c)
        made << QStringLiteral("CREATE TABLE c%1 (id INTEGER PRIMARY KEY, x %2, v TEXT); INSERT INTO c%1 VALUES (1, %3, 'r1'), (2, %3, 'r2')")
                    .arg(c).arg(QLatin1String(changes[c].declared), QLatin1String(changes[c].before));
    made << QStringLiteral("CREATE TABLE kc (k TEXT COLLATE NOCASE PRIMARY KEY, v TEXT); INSERT INTO kc VALUES ('ab', 'r1')");
    database->Exec(made.join(QStringLiteral("; ")));
    connect();
    const auto held = [&](const QString& table) {
        return database->Query(
            QStringLiteral("SELECT id, typeof(x), CASE typeof(x) WHEN 'real' THEN printf('%!.17g', x) ELSE hex(x) END, v FROM %1 ORDER BY id").arg(table));
    };
    for (size_t c = 0; c < std::size(changes); ++c) {
        SCOPED_TRACE(changes[c].after);
        const QString name = QStringLiteral("c%1").arg(c);
        TfMDITable* table = OpenTableWindow(*session.forms.fTabrix, name);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->DataSet->rowCount(), 2);
        database->Exec(QStringLiteral("UPDATE %1 SET x = %2").arg(name, QLatin1String(changes[c].after)));
        const QList<QStringList> changed = held(name);

        EnterCell(*table, 0, 2, QStringLiteral("mine"));
        EXPECT_FALSE(table->PostEdits());
        ASSERT_EQ(session.messages.size(), 1);
        EXPECT_TRUE(session.messages[0].contains(QStringLiteral("the row was changed by another program"))) << messages().toStdString();
        EXPECT_EQ(table->DataSet->EditedRow(), 0);
        EXPECT_EQ(held(name), changed);
        session.messages.clear();
        EXPECT_TRUE(table->PostEdits()) << messages().toStdString();
        QList<QStringList> expected = changed;
        expected[0][3] = QStringLiteral("mine");
        EXPECT_EQ(held(name), expected);

        table->grid->setCurrentIndex(table->DataSet->index(1, 0));
        table->actDelete->trigger();
        ASSERT_EQ(session.messages.size(), 1);
        EXPECT_TRUE(session.messages[0].contains(QStringLiteral("the row was changed by another program"))) << messages().toStdString();
        EXPECT_EQ(held(name), expected);
        session.messages.clear();
        table->actDelete->trigger();
        EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
        expected.removeLast();
        EXPECT_EQ(held(name), expected);
        EXPECT_TRUE(table->close());
        session.messages.clear();
    }

    TfMDITable* table = OpenTableWindow(*session.forms.fTabrix, QStringLiteral("kc"));
    ASSERT_NE(table, nullptr);
    database->Exec(QStringLiteral("UPDATE kc SET k = 'AB'"));
    EnterCell(*table, 0, 1, QStringLiteral("mine"));
    EXPECT_FALSE(table->PostEdits());
    ASSERT_EQ(session.messages.size(), 1);
    EXPECT_TRUE(session.messages[0].contains(QStringLiteral("The row is no longer in table 'kc'"))) << messages().toStdString();
    EXPECT_EQ(database->Query(QStringLiteral("SELECT k, v FROM kc")), QList<QStringList>({{"AB", "r1"}}));
    table->DataSet->Cancel();
}

INSTANTIATE_TEST_SUITE_P(Routes, SqliteRoutes, testing::Values(Route::Native, Route::Odbc), RouteName);

}  // namespace
