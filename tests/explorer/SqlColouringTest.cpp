// The SQL colouring: the tokenizer on a table of SQL, the RTF document it
// writes, and that document read back as the editor reads it.
#include "QtPrinters.h"
#include "RtfReader.h"
#include "kvlSQL.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

using Tokens = std::vector<std::pair<QString, TtkTokenKind>>;

// Collects the tokens by walking one converter to its end: GetToken and GetTokenID tell of the
// current token, and Next moves to the one after. The text, set once, is therefore already at its
// first token when the loop starts.
Tokens Scan(const QString& text)
{
    TkvlSQLRTF converter;
    converter.SetText(text);
    Tokens tokens;
    // The end is asked for before a token is read, so an empty text gives an empty list, as the
    // "empty" case expects.
    while (!converter.GetEOL()) {
        tokens.emplace_back(converter.GetToken(), converter.GetTokenID());
        converter.Next();
    }
    return tokens;
}

// Converts in one call, with no walk by Next first. The converter is new for each text, so an open
// comment or string of one case can't reach the next.
QByteArray Rtf(const QString& text)
{
    TkvlSQLRTF converter;
    converter.SetText(text);
    return converter.ConvertToRTFString();
}

// What every expected document starts with. The colour table has no empty first entry, so \cfN is
// entry N counted from 0: \cf1 is 0,0,128 for comments, \cf3 and \cf6 are 0,0,255 for keywords and
// strings. The space at the end closes the control word \f0 and is not text; without it the
// comparisons fail.
const QByteArray Prologue =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deftab720{\\fonttbl{\\f0\\fmodern\\fcharset0 Courier New;}}\r\n"
    "{\\colortbl\\red0\\green0\\blue0;\\red0\\green0\\blue128;\\red0\\green0\\blue0;\\red0\\green0\\blue255;"
    "\\red0\\green0\\blue0;\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green0\\blue0;}\r\n"
    "\\deflang1033\\pard\\plain\\f0\\fs20\\f0 ";

struct ScanCase {
    const char* name;
    QString text;
    Tokens tokens;
};

// GoogleTest finds this by the argument's type and prints the case's name for a failed parameter,
// in place of the object's bytes.
void PrintTo(const ScanCase& c, std::ostream* out)
{
    *out << c.name;
}

class Tokenizer : public testing::TestWithParam<ScanCase> {};

TEST_P(Tokenizer, SplitsTheTextIntoTokensOfTheirKinds)
{
    const Tokens tokens = Scan(GetParam().text);
    // Stops the test when the counts differ, since the loop below indexes both lists by the one
    // count.
    ASSERT_EQ(tokens.size(), GetParam().tokens.size()) << GetParam().name;
    for (size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].first, GetParam().tokens[i].first) << GetParam().name << " token " << i;
        EXPECT_EQ(tokens[i].second, GetParam().tokens[i].second) << GetParam().name << " token " << i;
    }
}

// Reads up to the first zero character, which is why the zero character case builds its text from
// a QStringView with a length.
QString S(const char* text)
{
    return QString::fromUtf8(text);
}

