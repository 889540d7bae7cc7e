// The schema of a new results database, on both backends, and the creation
// of the SQLite file.
#include "BackendFixture.h"

#include "AdoSchema.h"
#include "DatabaseError.h"
#include "engine/ResultsSchema.h"

#include <QDir>
#include <QFile>

using namespace platform;

namespace {

using ResultsSchema = BackendTest;

// Each row is checked by itself, so the list is a sample: a column that is not in it can change
// without failing this test. One expected type serves both backends, which means the two drivers'
// own types must come out as the same FieldType.
TEST_P(ResultsSchema, TablesHoldTheColumnsTheProgramsNeedWithTheirTypes)
{
    const struct {
        const char* table;
        const char* column;
        FieldType type;
    } columns[] = {
        // The columns the main-table check requires, in its order.
        {"ProgStatus", "Id", FieldType::Integer},
        {"ProgStatus", "QVR", FieldType::String},
        {"ProgStatus", "Status", FieldType::String},
        {"ProgStatus", "System_Status", FieldType::Integer},
        {"ProgStatus", "System_Error", FieldType::Integer},
        {"ProgStatus", "Error_Message", FieldType::String},
        {"ProgStatus", "System_Message", FieldType::String},
        {"ProgStatus", "Current_Line", FieldType::String},
        {"ProgStatus", "Update_date", FieldType::DateTime},
        {"ProgStatus", "Batch_id", FieldType::String},
        {"ProgStatus", "Error_Command", FieldType::Integer},
        {"ProgStatus", "Station", FieldType::String},
        {"ProgStatus", "Board_Reached", FieldType::DateTime},
        {"proginfo", "Id", FieldType::Integer},
        {"proginfo", "Script_Time", FieldType::DateTime},
        {"proginfo", "Diagnostic_Info", FieldType::String},
        // Four-byte unsigned times from the programmer.
        {"proginfo", "Total_Time_1", FieldType::LargeInt},
        {"proginfo", "Eeprom_Time_2", FieldType::LargeInt},
        {"Projects", "Start_Address", FieldType::Integer},
        {"Projects", "Build_Date", FieldType::DateTime},
        {"Version", "VersionID", FieldType::String},
        {"Version", "Update_date", FieldType::DateTime},
    };
    const AdoSchema schema(connection_);
    AdoQuery query(connection_);
    for (const auto& c : columns) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column);
        const QString table = QString::fromLatin1(c.table);
        // The condition is never true, so no row comes back and the type can only come from the
        // column itself, not from a stored value. The table name goes through the schema because
        // the server may hold it in another case than the list writes it.
        query.SetSQL(QStringLiteral("SELECT * FROM %1 WHERE 1=2").arg(schema.QuotedTableName(table)));
        query.Open();
        EXPECT_EQ(query.FieldByName(QString::fromLatin1(c.column)).DataType(), c.type);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ResultsSchema, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

// The two shipped schemas describe the same tables and columns.
using ResultsSchemaAgreement = BackendTest;

// The fixture's connection is the PostgreSQL side and the SQLite side is a file made here. Run
// with the SQLite backend, this test would only compare SQLite with itself.
TEST_P(ResultsSchemaAgreement, SqliteAndPostgresqlSchemasMatch)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("results.db"));
    ASSERT_TRUE(CreateResultsDatabase(file));
    AdoConnection sqlite;
    sqlite.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + file);
    sqlite.Open();

    // Each table's columns as "name:type", in order, names in lower case.
    const auto describe = [](const AdoConnection& connection) {
        const AdoSchema schema(connection);
        QStringList description;
        for (const QString& table : schema.Tables()) {
            // A table becomes a run of lines: ProgStatus gives "table progstatus", then one line
            // per column such as "id:" and its type, then "key id". A table with no primary key,
            // such as Projects, ends in "key " with nothing after it, so a key on one side alone
            // shows as a difference.
            description << QStringLiteral("table ") + table.toLower();
            for (const ColumnInfo& column : schema.Columns(table))
                description << column.name.toLower() + QLatin1Char(':') + FieldTypeName(column.dataType);
            description << QStringLiteral("key ") + schema.PrimaryKey(table).join(QLatin1Char(',')).toLower();
        }
        return description;
    };
    const QStringList server = describe(connection_);
    EXPECT_EQ(describe(sqlite), server);
    // Two types that both came out as unknown would still compare equal above, so equality alone
    // does not show that the types were recognised.
    EXPECT_FALSE(server.join(QLatin1Char('\n')).contains(QLatin1String("Unknown"))) << server.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Server, ResultsSchemaAgreement, testing::Values(Backend::PostgreSQL), BackendName);

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(CreateResultsDatabase, MakesANewFileOnceAndNeverTouchesAnExistingOne)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("results.db"));
    ASSERT_TRUE(CreateResultsDatabase(file));
    // The new database must be the only file left in the folder, with no journal or temporary file
    // beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({QStringLiteral("results.db")}));

    AdoConnection connection;
    connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + file);
    connection.Open();
    AdoQuery query(connection);
    // This row makes the file differ from a newly created one, so replacing it with a fresh
    // database would show in the bytes compared below.
    query.SetSQL(QStringLiteral("INSERT INTO ProgStatus (QVR) VALUES ('P1')"));
    EXPECT_EQ(query.ExecSQL(), 1);
    // Closed before the bytes are read, so that this connection cannot change the file between the
    // two readings.
    connection.Close();

    const QByteArray before = FileBytes(file);
    // False means that a file was already there; a real failure is thrown, as the next test shows.
    EXPECT_FALSE(CreateResultsDatabase(file));
    EXPECT_EQ(FileBytes(file), before);

    // Whatever the file holds.
    const QString other = folder.filePath(QStringLiteral("other.db"));
    QFile notes(other);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a database");
    // Closing writes out what QFile still buffers; without it the file could still be empty when
    // the creation looks at it.
    notes.close();
    EXPECT_FALSE(CreateResultsDatabase(other));
    EXPECT_EQ(FileBytes(other), QByteArray("not a database"));
}

TEST(CreateResultsDatabase, AMissingFolderFailsWithTheReason)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("no-folder/results.db"));
    try {
        CreateResultsDatabase(file);
        ADD_FAILURE() << "created " << file.toStdString();
    } catch (const EDatabaseError& error) {
        EXPECT_TRUE(error.Message().contains(file)) << error.what();
    }
    // The failed attempt must not leave the missing folder behind either. Without NoDotAndDotDot
    // the list would hold "." and ".." and never be empty.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

}  // namespace
