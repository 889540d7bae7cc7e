// Datasets against a real SQLite file and a real PostgreSQL server: the same
// test body runs on both.
#include "BackendFixture.h"

#include "AdoQuery.h"
#include "DatabaseError.h"

#include <QDateTime>
#include <ctime>

using namespace platform;

namespace {

// Exercises AdoQuery as an editable dataset on both backends, except for the clash test, which is
// for SQLite alone. A row is begun with Append or Edit, filled through its fields and sent by
// Post, and fields refuse values outside that sequence. The results are mostly read back through a
// second query or a plain SQL scalar, so that the database is judged and not the dataset's own
// copy. AppendCycle and OpenCycle supply the usual start: one adds a row and returns its id, the
// other loads the row of that id into a query.
class Dataset : public BackendTest {
protected:
    // Appends a cycle row the way the engine does and gives its id.
    int AppendCycle(const QString& programmer, const QString& barcode, const QDateTime& when = QDateTime::currentDateTime())
    {
        AdoQuery query(connection_);
        // The condition is never true, so the query learns the table's columns without loading
        // rows and is ready for Append.
        query.SetSQL(QStringLiteral("SELECT * FROM ProgStatus WHERE 1=2"));
        query.Open();
        query.Append();
        query.FieldByName(QStringLiteral("QVR")).SetAsString(programmer);
        query.FieldByName(QStringLiteral("barcode")).SetAsString(barcode);
        query.FieldByName(QStringLiteral("Status")).SetAsString(QStringLiteral("WAITING"));
        query.FieldByName(QStringLiteral("Update_date")).SetAsDateTime(when);
        query.Post();
        // The id exists only once Post has inserted the row, so it is read last.
        return query.LastInsertId().toInt();
    }

    // The cycle row by its id, open.
    void OpenCycle(AdoQuery& query, int id)
    {
        query.SetSQL(QStringLiteral("SELECT * FROM ProgStatus WHERE Id = :id"));
        query.SetParameter(QStringLiteral("id"), id);
        query.Open();
        // ASSERT works only in a function returning void and leaves just this helper; after a
        // failure here the calling test still runs on.
        ASSERT_EQ(query.RecordCount(), 1);
    }
};

TEST_P(Dataset, AppendAndPostGiveEachRowItsOwnNewId)
{
    // The leap day and the 678 milliseconds show up a date that is rebuilt wrongly or cut to whole
    // seconds on its way through the database.
    const QDateTime when = QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15, 678));
    AdoQuery query(connection_);
    query.SetSQL(QStringLiteral("SELECT * FROM ProgStatus WHERE 1=2"));
    query.Open();
    EXPECT_TRUE(query.Eof());
    query.Append();
    EXPECT_TRUE(query.FieldByName(QStringLiteral("Script_Name")).IsNull());
    query.FieldByName(QStringLiteral("QVR")).SetAsString(QStringLiteral("P1"));
    query.FieldByName(QStringLiteral("Update_date")).SetAsDateTime(when);
    query.Post();
    const QVariant first = query.LastInsertId();
    ASSERT_TRUE(first.isValid());
    EXPECT_GT(first.toInt(), 0);
    // The posted row holds what the database gave it, the new id included.
    EXPECT_EQ(query.FieldByName(QStringLiteral("Id")).AsInteger(), first.toInt());
    // The dataset was opened empty, so this one row is the posted one.
    EXPECT_EQ(query.RecordCount(), 1);

    // Inserted through another query object on the same connection, so the ids must differ across
    // datasets as well.
    const int second = AppendCycle(QStringLiteral("P1"), QStringLiteral("B2"));
    EXPECT_NE(second, first.toInt());
    EXPECT_GT(second, 0);

    AdoQuery reread(connection_);
    OpenCycle(reread, first.toInt());
    EXPECT_EQ(reread.FieldByName(QStringLiteral("QVR")).AsString(), QStringLiteral("P1"));
    EXPECT_EQ(reread.FieldByName(QStringLiteral("Update_date")).AsDateTime(), when);
    // A column that was not set must stay null and not turn into an empty text.
    EXPECT_TRUE(reread.FieldByName(QStringLiteral("barcode")).IsNull());
}

