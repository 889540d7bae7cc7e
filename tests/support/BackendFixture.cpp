#include "BackendFixture.h"

#include "AdoStatement.h"
#include "ConnectionString.h"
#include "engine/ResultsSchema.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

using namespace platform;

void PrintTo(Backend backend, std::ostream* out)
{
    *out << (backend == Backend::SQLite ? "SQLite" : "PostgreSQL");
}

std::string BackendName(const testing::TestParamInfo<Backend>& info)
{
    return testing::PrintToString(info.param);
}

QString TestServerConnectionString()
{
    return qEnvironmentVariable("CORVANE_TEST_PG");
}

namespace {

// The connection string of the database `name` on the test server.
QString ServerDatabaseConnection(const QString& name)
{
    ConnectionString connection(TestServerConnectionString());
    connection.SetValue(QStringLiteral("Database"), name);
    return connection.ToString();
}

void MakeResultsSchema(const AdoConnection& database)
{
    for (const QString& statement : ResultsSchemaStatements(DatabaseProduct::PostgreSQL))
        RunStatement(database, statement)->finish();
}

// The test program's own database on the test server, made by the first
// test that needs it and dropped once every test of the program has run:
// making a database takes a good part of a second. Each test program has
// its own, so programs run side by side.
class ServerDatabase : public testing::Environment {
public:
    // The database's connection string; the database is made on the first call.
    static QString Connection()
    {
        if (name_.isEmpty()) {
            const QString name = QStringLiteral("corvane_test_%1").arg(QCoreApplication::applicationPid());
            Run(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
            Run(QStringLiteral("CREATE DATABASE ") + name);
            name_ = name;
        }
        return ServerDatabaseConnection(name_);
    }

    // Whether an earlier test made the database.
    static bool Made() { return !name_.isEmpty(); }

    // Ends every session on the database, an earlier test's that holds a
    // lock included, waits until the server has let them all go (a test
    // may count the sessions), and takes back the settings an earlier test
    // gave the database.
    static void EndSessionsAndSettings()
    {
        const QString sessions =
            QStringLiteral("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = '%1'").arg(name_);
        AdoQuery query(Server());
        query.SetSQL(sessions);
        for (QDeadlineTimer limit(30000); !limit.hasExpired(); QThread::msleep(5)) {
            query.Open();
            if (query.Fields(0).AsInteger() == 0)
                break;
        }
        Run(QStringLiteral("ALTER DATABASE %1 RESET ALL").arg(name_));
        Run(QStringLiteral("ALTER ROLE CURRENT_USER IN DATABASE %1 RESET ALL").arg(name_));
    }

    // Runs a statement on the server's database "postgres".
    static void Run(const QString& sql)
    {
        AdoQuery query(Server());
        query.SetSQL(sql);
        query.ExecSQL();
    }

    void TearDown() override
    {
        if (!name_.isEmpty()) {
            Run(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
            name_.clear();
        }
        // Closed while the database driver is still there; a test's own
        // database (TestServerDatabase) opens the session too.
        Session().Close();
    }

private:
    // A session of the fixture's own on the server's database "postgres".
    static AdoConnection& Server()
    {
        AdoConnection& server = Session();
        if (!server.Connected()) {
            server.SetConnectionString(TestServerConnectionString());
            server.Open();
        }
        return server;
    }

    static AdoConnection& Session()
    {
        static AdoConnection session;
        return session;
    }

    static inline QString name_;
};

const testing::Environment* const serverDatabase = testing::AddGlobalTestEnvironment(new ServerDatabase);

}  // namespace

TestServerDatabase::TestServerDatabase()
{
    if (TestServerConnectionString().isEmpty())
        return;
    // Each test its own database, so tests can run side by side.
    static int counter = 0;
    name_ = QStringLiteral("corvane_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    ServerDatabase::Run(QStringLiteral("CREATE DATABASE ") + name_);
    connectionString_ = ServerDatabaseConnection(name_);
    AdoConnection database;
    database.SetConnectionString(connectionString_);
    database.Open();
    MakeResultsSchema(database);
}

TestServerDatabase::~TestServerDatabase()
{
    if (!name_.isEmpty())
        ServerDatabase::Run(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
}

void BackendTest::SetUp()
{
    if (GetParam() == Backend::SQLite) {
        ASSERT_TRUE(folder_.isValid());
        const QString file = folder_.filePath(QStringLiteral("results.db"));
        ASSERT_TRUE(CreateResultsDatabase(file));
        connectionString_ = QStringLiteral("Provider=SQLite;Data Source=") + file;
        connection_.SetConnectionString(connectionString_);
        connection_.Open();
        return;
    }
    if (TestServerConnectionString().isEmpty())
        GTEST_SKIP() << "CORVANE_TEST_PG is not set: scripts/test starts a PostgreSQL server for these cases";
    // The program's database, as it was made: nothing of an earlier test's.
    const bool used = ServerDatabase::Made();
    connectionString_ = ServerDatabase::Connection();
    if (used)
        ServerDatabase::EndSessionsAndSettings();
    connection_.SetConnectionString(connectionString_);
    connection_.Open();
    if (used) {
        Exec(QStringLiteral("DROP SCHEMA public CASCADE"));
        Exec(QStringLiteral("CREATE SCHEMA public"));
    }
    MakeResultsSchema(connection_);
}

void BackendTest::TearDown()
{
    connection_.Close();
}

void BackendTest::Exec(const QString& sql, const Bindings& bindings)
{
    AdoQuery query(connection_);
    query.SetSQL(sql);
    for (const auto& [name, value] : bindings)
        query.SetParameter(name, value);
    query.ExecSQL();
}

QVariant BackendTest::Scalar(const QString& sql, const Bindings& bindings)
{
    AdoQuery query(connection_);
    query.SetSQL(sql);
    for (const auto& [name, value] : bindings)
        query.SetParameter(name, value);
    query.Open();
    EXPECT_EQ(query.RecordCount(), 1) << sql.toStdString();
    return query.Fields(0).Value();
}

void BackendTest::RefuseWrites(const QString& table, const QString& operation)
{
    const QString trigger = QStringLiteral("refuse_%1_%2").arg(table, operation).toLower();
    if (GetParam() == Backend::SQLite) {
        Exec(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 BEGIN SELECT RAISE(FAIL, 'refused by the test'); END")
                 .arg(trigger, operation, table));
        return;
    }
    Exec(QStringLiteral("CREATE OR REPLACE FUNCTION refuse_write() RETURNS trigger LANGUAGE plpgsql AS "
                        "$$BEGIN RAISE EXCEPTION 'refused by the test'; END$$"));
    Exec(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH ROW EXECUTE FUNCTION refuse_write()").arg(trigger, operation, table));
}
