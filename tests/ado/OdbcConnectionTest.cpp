// Each ODBC driver a plant meets opens through the connection string,
// whether it names a data source or a driver, and what it reaches is the
// database the test made (read back with the database's own client).
#include "AdoConnection.h"
#include "AdoQuery.h"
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

}  // namespace
