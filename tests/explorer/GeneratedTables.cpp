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
    }
    return {};
}

bool ComparedAsNumbers(Family family, Type type)
{
    return type == Type::Double || type == Type::Single || (family == Family::SQLite && type != Type::Text);
}

QString Printed(Family family, Type type, const QString& column)
{
    switch (family) {
    case Family::PostgreSQL:
        return type == Type::Text ? column : QStringLiteral("CAST(%1 AS text)").arg(column);
    case Family::MariaDB:
        return type == Type::Single ? QStringLiteral("CAST(%1 AS DOUBLE)").arg(column) : column;
    case Family::SQLite:
        // quote() writes a floating-point number with the digits that read
        // back as the same number (its printf rounds the last one).
        return ComparedAsNumbers(family, type) ? QStringLiteral("CASE WHEN typeof(%1) = 'real' THEN quote(%1) ELSE %1 END").arg(column) : column;
    }
    return column;
}

rc::Gen<QString> TextOf(int minLength, int maxLength, rc::Gen<QChar> character)
{
    return rc::gen::map(rc::gen::container<std::vector<QChar>>(std::move(character)), [=](std::vector<QChar> chars) {
        chars.resize(std::clamp<size_t>(chars.size(), size_t(minLength), size_t(maxLength)), QLatin1Char('a'));
        return QString(chars.data(), qsizetype(chars.size()));
    });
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

// Any character of the Basic Multilingual Plane but a surrogate, a zero
// and the line and field ends the clients print rows with.
rc::Gen<QChar> BmpCharacter()
{
    return rc::gen::map(rc::gen::suchThat(rc::gen::inRange<int>(1, 0x10000),
                                          [](int unit) { return (unit < 0xd800 || unit > 0xdfff) && unit != '\t' && unit != '\n' && unit != '\r'; }),
                        [](int unit) { return QChar(char16_t(unit)); });
}

// A text's characters: the awkward ones above, and any of the plane.
rc::Gen<QChar> TextCharacter()
{
    return rc::gen::weightedOneOf<QChar>(
        {{3, rc::gen::elementOf(TextCharacters)}, {1, rc::gen::elementOf(PairLikeCharacters)}, {2, BmpCharacter()}});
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

rc::Gen<QString> Anywhere(Type type, bool key);

// A type's own edges, which every database takes.
std::vector<QString> Edges(Type type, bool key)
{
    switch (type) {
    case Type::Integer: return {"2147483647", "-2147483648", "0"};
    case Type::BigInt: return {"9223372036854775807", "-9223372036854775808", "-1"};
    case Type::Text: return key ? std::vector<QString> {"zzzzzzzz", "'"} : std::vector<QString> {"", "\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac", " "};
    case Type::Double: return {"1.7976931348623157e308", "-2.2250738585072014e-308", "0.30000000000000004", "0.1"};
    case Type::Single: return {"3.4028234663852886e+38", "1.1754943508222875e-38", "0.30000001192092896"};
    case Type::Decimal: return {"99999999.9999", "-99999999.9999", "0.0001"};
    case Type::Date: return {"1000-01-01", "9999-12-31", "2024-02-29"};
    case Type::Timestamp: return {"1000-01-01 00:00:00.000000", "9999-12-31 23:59:59.999999", "2024-02-29 12:00:00.500000"};
    }
    return {};
}

// A value every database takes into a column of the type: anywhere in it, or at its edges.
rc::Gen<QString> InRange(Type type, bool key)
{
    return rc::gen::weightedOneOf<QString>({{3, Anywhere(type, key)}, {1, rc::gen::elementOf(Edges(type, key))}});
}

rc::Gen<QString> Anywhere(Type type, bool key)
{
    switch (type) {
    case Type::Integer: return rc::gen::map(rc::gen::arbitrary<qint32>(), [](qint32 n) { return QString::number(n); });
    case Type::BigInt: return rc::gen::map(rc::gen::arbitrary<qint64>(), [](qint64 n) { return QString::number(n); });
    case Type::Text: return key ? TextOf(1, 8, rc::gen::elementOf(KeyCharacters)) : TextOf(0, 8, TextCharacter());
    case Type::Double:
        return rc::gen::map(rc::gen::suchThat(rc::gen::arbitrary<double>(), [](double d) { return std::isfinite(d) && (d == 0 || std::fabs(d) > 1e-300); }),
                            [](double d) { return QString::number(d, 'g', 17); });
    case Type::Single:
        return rc::gen::map(rc::gen::suchThat(rc::gen::arbitrary<float>(), [](float f) { return std::isfinite(f) && (f == 0 || std::fabs(f) > 1e-37f); }),
                            [](float f) { return QString::number(double(f), 'g', 17); });
    case Type::Decimal: return rc::gen::map(rc::gen::inRange<qint64>(-999999999999, 1000000000000), DecimalText);
    case Type::Date: return DateText();
    case Type::Timestamp: return TimestampText();
    }
    return rc::gen::just(QString());
}

// Values at a type's edges and beyond them, and texts that are no such value.
std::vector<QString> EdgesAndBeyond(Type type)
{
    switch (type) {
    case Type::Integer: return {"2147483647", "-2147483648", "0", "2147483648", "-2147483649", "1.5", "abc"};
    case Type::BigInt: return {"9223372036854775807", "-9223372036854775808", "9223372036854775808", "1e3", "abc"};
    case Type::Text:
        return {"12345678", "123456789", "\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac", "  lead", "trail  ", "UNIT-\u00d8-42",
                "\u30d8\u30d8\u30d8\u30d8\u30d8\u30d8\u30d8\u30d8", "\u4ed8\u00d8"};
    case Type::Double: return {"1.7976931348623157e308", "-2.2250738585072014e-308", "0.1", "-0", "1e309", "Infinity", "abc"};
    case Type::Single: return {"3.4028235e38", "1.17549435e-38", "0.3", "3.5e38", "abc"};
    case Type::Decimal: return {"99999999.9999", "-99999999.9999", "0.0001", "100000000", "0.00005", "1.23456", "abc"};
    case Type::Date: return {"1000-01-01", "9999-12-31", "2024-02-29", "2023-02-29", "2024-13-01", "0000-00-00", "abc"};
    case Type::Timestamp:
        return {"1000-01-01 00:00:00", "9999-12-31 23:59:59.999999", "2024-02-29 12:00:00.5", "2024-02-30 00:00:00", "2024-01-01 25:00:00", "abc"};
    }
    return {};
}

// What is typed into a cell: a value inside the type, at or beyond its edges, or nothing.
rc::Gen<Value> Typed(Type type)
{
    return rc::gen::weightedOneOf<Value>({
        {4, rc::gen::map(InRange(type, false), [](QString text) { return Value(std::move(text)); })},
        {3, rc::gen::map(rc::gen::elementOf(EdgesAndBeyond(type)), [](QString text) { return Value(std::move(text)); })},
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
    // MariaDB's SQL reads a backslash as an escape.
    if (family == Family::MariaDB)
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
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
// case and ignores trailing blanks; numbers and instants by their value.
QString KeyIdentity(const Column& column, const Value& value)
{
    if (!value)
        return QStringLiteral("null");
    if (column.type == Type::Text)
        return value->toLower();
    if (column.type == Type::Double || column.type == Type::Single || column.type == Type::Decimal)
        return QString::number(value->toDouble(), 'g', 17);
    return *value;
}

rc::Gen<TableCase> GenTable()
{
    return rc::gen::exec([] {
        TableCase table;
        table.shape = *rc::gen::element(KeyShape::RowidAlias, KeyShape::Integer, KeyShape::Text, KeyShape::Float, KeyShape::Decimal, KeyShape::DateTime,
                                        KeyShape::Composite, KeyShape::NullableUnique, KeyShape::None);
        table.columns = KeyColumns(table.shape);
        table.columns.push_back({Tag, Type::Integer, false});
        const int values = *rc::gen::inRange(1, 3);
        for (int v = 1; v <= values; ++v)
            table.columns.push_back({QStringLiteral("v%1").arg(v), *rc::gen::element(Type::Integer, Type::BigInt, Type::Text, Type::Double, Type::Single,
                                                                                     Type::Decimal, Type::Date, Type::Timestamp)});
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
                    row.push_back(*InRange(column.type, true));
                    identity << KeyIdentity(column, row.back());
                } else if (table.shape == KeyShape::NullableUnique && column.name == QLatin1String("k")) {
                    row.push_back(*rc::gen::weightedOneOf<Value>({{1, rc::gen::just(Value())},
                                                                 {2, rc::gen::map(rc::gen::inRange(-100, 100), [](int n) { return Value(QString::number(n)); })}}));
                    if (row.back())
                        identity << *row.back();
                } else {
                    row.push_back(*rc::gen::weightedOneOf<Value>({{5, rc::gen::map(InRange(column.type, false), [](QString t) { return Value(t); })},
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

rc::Gen<Operation> GenOperation(const TableCase& table)
{
    return rc::gen::exec([table] {
        Operation operation;
        operation.action = *rc::gen::weightedElement<Action>({{4, Action::Edit}, {1, Action::Delete}, {2, Action::Add}});
        operation.row = *rc::gen::inRange(0, 100);
        std::vector<int> editable;
        std::vector<int> values;
        for (size_t c = 0; c < table.columns.size(); ++c) {
            if (table.columns[c].name != Tag)
                editable.push_back(int(c));
            if (table.columns[c].name != Tag && !KeepsRowsApart(table, table.columns[c]))
                values.push_back(int(c));
        }
        operation.column = *rc::gen::elementOf(editable);
        // The row edited is the row-th of the rows the table was made with,
        // while no operation before added or deleted one.
        const std::optional<Value> clash =
            Clashing(table, size_t(operation.column), table.rows.empty() ? std::nullopt : std::optional<size_t>(size_t(operation.row) % table.rows.size()));
        operation.typed = clash ? *clash : *Typed(table.columns[operation.column].type);
        for (size_t c = 0; c < table.columns.size(); ++c) {
            const Column& column = table.columns[c];
            if (column.name == Tag) {
                operation.added.push_back(Value());  // the tag is the test's own
            } else if (*Coin(1, 3)) {
                operation.added.push_back(std::nullopt);
            } else if (const std::optional<Value> clashing = Clashing(table, c)) {
                operation.added.push_back(*clashing);
            } else {
                operation.added.push_back(column.key ? *rc::gen::map(InRange(column.type, true), [](QString t) { return Value(t); })
                                                     : *Typed(column.type));
            }
        }
        // Another session changes the row meanwhile, now and then.
        if (operation.action != Action::Add && !values.empty() && *Coin(1, 1)) {
            Meanwhile meanwhile;
            meanwhile.column = *rc::gen::elementOf(values);
            meanwhile.value = *rc::gen::map(InRange(table.columns[meanwhile.column].type, false), [](QString t) { return Value(t); });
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
