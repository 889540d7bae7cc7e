// Connection strings: parsing odd texts, building them back, the set-up
// window's lookup, and masking passwords and other secrets.
#include "CaseNames.h"
#include "ConnectionString.h"
#include <gtest/gtest.h>
#include <random>

using namespace platform;

namespace {

// Checks how connection strings are parsed, written, changed and masked. Lookup and masking run
// from tables of UTF-8 texts, one test per row, named from the row's text. The round-trip tests
// build a string with SetValue and ToString, parse the result and compare property by property,
// first with chosen awkward values and then with random ones. A name that is absent and one with
// an empty value both count as "" in these comparisons.
struct LookupCase {
    const char* text;
    const char* name;
    const char* value;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside the struct.
// Without it a failing row would be shown as raw bytes.
void PrintTo(const LookupCase& c, std::ostream* out)
{
    *out << testing::PrintToString(c.text) << " / " << testing::PrintToString(c.name);
}

class ConnectionStringLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(ConnectionStringLookup, FindsTheValue)
{
    const LookupCase& c = GetParam();
    EXPECT_EQ(ConnectionString(QString::fromUtf8(c.text)).Value(QString::fromUtf8(c.name)), QString::fromUtf8(c.value))
        << c.text << " / " << c.name;
}

// The rows fix the grammar. Names match in any case, blanks around names and unquoted values are
// dropped, and the first of two equal names wins. Inside quotes or braces a doubled closing
// character stands for one: in "{Some ODBC; Driver}}}" the first two braces give "}" and the third
// ends the value. In "Key==Name=v=w" the doubled "=" belongs to the name, the next single one ends
// it, and the value is "v=w". A quote that is not closed takes the rest of the string, without the
// quote itself.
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
    LookupCase {"", "Provider", ""}), NameFrom<&LookupCase::text>);

TEST(ConnectionString, ExtractPropertyTakesTheNameWithItsEqualsSign)
{
    const QString jet = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\DB\\x.mdb");
    EXPECT_EQ(ExtractProperty(jet, QStringLiteral("DATA SOURCE=")), QStringLiteral("C:\\DB\\x.mdb"));
    // QString equality treats null and empty alike, so this holds for either result.
    EXPECT_EQ(ExtractProperty(jet, QStringLiteral("PASSWORD=")), QString());
    // A name right before ";" has an empty value, not the rest of the string.
    EXPECT_EQ(ExtractProperty(QStringLiteral("User ID=;Password=x"), QStringLiteral("USER ID=")), QString());
    // The name must be a whole property name, not part of another one or of a value.
    EXPECT_EQ(ExtractProperty(QStringLiteral("Old Password=a;Server=Password=b"), QStringLiteral("PASSWORD=")), QString());
}

// Values that each need the writer's care: blanks at the ends, quotes,
// braces, ";" and "=" where the parser would take them for syntax.
TEST(ConnectionString, AwkwardValuesSurviveTheRoundTrip)
{
    const QStringList values {
        QStringLiteral("plain"), QStringLiteral("a;b"), QStringLiteral("say \"hi\""), QStringLiteral("it's"),
        QStringLiteral("both ' and \" ;"), QStringLiteral("  blanks  "), QStringLiteral("\ttab"),
        QStringLiteral("line\r\n"), QStringLiteral("{braced}"), QStringLiteral("{"), QStringLiteral("}"),
        QStringLiteral("x=y"), QStringLiteral("=s3cret"), QStringLiteral("s3cret="), QStringLiteral("=="),
        QStringLiteral("="), QStringLiteral(";"), QStringLiteral("\""), QStringLiteral("'"), QStringLiteral("'quoted'"),
        QStringLiteral("\"\""), QStringLiteral(" "), QStringLiteral("=;'\"{"), QStringLiteral("caf\u00e9"), QString(),
    };
    // All values share one string, so a badly quoted one would also spoil its neighbours.
    ConnectionString built;
    for (int i = 0; i < values.size(); ++i)
        built.SetValue(QStringLiteral("Name%1").arg(i), values[i]);
    // An "=" inside or at the front of a name must not be taken for the one that ends it. "=Lead"
    // is the harder case, since its value starts with "=" too.
    built.SetValue(QStringLiteral("Odd=Name"), QStringLiteral("v"));
    built.SetValue(QStringLiteral("=Lead"), QStringLiteral("=w"));

    const ConnectionString parsed(built.ToString());
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(parsed.Value(QStringLiteral("Name%1").arg(i)), values[i]) << built.ToString().toStdString();
    EXPECT_EQ(parsed.Value(QStringLiteral("Odd=Name")), QStringLiteral("v"));
    EXPECT_EQ(parsed.Value(QStringLiteral("=Lead")), QStringLiteral("=w"));
    // The lookups by name would miss a stray property split off by an unquoted ";", but the count
    // does not: 25 values and the two odd names make 27.
    EXPECT_EQ(parsed.Properties().size(), values.size() + 2);
}

