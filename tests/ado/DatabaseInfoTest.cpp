// A connection string taken apart into the dialogs' fields and built back,
// and kept in a connection file: what comes back means what went in.
#include "AdoProviders.h"
#include "CaseNames.h"
#include "ConnectionFile.h"
#include "DatabaseInfo.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace platform;

namespace {

// What a provider opens for a string: the settings of its Qt SQL
// connection, with an ODBC string as its properties, whatever their order.
QStringList Meaning(const QString& connection)
{
    const ProviderSettings settings = ProviderSettingsFor(ConnectionString(connection), SqliteAccess::UserFile);
    // For ODBC the databaseName is itself a list of properties, so it is parsed a second time to
    // be compared piece by piece.
    const ConnectionString parts(settings.databaseName);
    QStringList odbc;
    for (const ConnectionProperty& property : parts.Properties())
        odbc << property.name.toUpper() + QLatin1Char('=') + property.value;
    // With names in capitals and pairs sorted, uid=op;DSN=plant and DSN=plant;UID=op both give
    // DSN=plant;UID=op. Values keep their case.
    odbc.sort();
    // Only ODBC uses the sorted form; for other clients the databaseName is compared exactly as it
    // stands.
    return {QString::number(int(settings.client)), settings.driver, settings.client == ClientLibrary::Odbc ? odbc.join(QLatin1Char(';')) : settings.databaseName,
            settings.hostName, QString::number(settings.port), settings.userName, settings.password, settings.connectOptions};
}

// Goes from text to the dialogs' fields and back, so whatever TDBInfo fails to hold is lost here
// and shows in the comparison.
QString RoundTrip(const QString& connection)
{
    TDBInfo info;
    GetDatabaseInfo(connection, info);
    return BuildConnectionString(info);
}

struct RoundTripCase {
    const char* text;
    const char* rebuilt;  // exactly, where it matters; null: only the meaning is checked
};

// Shows the connection string in failure reports instead of the struct's raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* out)
{
    *out << testing::PrintToString(c.text);
}

class DatabaseInfoRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(DatabaseInfoRoundTrip, BuildsAStringThatOpensTheSameAndBuildsBackToItself)
{
    const QString text = QString::fromUtf8(GetParam().text);
    const QString rebuilt = RoundTrip(text);
    if (GetParam().rebuilt)
        EXPECT_EQ(rebuilt, QString::fromUtf8(GetParam().rebuilt));
    // Rebuilding may change order and quoting, so the settings are compared and not the texts. The
    // second trip must then change nothing, or a string would drift each time it passed through
    // the dialogs.
    EXPECT_EQ(Meaning(rebuilt), Meaning(text)) << rebuilt.toStdString();
    EXPECT_EQ(RoundTrip(rebuilt), rebuilt);
}

// Quotes stay only where a value needs them: {PostgreSQL Unicode} loses its braces, while a;b
// keeps its quotes because the semicolon would end the value. In the fifth case the doubled quote
// in "a""b" stands for one, giving a"b, which is written back in single quotes, and {x}}y} becomes
// x}y.
INSTANTIATE_TEST_SUITE_P(AwkwardStrings, DatabaseInfoRoundTrip, testing::Values(
    RoundTripCase {"Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=dbhost;Port=5432;Database=plant",
                   "Provider=MSDASQL;Server=dbhost;Database=plant;Driver=PostgreSQL Unicode;Port=5432;"},
    RoundTripCase {"Provider=MSDASQL;DSN=plant;Server=dbhost;UID=op;PWD=\"a;b\"",
                   "Provider=MSDASQL;Server=dbhost;UID=op;PWD=\"a;b\";DSN=plant;"},
    RoundTripCase {"Provider=MSDASQL.1;Data Source=plant;DSN=other;Initial Catalog=c;DATABASE=d;User ID=u;uid=v", nullptr},
    RoundTripCase {"Provider=PostgreSQL;Data Source=ds;Host=hh;Server=ss;Initial Catalog=c;Database=d;User=w;UID=v;User ID=u;PWD=q;Password=' p;w '",
                   nullptr},
    RoundTripCase {"provider=postgresql;HOST=h;uid=u;pwd=\"a\"\"b\";application_name={x}}y};Port= 5433 ",
                   "Provider=postgresql;HOST=h;uid=u;pwd='a\"b';application_name=x}y;Port=5433;"},
    RoundTripCase {"Provider=SQLite;Data Source=\"/data/a b;c=d.db\";Password=s3cret", nullptr},
    RoundTripCase {"Provider=PostgreSQL;Server=h;Password='=\u00e9\u20ac\U0001F600 ';Options=\"line\none\";Data Source=x", nullptr},
    RoundTripCase {"Provider=SQLite;Integrated Security=SSPI;Persist Security Info=False;Data Source=a.db",
                   "Provider=SQLite;Data Source=a.db;Integrated Security=SSPI;"}),
    NameFrom<&RoundTripCase::text>);

TEST(DatabaseInfo, AFieldKeepsTheNameItWasReadFromAndTheDialogsNameWhenNew)
{
    TDBInfo info;
    GetDatabaseInfo(QStringLiteral("Provider=MSDASQL;Driver={Any};Server=dbhost"), info);
    EXPECT_EQ(info.DataSource, QStringLiteral("dbhost"));
    EXPECT_EQ(info.Names.DataSource, QStringLiteral("Server"));
    // The host was read from Server and must go back there; written as a DSN it would name a data
    // source instead of a machine.
    EXPECT_FALSE(ProviderSettingsFor(ConnectionString(BuildConnectionString(info)), SqliteAccess::UserFile).databaseName.contains(QStringLiteral("DSN=")));
    // The string held neither a catalogue nor a user, so these two have no remembered name and are
    // written as Initial Catalog and User ID.
    info.Catalogue = QStringLiteral("plant");
    info.UserName = QStringLiteral("op");
    EXPECT_EQ(BuildConnectionString(info), QStringLiteral("Provider=MSDASQL;Server=dbhost;Initial Catalog=plant;User ID=op;Driver=Any;"));
}

TEST(ConnectionFile, StringsReadBackAsTheyWereWrittenOrAreRefused)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("plant.udl"));
    // Several of these look like section headings or comments of an ini file but must come back as
    // plain text. All go to the same path, so each write also has to replace the one before.
    for (const char* text : {"[x]=1;Provider=SQLite;Data Source=a.db;", "[oledb]=;", "Provider=PostgreSQL;Server=h;Password=\"; [a] \";",
                             "Provider=SQLite;Data Source=/data/\u00e9\u20ac\U0001F600.db;", "a"}) {
        const QString connection = QString::fromUtf8(text);
        WriteConnectionFile(path, connection);
        EXPECT_EQ(ReadConnectionFile(path), connection);
    }

    // Holds the last string written above, which every refused write below must leave in place.
    const QString written = ReadConnectionFile(path);
    // Line breaks, a semicolon at the start and blanks at either end are refused, not stored in a
    // form that would read back differently.
    for (const char* text : {"Provider=SQLite;Data Source=\"a\nb.db\";", "Provider=SQLite;Data Source=\"a\rb.db\";", "; Provider=SQLite;",
                             " Provider=SQLite;", "Provider=SQLite;Data Source=\"a \"\t"}) {
        try {
            WriteConnectionFile(path, QString::fromUtf8(text));
            ADD_FAILURE() << "written: " << text;
        } catch (const std::runtime_error& error) {
            // The error has to name the file.
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(path)) << error.what();
        }
        EXPECT_EQ(ReadConnectionFile(path), written) << text;
    }
}

}  // namespace
