#include "GeneratedTables.h"

#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace generated {

QString TypeName(Family family, Type type)
{
    switch (type) {
    case Type::Integer: return family == Family::MariaDB ? QStringLiteral("INT") : QStringLiteral("INTEGER");
    case Type::BigInt: return QStringLiteral("BIGINT");
    case Type::Text: return QStringLiteral("VARCHAR(8)");
    case Type::Double: return family == Family::PostgreSQL ? QStringLiteral("double precision") : QStringLiteral("DOUBLE");
    case Type::Single: return family == Family::PostgreSQL ? QStringLiteral("real") : QStringLiteral("FLOAT");
    case Type::Decimal: return QStringLiteral("DECIMAL(12,4)");
    case Type::Date: return QStringLiteral("DATE");
    case Type::Timestamp: return family == Family::PostgreSQL ? QStringLiteral("timestamp") : family == Family::MariaDB ? QStringLiteral("DATETIME(6)")
                                                                                                                    : QStringLiteral("TIMESTAMP");
    case Type::Note: return family == Family::MariaDB ? QStringLiteral("MEDIUMTEXT") : QStringLiteral("TEXT");
    case Type::Bits: return QStringLiteral("bit(5)");
    case Type::Pair: return QStringLiteral("pair");
    case Type::Boolean: return QStringLiteral("BOOLEAN");
    case Type::Blob: return QStringLiteral("BLOB");
    }
    return {};
}

// A value column's type: those whose values a driver or an editor has
// been found to give otherwise twice as often.
rc::Gen<Type> ValueType(Family family)
{
    const bool postgres = family == Family::PostgreSQL;
    const bool sqlite = family == Family::SQLite;
    return rc::gen::weightedElement<Type>({{1, Type::Integer}, {1, Type::BigInt}, {1, Type::Text}, {1, Type::Double}, {1, Type::Single},
                                           {1, Type::Decimal}, {1, Type::Date}, {1, Type::Timestamp}, {2, Type::Note},
                                           {postgres ? 2u : 0u, Type::Bits}, {postgres ? 2u : 0u, Type::Pair},
                                           {sqlite ? 2u : 0u, Type::Boolean}, {sqlite ? 2u : 0u, Type::Blob}});
}

QString MakeTypes(Family family)
{
    return family == Family::PostgreSQL ? QStringLiteral("CREATE TYPE pair AS (a integer, b text)") : QString();
}

bool PrintedAsBytes(Type type)
{
    return type == Type::Text || type == Type::Note;
}

bool Typable(Type type)
{
    return type != Type::Blob;
}

bool ComparedAsNumbers(Family family, Type type)
{
    if (type == Type::Double || type == Type::Single)
        return true;
    return family == Family::SQLite
        && (type == Type::Integer || type == Type::BigInt || type == Type::Decimal || type == Type::Date || type == Type::Timestamp);
}

QString Printed(Family family, Type type, const QString& column)
{
    if (PrintedAsBytes(type))
        return family == Family::PostgreSQL ? QStringLiteral("upper(encode(convert_to(%1, 'UTF8'), 'hex'))").arg(column)
                                            : QStringLiteral("hex(%1)").arg(column);
    switch (family) {
    case Family::PostgreSQL:
        return QStringLiteral("CAST(%1 AS text)").arg(column);
    case Family::MariaDB:
        return type == Type::Single ? QStringLiteral("CAST(%1 AS DOUBLE)").arg(column) : column;
    case Family::SQLite:
        // quote() writes a floating-point number with the digits that read
        // back as the same number (its printf rounds the last one); a blob
        // column's bytes in hexadecimal, as an export writes them, and a
        // text in it as its bytes after "TEXT:".
        if (type == Type::Blob)
            return QStringLiteral("CASE typeof(%1) WHEN 'blob' THEN hex(%1) WHEN 'null' THEN NULL ELSE 'TEXT:' || hex(%1) END").arg(column);
        return ComparedAsNumbers(family, type) ? QStringLiteral("CASE WHEN typeof(%1) = 'real' THEN quote(%1) ELSE %1 END").arg(column) : column;
    }
    return column;
}