// The texts of a case's tokens, joined, give its whole text again, blanks and line breaks
// included. Some splits are easily misread: a single digit is a tkSymbol, so "1.5" is "1" and then
// the number ".5", while "12.5e3" is one number. A doubled single quote ends one string and starts
// another, but a doubled double quote stays inside its token. "\r\n" is one token, and a comment
// over several lines is cut at each break.
INSTANTIATE_TEST_SUITE_P(Sql, Tokenizer, testing::Values(
    ScanCase {"keywords_in_any_case", S("select * from T -- note"),
              {{S("select"), tkKey}, {S(" "), tkSymbol}, {S("*"), tkSymbol}, {S(" "), tkSymbol}, {S("from"), tkKey},
               {S(" "), tkSymbol}, {S("T"), tkIdentifier}, {S(" "), tkSymbol}, {S("-- note"), tkComment}}},
    ScanCase {"block_comment_over_three_lines", S("/* one\r\ntwo\r\nthree */ x"),
              {{S("/* one"), tkComment}, {S("\r\n"), tkSymbol}, {S("two"), tkComment}, {S("\r\n"), tkSymbol},
               {S("three */"), tkComment}, {S(" "), tkSymbol}, {S("x"), tkIdentifier}}},
    ScanCase {"slash_star_slash_is_a_whole_comment", S("/*/a"), {{S("/*/"), tkComment}, {S("a"), tkIdentifier}}},
    ScanCase {"unclosed_string_ends_with_its_line", S("'abc\r\nSELECT"),
              {{S("'abc"), tkString}, {S("\r\n"), tkSymbol}, {S("SELECT"), tkKey}}},
    ScanCase {"strings_and_quoted_names", S("'it''s' \"a\\\"b\" \"\"\"x\""),
              {{S("'it'"), tkString}, {S("'s'"), tkString}, {S(" "), tkSymbol}, {S("\"a\\\"b\""), tkString},
               {S(" "), tkSymbol}, {S("\"\"\"x\""), tkString}}},
    ScanCase {"underscored_keywords", S("BASE_NAME entry_point BASE_NAME2"),
              {{S("BASE_NAME"), tkKey}, {S(" "), tkSymbol}, {S("entry_point"), tkKey}, {S(" "), tkSymbol},
               {S("BASE_NAME2"), tkIdentifier}}},
    ScanCase {"unknown_characters", S("@$%~\u00e9\u4e2d"),
              {{S("@"), tkUnknown}, {S("$"), tkUnknown}, {S("%"), tkUnknown}, {S("~"), tkUnknown},
               {S("\u00e9"), tkUnknown}, {S("\u4e2d"), tkUnknown}}},
    ScanCase {"numbers", S("7 42 1.5 12.5e3 12..3 0x1F"),
              {{S("7"), tkSymbol}, {S(" "), tkSymbol}, {S("42"), tkNumber}, {S(" "), tkSymbol}, {S("1"), tkSymbol},
               {S(".5"), tkNumber}, {S(" "), tkSymbol}, {S("12.5e3"), tkNumber}, {S(" "), tkSymbol}, {S("12"), tkNumber},
               {S("."), tkSymbol}, {S(".3"), tkNumber}, {S(" "), tkSymbol}, {S("0"), tkSymbol}, {S("x1F"), tkIdentifier}}},
    ScanCase {"line_ends", S("a\nb\rc\r\n\td"),
              {{S("a"), tkIdentifier}, {S("\n"), tkSymbol}, {S("b"), tkIdentifier}, {S("\r"), tkSymbol},
               {S("c"), tkIdentifier}, {S("\r\n"), tkSymbol}, {S("\t"), tkSymbol}, {S("d"), tkIdentifier}}},
    ScanCase {"other_comments", S("# hash\r\n// slashes\r\na-b/c"),
              {{S("# hash"), tkComment}, {S("\r\n"), tkSymbol}, {S("// slashes"), tkComment}, {S("\r\n"), tkSymbol},
               {S("a"), tkIdentifier}, {S("-"), tkSymbol}, {S("b"), tkIdentifier}, {S("/"), tkSymbol}, {S("c"), tkIdentifier}}},
    ScanCase {"zero_character_is_not_the_end", QStringView(u"a\0b", 3).toString(),
              {{S("a"), tkIdentifier}, {QString(QChar(0)), tkUnknown}, {S("b"), tkIdentifier}}},
    ScanCase {"empty", QString(), {}}));

