// Connection strings: parsing odd texts, building them back, the set-up
// window's lookup, and masking passwords.
#include "ConnectionString.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

struct LookupCase {
    const char* text;
    const char* name;
    const char* value;
};

class ConnectionStringLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(ConnectionStringLookup, FindsTheValue)
{
    const LookupCase& c = GetParam();
    EXPECT_EQ(ConnectionString(QString::fromUtf8(c.text)).Value(QString::fromUtf8(c.name)), QString::fromUtf8(c.value))
        << c.text << " / " << c.name;
}

INSTANTIATE_TEST_SUITE_P(OddStrings, ConnectionStringLookup, testing::Values(
    LookupCase {"Provider=SQLite;Data Source=/data/a b.db", "Data Source", "/data/a b.db"},
    LookupCase {"  provider = SQLite ; DATA SOURCE =  x.db  ;", "data source", "x.db"},
    LookupCase {"Password=\"a;b=c\";User ID=u", "Password", "a;b=c"},
    LookupCase {"Password=\"a;b=c\";User ID=u", "user id", "u"},
    LookupCase {"Password='it''s';X=1", "password", "it's"},
    LookupCase {"Password=\"say \"\"hi\"\"\" ;X=1", "Password", "say \"hi\""},
    LookupCase {"Password='a \"b\"';X=1", "Password", "a \"b\""},
    LookupCase {"Driver={Some ODBC; Driver}}};Database=x", "Driver", "Some ODBC; Driver}"},
    LookupCase {"Driver={Some ODBC; Driver}}};Database=x", "Database", "x"},
    LookupCase {";;Provider=PostgreSQL;;; Server=h;", "Server", "h"},
    LookupCase {"Garbage;Provider=SQLite", "Provider", "SQLite"},
    LookupCase {"Provider=First;provider=Second", "Provider", "First"},
    LookupCase {"Key==Name=v=w", "Key=Name", "v=w"},
    LookupCase {"Persist Security Info=False;Data Source=;User ID=x", "Data Source", ""},
    LookupCase {"Password=\"unterminated;User ID=x", "Password", "unterminated;User ID=x"},
    LookupCase {"Provider=SQLite", "Data Source", ""},
    LookupCase {"", "Provider", ""}));

TEST(ConnectionString, ExtractPropertyTakesTheNameWithItsEqualsSign)
{
    const QString jet = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\DB\\x.mdb");
    EXPECT_EQ(ExtractProperty(jet, QStringLiteral("DATA SOURCE=")), QStringLiteral("C:\\DB\\x.mdb"));
    EXPECT_EQ(ExtractProperty(jet, QStringLiteral("PASSWORD=")), QString());
    // A name right before ";" has an empty value, not the rest of the string.
    EXPECT_EQ(ExtractProperty(QStringLiteral("User ID=;Password=x"), QStringLiteral("USER ID=")), QString());
    // The name must be a whole property name, not part of another one or of a value.
    EXPECT_EQ(ExtractProperty(QStringLiteral("Old Password=a;Server=Password=b"), QStringLiteral("PASSWORD=")), QString());
}

TEST(ConnectionString, BuiltStringsParseBackToTheSameValues)
{
    const QStringList values {
        QStringLiteral("plain"), QStringLiteral("a;b"), QStringLiteral("say \"hi\""), QStringLiteral("it's"),
        QStringLiteral("both ' and \" ;"), QStringLiteral("  blanks  "), QStringLiteral("{braced}"),
        QStringLiteral("x=y"), QStringLiteral("'quoted'"), QString(),
    };
    ConnectionString built;
    for (int i = 0; i < values.size(); ++i)
        built.SetValue(QStringLiteral("Name%1").arg(i), values[i]);
    built.SetValue(QStringLiteral("Odd=Name"), QStringLiteral("v"));

    const ConnectionString parsed(built.ToString());
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(parsed.Value(QStringLiteral("Name%1").arg(i)), values[i]) << built.ToString().toStdString();
    EXPECT_EQ(parsed.Value(QStringLiteral("Odd=Name")), QStringLiteral("v"));
    EXPECT_EQ(parsed.Properties().size(), values.size() + 1);
}

TEST(ConnectionString, SetValueReplacesWhateverTheCaseOfTheName)
{
    ConnectionString connection(QStringLiteral("Provider=PostgreSQL;DATABASE=old;Server=h"));
    connection.SetValue(QStringLiteral("Database"), QStringLiteral("new"));
    EXPECT_EQ(connection.ToString(), QStringLiteral("Provider=PostgreSQL;DATABASE=new;Server=h;"));
}

struct MaskCase {
    const char* text;
    const char* masked;
};

class PasswordMasking : public testing::TestWithParam<MaskCase> {};

TEST_P(PasswordMasking, HidesEveryPasswordAndKeepsTheRest)
{
    const MaskCase& c = GetParam();
    EXPECT_EQ(MaskPasswords(QString::fromUtf8(c.text)), QString::fromUtf8(c.masked));
}

INSTANTIATE_TEST_SUITE_P(Passwords, PasswordMasking, testing::Values(
    MaskCase {"Provider=PostgreSQL;Server=h;Password=s3cret;User ID=u",
              "Provider=PostgreSQL;Server=h;Password=********;User ID=u"},
    MaskCase {"pwd=s3cret;Server=h", "pwd=********;Server=h"},
    MaskCase {"PASSWORD = 's3;cret' ;Server=h", "PASSWORD = ******** ;Server=h"},
    MaskCase {"Server=h;Password=\"s3\"\"cret\"", "Server=h;Password=********"},
    MaskCase {"Server=h;Password=\"unterminated;User ID=u", "Server=h;Password=********"},
    MaskCase {"Jet OLEDB:Database Password=s3cret;Data Source=x", "Jet OLEDB:Database Password=********;Data Source=x"},
    MaskCase {"Passwd=a;Server=h;PWD={b;c}", "Passwd=********;Server=h;PWD=********"},
    MaskCase {"Server=h;Password=;User ID=u", "Server=h;Password=;User ID=u"},
    MaskCase {"Provider=SQLite;Data Source=/data/results.db", "Provider=SQLite;Data Source=/data/results.db"}));

}  // namespace