TEST_P(Dataset, EditAndPostChangeOnlyTheRowOfTheKey)
{
    // Two rows are needed: an update without the key in its condition would also change P1, which
    // is checked below to be still WAITING.
    const int p1 = AppendCycle(QStringLiteral("P1"), QStringLiteral("B1"));
    const int p2 = AppendCycle(QStringLiteral("P2"), QStringLiteral("B2"));

    AdoQuery query(connection_);
    OpenCycle(query, p2);
    query.Edit();
    query.FieldByName(QStringLiteral("Status")).SetAsString(QStringLiteral("PASS"));
    query.FieldByName(QStringLiteral("System_Status")).SetAsInteger(7);
    query.Post();
    EXPECT_EQ(query.DatasetState(), AdoQuery::State::Browse);

    EXPECT_EQ(Scalar(QStringLiteral("SELECT Status FROM ProgStatus WHERE Id = :id"), {{QStringLiteral("id"), p2}}).toString(), QStringLiteral("PASS"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT System_Status FROM ProgStatus WHERE Id = :id"), {{QStringLiteral("id"), p2}}).toInt(), 7);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Status FROM ProgStatus WHERE Id = :id"), {{QStringLiteral("id"), p1}}).toString(), QStringLiteral("WAITING"));
    // A column that was not edited keeps its value in the changed row.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT barcode FROM ProgStatus WHERE Id = :id"), {{QStringLiteral("id"), p2}}).toString(), QStringLiteral("B2"));
}

TEST_P(Dataset, PostingARowThatAnotherProgramDeletedFails)
{
    const int id = AppendCycle(QStringLiteral("P1"), QStringLiteral("B1"));
    AdoQuery query(connection_);
    // Loaded before the deletion, so the query goes on holding a row that the database no longer
    // has.
    OpenCycle(query, id);

    // A second connection on the same string plays the other program.
    AdoConnection other;
    other.SetConnectionString(connectionString_);
    other.Open();
    AdoQuery remove(other);
    remove.SetSQL(QStringLiteral("DELETE FROM ProgStatus WHERE Id = :id"));
    remove.SetParameter(QStringLiteral("id"), id);
    EXPECT_EQ(remove.ExecSQL(), 1);

    // Edit works on the row already held, so the loss comes to light only at Post, which must
    // report it and not pass as an update of no rows.
    query.Edit();
    query.FieldByName(QStringLiteral("Status")).SetAsString(QStringLiteral("PASS"));
    try {
        query.Post();
        ADD_FAILURE() << "posted a deleted row";
    } catch (const EDatabaseError& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("no longer"))) << error.what();
    }
    // The failed Post must not bring the row back as a new one either.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM ProgStatus")).toInt(), 0);
}

TEST_P(Dataset, CursorWalksTheRowsAndAnEmptyResultReadsAsNull)
{
    for (const char* barcode : {"B1", "B2", "B3"})
        AppendCycle(QStringLiteral("P1"), QString::fromLatin1(barcode));

    AdoQuery query(connection_);
    query.SetSQL(QStringLiteral("SELECT * FROM ProgStatus ORDER BY Id"));
    query.Open();
    EXPECT_EQ(query.RecordCount(), 3);
    QStringList seen;
    while (!query.Eof()) {
        seen << query.FieldByName(QStringLiteral("barcode")).AsString();
        query.Next();
    }
    EXPECT_EQ(seen, QStringList({QStringLiteral("B1"), QStringLiteral("B2"), QStringLiteral("B3")}));
    // Past the end the last row stays current.
    EXPECT_EQ(query.FieldByName(QStringLiteral("barcode")).AsString(), QStringLiteral("B3"));
    query.First();
    EXPECT_EQ(query.FieldByName(QStringLiteral("barcode")).AsString(), QStringLiteral("B1"));
    query.Last();
    // Last stands on B3 without having passed it, so Eof is false; after the loop above B3 was
    // current too, but Eof was true.
    EXPECT_FALSE(query.Eof());
    EXPECT_EQ(query.FieldByName(QStringLiteral("barcode")).AsString(), QStringLiteral("B3"));

    query.SetSQL(QStringLiteral("SELECT * FROM ProgStatus WHERE QVR = :qvr"));
    query.SetParameter(QStringLiteral("qvr"), QStringLiteral("nobody"));
    query.Open();
    EXPECT_TRUE(query.Eof());
    EXPECT_EQ(query.RecordCount(), 0);
    // The field object is kept on purpose: it is asked again after Close, where it must throw and
    // not return an old value.
    AdoField status = query.FieldByName(QStringLiteral("System_Status"));
    EXPECT_TRUE(status.IsNull());
    // On a null field AsInteger gives 0 and AsString an empty text, so only IsNull can tell null
    // from a stored zero.
    EXPECT_EQ(status.AsInteger(), 0);
    EXPECT_EQ(query.FieldByName(QStringLiteral("QVR")).AsString(), QString());
    // Edit needs a current row, and an empty result has none.
    EXPECT_THROW(query.Edit(), EDatabaseError);

    query.Close();
    EXPECT_THROW(query.RecordCount(), EDatabaseError);
    EXPECT_THROW(status.AsInteger(), EDatabaseError);
}

