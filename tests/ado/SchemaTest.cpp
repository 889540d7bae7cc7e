// Schema listings and the catalog check of names that come from outside.
#include "BackendFixture.h"

#include "AdoSchema.h"
#include "DatabaseError.h"

using namespace platform;

namespace {

using Schema = BackendTest;

// PostgreSQL folds unquoted names to lower case while SQLite keeps them as written, so names are
// compared without regard to case.
bool HasName(const QStringList& names, const QString& name)
{
    return names.contains(name, Qt::CaseInsensitive);
}

TEST_P(Schema, ListsTablesViewsColumnsKeysAndIndexes)
{
    Exec(QStringLiteral("CREATE VIEW waiting_cycles AS SELECT Id, QVR FROM ProgStatus WHERE Status = 'WAITING'"));
    const AdoSchema schema(connection_);

    QStringList tables = schema.Tables();
    for (QString& table : tables)
        table = table.toLower();
    // The view created above must not be counted as a table. The comparison is exact, so the order
    // of the tables matters as well as their names.
    EXPECT_EQ(tables, QStringList({QStringLiteral("proginfo"), QStringLiteral("progstatus"), QStringLiteral("projects"), QStringLiteral("version")}));
    EXPECT_EQ(schema.Views(), QStringList({QStringLiteral("waiting_cycles")}));
    EXPECT_FALSE(schema.SystemTables().isEmpty());

    // Asked in upper case, this gives the name as the database holds it, which the column, key and
    // index listings below are then given.
    const QString main = schema.RealTableName(QStringLiteral("PROGSTATUS"));
    const QList<ColumnInfo> columns = schema.Columns(main);
    // An assertion rather than an expectation, because the checks below index into the list as far
    // as columns[8].
    ASSERT_EQ(columns.size(), 19);
    EXPECT_EQ(columns.first().name.toLower(), QStringLiteral("id"));
    EXPECT_EQ(columns.first().dataType, FieldType::Integer);
    EXPECT_EQ(columns[8].name.toLower(), QStringLiteral("update_date"));
    EXPECT_EQ(columns[8].dataType, FieldType::DateTime);
    EXPECT_FALSE(columns[8].typeName.isEmpty());
    EXPECT_TRUE(columns[8].nullable);
    EXPECT_EQ(schema.Columns(QStringLiteral("waiting_cycles")).size(), 2);
    // A listing for an unknown table is empty and not an error, unlike QuotedTableName, which
    // throws for one.
    EXPECT_TRUE(schema.Columns(QStringLiteral("no_such_table")).isEmpty());

    const QStringList key = schema.PrimaryKey(main);
    ASSERT_EQ(key.size(), 1);
    EXPECT_EQ(key.first().toLower(), QStringLiteral("id"));
    EXPECT_TRUE(schema.PrimaryKey(schema.RealTableName(QStringLiteral("Projects"))).isEmpty());

    // The index is looked for by name because the list may also hold others, such as one behind
    // the primary key. Without the flag, a list that lacks it would pass with no check made.
    bool qvrIndex = false;
    for (const IndexInfo& index : schema.Indexes(main)) {
        if (index.name.compare(QLatin1String("ProgStatus_QVR"), Qt::CaseInsensitive) == 0) {
            qvrIndex = true;
            EXPECT_FALSE(index.unique);
            EXPECT_EQ(index.columns.size(), 1);
            EXPECT_TRUE(HasName(index.columns, QStringLiteral("QVR")));
        }
    }
    EXPECT_TRUE(qvrIndex);
}

TEST_P(Schema, ListsProceduresWhereTheBackendHasThem)
{
    const AdoSchema schema(connection_);
    // SQLite has no stored procedures, so the listing must come back empty there rather than fail.
    if (GetParam() == Backend::SQLite) {
        EXPECT_TRUE(schema.Procedures().isEmpty());
        return;
    }
    Exec(QStringLiteral("CREATE FUNCTION cycles_of(programmer text) RETURNS bigint LANGUAGE sql AS "
                        "'SELECT COUNT(*) FROM ProgStatus WHERE QVR = programmer'"));
    // The exact list also shows that the server's many built-in functions are left out.
    EXPECT_EQ(schema.Procedures(), QStringList({QStringLiteral("cycles_of")}));
}

TEST_P(Schema, NamesFromOutsideAreCheckedAgainstTheCatalogAndQuoted)
{
    const AdoSchema schema(connection_);
    const struct {
        const char* table;
        // An empty column means that only the table name is looked up.
        const char* column;
        bool known;
    } cases[] = {
        {"PROGSTATUS", "", true},
        {"progstatus", "", true},
        {" ProgStatus ", "", true},
        {"PROGINFO", "DIAGNOSTIC_INFO", true},
        {"PROGSTATUS", "update_date", true},
        {"NOSUCHTABLE", "", false},
        {"", "", false},
        {"ProgStatus; DROP TABLE Version", "", false},
        {"ProgStatus WHERE 1=1 --", "", false},
        {"PROGSTATUS", "NO_SUCH_COLUMN", false},
        {"PROGSTATUS", "QVR = 'x' OR 1=1", false},
        {"NOSUCHTABLE", "QVR", false},
    };
    // A case ends in one of two ways: both names are found and known must be true, or a lookup
    // throws and known must be false. "ProgStatus; DROP TABLE Version" is compared whole with the
    // catalog, matches no table and throws, so its text never reaches a statement.
    for (const auto& c : cases) {
        const QString table = QString::fromLatin1(c.table);
        const QString column = QString::fromLatin1(c.column);
        SCOPED_TRACE(std::string(c.table) + " / " + c.column);
        try {
            // The table is looked up first, so NOSUCHTABLE with QVR already fails here, before the
            // column is considered.
            const QString quotedTable = schema.QuotedTableName(table);
            const QString quoted = column.isEmpty() ? quotedTable : schema.QuotedColumnName(table, column);
            EXPECT_TRUE(c.known);
            // The real name, in the driver's quotes, whatever case it was asked in.
            const QString wanted = (column.isEmpty() ? table : column).trimmed();
            EXPECT_EQ(quoted.compare(QLatin1Char('"') + wanted + QLatin1Char('"'), Qt::CaseInsensitive), 0) << quoted.toStdString();
            // The comparison above ignores case, but PostgreSQL does not ignore it in a quoted
            // name. Running the statement shows that the quoted names are in the case the database
            // holds.
            if (!column.isEmpty())
                Exec(QStringLiteral("SELECT %1 FROM %2").arg(quoted, quotedTable));
        } catch (const EDatabaseError& error) {
            EXPECT_FALSE(c.known) << error.what();
            EXPECT_FALSE(error.Message().isEmpty());
        }
    }
    // A column a table may lack gives nothing; an unknown table is still an error.
    EXPECT_EQ(schema.OptionalColumnName(QStringLiteral("PROGSTATUS"), QStringLiteral("STATION")).compare(QStringLiteral("\"Station\""),
                                                                                                        Qt::CaseInsensitive),
              0);
    EXPECT_TRUE(schema.OptionalColumnName(QStringLiteral("PROGSTATUS"), QStringLiteral("NO_SUCH_COLUMN")).isEmpty());
    EXPECT_THROW(schema.OptionalColumnName(QStringLiteral("NOSUCHTABLE"), QStringLiteral("QVR")), EDatabaseError);
    // Had the DROP TABLE in one of the cases been run, three tables would be left.
    EXPECT_EQ(schema.Tables().size(), 4);
}

TEST_P(Schema, OddRealNamesAreQuotedWholeOrRefused)
{
    // Inside a quoted name a doubled quote stands for one, so the table is called we"ird and its
    // column has a space in it.
    Exec(QStringLiteral("CREATE TABLE \"we\"\"ird\" (\"a b\" INTEGER)"));
    const AdoSchema schema(connection_);
    // Asked in upper case, the name comes back in its stored case with the inner quote doubled
    // again, ready to be put into a statement.
    const QString weird = schema.QuotedTableName(QStringLiteral("WE\"IRD"));
    EXPECT_EQ(weird, QStringLiteral("\"we\"\"ird\""));
    Exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (1)").arg(weird, schema.QuotedColumnName(QStringLiteral("we\"ird"), QStringLiteral("A B"))));

    // Some drivers leave names with brackets bare or split names at a dot:
    // such a name is refused rather than used as the driver wrote it.
    for (const QString& name : {QStringLiteral("x[y]"), QStringLiteral("a.b")}) {
        Exec(QStringLiteral("CREATE TABLE \"%1\" (z INTEGER)").arg(name));
        try {
            // Two endings pass: the row lands in exactly the table created above, or the name is
            // refused with the message checked below. A name split at its dot would mean table b
            // in schema a; the statement would then fail with another message, and so would the
            // test.
            Exec(QStringLiteral("INSERT INTO %1 (z) VALUES (1)").arg(schema.QuotedTableName(name)));
            EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(name)).toInt(), 1) << name.toStdString();
        } catch (const EDatabaseError& error) {
            EXPECT_TRUE(error.Message().contains(QStringLiteral("cannot be quoted safely"))) << error.what();
        }
    }
}