// A text of `minLength` to `maxLength` pieces (characters, some of two
// UTF-16 units).
rc::Gen<QString> TextOf(int minLength, int maxLength, rc::Gen<QString> piece)
{
    return rc::gen::map(rc::gen::container<std::vector<QString>>(std::move(piece)), [=](std::vector<QString> pieces) {
        pieces.resize(std::clamp<size_t>(pieces.size(), size_t(minLength), size_t(maxLength)), QStringLiteral("a"));
        QString text;
        for (const QString& one : pieces)
            text += one;
        return text;
    });
}

rc::Gen<QString> PieceOf(const std::vector<QChar>& characters)
{
    return rc::gen::map(rc::gen::elementOf(characters), [](QChar c) { return QString(c); });
}

// Characters a text may hold: quotes and a comma (SQL, CSV), a percent
// sign and an underscore (LIKE), letters beyond Latin-1.
const std::vector<QChar> TextCharacters {QLatin1Char('a'), QLatin1Char('b'), QLatin1Char('z'), QLatin1Char('A'), QLatin1Char(' '), QLatin1Char('\''),
                                         QLatin1Char('"'), QLatin1Char(','), QLatin1Char('%'), QLatin1Char('_'), QLatin1Char('0'), QLatin1Char('-'),
                                         QChar(0x00e9), QChar(0x20ac), QChar(0x4e2d)};
// Characters whose UTF-16 unit's low byte is 0xD8 to 0xDB, which a driver
// may take for the first of a pair: Ø, Ù, Ú, Û, ט, ヘ, 付.
const std::vector<QChar> PairLikeCharacters {QChar(0x00d8), QChar(0x00d9), QChar(0x00da), QChar(0x00db), QChar(0x05d8), QChar(0x30d8), QChar(0x4ed8)};
// A key's: one that MariaDB's collation does not fold into another (Ù is
// U to it).
const std::vector<QChar> KeyCharacters {QLatin1Char('a'), QLatin1Char('b'), QLatin1Char('k'), QLatin1Char('z'), QLatin1Char('0'), QLatin1Char('7'),
                                        QLatin1Char('\''), QLatin1Char('-'), QLatin1Char('_'), QChar(0x00d8), QChar(0x05d8), QChar(0x30d8),
                                        QChar(0x4ed8)};
// The byte-order mark, which a text may begin with (the first field of a
// CSV file written on Windows).
const QString ByteOrderMark = QStringLiteral("\uFEFF");

// Any character of the Basic Multilingual Plane but a surrogate, a zero
// and the line and field ends the clients print rows with.
rc::Gen<QString> BmpCharacter()
{
    return rc::gen::map(rc::gen::suchThat(rc::gen::inRange<int>(1, 0x10000),
                                          [](int unit) { return (unit < 0xd800 || unit > 0xdfff) && unit != '\t' && unit != '\n' && unit != '\r'; }),
                        [](int unit) { return QString(QChar(char16_t(unit))); });
}

// A character of the private planes 15 and 16, two UTF-16 units.
rc::Gen<QString> PrivatePlaneCharacter()
{
    return rc::gen::map(rc::gen::weightedOneOf<char32_t>({{1, rc::gen::inRange<char32_t>(0xF0000, 0x110000)},
                                                           {1, rc::gen::element<char32_t>(0xFFFFD, 0x10FFFD, 0x10FFFF)}}),
                        [](char32_t code) { return QString::fromUcs4(&code, 1); });
}

// A text's characters: the awkward ones above, any of the plane, the
// private planes' and a byte-order mark; a zero character where the
// database keeps one in a text (PostgreSQL does not).
rc::Gen<QString> TextCharacter(Family family)
{
    const rc::Gen<QString> zero = rc::gen::just(QString(QChar(0)));
    return rc::gen::weightedOneOf<QString>({{6, PieceOf(TextCharacters)}, {2, PieceOf(PairLikeCharacters)}, {4, BmpCharacter()},
                                            {1, PrivatePlaneCharacter()}, {1, rc::gen::just(ByteOrderMark)},
                                            {family == Family::PostgreSQL ? 0u : 1u, zero}});
}

// A text that may begin with a byte-order mark.
rc::Gen<QString> MarkedFirst(rc::Gen<QString> text)
{
    return rc::gen::apply([](bool marked, const QString& rest) { return marked ? ByteOrderMark + rest : rest; }, rc::gen::weightedElement<bool>({{1, true}, {3, false}}),
                          std::move(text));
}

