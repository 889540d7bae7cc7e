// The reads a test makes through the database's own client, all in one
// session it keeps, answer as a client of their own would: what another
// session committed since, every value as the client prints it, a failure
// with the client's message; and they go on after the server ended the
// session or a statement failed in it.
#include "OdbcDrivers.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

class ClientReadsTest : public OdbcDriverTest {
protected:
    // The server's number of the session the reads run in (SQLite's
    // client has none: each read opens the file).
    QString sessionId(ClientReads& reads) const
    {
        if (GetParam() == OdbcDriver::SQLite)
            return {};
        return reads.Query(GetParam() == OdbcDriver::MariaDB ? QStringLiteral("SELECT CONNECTION_ID()") : QStringLiteral("SELECT pg_backend_pid()"))
            .value(0)
            .value(0);
    }

    // Ends every other session on the test's database, as a server
    // restart or an administrator would.
    void EndOtherSessions() const
    {
        if (GetParam() == OdbcDriver::PostgreSQL)
            database->Exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                                          "AND pid <> pg_backend_pid()"));
        else if (GetParam() == OdbcDriver::MariaDB)
            for (const QStringList& row : ClientQuery(GetParam(), {}, QStringLiteral("SELECT id FROM information_schema.processlist WHERE db = '%1' "
                                                                                       "AND id <> CONNECTION_ID()").arg(database->Name())))
                ClientQuery(GetParam(), {}, QStringLiteral("KILL ") + row.value(0));
    }
};

TEST_P(ClientReadsTest, AReadSeesWhatWasCommittedSinceAndEveryValueAsTheClientPrintsIt)
{
    database->Exec(QStringLiteral("CREATE TABLE t (n INTEGER, v VARCHAR(40))"));
    ClientReads reads(GetParam(), database->Name());
    EXPECT_EQ(reads.Query(QStringLiteral("SELECT COUNT(*) FROM t")), (QList<QStringList>{{QStringLiteral("0")}}));
    const QString sessionOfTheReads = sessionId(reads);

    // Another session's rows: texts in every script, a tab-free edge of
    // each kind, a null; and a statement with a comment on its last line.
    database->Exec(QStringLiteral("INSERT INTO t VALUES (1, 'Ø ヘ'), (2, ''), (3, NULL), (4, 'it''s; -- not a comment'), (-2147483648, ' x ')"));
    const QString select = QStringLiteral("SELECT n, v FROM t ORDER BY n -- in the order of n");
    const QList<QStringList> own = ClientQuery(GetParam(), database->Name(), select);
    ASSERT_EQ(own.size(), 5);
    EXPECT_EQ(own[1], (QStringList{QStringLiteral("1"), QStringLiteral("Ø ヘ")}));
    EXPECT_EQ(reads.Query(select), own);
    EXPECT_EQ(reads.Query(select + QLatin1Char(';')), own);
    EXPECT_EQ(sessionId(reads), sessionOfTheReads) << "the reads ran in more than one session";

    // A statement other than a single read runs as a client of its own:
    // nothing it leaves in its session meets the next one.
    for (int pass = 0; pass < 2; ++pass)
        EXPECT_EQ(reads.Query(QStringLiteral("CREATE TEMPORARY TABLE x (n INTEGER); INSERT INTO x VALUES (1); SELECT COUNT(*) FROM x")),
                  (QList<QStringList>{{QStringLiteral("1")}}));
}

TEST_P(ClientReadsTest, AFailedReadIsToldWithTheClientsMessageAndTheReadsGoOnAsDoTheyAfterTheSessionEnded)
{
    database->Exec(QStringLiteral("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (7)"));
    ClientReads reads(GetParam(), database->Name());
    const QString read = QStringLiteral("SELECT n FROM t");
    ASSERT_EQ(reads.Query(read), (QList<QStringList>{{QStringLiteral("7")}}));

    EXPECT_NONFATAL_FAILURE(reads.Query(QStringLiteral("SELECT n FROM no_such_table")), "no_such_table");
    EXPECT_EQ(reads.Query(read), (QList<QStringList>{{QStringLiteral("7")}}));

    EndOtherSessions();
    EXPECT_EQ(reads.Query(read), (QList<QStringList>{{QStringLiteral("7")}}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, ClientReadsTest, testing::ValuesIn(OdbcDrivers()), OdbcDriverName);

}  // namespace
