// Each ODBC driver a plant meets opens through the connection string,
// whether it names a data source or a driver, and what it reaches is the
// database the test made (read back with the database's own client), whose
// tables, columns and keys the driver's catalogue tells; a
// driver that cannot give a text as Unicode says which driver can.
#include "AdoConnection.h"
#include "AdoCursor.h"
#include "AdoQuery.h"
#include "AdoSchema.h"
#include "DatabaseError.h"
#include "OdbcDrivers.h"
#include "Property.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace platform;

namespace {

class OdbcConnection : public OdbcDriverTest {
protected:
    // The one value of a one-row statement run through `connectionString`.
    QString Scalar(const QString& connectionString, const QString& sql)
    {
        AdoConnection connection;
        connection.SetConnectionString(connectionString);
        connection.Open();
        AdoQuery query(connection);
        query.SetSQL(sql);
        query.Open();
        EXPECT_EQ(query.RecordCount(), 1);
        return query.Fields(0).AsString();
    }
};

TEST_P(OdbcConnection, OpensByDataSourceAndByDriver)
{
    database->Exec(QStringLiteral("CREATE TABLE marker (v VARCHAR(20)); INSERT INTO marker VALUES ('reached')"));
    for (const OdbcForm form : {OdbcForm::DataSource, OdbcForm::Driver}) {
        const QString connectionString = database->ConnectionString(form);
        SCOPED_TRACE(connectionString.toStdString());
        EXPECT_EQ(Scalar(connectionString, QStringLiteral("SELECT v FROM marker")), QStringLiteral("reached"));
    }
}

// The driver's catalogue tells the database's own tables and views (not
// those of the server's other databases), a table's columns (a "_" in a
// name is no wildcard) and its primary key.
TEST_P(OdbcConnection, TheCatalogueTellsTheDatabasesTablesColumnsAndKeys)
{
    database->Exec(QStringLiteral("CREATE TABLE parts (a INTEGER, b VARCHAR(10), c INTEGER, PRIMARY KEY (a, b)); CREATE TABLE a_b (x INTEGER); "
                                  "CREATE TABLE axb (y INTEGER, z INTEGER); CREATE VIEW seen AS SELECT x FROM a_b"));
    AdoConnection connection;
    connection.SetConnectionString(database->ConnectionString());
    connection.Open();
    const AdoSchema schema(connection);
    EXPECT_EQ(schema.Tables(), (QStringList {"a_b", "axb", "parts"}));
    EXPECT_EQ(schema.Views(), QStringList {"seen"});
    QStringList key = schema.PrimaryKey(QStringLiteral("parts"));
    key.sort();
    EXPECT_EQ(key, (QStringList {"a", "b"}));
    EXPECT_TRUE(schema.PrimaryKey(QStringLiteral("a_b")).isEmpty());
    QStringList columns;
    QList<FieldType> types;
    for (const ColumnInfo& column : schema.Columns(QStringLiteral("parts"))) {
        columns << column.name;
        types << column.dataType;
    }
    EXPECT_EQ(columns, (QStringList {"a", "b", "c"}));
    EXPECT_EQ(types, (QList<FieldType> {FieldType::Integer, FieldType::String, FieldType::Integer}));
    ASSERT_EQ(schema.Columns(QStringLiteral("a_b")).size(), 1);
    EXPECT_EQ(schema.Columns(QStringLiteral("a_b")).front().name, QStringLiteral("x"));
}

// Any character of the Basic Multilingual Plane but a surrogate and a
// zero, those whose UTF-16 unit's low byte is 0xD8 to 0xDB (Ø, Ù, ט, ヘ,
// 付), which MariaDB's driver takes for the first half of a pair, often.
rc::Gen<QString> AnyText()
{
    const rc::Gen<QChar> character = rc::gen::weightedOneOf<QChar>(
        {{3, rc::gen::map(rc::gen::suchThat(rc::gen::inRange<int>(1, 0x10000), [](int unit) { return unit < 0xd800 || unit > 0xdfff; }),
                          [](int unit) { return QChar(char16_t(unit)); })},
         {1, rc::gen::apply(
                 [](int high, int low) {
                     // No high byte of a surrogate.
                     const int byte = high >= 0xd8 && high <= 0xdf ? high - 0x60 : high;
                     return QChar(char16_t((byte << 8) | (0xd8 + low)));
                 },
                 rc::gen::inRange<int>(0, 0x100), rc::gen::inRange<int>(0, 4))}});
    return rc::gen::map(rc::gen::container<std::vector<QChar>>(character), [](const std::vector<QChar>& characters) {
        return QString(characters.data(), qsizetype(std::min<size_t>(characters.size(), 40)));
    });
}

// Every text is written (bound, as the engine's rows are) and read (as the
// engine and the grid read rows) whole through every driver, and the row
// it keys is found by it; the database's own client reads what was typed.
TEST_P(OdbcConnection, EveryTextIsStoredAndReadWhole)
{
    const QString type = GetParam() == OdbcDriver::MariaDB ? QStringLiteral("VARCHAR(100)") : QStringLiteral("TEXT");
    database->Exec(QStringLiteral("CREATE TABLE texts (k %1 PRIMARY KEY, n INTEGER)").arg(type));
    const QString hex = GetParam() == OdbcDriver::PostgreSQL ? QStringLiteral("upper(encode(convert_to(k, 'UTF8'), 'hex'))") : QStringLiteral("hex(k)");
    AdoConnection connection;
    connection.SetConnectionString(database->ConnectionString());
    connection.Open();
    int made = 0;
    corvane::test::CheckProperty(
        [&] {
            // Texts that a case-folding collation keeps apart too.
            const QString text = QString::number(++made) + QLatin1Char('-') + *AnyText();
            AdoQuery query(connection);
            query.OpenEmpty(QStringLiteral("texts"));
            query.Append();
            query.FieldByName(QStringLiteral("k")).SetAsString(text);
            query.FieldByName(QStringLiteral("n")).SetAsInteger(made);
            query.Post();
            RC_ASSERT(query.LastInsertId().toString() == text);
            const QList<QStringList> held = database->Query(QStringLiteral("SELECT %1 FROM texts WHERE n = %2").arg(hex).arg(made));
            RC_ASSERT(held == QList<QStringList>({{QString::fromLatin1(text.toUtf8().toHex().toUpper())}}));

            query.SetSQL(QStringLiteral("SELECT k, n FROM texts WHERE k = :k"));
            query.SetParameter(QStringLiteral("k"), text);
            query.Open();
            RC_ASSERT(query.RecordCount() == 1);
            RC_ASSERT(query.Fields(0).AsString() == text);
            RC_ASSERT(query.Fields(1).AsInteger() == made);
            AdoCursor cursor(connection);
            cursor.Execute(QStringLiteral("SELECT k FROM texts WHERE n = %1").arg(made));
            std::vector<ResultRow> rows;
            cursor.Fetch(2, rows);
            RC_ASSERT(rows.size() == 1u);
            RC_ASSERT(rows.front().front().toString() == text);
        },
        {.cases = 30, .maxSize = 40});
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcConnection, testing::ValuesIn(OdbcDrivers()), OdbcDriverName);

// MariaDB's driver reads a value in braces whole: a database whose name
// holds ";" is reached by its name.
TEST(OdbcConnectionValues, AValueThatNeedsBracesReachesTheDriverWhole)
{
    const OdbcDatabase server(OdbcDriver::MariaDB);
    if (!server.Missing().isEmpty())
        GTEST_SKIP() << server.Missing().toStdString();
    const QString name = server.Name() + QStringLiteral(";x");
    server.Exec(QStringLiteral("CREATE DATABASE `%1`; CREATE TABLE `%1`.marker (v VARCHAR(20)); INSERT INTO `%1`.marker VALUES ('braced')").arg(name));
    AdoConnection connection;
    connection.SetConnectionString(OdbcConnectionString(OdbcDriver::MariaDB, name, OdbcForm::Driver));
    try {
        connection.Open();
        AdoQuery query(connection);
        query.SetSQL(QStringLiteral("SELECT v FROM marker"));
        query.Open();
        EXPECT_EQ(query.Fields(0).AsString(), QStringLiteral("braced"));
    } catch (const EDatabaseError& error) {
        ADD_FAILURE() << error.what();
    }
    connection.Close();
    server.Exec(QStringLiteral("DROP DATABASE `%1`").arg(name));
}

// PostgreSQL's ANSI driver gives no text as Unicode: reading a text says
// which driver does.
TEST(OdbcConnectionValues, AnAnsiDriverIsToldToGiveWayToItsUnicodeVersion)
{
    const OdbcDatabase database(OdbcDriver::PostgreSQLAnsi);
    if (!database.Missing().isEmpty())
        GTEST_SKIP() << database.Missing().toStdString();
    AdoConnection connection;
    connection.SetConnectionString(database.ConnectionString());
    connection.Open();
    AdoCursor cursor(connection);
    cursor.Execute(QStringLiteral("SELECT CAST('abc' AS text)"));
    std::vector<ResultRow> rows;
    try {
        cursor.Fetch(1, rows);
        ADD_FAILURE() << "read a text through the ANSI driver";
    } catch (const EDatabaseError& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("use the driver's Unicode version (for PostgreSQL the driver \"PostgreSQL Unicode\", "
                                                            "psqlodbcw.so)")))
            << error.what();
    }
}

}  // namespace
