// Opening and closing connections: providers that do not exist here,
// databases that cannot be opened, and the life of queries and Qt SQL
// connections around them.
#include "AdoConnection.h"
#include "AdoQuery.h"
#include "CaseNames.h"
#include "DatabaseError.h"
#include "UserSqliteFile.h"
#include "engine/ResultsSchema.h"

#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Checks how a connection fails to open, how it treats a user's own SQLite file and how it ends.
// OpenFailure runs the opens that must fail, for the provider table and for the missing and
// unreadable files, and hands the error text back for the caller to search. The SQLite file tests
// compare the file's journal or bytes before and after a connection, which therefore lives in an
// inner block with the last checks behind it. The ConnectionLife tests share a fixture that makes
// a new results database for each test, then watch queries and Qt's connection names while
// connections close.
QString OpenFailure(const QString& connectionString)
{
    AdoConnection connection;
    connection.SetConnectionString(connectionString);
    try {
        connection.Open();
    } catch (const EDatabaseError& error) {
        // Asked while the object that failed is still alive, so a connection that threw but still
        // calls itself open is caught here.
        EXPECT_FALSE(connection.Connected());
        return error.Message();
    }
    // Reached only when Open returned normally. ADD_FAILURE records this without ending the test,
    // and the empty text returned then fails the callers' searches for expected words as well.
    ADD_FAILURE() << "opened " << connectionString.toStdString();
    return {};
}

// Each entry of messageHolds must occur somewhere in the message, compared without case, so the
// words around those parts are free to change.
struct FailureCase {
    const char* connectionString;
    std::vector<const char*> messageHolds;
};

// GoogleTest finds this function through the type's namespace and uses it in failure reports;
// without it the struct would be shown as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << testing::PrintToString(c.connectionString);
}

class ConnectionFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ConnectionFailure, ThrowsAClearReasonAndLeavesNothingBehind)
{
    // Taken before the attempt and compared after OpenFailure has destroyed its connection, so a
    // Qt connection name left registered by a failed open shows as a difference.
    const QStringList namesBefore = QSqlDatabase::connectionNames();
    const QString message = OpenFailure(QString::fromUtf8(GetParam().connectionString));
    for (const char* part : GetParam().messageHolds)
        EXPECT_TRUE(message.contains(QString::fromUtf8(part), Qt::CaseInsensitive)) << message.toStdString() << "\nlacks: " << part;
    // The message may name the data source but must not repeat the password that the last case
    // carries.
    EXPECT_FALSE(message.contains(QStringLiteral("s3cret"))) << message.toStdString();
    EXPECT_EQ(QSqlDatabase::connectionNames(), namesBefore);
}

// The first three cases name providers that are refused with a usable one suggested. The next four
// lack or spoil a setting, such as the port 54x, and can be refused before anything is contacted.
// The last case expects the ODBC driver manager's own wording, so it depends on one being
// installed.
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
    // One path lies in a folder that does not exist, the other in a folder that does. The second
    // matters most for the check that nothing was created: SQLite's default way of opening makes a
    // missing file, so a mistyped name would leave an empty database behind.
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
    // SQLite takes a file of zero length for a valid empty database, so the file needs content,
    // and this content cannot match SQLite's header.
    const QByteArray text(4096, 'x');
    QFile notes(file);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write(text);
    // Closing flushes the buffered bytes, so the connection meets the whole text on disk.
    notes.close();

    const QString message = OpenFailure(QStringLiteral("Provider=SQLite;Data Source=") + file);
    EXPECT_TRUE(message.contains(QStringLiteral("file is not a database"))) << message.toStdString();
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), text);
}

TEST(SqliteFile, AUsersFileKeepsItsJournalAndTheProgramsOwnDatabaseTakesWal)
{
    // The Wal mode is recorded in the database file itself and outlasts the connection, which is
    // why it can be compared afterwards. Only the program's own database may change mode, from
    // Rollback to Wal.
    const struct {
        SqliteAccess access;
        FileJournal before;
        FileJournal after;
    } cases[] = {
        {SqliteAccess::UserFile, FileJournal::Rollback, FileJournal::Rollback},
        {SqliteAccess::UserFile, FileJournal::Wal, FileJournal::Wal},
        {SqliteAccess::OwnDatabase, FileJournal::Rollback, FileJournal::Wal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "access " << int(c.access) << ", journal " << int(c.before));
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("parts.db"));
        MakeUserSqliteFile(file, c.before);
        // Confirms the starting point; if the helper had made another journal, a case that expects
        // no change would prove nothing.
        ASSERT_EQ(JournalOfFile(file), c.before);
        {
            // Query and connection both end with this block, so the file is examined below with
            // neither of them holding it open.
            AdoConnection connection;
            connection.SetSqliteAccess(c.access);
            connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + file);
            connection.Open();
            EXPECT_FALSE(connection.ReadOnly());
            AdoQuery query(connection);
            // A real write makes SQLite use its journal before the file is judged. One of the
            // three parts is named bolt, hence one row changed and three still there.
            query.SetSQL(QStringLiteral("UPDATE Parts SET Name = 'screw' WHERE Name = 'bolt'"));
            EXPECT_EQ(query.ExecSQL(), 1);
            query.SetSQL(QStringLiteral("SELECT * FROM Parts"));
            query.Open();
            EXPECT_EQ(query.RecordCount(), 3);
        }
        EXPECT_EQ(JournalOfFile(file), c.after);
        if (c.after == FileJournal::Rollback)
            EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
    }
}