TEST_P(Dataset, FieldByNameFailsForAMissingColumnAndFindFieldGivesNothing)
{
    AdoQuery query(connection_);
    query.SetSQL(QStringLiteral("SELECT * FROM ProgStatus WHERE 1=2"));
    query.Open();
    // Names are found whatever their case. PostgreSQL folds unquoted names to lower case while
    // SQLite keeps them as declared, so the name that comes back is lowered before it is compared.
    EXPECT_EQ(query.FieldByName(QStringLiteral("UPDATE_DATE")).FieldName().toLower(), QStringLiteral("update_date"));
    try {
        query.FieldByName(QStringLiteral("No_Such_Column"));
        ADD_FAILURE() << "found a missing column";
    } catch (const EDatabaseError& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("No_Such_Column"))) << error.what();
    }
    // FindField is the way to ask for an optional column, as its empty result replaces the
    // exception.
    EXPECT_FALSE(query.FindField(QStringLiteral("No_Such_Column")).has_value());
    EXPECT_TRUE(query.FindField(QStringLiteral("BATCH_ID")).has_value());
}

TEST_P(Dataset, TypesComeFromTheDeclaredColumnTypes)
{
    AppendCycle(QStringLiteral("P1"), QStringLiteral("B1"));
    AdoQuery query(connection_);
    query.SetSQL(QStringLiteral("SELECT * FROM ProgStatus"));
    query.Open();
    EXPECT_EQ(query.FieldByName(QStringLiteral("Id")).DataType(), FieldType::Integer);
    EXPECT_EQ(query.FieldByName(QStringLiteral("QVR")).DataType(), FieldType::String);
    EXPECT_EQ(query.FieldByName(QStringLiteral("System_Status")).DataType(), FieldType::Integer);
    // SQLite hands this column back as text.
    EXPECT_EQ(query.FieldByName(QStringLiteral("Update_date")).DataType(), FieldType::DateTime);
}

TEST_P(Dataset, ValuesWithQuotesAndSqlAreStoredVerbatim)
{
    // The texts hold quotes, a statement end, the placeholder styles :id, ? and $1, a format mark
    // and letters beyond ASCII. Pasted into the SQL, or searched for placeholders, they would
    // alter or break the statement.
    const QStringList values {
        QStringLiteral("O'Brien"),
        QStringLiteral("'; DROP TABLE ProgStatus; --"),
        QStringLiteral("\" OR \"1\"=\"1"),
        QStringLiteral("x' OR '1'='1"),
        QStringLiteral(":id ? $1 %s \\ \\' ;"),
        QStringLiteral("caf\u00e9 \u00b5A \u00c4"),
    };
    for (const QString& value : values) {
        // The value goes into two columns: barcode is read back by id, and QVR is searched by the
        // value itself, which must match one row because the values all differ.
        const int id = AppendCycle(value, value);
        EXPECT_EQ(Scalar(QStringLiteral("SELECT barcode FROM ProgStatus WHERE Id = :id"), {{QStringLiteral("id"), id}}).toString(), value);
        // Found again by the same value as a parameter.
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE QVR = :qvr"), {{QStringLiteral("qvr"), value}}).toInt(), 1);
        // Covers the third way in, a parameter of a plain UPDATE, beside the dataset's insert and
        // the search above.
        Exec(QStringLiteral("UPDATE ProgStatus SET Error_Message = :text WHERE Id = :id"), {{QStringLiteral("text"), value}, {QStringLiteral("id"), id}});
        EXPECT_EQ(Scalar(QStringLiteral("SELECT Error_Message FROM ProgStatus WHERE Id = :id"), {{QStringLiteral("id"), id}}).toString(), value);
    }
    // One row for each value: none of the texts acted as SQL that removes rows or makes a
    // condition true for all of them.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM ProgStatus")).toInt(), values.size());
}