// A long text, at and beyond what a cell's line editor holds unless told
// (32,767 characters): a character of two units may straddle that edge.
rc::Gen<QString> LongText(Family family)
{
    return rc::gen::apply(
        [](int length, const QString& straddling, const QString& tail) {
            // The character's first unit is the 32,767th.
            return QString(32766, QLatin1Char('n')) + straddling + QString(std::max(0, length - 32768), QLatin1Char('n')) + tail;
        },
        rc::gen::element(32766, 32767, 32768, 40003), rc::gen::oneOf(PrivatePlaneCharacter(), rc::gen::just(QStringLiteral("\U0001F642"))),
        TextOf(0, 4, TextCharacter(family)));
}

QString TwoDigits(int number)
{
    return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

rc::Gen<QString> DateText()
{
    return rc::gen::apply([](int year, int month, int day) { return QStringLiteral("%1-%2-%3").arg(year).arg(TwoDigits(month), TwoDigits(day)); },
                          rc::gen::inRange(1000, 10000), rc::gen::inRange(1, 13), rc::gen::inRange(1, 29));
}

// Every timestamp with its six places, so that two texts are two instants.
rc::Gen<QString> TimestampText()
{
    return rc::gen::apply(
        [](const QString& date, int hour, int minute, int second, int micro) {
            return QStringLiteral("%1 %2:%3:%4.%5").arg(date, TwoDigits(hour), TwoDigits(minute), TwoDigits(second)).arg(micro, 6, 10, QLatin1Char('0'));
        },
        DateText(), rc::gen::inRange(0, 24), rc::gen::inRange(0, 60), rc::gen::inRange(0, 60), rc::gen::inRange(0, 1000000));
}

// A decimal of scale 4 within precision 12, from its count of ten-thousandths.
QString DecimalText(qint64 units)
{
    const QString sign = units < 0 ? QStringLiteral("-") : QString();
    const quint64 magnitude = units < 0 ? quint64(-units) : quint64(units);
    return QStringLiteral("%1%2.%3").arg(sign).arg(magnitude / 10000).arg(magnitude % 10000, 4, 10, QLatin1Char('0'));
}

// A composite value of (a integer, b text), as PostgreSQL writes one: an
// empty field is a null, a field with a comma, a quote or a blank quoted.
rc::Gen<QString> PairText()
{
    return rc::gen::apply([](const QString& a, const QString& b) { return QStringLiteral("(%1,%2)").arg(a, b); },
                          rc::gen::weightedOneOf<QString>({{3, rc::gen::map(rc::gen::inRange(-1000, 1000), [](int n) { return QString::number(n); })},
                                                           {1, rc::gen::just(QString())}}),
                          rc::gen::element(QString(), QStringLiteral("x"), QStringLiteral("\u00d8\u30d8"), QStringLiteral("\"a,b\""),
                                           QStringLiteral("\"q\"\"q\""), QStringLiteral("\"\"")));
}

rc::Gen<QString> Anywhere(Type type, bool key, Family family);

// A type's own edges, which every database of the family takes.
std::vector<QString> Edges(Type type, bool key, Family family)
{
    const bool postgres = family == Family::PostgreSQL;
    switch (type) {
    case Type::Integer: return {"2147483647", "-2147483648", "0"};
    case Type::BigInt: return {"9223372036854775807", "-9223372036854775808", "-1"};
    case Type::Text: return key ? std::vector<QString> {"zzzzzzzz", "'", ByteOrderMark + "k"} : std::vector<QString> {"", "\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac", " ", ByteOrderMark};
    case Type::Double: return {"1.7976931348623157e308", "-2.2250738585072014e-308", "0.30000000000000004", "0.1"};
    case Type::Single: return {"3.4028234663852886e+38", "1.1754943508222875e-38", "0.30000001192092896"};
    case Type::Decimal: return {"99999999.9999", "-99999999.9999", "0.0001"};
    case Type::Date:
        return postgres ? std::vector<QString> {"1000-01-01", "9999-12-31", "2024-02-29", "infinity", "-infinity", "0044-03-15 BC", "5874897-12-31"}
                        : std::vector<QString> {"1000-01-01", "9999-12-31", "2024-02-29"};
    case Type::Timestamp:
        return postgres ? std::vector<QString> {"1000-01-01 00:00:00.000000", "9999-12-31 23:59:59.999999", "2024-02-29 12:00:00.500000", "infinity",
                                                "-infinity", "0044-03-15 10:00:00.5 BC", "294276-12-31 23:59:59.999999"}
                        : std::vector<QString> {"1000-01-01 00:00:00.000000", "9999-12-31 23:59:59.999999", "2024-02-29 12:00:00.500000"};
    case Type::Note: return {"", ByteOrderMark, ByteOrderMark + "Zo\u00eb", "\U0010FFFD", "\U000FFFFD\U0010FFFF"};
    case Type::Bits: return {"00000", "11111", "10101"};
    case Type::Pair: return {"(,)", "(0,\"\")", "(2147483647,\"a,b\")"};
    case Type::Boolean: return {"yes", "true", "N", "1", "0"};
    case Type::Blob: return {"", "abc", "\u00d8"};
    }
    return {};
}

// A value every database of the family takes into a column of the type:
// anywhere in it, or at its edges.
rc::Gen<QString> InRange(Type type, bool key, Family family)
{
    return rc::gen::weightedOneOf<QString>({{3, Anywhere(type, key, family)}, {1, rc::gen::elementOf(Edges(type, key, family))}});
}

rc::Gen<QString> Anywhere(Type type, bool key, Family family)
{
    switch (type) {
    case Type::Integer: return rc::gen::map(rc::gen::arbitrary<qint32>(), [](qint32 n) { return QString::number(n); });
    case Type::BigInt: return rc::gen::map(rc::gen::arbitrary<qint64>(), [](qint64 n) { return QString::number(n); });
    case Type::Text: return key ? MarkedFirst(TextOf(1, 7, PieceOf(KeyCharacters))) : TextOf(0, 8, TextCharacter(family));
    case Type::Double:
        return rc::gen::map(rc::gen::suchThat(rc::gen::arbitrary<double>(), [](double d) { return std::isfinite(d) && (d == 0 || std::fabs(d) > 1e-300); }),
                            [](double d) { return QString::number(d, 'g', 17); });
    case Type::Single:
        return rc::gen::map(rc::gen::suchThat(rc::gen::arbitrary<float>(), [](float f) { return std::isfinite(f) && (f == 0 || std::fabs(f) > 1e-37f); }),
                            [](float f) { return QString::number(double(f), 'g', 17); });
    case Type::Decimal: return rc::gen::map(rc::gen::inRange<qint64>(-999999999999, 1000000000000), DecimalText);
    case Type::Date: return DateText();
    case Type::Timestamp: return TimestampText();
    case Type::Note:
        return rc::gen::weightedOneOf<QString>({{1, MarkedFirst(TextOf(0, 12, TextCharacter(family)))}, {1, LongText(family)}});
    case Type::Bits:
        return rc::gen::map(rc::gen::container<std::vector<bool>>(5, rc::gen::arbitrary<bool>()), [](const std::vector<bool>& bits) {
            QString text;
            for (const bool bit : bits)
                text += bit ? QLatin1Char('1') : QLatin1Char('0');
            return text;
        });
    case Type::Pair: return PairText();
    case Type::Boolean: return rc::gen::element(QStringLiteral("yes"), QStringLiteral("no"), QStringLiteral("true"), QStringLiteral("N"), QStringLiteral("1"));
    case Type::Blob: return TextOf(0, 6, TextCharacter(family));
    }
    return rc::gen::just(QString());
}

// Values at a type's edges and beyond them, and texts that are no such value.
std::vector<QString> EdgesAndBeyond(Type type, Family family)
{
    switch (type) {
    case Type::Integer: return {"2147483647", "-2147483648", "0", "2147483648", "-2147483649", "1.5", "abc"};
    case Type::BigInt: return {"9223372036854775807", "-9223372036854775808", "9223372036854775808", "1e3", "abc"};
    case Type::Text:
        return {"12345678", "123456789", "\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac", "  lead", "trail  ", "UNIT-\u00d8-42",
                "\u30d8\u30d8\u30d8\u30d8\u30d8\u30d8\u30d8\u30d8", "\u4ed8\u00d8", ByteOrderMark + "bom", "a\U0010FFFDb"};
    case Type::Double: return {"1.7976931348623157e308", "-2.2250738585072014e-308", "0.1", "-0", "1e309", "Infinity", "abc"};
    case Type::Single: return {"3.4028235e38", "1.17549435e-38", "0.3", "3.5e38", "abc"};
    case Type::Decimal: return {"99999999.9999", "-99999999.9999", "0.0001", "100000000", "0.00005", "1.23456", "abc"};
    case Type::Date:
        return family == Family::PostgreSQL ? std::vector<QString> {"2024-02-29", "2023-02-29", "infinity", "0044-03-15 BC", "abc"}
                                            : std::vector<QString> {"1000-01-01", "9999-12-31", "2024-02-29", "2023-02-29", "2024-13-01", "0000-00-00", "abc"};
    case Type::Timestamp:
        return {"1000-01-01 00:00:00", "9999-12-31 23:59:59.999999", "2024-02-29 12:00:00.5", "2024-02-30 00:00:00", "2024-01-01 25:00:00", "abc"};
    case Type::Note: return {ByteOrderMark, ByteOrderMark + "x", "\U0010FFFD", QString(32767, QLatin1Char('n')) + "\U0001F642tail"};
    case Type::Bits: return {"10101", "101", "111111", "2", "abc"};
    case Type::Pair: return {"(1,x)", "(1", "(a,b)", "()"};
    case Type::Boolean: return {"yes", "no", "true", "0", "maybe"};
    case Type::Blob: return {};
    }
    return {};
}

// What is typed into a cell: a value inside the type, at or beyond its edges, or nothing.
rc::Gen<Value> Typed(Type type, Family family)
{
    return rc::gen::weightedOneOf<Value>({
        {4, rc::gen::map(InRange(type, false, family), [](QString text) { return Value(std::move(text)); })},
        {3, rc::gen::map(rc::gen::elementOf(EdgesAndBeyond(type, family)), [](QString text) { return Value(std::move(text)); })},
        {1, rc::gen::just(Value())},
    });
}


std::vector<Column> KeyColumns(KeyShape shape)
{
    switch (shape) {
    case KeyShape::RowidAlias: return {{"k", Type::Integer, true}};
    case KeyShape::Integer: return {{"k", Type::BigInt, true}};
    case KeyShape::Text: return {{"k", Type::Text, true}};
    case KeyShape::Float: return {{"k", Type::Double, true}};
    case KeyShape::Decimal: return {{"k", Type::Decimal, true}};
    case KeyShape::DateTime: return {{"k", Type::Timestamp, true}};
    case KeyShape::Composite: return {{"k1", Type::Integer, true}, {"k2", Type::Text, true}};
    case KeyShape::NullableUnique: return {{"k", Type::Integer, false}};
    case KeyShape::None: return {{"k", Type::Integer, false}};
    }
    return {};
}

QString CreateTable(Family family, const QString& name, const TableCase& table)
{
    QStringList definitions;
    QStringList key;
    for (const Column& column : table.columns) {
        QString definition = column.name + QLatin1Char(' ') + TypeName(family, column.type);
        if (column.key)
            key << column.name;
        if (column.name == Tag)
            definition += QStringLiteral(" NOT NULL");
        const QString conflict = family == Family::SQLite && !table.conflict.isEmpty() ? QLatin1Char(' ') + table.conflict : QString();
        if (table.shape == KeyShape::NullableUnique && column.name == QLatin1String("k"))
            definition += QStringLiteral(" UNIQUE") + conflict;
        definitions << definition;
    }
    const QString conflict = family == Family::SQLite && !table.conflict.isEmpty() ? QLatin1Char(' ') + table.conflict : QString();
    if (table.shape == KeyShape::RowidAlias && family == Family::SQLite)
        definitions[0] = QStringLiteral("k INTEGER PRIMARY KEY") + conflict;  // the row id's alias
    else if (!key.isEmpty())
        definitions << QStringLiteral("PRIMARY KEY (%1)").arg(key.join(QStringLiteral(", "))) + conflict;
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(name, definitions.join(QStringLiteral(", ")));
}

QString Literal(Family family, const Value& value)
{
    if (!value)
        return QStringLiteral("NULL");
    QString quoted = QString(*value).replace(QLatin1Char('\''), QStringLiteral("''"));
    // MariaDB's SQL reads a backslash as an escape, and writes a zero
    // character as one; SQLite's client reads a statement up to one, so
    // there the text is joined around char(0).
    if (family == Family::MariaDB)
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QChar(0), QStringLiteral("\\0"));
    if (family == Family::SQLite && quoted.contains(QChar(0)))
        return QStringLiteral("('%1')").arg(quoted.split(QChar(0)).join(QStringLiteral("' || char(0) || '")));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString InsertRows(Family family, const QString& name, const TableCase& table)
{
    QStringList statements;
    for (const std::vector<Value>& row : table.rows) {
        QStringList values;
        for (const Value& value : row)
            values << Literal(family, value);
        statements << QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(name, values.join(QStringLiteral(", ")));
    }
    return statements.join(QStringLiteral("; "));
}

QString CreateTrigger(Family family, const QString& name, const TableCase& table)
{
    const Column& first = table.columns.front();
    const bool movable = first.key && first.name == QLatin1String("k") && (first.type == Type::Integer || first.type == Type::BigInt);
    switch (table.trigger) {
    case Trigger::None:
        return {};
    case Trigger::RefuseUpdate:
        if (family == Family::SQLite)
            return QStringLiteral("CREATE TRIGGER %1_t BEFORE UPDATE ON %1 BEGIN SELECT RAISE(ABORT, 'refused by the table'); END").arg(name);
        if (family == Family::MariaDB)
            return QStringLiteral("CREATE TRIGGER %1_t BEFORE UPDATE ON %1 FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the table'")
                .arg(name);
        return QStringLiteral("CREATE FUNCTION %1_f() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused by the table'; END $$ LANGUAGE plpgsql; "
                              "CREATE TRIGGER %1_t BEFORE UPDATE ON %1 FOR EACH ROW EXECUTE FUNCTION %1_f()")
            .arg(name);
    case Trigger::IgnoreUpdate:
        if (family == Family::SQLite)
            return QStringLiteral("CREATE TRIGGER %1_t BEFORE UPDATE ON %1 BEGIN SELECT RAISE(IGNORE); END").arg(name);
        if (family == Family::PostgreSQL)
            return QStringLiteral("CREATE FUNCTION %1_f() RETURNS trigger AS $$ BEGIN RETURN NULL; END $$ LANGUAGE plpgsql; "
                                  "CREATE TRIGGER %1_t BEFORE UPDATE ON %1 FOR EACH ROW EXECUTE FUNCTION %1_f()")
                .arg(name);
        return {};  // MariaDB's triggers cannot skip a row
    case Trigger::MoveKeyOnUpdate:
    case Trigger::MoveKeyOnInsert: {
        if (!movable)
            return {};
        const QString event = table.trigger == Trigger::MoveKeyOnInsert ? QStringLiteral("INSERT") : QStringLiteral("UPDATE");
        if (family == Family::SQLite)
            return QStringLiteral("CREATE TRIGGER %1_t AFTER %2 ON %1 BEGIN UPDATE %1 SET k = k + 1000 WHERE rowid = NEW.rowid; END").arg(name, event);
        if (family == Family::MariaDB)
            return QStringLiteral("CREATE TRIGGER %1_t BEFORE %2 ON %1 FOR EACH ROW SET NEW.k = NEW.k + 1000").arg(name, event);
        return QStringLiteral("CREATE FUNCTION %1_f() RETURNS trigger AS $$ BEGIN NEW.k := NEW.k + 1000; RETURN NEW; END $$ LANGUAGE plpgsql; "
                              "CREATE TRIGGER %1_t BEFORE %2 ON %1 FOR EACH ROW EXECUTE FUNCTION %1_f()")
            .arg(name, event);
    }
    }
    return {};
}

// How a key is told apart from another by every database: MariaDB folds
// case, ignores trailing blanks and may ignore a byte-order mark; numbers
// and instants by their value.
QString KeyIdentity(const Column& column, const Value& value)
{
    if (!value)
        return QStringLiteral("null");
    if (column.type == Type::Text)
        return QString(*value).remove(QChar(0xFEFF)).toLower();
    if (column.type == Type::Double || column.type == Type::Single || column.type == Type::Decimal)
        return QString::number(value->toDouble(), 'g', 17);
    return *value;
}

rc::Gen<TableCase> GenTable(Family family)
{
    return rc::gen::exec([family] {
        TableCase table;
        table.shape = *rc::gen::element(KeyShape::RowidAlias, KeyShape::Integer, KeyShape::Text, KeyShape::Float, KeyShape::Decimal, KeyShape::DateTime,
                                        KeyShape::Composite, KeyShape::NullableUnique, KeyShape::None);
        table.columns = KeyColumns(table.shape);
        table.columns.push_back({Tag, Type::Integer, false});
        const int values = *rc::gen::element(1, 2, 3);
        for (int v = 1; v <= values; ++v)
            table.columns.push_back({QStringLiteral("v%1").arg(v), *ValueType(family)});
        table.trigger = *rc::gen::weightedElement<Trigger>({{3, Trigger::None}, {1, Trigger::RefuseUpdate}, {1, Trigger::IgnoreUpdate},
                                                             {1, Trigger::MoveKeyOnUpdate}, {1, Trigger::MoveKeyOnInsert}});
        // SQLite lets a table's declaration resolve a clash for the write.
        table.conflict = *rc::gen::weightedElement<QString>({{2, QString()}, {2, QStringLiteral("ON CONFLICT REPLACE")},
                                                              {1, QStringLiteral("ON CONFLICT IGNORE")}, {1, QStringLiteral("ON CONFLICT FAIL")},
                                                              {1, QStringLiteral("ON CONFLICT ROLLBACK")}});
        // Rows with keys of their own; a nullable unique column keeps several
        // nulls, a table without a key anything.
        const int rows = *rc::gen::element(1, 2, 3, 4);
        QSet<QString> keys;
        for (int r = 0; r < rows; ++r) {
            std::vector<Value> row;
            QStringList identity;
            for (const Column& column : table.columns) {
                if (column.name == Tag) {
                    row.push_back(QString::number(r + 1));
                } else if (column.key) {
                    row.push_back(*InRange(column.type, true, family));
                    identity << KeyIdentity(column, row.back());
                } else if (table.shape == KeyShape::NullableUnique && column.name == QLatin1String("k")) {
                    row.push_back(*rc::gen::weightedOneOf<Value>({{1, rc::gen::just(Value())},
                                                                 {2, rc::gen::map(rc::gen::inRange(-100, 100), [](int n) { return Value(QString::number(n)); })}}));
                    if (row.back())
                        identity << *row.back();
                } else {
                    row.push_back(*rc::gen::weightedOneOf<Value>({{5, rc::gen::map(InRange(column.type, false, family), [](QString t) { return Value(t); })},
                                                                 {1, rc::gen::just(Value())}}));
                }
            }
            if (!identity.isEmpty() && keys.contains(identity.join(QChar(0))))
                continue;
            if (!identity.isEmpty())
                keys.insert(identity.join(QChar(0)));
            table.rows.push_back(std::move(row));
        }
        for (size_t r = 0; r < table.rows.size(); ++r)
            table.rows[r][table.columns.size() - size_t(values) - 1] = QString::number(r + 1);
        return table;
    });
}


bool KeepsRowsApart(const TableCase& table, const Column& column)
{
    return column.key || (table.shape == KeyShape::NullableUnique && column.name == QLatin1String("k"));
}

// True `heads` times in `heads + tails`, whatever the size.
rc::Gen<bool> Coin(size_t heads, size_t tails)
{
    return rc::gen::weightedElement<bool>({{heads, true}, {tails, false}});
}

// A value of the column that a row of the table other than `own` holds,
// where it keeps rows apart and there is one: a clash.
std::optional<Value> Clashing(const TableCase& table, size_t column, std::optional<size_t> own = std::nullopt)
{
    std::vector<Value> held;
    for (size_t r = 0; r < table.rows.size(); ++r) {
        if (table.rows[r][column] && r != own)
            held.push_back(table.rows[r][column]);
    }
    if (held.empty() || !KeepsRowsApart(table, table.columns[column]) || !*Coin(1, 1))
        return std::nullopt;
    return *rc::gen::elementOf(held);
}

rc::Gen<Operation> GenOperation(const TableCase& table, Family family)
{
    return rc::gen::exec([table, family] {
        Operation operation;
        operation.action = *rc::gen::weightedElement<Action>({{4, Action::Edit}, {1, Action::Delete}, {2, Action::Add}});
        operation.row = *rc::gen::inRange(0, 100);
        std::vector<int> editable;
        std::vector<int> values;
        for (size_t c = 0; c < table.columns.size(); ++c) {
            if (table.columns[c].name != Tag && Typable(table.columns[c].type))
                editable.push_back(int(c));
            if (table.columns[c].name != Tag && !KeepsRowsApart(table, table.columns[c]))
                values.push_back(int(c));
        }
        operation.column = *rc::gen::elementOf(editable);
        // The row edited is the row-th of the rows the table was made with,
        // while no operation before added or deleted one.
        const std::optional<Value> clash =
            Clashing(table, size_t(operation.column), table.rows.empty() ? std::nullopt : std::optional<size_t>(size_t(operation.row) % table.rows.size()));
        operation.typed = clash ? *clash : *Typed(table.columns[operation.column].type, family);
        for (size_t c = 0; c < table.columns.size(); ++c) {
            const Column& column = table.columns[c];
            if (column.name == Tag) {
                operation.added.push_back(Value());  // the tag is the test's own
            } else if (!Typable(column.type) || *Coin(1, 3)) {
                operation.added.push_back(std::nullopt);
            } else if (const std::optional<Value> clashing = Clashing(table, c)) {
                operation.added.push_back(*clashing);
            } else {
                operation.added.push_back(column.key ? *rc::gen::map(InRange(column.type, true, family), [](QString t) { return Value(t); })
                                                     : *Typed(column.type, family));
            }
        }
        // Another session changes the row meanwhile, now and then.
        if (operation.action != Action::Add && !values.empty() && *Coin(1, 1)) {
            Meanwhile meanwhile;
            meanwhile.column = *rc::gen::elementOf(values);
            meanwhile.value = *rc::gen::map(InRange(table.columns[meanwhile.column].type, false, family), [](QString t) { return Value(t); });
            operation.meanwhile = meanwhile;
        }
        return operation;
    });
}

namespace {

QString Shown(const Value& value)
{
    if (!value)
        return QStringLiteral("NULL");
    QString shown;
    // A long text by its length and its ends.
    if (value->size() > 80)
        return QStringLiteral("%1 ... (%2 units) ... %3").arg(Shown(value->left(20)), QString::number(value->size()), Shown(value->right(20)));
    for (const QChar c : *value)
        shown += c.unicode() < 0x20 || c.unicode() > 0x7e ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')) : QString(c);
    return QLatin1Char('\'') + shown + QLatin1Char('\'');
}

}  // namespace

void showValue(const TableCase& table, std::ostream& out)
{
    out << CreateTable(Family::SQLite, QStringLiteral("t"), table).toStdString() << " (as SQLite has it), trigger " << int(table.trigger) << ", rows:";
    for (const std::vector<Value>& row : table.rows) {
        QStringList values;
        for (const Value& value : row)
            values << Shown(value);
        out << " (" << values.join(QStringLiteral(", ")).toStdString() << ")";
    }
}

void showValue(const Operation& operation, std::ostream& out)
{
    static const char* const actions[] = {"edit", "delete", "add"};
    out << actions[int(operation.action)] << " row " << operation.row;
    if (operation.action == Action::Edit)
        out << ", column " << operation.column << " typed " << Shown(operation.typed).toStdString();
    if (operation.action == Action::Add) {
        QStringList added;
        for (const std::optional<Value>& value : operation.added)
            added << (value ? Shown(*value) : QStringLiteral("-"));
        out << " (" << added.join(QStringLiteral(", ")).toStdString() << ")";
    }
    if (operation.meanwhile)
        out << ", meanwhile column " << operation.meanwhile->column << " set to " << Shown(operation.meanwhile->value).toStdString();
}

}  // namespace generated
