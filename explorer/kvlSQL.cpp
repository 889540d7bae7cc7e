/*
 * Splits SQL text into coloured tokens for the RTF converter. Next looks up the character at Run
 * in a 256-entry table and calls its scan procedure, which sets FTokenID and moves Run past the
 * token; GetToken then cuts out the text between fTokenPos and Run. Short of the end, a scan
 * procedure must move Run forward, or the conversion loop would never finish. An open block
 * comment is carried in fRange from one Next to the following one, so line breaks inside it stay
 * tokens of their own.
 */
#include "kvlSQL.h"

#include <string_view>

namespace {

// Letters by their place in the alphabet, either case; every other character 0.
struct CharTables {
    std::array<bool, 256> IdentChars {};
    std::array<int, 256> CharHashValue {};
    CharTables()
    {
        for (int c = 0; c < 256; ++c) {
            const bool upper = c >= 'A' && c <= 'Z';
            const bool lower = c >= 'a' && c <= 'z';
            IdentChars[c] = upper || lower || (c >= '0' && c <= '9') || c == '_';
            CharHashValue[c] = upper ? c - 'A' + 1 : lower ? c - 'a' + 1 : 0;
        }
    }
};

// Built once per run, before the first converter.
const CharTables& MakeIdentTable()
{
    static const CharTables tables;
    return tables;
}

struct Keyword {
    int bucket;  // the word hash
    const char* word;
};

// The bucket must be the sum of the word's letter values as KeyHash computes it, or the word is
// never recognised: IF is 9 + 6 = 15, and in BASE_NAME (60) the underscore adds 0. A sum above 156
// would need a larger fIdentFuncTable and a higher limit in IdentKind.
constexpr Keyword Keywords[] = {
    {15, "IF"}, {19, "AND"}, {19, "DO"}, {20, "AS"}, {20, "CACHE"}, {21, "AT"}, {21, "OF"}, {23, "END"}, {23, "IN"},
    {23, "ASC"}, {25, "ALL"}, {27, "BY"}, {28, "READ"}, {28, "IS"}, {29, "NO"}, {29, "ON"}, {30, "CHECK"}, {31, "DESC"},
    {33, "OR"}, {35, "TO"}, {37, "LIKE"}, {37, "BEGIN"}, {39, "FOR"}, {39, "DEBUG"}, {40, "ANY"}, {40, "TABLE"},
    {41, "ELSE"}, {41, "KEY"}, {43, "LEFT"}, {43, "CAST"}, {43, "PLAN"}, {44, "SET"}, {47, "THEN"}, {48, "MERGE"},
    {48, "DECLARE"}, {48, "JOIN"}, {49, "SCHEMA"}, {49, "ESCAPE"}, {49, "NOT"}, {50, "AFTER"}, {50, "WHEN"},
    {51, "DELETE"}, {51, "FULL"}, {51, "BEFORE"}, {52, "FROM"}, {52, "SOME"}, {52, "CREATE"}, {52, "NAMES"},
    {53, "DROP"}, {53, "WAIT"}, {53, "DATABASE"}, {55, "SHARED"}, {56, "DOMAIN"}, {56, "INDEX"}, {56, "LEVEL"},
    {56, "ALTER"}, {57, "WHILE"}, {57, "AUTO"}, {58, "INTO"}, {58, "EXIT"}, {59, "VIEW"}, {59, "NULL"}, {59, "WHERE"},
    {60, "ACTIVE"}, {60, "ORDER"}, {60, "BASE_NAME"}, {60, "GRANT"}, {60, "INNER"}, {60, "WITH"}, {61, "HAVING"},
    {62, "RIGHT"}, {63, "USER"}, {64, "SELECT"}, {66, "ONLY"}, {67, "RETAIN"}, {67, "UPDATE"}, {67, "WORK"},
    {69, "DEFAULT"}, {70, "FILTER"}, {70, "SHADOW"}, {70, "USING"}, {73, "UNION"}, {73, "COUNT"}, {73, "COMMIT"},
    {74, "ROLLBACK"}, {74, "BETWEEN"}, {74, "FOREIGN"}, {76, "ASCENDING"}, {76, "REVOKE"}, {77, "GROUP"},
    {78, "COLUMN"}, {79, "OUTER"}, {83, "EXECUTE"}, {83, "INACTIVE"}, {84, "DESCENDING"}, {84, "TRIGGER"},
    {85, "INSERT"}, {87, "UNIQUE"}, {91, "EXTRACT"}, {94, "CURSOR"}, {96, "EXISTS"}, {97, "PARAMETER"},
    {97, "COMPUTED"}, {98, "DISTINCT"}, {98, "SUSPEND"}, {99, "EXTERNAL"}, {99, "CURRENT"}, {100, "PRIMARY"},
    {102, "FUNCTION"}, {102, "COMMITTED"}, {103, "GENERATOR"}, {105, "PROCEDURE"}, {106, "CONTAINING"},
    {106, "PROTECTED"}, {111, "EXCEPTION"}, {112, "SNAPSHOT"}, {114, "ISOLATION"}, {115, "PASSWORD"},
    {115, "RETURNS"}, {116, "CONDITIONAL"}, {117, "POSITION"}, {122, "PRIVILEGES"}, {133, "CONSTRAINT"},
    {134, "TRANSACTION"}, {137, "UNCOMMITTED"}, {156, "ENTRY_POINT"},
};

// Colours of the attributes 1 to 7: comment, identifier, keyword, number,
// symbol, string, unknown character.
const QList<QColor> SqlColors {
    QColor(0, 0, 128), QColor(0, 0, 0), QColor(0, 0, 255), QColor(0, 0, 0), QColor(0, 0, 0), QColor(0, 0, 255), QColor(0, 0, 0),
};

char16_t Upper(char16_t c)
{
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

}  // namespace

TkvlSQLRTF::TkvlSQLRTF()
{
    MakeIdentTable();
    InitIdent();
    MakeMethodTables();
    CreateColorTable(SqlColors);
}

void TkvlSQLRTF::InitIdent()
{
    for (const Keyword& keyword : Keywords)
        fIdentFuncTable[keyword.bucket].push_back(keyword.word);
}

void TkvlSQLRTF::MakeMethodTables()
{
    for (int c = 0; c < 256; ++c) {
        // Zero, characters such as '$' or '@' and everything from 127 up keep this default. Line
        // feed and carriage return are left out of the blanks below so that line ends become
        // tokens of their own.
        ScanProc proc = &TkvlSQLRTF::UnknownProc;
        if ((c >= 1 && c <= 9) || c == 11 || c == 12 || (c >= 14 && c <= 32))
            proc = &TkvlSQLRTF::SpaceProc;
        else if (c == '\n')
            proc = &TkvlSQLRTF::LFProc;
        else if (c == '\r')
            proc = &TkvlSQLRTF::CRProc;
        else if (c == '"')
            proc = &TkvlSQLRTF::StringInterpProc;
        else if (c == '#')
            proc = &TkvlSQLRTF::CommentProc;
        else if (c == '\'')
            proc = &TkvlSQLRTF::StringLiteralProc;
        else if (c == '-')
            proc = &TkvlSQLRTF::MinusProc;
        else if (c == '/')
            proc = &TkvlSQLRTF::SlashProc;
        else if (c == '.' || (c >= '0' && c <= '9'))
            proc = &TkvlSQLRTF::NumberProc;
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
            proc = &TkvlSQLRTF::IdentProc;
        else if (c != 0 && std::string_view("&()*+,:;<=>?[\\]^|").find(static_cast<char>(c)) != std::string_view::npos)
            proc = &TkvlSQLRTF::SymbolProc;
        fProcTable[c] = proc;
    }
}

char16_t TkvlSQLRTF::At(int index) const
{
    return AtEnd(index) ? 0 : fLine[index].unicode();
}

bool TkvlSQLRTF::AtLineEnd(int index) const
{
    return AtEnd(index) || fLine[index] == QLatin1Char('\n') || fLine[index] == QLatin1Char('\r');
}

void TkvlSQLRTF::ToLineEnd()
{
    while (!AtLineEnd(Run))
        ++Run;
}

void TkvlSQLRTF::SetLine(const QString& text, int lineNumber)
{
    fLine = text;
    Run = 0;
    fLineNumber = lineNumber;
    // The first token is scanned at once, so GetToken and GetEOL are valid right after SetLine.
    // fRange is not reset: a text that follows an unclosed block comment goes on inside it.
    Next();
}

void TkvlSQLRTF::Next()
{
    fTokenPos = Run;
    if (fRange == rsAnsiC) {
        AnsiCProc();
        return;
    }
    fRange = rsUnKnown;
    if (AtEnd(Run)) {
        NullProc();
        return;
    }
    const char16_t c = fLine[Run].unicode();
    (this->*(c < 256 ? fProcTable[c] : &TkvlSQLRTF::UnknownProc))();
}

bool TkvlSQLRTF::GetEOL()
{
    return FTokenID == tkNull;
}

QString TkvlSQLRTF::GetToken()
{
    return fLine.mid(fTokenPos, Run - fTokenPos);
}

int TkvlSQLRTF::GetTokenAttribute()
{
    switch (FTokenID) {
    case tkComment: return 1;
    case tkIdentifier: return 2;
    case tkKey: return 3;
    case tkNumber: return 4;
    case tkSymbol: return 5;
    case tkString: return 6;
    case tkUnknown: return 7;
    default: return 8;
    }
}

void TkvlSQLRTF::PrepareToken(QString& token)
{
    // The backslash goes first: done last, it would double the backslashes just put before the
    // braces.
    token.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    token.replace(QLatin1Char('{'), QLatin1String("\\{"));
    token.replace(QLatin1Char('}'), QLatin1String("\\}"));
}

QString TkvlSQLRTF::PrepareOutput(int attribute, const QString& token)
{
    // The closing \i0 and \b0 keep the style from running on into the next token. The space after
    // a control word belongs to it and is not shown.
    if (attribute == 1)
        return QStringLiteral("\\cf1 \\i ") + token + QStringLiteral("\\i0 ");
    if (attribute == 3)
        return QStringLiteral("\\cf3 \\b ") + token + QStringLiteral("\\b0 ");
    return QStringLiteral("\\cf") + QString::number(attribute) + QLatin1Char(' ') + token;
}

// Adds up the letter values from `start` to the first character that cannot be in a word, and
// leaves the word's length in fStringLen for KeyComp and IdentProc. "Select" gives 19 + 5 + 12 + 5
// + 3 + 20 = 64, the bucket of SELECT.
int TkvlSQLRTF::KeyHash(int start)
{
    const CharTables& tables = MakeIdentTable();
    int hash = 0;
    fStringLen = 0;
    for (int i = start; !AtEnd(i) && At(i) < 256 && tables.IdentChars[At(i)]; ++i) {
        hash += tables.CharHashValue[At(i)];
        ++fStringLen;
    }
    return hash;
}

bool TkvlSQLRTF::KeyComp(const char* keyword) const
{
    const int length = static_cast<int>(qstrlen(keyword));
    // Words with equal sums share a bucket, as END, IN and ASC do in 23, so the letters must be
    // compared too. Without the length test IN_1, which also sums to 23, would pass as IN.
    if (length != fStringLen)
        return false;
    for (int i = 0; i < length; ++i) {
        if (Upper(At(fToIdent + i)) != static_cast<char16_t>(keyword[i]))
            return false;
    }
    return true;
}

TtkTokenKind TkvlSQLRTF::IdentKind(int start)
{
    fToIdent = start;
    const int hash = KeyHash(start);
    // The table has 157 buckets, so a larger sum cannot be a keyword and must not be used as an
    // index.
    if (hash > 156)
        return tkIdentifier;
    for (const char* keyword : fIdentFuncTable[hash]) {
        if (KeyComp(keyword))
            return tkKey;
    }
    return tkIdentifier;
}

void TkvlSQLRTF::NullProc()
{
    FTokenID = tkNull;
}

void TkvlSQLRTF::SpaceProc()
{
    FTokenID = tkSymbol;
    auto isSpace = [](char16_t c) { return (c >= 1 && c <= 9) || c == 11 || c == 12 || (c >= 14 && c <= 32); };
    do
        ++Run;
    while (!AtEnd(Run) && isSpace(At(Run)));
}

void TkvlSQLRTF::LFProc()
{
    FTokenID = tkSymbol;
    ++Run;
}

void TkvlSQLRTF::CRProc()
{
    FTokenID = tkSymbol;
    ++Run;
    // The pair is taken as one token, which ConvertToRTFStream turns into a single paragraph
    // break.
    if (At(Run) == '\n')
        ++Run;
}

void TkvlSQLRTF::StringInterpProc()
{
    FTokenID = tkString;
    // With three quotes in a row the scan starts from the third. A plain "" is left to the loop,
    // which finds its second quote at once.
    if (At(Run + 1) == '"' && At(Run + 2) == '"')
        Run += 2;
    do {
        if (AtLineEnd(Run))
            return;
        // An escaped quote is stepped over together with its backslash: "a\"b" is one token of six
        // characters.
        if (At(Run) == '\\' && At(Run + 1) == '"')
            ++Run;
        ++Run;
    } while (At(Run) != '"');
    ++Run;
}

void TkvlSQLRTF::CommentProc()
{
    FTokenID = tkComment;
    ToLineEnd();
}

void TkvlSQLRTF::StringLiteralProc()
{
    FTokenID = tkString;
    // A doubled quote needs no case of its own: 'it''s' comes out as two string tokens, 'it' and
    // 's', in the same colour. An unclosed string stops before the line end.
    do {
        if (AtLineEnd(Run))
            return;
        ++Run;
    } while (At(Run) != '\'');
    ++Run;
}

void TkvlSQLRTF::MinusProc()
{
    if (At(Run + 1) == '-') {
        CommentProc();
        return;
    }
    FTokenID = tkSymbol;
    ++Run;
}

void TkvlSQLRTF::SlashProc()
{
    if (At(Run + 1) == '*') {
        FTokenID = tkComment;
        fRange = rsAnsiC;
        ++Run;
        BlockCommentRest();
        return;
    }
    if (At(Run + 1) == '/') {
        CommentProc();
        return;
    }
    FTokenID = tkSymbol;
    ++Run;
}

void TkvlSQLRTF::BlockCommentRest()
{
    while (!AtLineEnd(Run)) {
        if (At(Run) == '*' && At(Run + 1) == '/') {
            Run += 2;
            fRange = rsUnKnown;
            return;
        }
        ++Run;
    }
}

void TkvlSQLRTF::AnsiCProc()
{
    if (AtEnd(Run)) {
        NullProc();
        return;
    }
    // Line ends come first because BlockCommentRest does not move at one: without these cases Next
    // would yield empty comment tokens without end.
    if (At(Run) == '\n') {
        LFProc();
        return;
    }
    if (At(Run) == '\r') {
        CRProc();
        return;
    }
    FTokenID = tkComment;
    BlockCommentRest();
}

void TkvlSQLRTF::NumberProc()
{
    ++Run;
    auto isDigit = [](char16_t c) { return c >= '0' && c <= '9'; };
    if (!isDigit(At(Run))) {
        FTokenID = tkSymbol;
        return;
    }
    FTokenID = tkNumber;
    auto inNumber = [&](char16_t c) {
        return c == '-' || c == '.' || isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == 'X' || c == 'x' || c == '_';
    };
    while (!AtEnd(Run) && inNumber(At(Run))) {
        if (At(Run) == '-' && At(Run + 1) != 'e' && At(Run + 1) != 'E')
            return;
        // Two dots in a row end the number, so "10..20" gives the tokens "10", "." and ".20".
        if (At(Run) == '.' && At(Run + 1) == '.')
            return;
        ++Run;
    }
}

void TkvlSQLRTF::IdentProc()
{
    FTokenID = IdentKind(Run);
    // IdentKind has just set fStringLen through KeyHash. It is at least 1, as the leading
    // character is itself a word character.
    Run += fStringLen;
}

void TkvlSQLRTF::SymbolProc()
{
    FTokenID = tkSymbol;
    ++Run;
}

void TkvlSQLRTF::UnknownProc()
{
    FTokenID = tkUnknown;
    ++Run;
}
