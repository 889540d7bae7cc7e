// Tabrix reaches each table by its own name through every ODBC driver: a
// name with a dot in it, a table of another schema than the search path's
// (psqlodbc), a same-named one in each; and a SQLite table whose key may
// hold nulls finds those rows, or says why it cannot. What the database
// holds is read with its own client.
#include "OdbcWindowFixture.h"

#include <QRegularExpression>

namespace {

class OdbcNames : public OdbcWindowTest {
protected:
    // Every row of a table (its key and v) by v, as the client prints it, a null as "NULL".
    QStringList stored(const QString& table, const QString& key = QStringLiteral("k"))
    {
        return stored(table, key + QStringLiteral(", v"), QStringLiteral("v"));
    }
    QStringList stored(const QString& table, const QString& columns, const QString& order)
    {
        QStringList rows;
        for (const QStringList& row : database->Query(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(columns, table, order)))
            rows << row.join(QLatin1Char('|'));
        return rows;
    }

    // A name quoted as the database's own client takes it.
    QString quoted(const QString& name) const
    {
        return GetParam() == OdbcDriver::MariaDB ? QLatin1Char('`') + name + QLatin1Char('`') : QLatin1Char('"') + name + QLatin1Char('"');
    }
};

TEST_P(OdbcNames, ATableNamedWithADotIsReadAndWritten)
{
    const QString table = quoted(QStringLiteral("odd.dot"));
    database->Exec(QStringLiteral("CREATE TABLE %1 (k INTEGER PRIMARY KEY, v VARCHAR(20)); INSERT INTO %1 VALUES (1, 'one')").arg(table));
    TfMDITable* window = OpenTableWindow(this->window(), QStringLiteral("odd.dot"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Open Table - odd.dot"));
    ASSERT_EQ(window->DataSet->rowCount(), 1) << messages().toStdString();
    EXPECT_EQ(RowTexts(*window->DataSet, 0), QStringList({"1", "one"}));

    EnterCell(*window, 0, 1, QStringLiteral("first"));
    EXPECT_TRUE(window->PostEdits()) << messages().toStdString();
    window->actAdd->trigger();
    EnterCell(*window, 1, 0, QStringLiteral("2"));
    EnterCell(*window, 1, 1, QStringLiteral("second"));
    EXPECT_TRUE(window->PostEdits()) << messages().toStdString();
    EXPECT_EQ(stored(table), QStringList({"1|first", "2|second"}));
    window->grid->setCurrentIndex(window->DataSet->index(0, 0));
    window->actDelete->trigger();
    EXPECT_EQ(stored(table), QStringList({"2|second"}));
    EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
}

// Names, keys and values with characters whose UTF-16 unit's low byte is
// 0xD8 to 0xDB (Ø, ט, ヘ, 付), which MariaDB's driver takes for the first
// half of a pair: the table is listed and opened by its name, its columns
// and values are shown and exported whole, and a row keyed by such a text
// is edited and deleted; what is stored is what was typed.
TEST_P(OdbcNames, ANameAKeyAndAValueWithAnyCharacterAreReadWrittenAndExportedWhole)
{
    const QString table = QStringLiteral("PR\u00d8VE");
    const QString column = QStringLiteral("v\u30d8");
    database->Exec(QStringLiteral("CREATE TABLE %1 (k VARCHAR(20) PRIMARY KEY, %2 VARCHAR(20)); "
                                  "INSERT INTO %1 VALUES ('UNIT-\u00d8-42', '\u4ed8\u05d8'); INSERT INTO %1 VALUES ('\u00d8\u00d8', 'x\u00d8')")
                       .arg(quoted(table), quoted(column)));
    const auto held = [&] { return stored(quoted(table), QStringLiteral("k, ") + quoted(column), QStringLiteral("k")); };
    window().actRefresh->trigger();
    QTreeWidgetItem* tables = FindNode(window().tvDetails->invisibleRootItem(), QStringLiteral("User Tables"));
    ASSERT_NE(tables, nullptr);
    tables->setExpanded(true);
    EXPECT_TRUE(ChildTexts(tables).contains(table)) << ChildTexts(tables).join(QLatin1Char(' ')).toStdString();

    TfMDITable* opened = OpenTableWindow(window(), table);
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(opened->DataSet->rowCount(), 2) << messages().toStdString();
    EXPECT_EQ(opened->DataSet->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), column);
    QStringList shown {RowTexts(*opened->DataSet, 0).join(QLatin1Char('|')), RowTexts(*opened->DataSet, 1).join(QLatin1Char('|'))};
    shown.sort();
    EXPECT_EQ(shown, QStringList({QStringLiteral("UNIT-\u00d8-42|\u4ed8\u05d8"), QStringLiteral("\u00d8\u00d8|x\u00d8")}));
    const QString csv = ExportCsv(session, session.folder.filePath(QStringLiteral("names.csv")));
    EXPECT_TRUE(csv.startsWith(QStringLiteral("\"k\",\"%1\",\r\n").arg(column))) << csv.toStdString();
    EXPECT_TRUE(csv.contains(QStringLiteral("\nUNIT-\u00d8-42,\u4ed8\u05d8,\r\n"))) << csv.toStdString();
    EXPECT_TRUE(csv.contains(QStringLiteral("\n\u00d8\u00d8,x\u00d8,\r\n"))) << csv.toStdString();
    session.messages.clear();

    const int unit = CellText(*opened->DataSet, 0, 0) == QStringLiteral("UNIT-\u00d8-42") ? 0 : 1;
    EnterCell(*opened, unit, 1, QStringLiteral("\u30d8\u00d8"));
    EXPECT_TRUE(opened->PostEdits()) << messages().toStdString();
    opened->actAdd->trigger();
    EnterCell(*opened, 2, 0, QStringLiteral("LINJE-\u00d81"));
    EnterCell(*opened, 2, 1, QStringLiteral("\u00d9\u00da\u00db"));
    EXPECT_TRUE(opened->PostEdits()) << messages().toStdString();
    opened->grid->setCurrentIndex(opened->DataSet->index(1 - unit, 0));
    opened->actDelete->trigger();
    QStringList expected {QStringLiteral("LINJE-\u00d81|\u00d9\u00da\u00db"), QStringLiteral("UNIT-\u00d8-42|\u30d8\u00d8")};
    QStringList rows = held();
    rows.sort();
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcNames, testing::ValuesIn(OdbcDrivers()), OdbcDriverName);

class PostgresOdbcNames : public OdbcNames {};

// Through psqlodbc the tables the search path shows are listed by name, the
// others with their schema: each opens its own table, and a same-named
// table in another schema does not stand in for it.
TEST_P(PostgresOdbcNames, ATableOfAnotherSchemaIsListedWithItsSchemaAndReachedAlone)
{
    database->Exec(QStringLiteral("CREATE SCHEMA other; "
                                  "CREATE TABLE public.t (k integer PRIMARY KEY, v text); INSERT INTO public.t VALUES (1, 'public'); "
                                  "CREATE TABLE other.t (k integer PRIMARY KEY, v text); INSERT INTO other.t VALUES (1, 'other'); "
                                  "CREATE TABLE other.only (k integer PRIMARY KEY, v text); INSERT INTO other.only VALUES (1, 'only')"));
    window().actRefresh->trigger();
    QTreeWidgetItem* tables = FindNode(window().tvDetails->invisibleRootItem(), QStringLiteral("User Tables"));
    ASSERT_NE(tables, nullptr);
    tables->setExpanded(true);
    EXPECT_EQ(ChildTexts(tables), QStringList({"other.only", "other.t", "t"}));

    TfMDITable* other = OpenTableWindow(window(), QStringLiteral("other.t"));
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->DataSet->rowCount(), 1) << messages().toStdString();
    EXPECT_EQ(RowTexts(*other->DataSet, 0), QStringList({"1", "other"}));
    EnterCell(*other, 0, 1, QStringLiteral("other edited"));
    EXPECT_TRUE(other->PostEdits()) << messages().toStdString();
    other->actAdd->trigger();
    EnterCell(*other, 1, 0, QStringLiteral("2"));
    EnterCell(*other, 1, 1, QStringLiteral("other two"));
    EXPECT_TRUE(other->PostEdits()) << messages().toStdString();
    EXPECT_EQ(stored(QStringLiteral("other.t")), QStringList({"1|other edited", "2|other two"}));
    EXPECT_EQ(stored(QStringLiteral("public.t")), QStringList({"1|public"}));

    TfMDITable* only = OpenTableWindow(window(), QStringLiteral("other.only"));
    ASSERT_NE(only, nullptr);
    ASSERT_EQ(only->DataSet->rowCount(), 1) << messages().toStdString();
    EXPECT_EQ(RowTexts(*only->DataSet, 0), QStringList({"1", "only"}));
    TfMDITable* bare = OpenTableWindow(window(), QStringLiteral("t"));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(RowTexts(*bare->DataSet, 0), QStringList({"1", "public"}));
    EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Drivers, PostgresOdbcNames, testing::Values(OdbcDriver::PostgreSQL), OdbcDriverName);

class SqliteOdbcKeys : public OdbcNames {};

// SQLite keeps nulls in a key that is no INTEGER PRIMARY KEY: a row added
// without its key is refused before anything is written, never shown as
// another row; a row whose key is null is found by it while it is the only
// one; and a table whose only unique column may hold nulls has no key to
// find its rows by.
TEST_P(SqliteOdbcKeys, ARowWithoutAKeyValueIsFoundByItsRealKeyOrRefused)
{
    database->Exec(QStringLiteral("CREATE TABLE coded (code TEXT PRIMARY KEY, v TEXT); "
                                  "INSERT INTO coded VALUES ('four', 'code four'); INSERT INTO coded VALUES (NULL, 'nothing'); "
                                  "CREATE TABLE numbered (k INT PRIMARY KEY, v TEXT); INSERT INTO numbered VALUES (4, 'four'); "
                                  "CREATE TABLE u (k INT UNIQUE, v TEXT); INSERT INTO u VALUES (NULL, 'a'), (1, 'b')"));
    for (const QString& table : {QStringLiteral("coded"), QStringLiteral("numbered")}) {
        SCOPED_TRACE(table.toStdString());
        const QList<QStringList> before = database->Query(QStringLiteral("SELECT rowid, * FROM %1 ORDER BY rowid").arg(table));
        TfMDITable* window = OpenTableWindow(this->window(), table);
        ASSERT_NE(window, nullptr);
        const int rows = window->DataSet->rowCount();
        window->actAdd->trigger();
        EnterCell(*window, rows, 1, QStringLiteral("added"));
        session.messages.clear();
        EXPECT_FALSE(window->PostEdits());
        ASSERT_EQ(session.messages.size(), 1);
        EXPECT_TRUE(session.messages[0].contains(QRegularExpression(QStringLiteral("needs a value of its key column '(code|k)'")))) << messages().toStdString();
        EXPECT_EQ(database->Query(QStringLiteral("SELECT rowid, * FROM %1 ORDER BY rowid").arg(table)), before);
        window->DataSet->Cancel();
        session.messages.clear();
    }

    // The one row whose key is null is edited by it.
    TfMDITable* coded = OpenTableWindow(window(), QStringLiteral("coded"));
    ASSERT_NE(coded, nullptr);
    ASSERT_EQ(coded->DataSet->rowCount(), 2);
    EXPECT_EQ(CellText(*coded->DataSet, 0, 0), QString());
    EnterCell(*coded, 0, 1, QStringLiteral("nothing edited"));
    EXPECT_TRUE(coded->PostEdits()) << messages().toStdString();
    EXPECT_EQ(stored(QStringLiteral("coded"), QStringLiteral("code")), QStringList({"four|code four", "NULL|nothing edited"}));

    TfMDITable* unique = OpenTableWindow(window(), QStringLiteral("u"));
    ASSERT_NE(unique, nullptr);
    EXPECT_EQ(unique->windowTitle(), QStringLiteral("Open Table - u (read-only: no primary key to find its rows by)"));
    EXPECT_TRUE(session.messages.isEmpty()) << messages().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Drivers, SqliteOdbcKeys, testing::Values(OdbcDriver::SQLite), OdbcDriverName);

}  // namespace