TEST(SqlKeywords, EveryKeywordIsFoundInAnyCaseAndNothingElse)
{
    const char* const keywords[] = {
        "IF", "AND", "DO", "AS", "CACHE", "AT", "OF", "END", "IN", "ASC", "ALL", "BY", "READ", "IS", "NO", "ON",
        "CHECK", "DESC", "OR", "TO", "LIKE", "BEGIN", "FOR", "DEBUG", "ANY", "TABLE", "ELSE", "KEY", "LEFT", "CAST",
        "PLAN", "SET", "THEN", "MERGE", "DECLARE", "JOIN", "SCHEMA", "ESCAPE", "NOT", "AFTER", "WHEN", "DELETE",
        "FULL", "BEFORE", "FROM", "SOME", "CREATE", "NAMES", "DROP", "WAIT", "DATABASE", "SHARED", "DOMAIN", "INDEX",
        "LEVEL", "ALTER", "WHILE", "AUTO", "INTO", "EXIT", "VIEW", "NULL", "WHERE", "ACTIVE", "ORDER", "BASE_NAME",
        "GRANT", "INNER", "WITH", "HAVING", "RIGHT", "USER", "SELECT", "ONLY", "RETAIN", "UPDATE", "WORK", "DEFAULT",
        "FILTER", "SHADOW", "USING", "UNION", "COUNT", "COMMIT", "ROLLBACK", "BETWEEN", "FOREIGN", "ASCENDING",
        "REVOKE", "GROUP", "COLUMN", "OUTER", "EXECUTE", "INACTIVE", "DESCENDING", "TRIGGER", "INSERT", "UNIQUE",
        "EXTRACT", "CURSOR", "EXISTS", "PARAMETER", "COMPUTED", "DISTINCT", "SUSPEND", "EXTERNAL", "CURRENT",
        "PRIMARY", "FUNCTION", "COMMITTED", "GENERATOR", "PROCEDURE", "CONTAINING", "PROTECTED", "EXCEPTION",
        "SNAPSHOT", "ISOLATION", "PASSWORD", "RETURNS", "CONDITIONAL", "POSITION", "PRIVILEGES", "CONSTRAINT",
        "TRANSACTION", "UNCOMMITTED", "ENTRY_POINT",
    };
    // Notices a word lost from or added to the list, which the loop alone would pass over.
    EXPECT_EQ(std::size(keywords), 126u);
    for (const char* keyword : keywords) {
        for (const QString& word : {QString::fromLatin1(keyword), QString::fromLatin1(keyword).toLower()}) {
            const Tokens tokens = Scan(word);
            // One token only: a keyword cut in two, say at the underscore of ENTRY_POINT, stops
            // here before tokens[0] is read.
            ASSERT_EQ(tokens.size(), 1u) << keyword;
            EXPECT_EQ(tokens[0].second, tkKey) << keyword;
        }
    }
    // Words that share a keyword's hash, or are a keyword and a bit more.
    for (const char* word : {"FI", "SELECTS", "ORDERS", "TABLES", "BEGINS", "IFF", "ZZZZZZZZ"})
        EXPECT_EQ(Scan(QString::fromLatin1(word))[0].second, tkIdentifier) << word;
}

TEST(SqlRtf, SelectOneIsWrittenTokenByToken)
{
    // Each token writes its colour again, even when it is the one before's. In "\\cf5  \\cf5 1"
    // the first space ends the control word and the second is the blank itself; the 1 has the
    // symbols' colour, being a single digit.
    EXPECT_EQ(Rtf(QStringLiteral("SELECT 1")), Prologue + "\\cf3 \\b SELECT\\b0 \\cf5  \\cf5 1\\par }");
    EXPECT_EQ(Rtf(QString()), Prologue + "\\par }");
}

