#pragma once
// A results database of our own schema on one backend for each test: a new
// file in a temporary folder for SQLite; for PostgreSQL, the test program's
// own database on the server that scripts/test starts (named by
// CORVANE_TEST_PG; without it the PostgreSQL cases are skipped), emptied
// before each test.
#include "AdoConnection.h"
#include "AdoQuery.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>
#include <string>

enum class Backend { SQLite, PostgreSQL };

void PrintTo(Backend backend, std::ostream* out);
std::string BackendName(const testing::TestParamInfo<Backend>& info);

// The connection string of the test server, or empty with the reason to skip.
QString TestServerConnectionString();

// A database of our schema on the test server, made for one test and
// dropped with this object; none (an empty connection string) when
// CORVANE_TEST_PG is not set.
class TestServerDatabase {
public:
    TestServerDatabase();
    ~TestServerDatabase();
    TestServerDatabase(const TestServerDatabase&) = delete;
    TestServerDatabase& operator=(const TestServerDatabase&) = delete;
    QString ConnectionString() const { return connectionString_; }
    // The database's name on the server, for its own client.
    QString Name() const { return name_; }

private:
    QString name_;
    QString connectionString_;
};

class BackendTest : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a statement on the test's own database.
    void Exec(const QString& sql, const platform::Bindings& bindings = {});
    // One value of a one-row statement.
    QVariant Scalar(const QString& sql, const platform::Bindings& bindings = {});
    // Makes the database refuse every `operation` ("INSERT" or "UPDATE") on
    // `table` with the reason "refused by the test", as a server that turns
    // a station's writes down would.
    void RefuseWrites(const QString& table, const QString& operation);

    QString connectionString_;
    platform::AdoConnection connection_;

private:
    QTemporaryDir folder_;
};
