// Every PostgreSQL session reads values in the forms that read back as the
// same values, whatever the database and the role set by default, and a
// write's transaction holds to them whatever the session was told since.
#include "BackendFixture.h"

#include "AdoCursor.h"
#include "AdoStatement.h"
#include "DatabaseError.h"
#include "ExactStatement.h"
#include "WriteTransaction.h"

using namespace platform;

namespace {

class PostgresSession : public BackendTest {
protected:
    // The first row of a statement, each value as the cursor reads it.
    static ResultRow FirstRow(const AdoConnection& connection, const QString& sql)
    {
        AdoCursor cursor(connection);
        cursor.Execute(sql);
        std::vector<ResultRow> rows;
        cursor.Fetch(1, rows);
        return rows.empty() ? ResultRow() : rows.front();
    }
};

TEST_P(PostgresSession, ValuesReadBackTheSameWhateverTheDatabaseAndTheRoleSet)
{
    const QString database = Scalar(QStringLiteral("SELECT current_database()")).toString();
    for (const char* setting : {"extra_float_digits = 0", "DateStyle = 'SQL, DMY'", "IntervalStyle = 'sql_standard'", "bytea_output = 'escape'",
                                "standard_conforming_strings = off"})
        Exec(QStringLiteral("ALTER DATABASE %1 SET %2").arg(database, QLatin1String(setting)));
    // A role's setting in the database comes before the database's own.
    Exec(QStringLiteral("ALTER ROLE CURRENT_USER IN DATABASE %1 SET extra_float_digits = -15").arg(database));
    Exec(QStringLiteral("CREATE TABLE kept (id integer PRIMARY KEY, s text)"));

    AdoConnection fresh;
    fresh.SetConnectionString(connectionString_);
    fresh.Open();
    const ResultRow values = FirstRow(fresh, QStringLiteral(
        "SELECT CAST(0.10000000000000002 AS float8), CAST(1.0000001 AS real), CAST('2024-06-01 12:00:00.000001' AS timestamp), "
        "CAST('-1 day +02:03:04' AS interval), CAST('\\x00ff' AS bytea)"));
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[0].toString(), QStringLiteral("0.10000000000000002"));
    EXPECT_EQ(values[1].toString(), QStringLiteral("1.0000001"));
    EXPECT_EQ(values[2].toString(), QStringLiteral("2024-06-01 12:00:00.000001"));
    EXPECT_EQ(values[3].toString(), QStringLiteral("-1 days +02:03:04"));
    EXPECT_EQ(values[4].toByteArray(), QByteArray("\x00\xff", 2));
    EXPECT_EQ(FirstRow(fresh, QStringLiteral("SHOW standard_conforming_strings")).at(0).toString(), QStringLiteral("on"));

    // A backslash bound in a text is stored as itself, as the server's own
    // reading of a dollar-quoted constant says.
    const QString path = QStringLiteral("C:\\temp\\new");
    RunStatement(fresh, QStringLiteral("INSERT INTO kept VALUES (1, :s)"), {{QStringLiteral("s"), path}})->finish();
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT s = $$C:\\temp\\new$$ FROM kept")).toBool());
    EXPECT_EQ(FirstRow(fresh, QStringLiteral("SELECT s FROM kept")).at(0).toString(), path);
}

TEST_P(PostgresSession, AWritesTransactionReadsExactlyWhateverTheSessionWasToldSince)
{
    Exec(QStringLiteral("SET extra_float_digits = 0"));
    Exec(QStringLiteral("SET IntervalStyle = 'sql_standard'"));
    const QString sql = QStringLiteral("SELECT CAST(0.10000000000000002 AS float8), CAST('-1 day +02:03:04' AS interval)");
    EXPECT_EQ(FirstRow(connection_, sql).at(0).toString(), QStringLiteral("0.1"));
    {
        WriteTransaction transaction(connection_);
        const ExactResult inside = RunExactStatement(connection_, sql, {});
        ASSERT_EQ(inside.rows.size(), 1u);
        EXPECT_EQ(inside.rows[0][0].toString(), QStringLiteral("0.10000000000000002"));
        EXPECT_EQ(inside.rows[0][1].toString(), QStringLiteral("-1 days +02:03:04"));
        transaction.Commit();
    }
    // The session is as it was told again afterwards.
    EXPECT_EQ(FirstRow(connection_, sql).at(0).toString(), QStringLiteral("0.1"));
}

TEST_P(PostgresSession, AWriteNotCommittedIsUndoneAndAFailureKeepsTheServersReasonAlone)
{
    Exec(QStringLiteral("CREATE TABLE kept (id integer PRIMARY KEY, s text)"));
    {
        WriteTransaction transaction(connection_);
        RunExactStatement(connection_, QStringLiteral("INSERT INTO kept VALUES (1, 'x')"), {});
    }
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM kept")).toInt(), 0);
    try {
        RunExactStatement(connection_, QStringLiteral("INSERT INTO kept VALUES (:id, 'x')"), {{QStringLiteral("id"), QStringLiteral("abc")}});
        ADD_FAILURE() << "no failure";
    } catch (const EDatabaseError& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("invalid input syntax for type integer: \"abc\""))) << error.Message().toStdString();
        EXPECT_FALSE(error.Message().contains(QStringLiteral("EXECUTE"))) << error.Message().toStdString();
        EXPECT_FALSE(error.Message().contains(QStringLiteral("LINE"))) << error.Message().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Server, PostgresSession, testing::Values(Backend::PostgreSQL), BackendName);

}  // namespace
