// Opening and closing connections: providers that do not exist here,
// databases that cannot be opened, and the life of queries and Qt SQL
// connections around them.
#include "AdoConnection.h"
#include "AdoQuery.h"
#include "CaseNames.h"
#include "DatabaseError.h"
#include "engine/ResultsSchema.h"

#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;

namespace {

QString OpenFailure(const QString& connectionString)
{
    AdoConnection connection;
    connection.SetConnectionString(connectionString);
    try {
        connection.Open();
    } catch (const EDatabaseError& error) {
        EXPECT_FALSE(connection.Connected());
        return error.Message();
    }
    ADD_FAILURE() << "opened " << connectionString.toStdString();
    return {};
}

struct FailureCase {
    const char* connectionString;
    std::vector<const char*> messageHolds;
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << testing::PrintToString(c.connectionString);
}

class ConnectionFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ConnectionFailure, ThrowsAClearReasonAndLeavesNothingBehind)
{
    const QStringList namesBefore = QSqlDatabase::connectionNames();
    const QString message = OpenFailure(QString::fromUtf8(GetParam().connectionString));
    for (const char* part : GetParam().messageHolds)
        EXPECT_TRUE(message.contains(QString::fromUtf8(part), Qt::CaseInsensitive)) << message.toStdString() << "\nlacks: " << part;
    EXPECT_FALSE(message.contains(QStringLiteral("s3cret"))) << message.toStdString();
    EXPECT_EQ(QSqlDatabase::connectionNames(), namesBefore);
}

INSTANTIATE_TEST_SUITE_P(Providers, ConnectionFailure, testing::Values(
    FailureCase {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\DB\\ac_mirelo.mdb;Persist Security Info=False",
                 {"Microsoft.Jet.OLEDB.4.0", "does not exist here", "Provider=SQLite;Data Source="}},
    FailureCase {"Provider=Microsoft.ACE.OLEDB.12.0;Data Source=results.accdb", {"Microsoft.ACE.OLEDB.12.0", "SQLite"}},
    FailureCase {"Provider=SQLOLEDB;Data Source=server", {"SQLOLEDB", "does not exist here", "SQLite", "PostgreSQL", "MSDASQL"}},
    FailureCase {"Data Source=results.db", {"no provider"}},
    FailureCase {"Provider=SQLite", {"no database file"}},
    FailureCase {"Provider=PostgreSQL;Server=127.0.0.1;Port=54x", {"54x", "port"}},
    FailureCase {"Provider=MSDASQL.1;Persist Security Info=False", {"no ODBC data source"}},
    FailureCase {"Provider=MSDASQL.1;DSN=corvane_no_such_source;Password=s3cret", {"corvane_no_such_source", "Data source name not found"}}),
    NameFrom<&FailureCase::connectionString>);

TEST(Connection, MissingSqliteFolderOrFileFailsWithTheDriversReasonAndCreatesNothing)
{
    QTemporaryDir folder;
    for (const QString& file : {folder.filePath(QStringLiteral("no-folder/results.db")), folder.filePath(QStringLiteral("missing.db"))}) {
        const QString message = OpenFailure(QStringLiteral("Provider=SQLite;Data Source=") + file);
        EXPECT_TRUE(message.contains(QStringLiteral("unable to open database file"))) << message.toStdString();
        EXPECT_TRUE(message.contains(file)) << message.toStdString();
        EXPECT_FALSE(QFile::exists(file));
    }
}

TEST(Connection, AFileThatIsNoDatabaseFailsAndStaysAsItWas)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("notes.db"));
    const QByteArray text(4096, 'x');
    QFile notes(file);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write(text);
    notes.close();

    const QString message = OpenFailure(QStringLiteral("Provider=SQLite;Data Source=") + file);
    EXPECT_TRUE(message.contains(QStringLiteral("file is not a database"))) << message.toStdString();
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), text);
}

class ConnectionLife : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CreateResultsDatabase(folder_.filePath(QStringLiteral("results.db"))));
        connectionString_ = QStringLiteral("Provider=SQLite;Data Source=") + folder_.filePath(QStringLiteral("results.db"));
    }

    QTemporaryDir folder_;
    QString connectionString_;
};

TEST_F(ConnectionLife, ClosingClosesItsQueriesAndReopensOnTheSameString)
{
    AdoConnection connection;
    connection.SetConnectionString(connectionString_);
    connection.SetConnected(true);
    AdoQuery query(connection);
    query.SetSQL(QStringLiteral("SELECT * FROM ProgStatus"));
    query.Open();
    EXPECT_THROW(connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=other.db")), EDatabaseError);

    connection.SetConnected(false);
    EXPECT_FALSE(query.Active());
    EXPECT_THROW(query.Open(), EDatabaseError);

    connection.SetConnected(true);
    query.Open();
    EXPECT_TRUE(query.Active());
    EXPECT_EQ(connection.ConnectionString(), connectionString_);
}

TEST_F(ConnectionLife, QueriesMayOutliveTheirConnectionAndTheQtConnectionIsRemoved)
{
    const QStringList namesBefore = QSqlDatabase::connectionNames();
    std::optional<AdoQuery> query;
    {
        AdoConnection connection;
        connection.SetConnectionString(connectionString_);
        connection.Open();
        AdoConnection second;
        second.SetConnectionString(connectionString_);
        second.Open();
        EXPECT_EQ(QSqlDatabase::connectionNames().size(), namesBefore.size() + 2);
        query.emplace(connection);
        query->SetSQL(QStringLiteral("SELECT * FROM ProgStatus"));
        query->Open();
    }
    EXPECT_EQ(QSqlDatabase::connectionNames(), namesBefore);
    EXPECT_FALSE(query->Active());
    try {
        query->Open();
        ADD_FAILURE() << "a query without its connection opened";
    } catch (const EDatabaseError& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("connection"))) << error.what();
    }
}

}  // namespace
