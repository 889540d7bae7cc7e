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