TEST_P(Schema, WhatAConnectionKeepsFollowsChangesMadeByAnotherStation)
{
    const AdoSchema schema(connection_);
    AdoQuery cycleRow(connection_);
    cycleRow.SetSQL(QStringLiteral("SELECT * FROM ProgStatus WHERE Id = :id"));
    cycleRow.SetParameter(QStringLiteral("id"), 1);
    cycleRow.Open();
    ASSERT_FALSE(cycleRow.FindField(QStringLiteral("Late_Column")));
    // This lookup comes before the table exists, so a list of names kept from it would lack
    // late_table.
    EXPECT_THROW(schema.QuotedTableName(QStringLiteral("LATE_TABLE")), EDatabaseError);

    // The changes go through a second connection to the same database, so nothing run on the first
    // one tells it that its tables have changed.
    AdoConnection other;
    other.SetConnectionString(connectionString_);
    other.Open();
    AdoQuery change(other);
    for (const char* sql : {"CREATE TABLE late_table (Id INTEGER)", "ALTER TABLE ProgStatus ADD COLUMN Late_Column VARCHAR(10)"}) {
        change.SetSQL(QString::fromLatin1(sql));
        change.ExecSQL();
    }
    // Names made meanwhile are found, and the statement prepared before the
    // table changed runs again with the new column.
    EXPECT_EQ(schema.QuotedTableName(QStringLiteral("LATE_TABLE")), QStringLiteral("\"late_table\""));
    EXPECT_EQ(schema.QuotedColumnName(QStringLiteral("PROGSTATUS"), QStringLiteral("LATE_COLUMN")).compare(QStringLiteral("\"Late_Column\""),
                                                                                                            Qt::CaseInsensitive),
              0);
    // The SQL is not set again, so this is the same query run a second time. PostgreSQL refuses a
    // prepared SELECT * whose columns have changed since, so the statement has to be prepared anew
    // for this to succeed.
    cycleRow.SetParameter(QStringLiteral("id"), 1);
    cycleRow.Open();
    EXPECT_TRUE(cycleRow.FindField(QStringLiteral("Late_Column")));

    // A table dropped elsewhere fails the next statement; after it the name is unknown.
    change.SetSQL(QStringLiteral("DROP TABLE late_table"));
    change.ExecSQL();
    // The error may come from the lookup or from the statement, and either passes. The check after
    // it allows only the lookup to fail.
    EXPECT_THROW(Exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(schema.QuotedTableName(QStringLiteral("LATE_TABLE")))), EDatabaseError);
    EXPECT_THROW(schema.QuotedTableName(QStringLiteral("LATE_TABLE")), EDatabaseError);
}

// Every test here runs once on each backend, so an expected name has to hold for both ways of
// storing case.
INSTANTIATE_TEST_SUITE_P(Backends, Schema, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

}  // namespace