// Random names and values drawn from the characters the syntax uses: what
// is written parses back to the same properties, and masking it hides
// every secret and changes nothing else.
TEST(ConnectionString, RandomPropertiesRoundTripAndMask)
{
    // Ten of the sixteen characters are blanks, line breaks or syntax, so awkward combinations
    // come up often. The only letters are a, Z and é, which cannot spell a secret's name, so a
    // random name is not expected to be masked.
    const QString alphabet = QStringLiteral(" \t\r\n;=\"'{}aZ9:.\u00e9");
    const QStringList secretNames {QStringLiteral("Password"), QStringLiteral("PWD"), QStringLiteral("token"),
                                   QStringLiteral("Client Secret"), QStringLiteral("Jet OLEDB:Database PASSWORD")};
    // The seed is fixed and the standard defines this generator's sequence, so a failing round
    // comes back on the next run. Taking a remainder in pick keeps that true, whereas the standard
    // distributions may differ between libraries.
    std::mt19937 random(20261214);
    // Gives 0 to bound - 1, so bound must be above zero.
    auto pick = [&](int bound) { return int(random() % unsigned(bound)); };
    // The length runs from 0 to maxLength inclusive, so empty texts occur as well.
    auto text = [&](int maxLength) {
        QString result;
        for (int length = pick(maxLength + 1); length > 0; --length)
            result += alphabet[pick(int(alphabet.size()))];
        return result;
    };

    for (int round = 0; round < 2000; ++round) {
        ConnectionString built;
        QList<ConnectionProperty> expected;
        // Counts attempts, not properties: a name that is skipped below is not replaced, so a
        // round can end with fewer, even none.
        for (int count = 1 + pick(5); count > 0; --count) {
            QString name = pick(3) == 0 ? secretNames[pick(int(secretNames.size()))] : text(8);
            // Blanks around a name do not survive parsing, so an untrimmed name could not be
            // compared afterwards.
            name = name.trimmed();
            // A name may hold anything but ";", and a repeated one is the same property.
            if (name.isEmpty() || name.contains(QLatin1Char(';')) || built.Contains(name))
                continue;
            // Left untrimmed on purpose: blanks and line breaks at the ends of a value have to
            // survive.
            const QString value = text(10);
            built.SetValue(name, value);
            expected.append({name, value});
        }
        const QString written = built.ToString();
        const ConnectionString parsed(written);
        // Parsing the masked text again shows that it is still a well-formed string with the other
        // values intact.
        const ConnectionString masked(MaskPasswords(written));
        ASSERT_EQ(parsed.Properties().size(), expected.size()) << written.toStdString();
        for (const ConnectionProperty& property : expected) {
            ASSERT_EQ(parsed.Value(property.name), property.value) << written.toStdString();
            // An empty secret stays empty instead of getting asterisks. The exact comparison is
            // enough, because secret names are taken from this list unchanged.
            const bool hidden = secretNames.contains(property.name) && !property.value.isEmpty();
            ASSERT_EQ(masked.Value(property.name), hidden ? QStringLiteral("********") : property.value)
                << written.toStdString() << " / " << MaskPasswords(written).toStdString();
        }
    }
}