TEST(SqlRtf, CommentsStringsAndBreaksHaveTheirStylesAndParagraphs)
{
    // For "\r\n" the \par comes before the break's own \cf5 and its raw characters; the lone "\n"
    // is written with its colour but no \par.
    EXPECT_EQ(Rtf(QStringLiteral("-- a\r\n'b'\nc")),
              Prologue + "\\cf1 \\i -- a\\i0 \\par\\cf5 \r\n\\cf6 'b'\\cf5 \n\\cf2 c\\par }");
    // Braces and backslashes are escaped; characters of the code page are its bytes.
    EXPECT_EQ(Rtf(QString::fromUtf8("'{x}\\\u00e9\u20ac'")), Prologue + "\\cf6 '\\{x\\}\\\\\xe9\x80'\\par }");
    // The others are Unicode escapes, a zero character a hexadecimal one.
    EXPECT_EQ(Rtf(QStringView(u"\u03a9\0", 2).toString()), Prologue + "\\cf7 \\u937?\\cf7 \\'00\\par }");
    EXPECT_EQ(Rtf(QString::fromUtf8("\U0001F600")), Prologue + "\\cf7 \\u-10179?\\cf7 \\u-8704?\\par }");
}

TEST(SqlRtf, TheDocumentReadsBackAsEveryCharacterOfTheText)
{
    const QString texts[] = {
        QStringLiteral("SELECT * FROM T -- note\r\n/* block\r\ncomment */ WHERE a = 'x{y}\\z'"),
        QStringView(u"a\0b\0\0c 'quoted\0zero'", 20).toString(),
        QString::fromUtf8("SELECT '\u00e9\u20ac\u03a9\u4e2d\U0001F600' -- \u00fc\r\nFROM \"t\u00e4\""),
        QStringLiteral("\t  indented\r\n\r\n\r\nlast"),
        // Empty lines at the end, and a text of line breaks alone.
        QStringLiteral("SELECT 1\r\n"),
        QStringLiteral("SELECT 1 -- c\r\n\r\n\r\n"),
        QStringLiteral("\r\n"),
        QStringLiteral("\r\n\r\n"),
    };
    for (const QString& text : texts) {
        const RtfText read = ReadRtf(Rtf(text));
        // A "\r\n" reads back as one "\n", and the \par that closes every document adds none:
        // "SELECT 1\r\n" ends with a single break.
        EXPECT_EQ(read.text, QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))) << text.toStdString();
        int covered = 0;
        for (const RtfRun& run : read.runs) {
            // Each run has to start where the last one ended, so a gap or an overlap fails here,
            // and a missing tail at the sum below.
            EXPECT_EQ(run.start, covered);
            covered += run.length;
        }
        EXPECT_EQ(covered, read.text.size());
    }
}

TEST(SqlRtf, TheDocumentReadsBackWithTheColoursOfTheTokens)
{
    // Positions below are those of the text read back, where the break is one character: the
    // comment is at 9 to 12, the break at 13 and 'v' at 14, not 15.
    const RtfText read = ReadRtf(Rtf(QStringLiteral("select x -- c\r\n'v' 1")));
    auto runAt = [&read](int position) {
        for (const RtfRun& run : read.runs) {
            if (position >= run.start && position < run.start + run.length)
                return run;
        }
        // No run at the position gives a default one, whose length and colour the checks below
        // then judge.
        return RtfRun {};
    };
    const RtfRun keyword = runAt(0);
    // Six characters, so the bold run ends with the keyword and leaves out the blank after it.
    EXPECT_EQ(keyword.length, 6);
    EXPECT_EQ(keyword.color, QColor(0, 0, 255));
    EXPECT_TRUE(keyword.bold);
    EXPECT_FALSE(keyword.italic);
    const RtfRun identifier = runAt(7);
    EXPECT_EQ(identifier.color, QColor(0, 0, 0));
    EXPECT_FALSE(identifier.bold);
    const RtfRun comment = runAt(9);
    EXPECT_EQ(comment.color, QColor(0, 0, 128));
    EXPECT_TRUE(comment.italic);
    EXPECT_FALSE(comment.bold);
    const RtfRun string = runAt(14);
    // Strings share the keywords' blue; only the missing bold tells them apart.
    EXPECT_EQ(string.color, QColor(0, 0, 255));
    EXPECT_FALSE(string.bold);
    EXPECT_EQ(read.text.mid(14, 3), QStringLiteral("'v'"));
}

}  // namespace
