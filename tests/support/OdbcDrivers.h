#pragma once
// The ODBC drivers a plant meets, each tried on a database of the test's
// own: PostgreSQL's (psqlodbc) and MariaDB's (Connector/ODBC) on the
// servers that scripts/test starts (CORVANE_TEST_PG, CORVANE_TEST_MARIADB),
// SQLite's on a file in a temporary folder.
//
// The driver and data source files are written once per process into a
// folder of its own (ODBCSYSINI, ODBCINI), naming the drivers that
// scripts/setup installs; a test's connection string names its database.
// What a database holds is read back through the database's own client
// (psql, mariadb, sqlite3), never through the code under test.
//
// A driver whose package, server or client is missing is skipped with the
// reason; scripts/test never lacks one.
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

enum class OdbcDriver {
    PostgreSQL,      // psqlodbc, its Unicode driver (psqlodbcw.so)
    SQLite,          // the SQLite ODBC driver (libsqlite3odbc.so)
    MariaDB,         // MariaDB Connector/ODBC (libmaodbc.so)
    PostgreSQLAnsi,  // psqlodbc's ANSI driver (psqlodbca.so): only where a test names it
};

// The drivers every ODBC behaviour is tried with.
std::vector<OdbcDriver> OdbcDrivers();
void PrintTo(OdbcDriver driver, std::ostream* out);
std::string OdbcDriverName(const testing::TestParamInfo<OdbcDriver>& info);

// How a connection string names the source: by data source, or by driver
// with the server's settings spelt out.
enum class OdbcForm { DataSource, Driver };

// Why the driver cannot be tried here (its package, its server or the
// database's client is missing); empty when it can.
QString OdbcDriverMissing(OdbcDriver driver);
// Our connection string for `database` (a database on the driver's
// server; for SQLite a file).
QString OdbcConnectionString(OdbcDriver driver, const QString& database, OdbcForm form = OdbcForm::DataSource);

// The database's own client program: PostgreSQL's own psql where it is
// installed (the one on the path may be a wrapper that costs a tenth of a
// second a call).
QString ClientProgram(OdbcDriver driver);

// Runs SQL (one or more statements) on `database` (a database on the
// driver's server, or a SQLite file) through the database's own client; a
// failure is a test failure with the client's message. The rows of the
// last statement, each value as the client prints it, NULL for a null.
QList<QStringList> ClientQuery(OdbcDriver driver, const QString& database, const QString& sql);

// A session of the database's own client on `database`, kept open while
// the object lives, as another program's session that holds its locks:
// its statements run one after another, and what it holds goes with it.
class ClientSession {
public:
    ClientSession(OdbcDriver driver, const QString& database);
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    // Runs the statements (each ended by ";") and waits until the client
    // ran them; a failure is a test failure with the client's message.
    void Run(const QString& sql);
    // Hands the statements to the client without waiting for them.
    void Send(const QString& sql);
    // Runs the statements (the last may lack its ";") and waits until the
    // client ran them: what it printed, or none where the client ended
    // first (a statement failed, or the server ended the session).
    std::optional<QByteArray> Output(const QString& sql);

private:
    QProcess client_;
    int runs_ = 0;
};

// The database's own client kept open on `database` for the reads of a
// test that watches a table, as another program would: a single SELECT
// runs in that one session (outside a transaction, so each sees what is
// committed when it runs), anything else as ClientQuery runs it, so no
// session state or lock outlives its statement. A session that ended (the
// server ended it, or its statement failed) is started again; the failing
// statement is run once more on its own, which says why. SQLite's client
// opens its file afresh each time: it starts in a few milliseconds, and a
// test may replace the file.
class ClientReads {
public:
    ClientReads(OdbcDriver driver, const QString& database);

    // As ClientQuery.
    QList<QStringList> Query(const QString& sql);

private:
    OdbcDriver driver_;
    QString database_;
    std::optional<ClientSession> session_;
};

// How another session locks a row of `table` (the one `row` finds: others
// wait to write it) or the whole table (others wait to read it too), in
// the database's own words, and lets go again.
struct LockStatements {
    QString row;
    QString table;
    QString release;
};
LockStatements LocksOf(OdbcDriver database, const QString& table, const QString& row);

// A database of the test's own, made empty and dropped (its file removed)
// with the object.
class OdbcDatabase {
public:
    // Check Missing() before using it.
    explicit OdbcDatabase(OdbcDriver driver);
    ~OdbcDatabase();
    OdbcDatabase(const OdbcDatabase&) = delete;
    OdbcDatabase& operator=(const OdbcDatabase&) = delete;

    OdbcDriver Driver() const { return driver_; }
    // Why there is none: see OdbcDriverMissing, or the client's reason.
    QString Missing() const { return missing_; }
    // The database's name on its server, or its file.
    QString Name() const { return name_; }
    QString ConnectionString(OdbcForm form = OdbcForm::DataSource) const { return OdbcConnectionString(driver_, name_, form); }

    // Runs SQL (one or more statements) through the database's own client,
    // a single SELECT in the session ClientReads keeps; a failure is a test
    // failure with the client's message. The rows of the last statement,
    // each value as the client prints it, NULL for a null.
    QList<QStringList> Query(const QString& sql) const;
    void Exec(const QString& sql) const { Query(sql); }

private:
    OdbcDriver driver_;
    QString name_;
    QString missing_;
    std::optional<QTemporaryDir> folder_;
    mutable std::optional<ClientReads> reads_;
};

// A test on each driver, with its own database; skipped, saying why, where
// the driver cannot be tried:
//     class Values : public OdbcDriverTest {};
//     TEST_P(Values, ...) { database->Exec("CREATE TABLE ..."); ... database->ConnectionString() ... }
//     INSTANTIATE_TEST_SUITE_P(Drivers, Values, testing::ValuesIn(OdbcDrivers()), OdbcDriverName);
class OdbcDriverTest : public testing::TestWithParam<OdbcDriver> {
protected:
    void SetUp() override
    {
        database.emplace(GetParam());
        if (!database->Missing().isEmpty())
            GTEST_SKIP() << database->Missing().toStdString();
    }

    std::optional<OdbcDatabase> database;
};