TEST_P(Dataset, TextsAreConvertedToTheColumnsTypeOrRefused)
{
    const int id = AppendCycle(QStringLiteral("P1"), QStringLiteral("B1"));
    AdoQuery query(connection_);
    OpenCycle(query, id);
    EXPECT_THROW(query.FieldByName(QStringLiteral("Status")).SetAsString(QStringLiteral("PASS")), EDatabaseError);  // not editing
    // The column holds P1, which is no number, and reading it as one must throw and not quietly
    // give 0.
    EXPECT_THROW(query.FieldByName(QStringLiteral("QVR")).AsInteger(), EDatabaseError);

    query.Edit();
    // Blanks around the number are accepted and 42 is stored, while 4x2 is refused as a whole and
    // not read as 4.
    query.FieldByName(QStringLiteral("System_Status")).SetAsString(QStringLiteral(" 42 "));
    EXPECT_THROW(query.FieldByName(QStringLiteral("System_Error")).SetAsString(QStringLiteral("4x2")), EDatabaseError);
    EXPECT_THROW(query.FieldByName(QStringLiteral("Update_date")).SetAsString(QStringLiteral("yesterday")), EDatabaseError);
    query.FieldByName(QStringLiteral("Update_date")).SetAsString(QStringLiteral("2023-12-31 23:59:58"));
    // An empty text in a number column means null, as the reread confirms. The two refused texts
    // before it left the query in editing, so the later values and Post still go through.
    query.FieldByName(QStringLiteral("System_Error")).SetAsString(QString());
    query.FieldByName(QStringLiteral("Error_Message")).SetAsInteger(12);
    query.Post();

    AdoQuery reread(connection_);
    OpenCycle(reread, id);
    EXPECT_EQ(reread.FieldByName(QStringLiteral("System_Status")).AsInteger(), 42);
    EXPECT_TRUE(reread.FieldByName(QStringLiteral("System_Error")).IsNull());
    EXPECT_EQ(reread.FieldByName(QStringLiteral("Error_Message")).AsString(), QStringLiteral("12"));
    EXPECT_EQ(reread.FieldByName(QStringLiteral("Update_date")).AsDateTime(), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)));
}

// Sets the process's time zone for one test and puts the old one back.
class TimeZoneGuard {
public:
    // The initializers save the old zone before the body replaces it. The variable belongs to the
    // whole process, so other threads would see the change too.
    explicit TimeZoneGuard(const char* zone)
        : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // Makes the C library read TZ again; setting the variable alone need not change a zone it
        // has already loaded.
        tzset();
    }
    ~TimeZoneGuard()
    {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset variable from one set to an empty text, since qgetenv returns an empty array
    // for both and the destructor must unset the first but restore the second.
    bool had_;
    QByteArray old_;
};

TEST_P(Dataset, DatesTravelAsParametersInTheStationsLocalTime)
{
    // Far from UTC, so a date shifted to UTC anywhere on the way shows.
    const TimeZoneGuard zone("Asia/Tokyo");
    // Tokyo is nine hours ahead of UTC, so a shifted value would be stored as 01:20:30 and fail
    // the text check below.
    const QDateTime morning(QDate(2024, 3, 1), QTime(10, 20, 30));
    const int early = AppendCycle(QStringLiteral("P1"), QStringLiteral("early"), morning);
    AppendCycle(QStringLiteral("P1"), QStringLiteral("late"), morning.addSecs(3600));

    // The stored wall-clock time is the station's, as other programs read it.
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT CAST(Update_date AS TEXT) FROM ProgStatus WHERE Id = :id"), {{QStringLiteral("id"), early}})
                    .toString().startsWith(QStringLiteral("2024-03-01 10:20:30")));
    // The limit is 10:50:30, between the early row at 10:20:30 and the late one at 11:20:30. A
    // limit shifted to UTC would be 01:50:30 and find neither.
    const QVariant found = Scalar(QStringLiteral("SELECT barcode FROM ProgStatus WHERE Update_date < :limit"),
        {{QStringLiteral("limit"), morning.addSecs(1800)}});
    EXPECT_EQ(found.toString(), QStringLiteral("early"));

    AdoQuery query(connection_);
    OpenCycle(query, early);
    EXPECT_EQ(query.FieldByName(QStringLiteral("Update_date")).AsDateTime(), morning);
}