// A file made read-only by its permissions alone, or one in a folder made
// so (SQLite could not make its journal there), which this program
// respects also when it runs as the superuser (who could write them all
// the same), so the cases hold for every user.
TEST(SqliteFile, AFileThatCanOnlyBeReadOpensForReadingAndStaysAsItWas)
{
    // No write bit for anyone. A folder also needs its execute bits to be entered, so browsable
    // adds them: files inside stay reachable, but none can be created or removed.
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions browsable = readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    // When file and folder are both locked, the reason given is the file's, as the third case
    // shows.
    const struct {
        bool fileLocked;
        bool folderLocked;
        const char* reason;
    } cases[] = {
        {true, false, "the database file can only be read"},
        {false, true, "the folder of the database file cannot be written"},
        {true, true, "the database file can only be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("parts.db"));
        // The file has to be made before the permissions are taken away, since making it writes to
        // both the file and the folder.
        MakeUserSqliteFile(file, FileJournal::Rollback);
        if (c.fileLocked)
            ASSERT_TRUE(QFile::setPermissions(file, readable));
        if (c.folderLocked)
            ASSERT_TRUE(QFile::setPermissions(folder.path(), browsable));
        QFile bytes(file);
        ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
        const QByteArray before = bytes.readAll();
        bytes.close();
        {
            AdoConnection connection;
            connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + file);
            connection.Open();
            EXPECT_TRUE(connection.ReadOnly());
            EXPECT_EQ(connection.ReadOnlyReason(), QLatin1String(c.reason));
            AdoQuery query(connection);
            query.SetSQL(QStringLiteral("SELECT Name FROM Parts ORDER BY PartID"));
            query.Open();
            EXPECT_EQ(query.RecordCount(), 3);
            EXPECT_EQ(query.Fields(0).AsString(), QStringLiteral("bolt"));
            query.SetSQL(QStringLiteral("DELETE FROM Parts"));
            // The message is checked as well as the throw: it must hold SQLite's own word
            // readonly, so a failure for some other reason does not pass.
            try {
                query.ExecSQL();
                ADD_FAILURE() << "a file that can only be read was written";
            } catch (const EDatabaseError& error) {
                EXPECT_TRUE(error.Message().contains(QStringLiteral("readonly"))) << error.what();
            }
            connection.Close();
            // ReadOnly describes the open connection, so closing must reset it.
            EXPECT_FALSE(connection.ReadOnly());
        }
        ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
        EXPECT_EQ(bytes.readAll(), before);
        EXPECT_FALSE(QFile::exists(file + QStringLiteral("-journal")));
        // The folder can be cleared again.
        QFile::setPermissions(folder.path(), browsable | QFile::WriteOwner);
    }
}

// GoogleTest builds a new fixture object for each test, so each one gets its own folder and
// database and cannot see another's changes. The folder is removed with the fixture, after the
// connections local to the test body are gone.
class ConnectionLife : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test starts without its
        // database.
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
    // The string cannot be replaced while the connection is open; the last check of this test
    // shows that the refused string left no trace.
    EXPECT_THROW(connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=other.db")), EDatabaseError);

    connection.SetConnected(false);
    EXPECT_FALSE(query.Active());
    EXPECT_THROW(query.Open(), EDatabaseError);

    connection.SetConnected(true);
    // The query kept its SQL and its tie to the connection, so it opens again without another
    // SetSQL.
    query.Open();
    EXPECT_TRUE(query.Active());
    EXPECT_EQ(connection.ConnectionString(), connectionString_);
}

TEST_F(ConnectionLife, QueriesMayOutliveTheirConnectionAndTheQtConnectionIsRemoved)
{
    const QStringList namesBefore = QSqlDatabase::connectionNames();
    // The optional lets the query be built inside the block, where the connection exists, and
    // still be there after the block has destroyed that connection.
    std::optional<AdoQuery> query;
    {
        AdoConnection connection;
        connection.SetConnectionString(connectionString_);
        connection.Open();
        AdoConnection second;
        second.SetConnectionString(connectionString_);
        second.Open();
        // Two connections on the same string must add two names; sharing one would add a single
        // name, and closing either could then disturb the other.
        EXPECT_EQ(QSqlDatabase::connectionNames().size(), namesBefore.size() + 2);
        query.emplace(connection);
        query->SetSQL(QStringLiteral("SELECT * FROM ProgStatus"));
        query->Open();
    }
    EXPECT_EQ(QSqlDatabase::connectionNames(), namesBefore);
    EXPECT_FALSE(query->Active());
    // The query must notice that its connection is gone and say so in an EDatabaseError instead of
    // reaching for the destroyed object.
    try {
        query->Open();
        ADD_FAILURE() << "a query without its connection opened";
    } catch (const EDatabaseError& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("connection"))) << error.what();
    }
}

}  // namespace