// The property keeps its old spelling, DATABASE, and its place in the order. The written string
// ends with ";" although the one parsed did not.
TEST(ConnectionString, SetValueReplacesWhateverTheCaseOfTheName)
{
    ConnectionString connection(QStringLiteral("Provider=PostgreSQL;DATABASE=old;Server=h"));
    connection.SetValue(QStringLiteral("Database"), QStringLiteral("new"));
    EXPECT_EQ(connection.ToString(), QStringLiteral("Provider=PostgreSQL;DATABASE=new;Server=h;"));
}

// Here masked is the complete expected text, so blanks, separators and the order of the parts are
// compared too.
struct MaskCase {
    const char* text;
    const char* masked;
};

void PrintTo(const MaskCase& c, std::ostream* out)
{
    *out << testing::PrintToString(c.text);
}

class PasswordMasking : public testing::TestWithParam<MaskCase> {};

TEST_P(PasswordMasking, HidesEveryPasswordAndKeepsTheRest)
{
    const MaskCase& c = GetParam();
    EXPECT_EQ(MaskPasswords(QString::fromUtf8(c.text)), QString::fromUtf8(c.masked));
}

// The mask is eight asterisks whatever the secret's length. Quotes or braces go with the value,
// while blanks outside them stay, as in "PASSWORD = ******** ;". A secret word counts anywhere in
// a name and in any case, as MyPasswordHint and Access_TOKEN show. With an unclosed quote
// everything up to the end is the value, so the User ID after it disappears as well. A part
// without "=" is hidden whole if it contains such a word, and otherwise kept, like Garbage.
INSTANTIATE_TEST_SUITE_P(Passwords, PasswordMasking, testing::Values(
    MaskCase {"Provider=PostgreSQL;Server=h;Password=s3cret;User ID=u",
              "Provider=PostgreSQL;Server=h;Password=********;User ID=u"},
    MaskCase {"pwd=s3cret;Server=h", "pwd=********;Server=h"},
    MaskCase {"PASSWORD = 's3;cret' ;Server=h", "PASSWORD = ******** ;Server=h"},
    MaskCase {"Server=h;Password=\"s3\"\"cret\"", "Server=h;Password=********"},
    MaskCase {"Server=h;Password=\"unterminated;User ID=u", "Server=h;Password=********"},
    MaskCase {"Jet OLEDB:Database Password=s3cret;Data Source=x", "Jet OLEDB:Database Password=********;Data Source=x"},
    MaskCase {"Passwd=a;Server=h;PWD={b;c}", "Passwd=********;Server=h;PWD=********"},
    MaskCase {"Password='=s3cret';Server=h", "Password=********;Server=h"},
    MaskCase {"Token=abc;Access_TOKEN=def;Client Secret=ghi;SecretKey=jkl;MyPasswordHint=m;Server=h",
              "Token=********;Access_TOKEN=********;Client Secret=********;SecretKey=********;MyPasswordHint=********;Server=h"},
    // A password whose "=" was not quoted reads as a name with an "=" in
    // it and no value: the whole part is hidden.
    MaskCase {"Server=h; Password==s3cret ;User ID=u", "Server=h; ******** ;User ID=u"},
    MaskCase {"Server=h;Password s3cret", "Server=h;********"},
    MaskCase {"Server=h;Garbage;User ID=u", "Server=h;Garbage;User ID=u"},
    MaskCase {"Server=h;Password=;User ID=u", "Server=h;Password=;User ID=u"},
    MaskCase {"Provider=SQLite;Data Source=/data/results.db", "Provider=SQLite;Data Source=/data/results.db"}),
    NameFrom<&MaskCase::text>);

}  // namespace