TEST_P(Dataset, ATableWithoutKeyTakesNewRowsButCannotBeEdited)
{
    // The column is called id but is not declared as a key, and nothing else identifies a row.
    Exec(QStringLiteral("CREATE TABLE readdata (id INTEGER, Serial INTEGER)"));
    AdoQuery query(connection_);
    query.SetSQL(QStringLiteral("SELECT * FROM readdata WHERE id = :id"));
    query.SetParameter(QStringLiteral("id"), 5);
    query.Open();
    query.Append();
    query.FieldByName(QStringLiteral("id")).SetAsString(QStringLiteral("5"));
    query.FieldByName(QStringLiteral("Serial")).SetAsInteger(1234);
    query.Post();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Serial FROM readdata WHERE id = 5")).toInt(), 1234);

    // The SQL and the parameter 5 are still set, so opening again loads the row just posted.
    query.Open();
    query.Edit();
    // Editing and setting the field are allowed; the refusal comes at Post, where a key is needed
    // to say which row to update.
    query.FieldByName(QStringLiteral("Serial")).SetAsInteger(99);
    try {
        query.Post();
        ADD_FAILURE() << "edited a row without a key";
    } catch (const EDatabaseError& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("primary key"))) << error.what();
    }
    // The old value proves that nothing was written before the error.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Serial FROM readdata WHERE id = 5")).toInt(), 1234);
}

// A table whose key or unique column resolves a clash on its own (SQLite's
// ON CONFLICT REPLACE deletes the other row, IGNORE drops the write): a
// new row or an edit that clashes is refused with the reason, and no other
// row is touched.
TEST_P(Dataset, AClashIsRefusedWhateverTheTableDeclaresAndTouchesNoOtherRow)
{
    if (GetParam() != Backend::SQLite)
        GTEST_SKIP() << "only SQLite lets a table's declaration resolve a clash";
    for (const char* rule : {"REPLACE", "IGNORE", "FAIL", "ROLLBACK"}) {
        SCOPED_TRACE(rule);
        // All four rounds use the same database, so each rule needs a table name of its own.
        const QString table = QStringLiteral("serials_%1").arg(QLatin1String(rule));
        Exec(QStringLiteral("CREATE TABLE %1 (Id INTEGER PRIMARY KEY ON CONFLICT %2, serial TEXT UNIQUE ON CONFLICT %2, station TEXT)")
                 .arg(table, QLatin1String(rule)));
        Exec(QStringLiteral("INSERT INTO %1 VALUES (1, 'SN-1001', 'A'), (2, 'SN-1002', 'B')").arg(table));
        // Puts the whole table into one text, here 1:SN-1001:A 2:SN-1002:B, so a row that is
        // deleted, added or changed anywhere shows in a single comparison. The inner SELECT sorts
        // by Id to keep the order steady.
        const auto rows = [&] {
            return Scalar(QStringLiteral("SELECT group_concat(Id || ':' || serial || ':' || station, ' ') FROM (SELECT * FROM %1 ORDER BY Id)").arg(table))
                .toString();
        };
        const QString held = rows();
        AdoQuery query(connection_);
        query.SetSQL(QStringLiteral("SELECT * FROM %1 WHERE Id = 2").arg(table));
        query.Open();
        query.Edit();
        // Gives row 2 the serial of row 1. Left to the table's rule, REPLACE would delete row 1
        // and IGNORE would skip the update without an error.
        query.FieldByName(QStringLiteral("serial")).SetAsString(QStringLiteral("SN-1001"));
        EXPECT_THROW(query.Post(), EDatabaseError);
        EXPECT_EQ(rows(), held);

        AdoQuery added(connection_);
        added.OpenEmpty(table);
        // The same clash by way of an insert. Id is left unset, so only the serial can collide.
        added.Append();
        added.FieldByName(QStringLiteral("serial")).SetAsString(QStringLiteral("SN-1001"));
        added.FieldByName(QStringLiteral("station")).SetAsString(QStringLiteral("C"));
        EXPECT_THROW(added.Post(), EDatabaseError);
        EXPECT_EQ(rows(), held);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Dataset, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

}  // namespace
