// Properties of Tabrix's table window over generated tables, on every
// connection a plant meets: SQLite and PostgreSQL through their own
// libraries, and psqlodbc, SQLite ODBC and MariaDB Connector/ODBC (MariaDB
// with a strict SQL mode and without). A table has a generated key (a
// SQLite row id alias or not, a whole number, a text, a float, a decimal,
// a date-time, two columns, a nullable unique column, none), columns of
// generated types, rows of values at and inside their types' edges, and
// maybe a trigger that refuses, ignores or moves an update. Then:
// - every row of the table is shown and exported, and each value shows as
//   the database's own client reads it, or its column is marked inexact,
//   in the grid's title and the export's header;
// - each edit, delete or new row (values inside, at and beyond their
//   types' edges, and no value at all) reaches exactly its own row, or is
//   refused and the table is as it was; afterwards the grid shows what the
//   client reads.
// Each row carries a tag column, never written, by which the test knows
// it whatever happens to its key. Bounded and seeded (Property.h).
#include "ConnectionString.h"
#include "GridExport.h"
#include "OdbcDrivers.h"
#include "Property.h"
#include "TabrixWindows.h"

#include <QMap>
#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <rapidcheck.h>

namespace {

enum class Target { SqliteNative, PostgresNative, PsqlOdbc, SqliteOdbc, MariaDbStrict, MariaDbLoose };
enum class Family { SQLite, PostgreSQL, MariaDB };

struct TargetFacts {
    const char* name;
    OdbcDriver driver;  // whose database, client and (through ODBC) driver
    bool native;
    Family family;
    const char* sqlMode;  // MariaDB's, set on each of Tabrix's sessions
};

TargetFacts Facts(Target target)
{
    switch (target) {
    case Target::SqliteNative: return {"SQLite", OdbcDriver::SQLite, true, Family::SQLite, nullptr};
    case Target::PostgresNative: return {"PostgreSQL", OdbcDriver::PostgreSQL, true, Family::PostgreSQL, nullptr};
    case Target::PsqlOdbc: return {"psqlodbc", OdbcDriver::PostgreSQL, false, Family::PostgreSQL, nullptr};
    case Target::SqliteOdbc: return {"SQLiteOdbc", OdbcDriver::SQLite, false, Family::SQLite, nullptr};
    case Target::MariaDbStrict: return {"MariaDBStrict", OdbcDriver::MariaDB, false, Family::MariaDB, "STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION"};
    case Target::MariaDbLoose: return {"MariaDBLoose", OdbcDriver::MariaDB, false, Family::MariaDB, ""};
    }
    return {};
}

std::string TargetName(const testing::TestParamInfo<Target>& info)
{
    return Facts(info.param).name;
}

// Tabrix's connection string for the test's database.
QString ConnectionStringFor(Target target, const OdbcDatabase& database)
{
    const TargetFacts facts = Facts(target);
    if (facts.native && facts.family == Family::SQLite)
        return QStringLiteral("Provider=SQLite;Data Source=%1").arg(database.Name());
    if (facts.native) {
        platform::ConnectionString server(qEnvironmentVariable("CORVANE_TEST_PG"));
        server.SetValue(QStringLiteral("Database"), database.Name());
        return server.ToString();
    }
    platform::ConnectionString odbc(database.ConnectionString());
    if (facts.sqlMode)
        odbc.SetValue(QStringLiteral("InitStmt"), QStringLiteral("SET SESSION sql_mode = '%1'").arg(QLatin1String(facts.sqlMode)));
    return odbc.ToString();
}

// The column types the tables are made of.
enum class Type { Integer, BigInt, Text, Double, Single, Decimal, Date, Timestamp };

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

// Values compared as numbers where they are written as floating-point
// ones: the grid writes such a number in its fewest digits, a client in
// its own way (SQLite's with up to 20). SQLite keeps one in any column
// but a text's (a whole number past its range becomes one).
bool ComparedAsNumbers(Family family, Type type)
{
    return type == Type::Double || type == Type::Single || (family == Family::SQLite && type != Type::Text);
}

// The client's expression that prints a column's value exactly.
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

// ---- Values, from the types' own rules. Each is the text typed into the
// grid; std::nullopt is no value (a null).

using Value = std::optional<QString>;

rc::Gen<QString> TextOf(int minLength, int maxLength, const std::vector<QChar>& alphabet)
{
    return rc::gen::map(rc::gen::container<std::vector<QChar>>(rc::gen::elementOf(alphabet)), [=](std::vector<QChar> chars) {
        chars.resize(std::clamp<size_t>(chars.size(), size_t(minLength), size_t(maxLength)), QLatin1Char('a'));
        return QString(chars.data(), qsizetype(chars.size()));
    });
}

// Characters a text may hold: quotes and a comma (SQL, CSV), a percent
// sign and an underscore (LIKE), letters beyond Latin-1.
const std::vector<QChar> TextCharacters {QLatin1Char('a'), QLatin1Char('b'), QLatin1Char('z'), QLatin1Char('A'), QLatin1Char(' '), QLatin1Char('\''),
                                         QLatin1Char('"'), QLatin1Char(','), QLatin1Char('%'), QLatin1Char('_'), QLatin1Char('0'), QLatin1Char('-'),
                                         QChar(0x00e9), QChar(0x20ac), QChar(0x4e2d)};
// A key's: one that MariaDB's collation does not fold into another.
const std::vector<QChar> KeyCharacters {QLatin1Char('a'), QLatin1Char('b'), QLatin1Char('k'), QLatin1Char('z'), QLatin1Char('0'),
                                        QLatin1Char('7'), QLatin1Char('\''), QLatin1Char('-'), QLatin1Char('_')};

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
    case Type::Text: return key ? TextOf(1, 8, KeyCharacters) : TextOf(0, 8, TextCharacters);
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
    case Type::Text: return {"12345678", "123456789", "\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac", "  lead", "trail  "};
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

// ---- Tables.

enum class KeyShape { RowidAlias, Integer, Text, Float, Decimal, DateTime, Composite, NullableUnique, None };
enum class Trigger { None, RefuseUpdate, IgnoreUpdate, MoveKeyOnUpdate };

struct Column {
    QString name;
    Type type;
    bool key = false;
};

struct TableCase {
    KeyShape shape;
    std::vector<Column> columns;  // the key's, the tag, the values'
    std::vector<std::vector<Value>> rows;
    Trigger trigger;
};

const QString Tag = QStringLiteral("tag");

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
        if (table.shape == KeyShape::NullableUnique && column.name == QLatin1String("k"))
            definition += QStringLiteral(" UNIQUE");
        definitions << definition;
    }
    if (table.shape == KeyShape::RowidAlias && family == Family::SQLite)
        definitions[0] = QStringLiteral("k INTEGER PRIMARY KEY");  // the row id's alias
    else if (!key.isEmpty())
        definitions << QStringLiteral("PRIMARY KEY (%1)").arg(key.join(QStringLiteral(", ")));
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(name, definitions.join(QStringLiteral(", ")));
}

QString Literal(const Value& value)
{
    return value ? QLatin1Char('\'') + QString(*value).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'') : QStringLiteral("NULL");
}

QString InsertRows(const QString& name, const TableCase& table)
{
    QStringList statements;
    for (const std::vector<Value>& row : table.rows) {
        QStringList values;
        for (const Value& value : row)
            values << Literal(value);
        statements << QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(name, values.join(QStringLiteral(", ")));
    }
    return statements.join(QStringLiteral("; "));
}

// The trigger's statements; empty where the database has no such trigger
// or the key cannot be moved.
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
        if (!movable)
            return {};
        if (family == Family::SQLite)
            return QStringLiteral("CREATE TRIGGER %1_t AFTER UPDATE ON %1 BEGIN UPDATE %1 SET k = k + 1000 WHERE rowid = NEW.rowid; END").arg(name);
        if (family == Family::MariaDB)
            return QStringLiteral("CREATE TRIGGER %1_t BEFORE UPDATE ON %1 FOR EACH ROW SET NEW.k = NEW.k + 1000").arg(name);
        return QStringLiteral("CREATE FUNCTION %1_f() RETURNS trigger AS $$ BEGIN NEW.k := NEW.k + 1000; RETURN NEW; END $$ LANGUAGE plpgsql; "
                              "CREATE TRIGGER %1_t BEFORE UPDATE ON %1 FOR EACH ROW EXECUTE FUNCTION %1_f()")
            .arg(name);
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
                                                             {1, Trigger::MoveKeyOnUpdate}});
        // Rows with keys of their own; a nullable unique column keeps several
        // nulls, a table without a key anything.
        const int rows = *rc::gen::inRange(1, 5);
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

// ---- What is done in the grid.

enum class Action { Edit, Delete, Add };

struct Operation {
    Action action;
    int row = 0;     // of the rows as the client reads them, by tag order, modulo their count
    int column = 0;  // an edit's, modulo the columns but the tag
    Value typed;     // an edit's
    std::vector<std::optional<Value>> added;  // an added row's, per column: not typed, or typed
};

rc::Gen<Operation> GenOperation(const TableCase& table)
{
    return rc::gen::exec([table] {
        Operation operation;
        operation.action = *rc::gen::weightedElement<Action>({{4, Action::Edit}, {1, Action::Delete}, {2, Action::Add}});
        operation.row = *rc::gen::inRange(0, 100);
        std::vector<int> editable;
        for (size_t c = 0; c < table.columns.size(); ++c) {
            if (table.columns[c].name != Tag)
                editable.push_back(int(c));
        }
        operation.column = *rc::gen::elementOf(editable);
        operation.typed = *Typed(table.columns[operation.column].type);
        for (const Column& column : table.columns) {
            if (column.name == Tag)
                operation.added.push_back(Value());  // the tag is the test's own
            else if (*rc::gen::inRange(0, 4) == 0)
                operation.added.push_back(std::nullopt);
            else
                operation.added.push_back(column.key ? *rc::gen::map(InRange(column.type, true), [](QString t) { return Value(t); })
                                                     : *Typed(column.type));
        }
        return operation;
    });
}

// ---- Checking.

class TableWriteProperties : public testing::TestWithParam<Target> {
protected:
    void SetUp() override
    {
        database.emplace(Facts(GetParam()).driver);
        if (!database->Missing().isEmpty())
            GTEST_SKIP() << database->Missing().toStdString();
        family = Facts(GetParam()).family;
        session.start({ConnectionStringFor(GetParam(), *database)}, PressOK);
        ASSERT_TRUE(session.forms.fTabrix->LoggedIn()) << session.messages.join(QLatin1Char('\n')).toStdString();
    }

    void TearDown() override { session.finish(); }

    // Every row as the client reads it, by tag; a null as nothing, as the grid shows it.
    QMap<int, QStringList> ClientRows(const QString& name, const TableCase& table) const
    {
        QStringList printed;
        for (const Column& column : table.columns)
            printed << Printed(family, column.type, column.name);
        QMap<int, QStringList> rows;
        for (QStringList row : database->Query(QStringLiteral("SELECT %1 FROM %2").arg(printed.join(QStringLiteral(", ")), name))) {
            row.replaceInStrings(QRegularExpression(QStringLiteral("^NULL$")), QString());
            rows.insert(row[TagIndex(table)].toInt(), row);
        }
        return rows;
    }

    static int TagIndex(const TableCase& table)
    {
        for (size_t c = 0; c < table.columns.size(); ++c) {
            if (table.columns[c].name == Tag)
                return int(c);
        }
        return -1;
    }

    bool SameValue(Type type, const QString& shown, const QString& read) const
    {
        if (shown == read)
            return true;
        // Whole numbers by their digits: a double holds no more than 17.
        static const QRegularExpression floating(QStringLiteral("[.eEnN]"));
        if (!ComparedAsNumbers(family, type) || !(shown.contains(floating) || read.contains(floating)))
            return false;
        const std::optional<double> a = Number(shown);
        const std::optional<double> b = Number(read);
        return a && b && (*a == *b || (std::isnan(*a) && std::isnan(*b)));
    }

    // A number's text as C reads it: "Inf", "Infinity" and "NaN" too.
    static std::optional<double> Number(const QString& text)
    {
        const QByteArray bytes = text.toLatin1();
        char* end = nullptr;
        const double number = std::strtod(bytes.constData(), &end);
        return !bytes.isEmpty() && end == bytes.constData() + bytes.size() ? std::optional<double>(number) : std::nullopt;
    }

    // Every row of the table is in the grid, each value as the client
    // reads it unless its column is marked inexact.
    void CheckShown(TfMDITable& window, const QString& name, const TableCase& table, const QMap<int, QStringList>& client) const
    {
        TabxDataSet& grid = *window.DataSet;
        RC_ASSERT(grid.rowCount() == client.size());
        const int tag = TagIndex(table);
        for (int row = 0; row < grid.rowCount(); ++row) {
            const QStringList shown = RowTexts(grid, row);
            const auto read = client.constFind(shown[tag].toInt());
            RC_ASSERT(read != client.constEnd());
            for (size_t c = 0; c < table.columns.size(); ++c) {
                if (Marked(grid, int(c)))
                    continue;
                if (!SameValue(table.columns[c].type, shown[int(c)], (*read)[int(c)])) {
                    RC_FAIL(QStringLiteral("table %1, tag %2, column %3: the grid shows '%4', the client reads '%5'")
                                .arg(name, shown[tag], table.columns[c].name, shown[int(c)], (*read)[int(c)])
                                .toStdString());
                }
            }
        }
    }

    static bool Marked(const TabxDataSet& grid, int column)
    {
        return grid.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().endsWith(QStringLiteral(" (inexact)"));
    }

    // The export holds the grid's rows, its header the grid's marks.
    void CheckExported(TfMDITable& window, const QString& name)
    {
        TabxDataSet& grid = *window.DataSet;
        const QString csv = ExportCsv(session, session.folder.filePath(name + QStringLiteral(".csv")));
        QString expected;
        for (int c = 0; c < grid.columnCount(); ++c)
            expected += QLatin1Char('"') + grid.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() + QStringLiteral("\",");
        expected += QStringLiteral("\r\n");
        for (int row = 0; row < grid.rowCount(); ++row) {
            for (const QString& cell : RowTexts(grid, row))
                expected += CsvField(cell) + QLatin1Char(',');
            expected += QStringLiteral("\r\n");
        }
        RC_ASSERT(csv.toStdString() == expected.toStdString());
        session.messages.clear();
    }

    // The grid's row of a tag; -1 where there is none.
    static int GridRow(const TabxDataSet& grid, int tagIndex, int tag)
    {
        for (int row = 0; row < grid.rowCount(); ++row) {
            if (CellText(grid, row, tagIndex).toInt() == tag)
                return row;
        }
        return -1;
    }

    bool Notice(const QString& message, const QString& name) const
    {
        return message.startsWith(QStringLiteral("Table '%1' stored the row, but not as typed").arg(name));
    }

    // Does the operation in the grid; whether it was written.
    bool Apply(TfMDITable& window, const QString& name, const TableCase& table, const Operation& operation, const QMap<int, QStringList>& before,
               int newTag)
    {
        TabxDataSet& grid = *window.DataSet;
        session.messages.clear();
        const int tagIndex = TagIndex(table);
        if (operation.action == Action::Add) {
            window.actAdd->trigger();
            const int row = grid.rowCount() - 1;
            EnterCell(window, row, tagIndex, QString::number(newTag));
            for (size_t c = 0; c < table.columns.size(); ++c) {
                if (int(c) != tagIndex && operation.added[c])
                    EnterCell(window, row, int(c), operation.added[c]->value_or(QString()));
            }
        } else {
            const int tag = (before.begin() + operation.row % before.size()).key();
            const int row = GridRow(grid, tagIndex, tag);
            RC_ASSERT(row >= 0);
            if (operation.action == Action::Delete) {
                window.grid->setCurrentIndex(grid.index(row, 0));
                window.actDelete->trigger();
            } else {
                RC_ASSERT(bool(grid.flags(grid.index(row, operation.column)) & Qt::ItemIsEditable));
                EnterCell(window, row, operation.column, operation.typed.value_or(QString()));
            }
        }
        const bool posted = window.PostEdits();
        grid.Cancel();
        bool refused = !posted;
        for (const QString& message : session.messages)
            refused = refused || !Notice(message, name);
        return !refused;
    }

    std::optional<OdbcDatabase> database;
    Family family = Family::SQLite;
    ExplorerSession session;
};

TEST_P(TableWriteProperties, EachWriteReachesItsOwnRowOrNoneAndTheGridShowsWhatTheClientReads)
{
    int made = 0;
    int written = 0;
    int refused = 0;
    corvane::test::CheckProperty(
        [&] {
            const TableCase table = *GenTable();
            const std::vector<Operation> operations = *rc::gen::resize(3, rc::gen::nonEmpty(rc::gen::container<std::vector<Operation>>(GenOperation(table))));
            const QString name = QStringLiteral("t%1").arg(++made);
            QStringList statements {CreateTable(family, name, table)};
            if (!table.rows.empty())
                statements << InsertRows(name, table);
            if (const QString trigger = CreateTrigger(family, name, table); !trigger.isEmpty())
                statements << trigger;
            database->Exec(statements.join(QStringLiteral("; ")));

            session.messages.clear();
            TfMDITable* window = OpenTableWindow(*session.forms.fTabrix, name);
            RC_ASSERT(window != nullptr);
            // Closed however the case ends, its edits dropped, so that no
            // later case meets it.
            const std::unique_ptr<TfMDITable, void (*)(TfMDITable*)> closing(window, [](TfMDITable* open) {
                open->DataSet->Cancel();
                open->close();
            });
            QMap<int, QStringList> before = ClientRows(name, table);
            RC_ASSERT(before.size() == qsizetype(table.rows.size()));
            CheckShown(*window, name, table, before);
            if (!session.messages.isEmpty())
                RC_FAIL(("opening " + name + ": " + session.messages.join(QLatin1Char('\n'))).toStdString());
            CheckExported(*window, name);

            TabxDataSet& grid = *window->DataSet;
            if (!grid.Editable()) {
                // Nothing can be typed, and the caption says why.
                RC_ASSERT(window->windowTitle().contains(QStringLiteral("(read-only: ")));
                RC_ASSERT(!(grid.flags(grid.index(0, 0)) & Qt::ItemIsEditable));
                RC_ASSERT(!window->actAdd->isEnabled());
                return;
            }
            int newTag = 100;
            const int tagIndex = TagIndex(table);
            for (const Operation& operation : operations) {
                if (before.isEmpty() && operation.action != Action::Add)
                    continue;
                const int tag = operation.action == Action::Add ? ++newTag : (before.begin() + operation.row % before.size()).key();
                const bool wrote = Apply(*window, name, table, operation, before, newTag);
                const QMap<int, QStringList> after = ClientRows(name, table);
                QMap<int, QStringList> others = after;
                QMap<int, QStringList> othersBefore = before;
                others.remove(tag);
                othersBefore.remove(tag);
                if (!wrote) {
                    // Refused before anything was written.
                    ++refused;
                    RC_ASSERT(after == before);
                } else {
                    ++written;
                    // Exactly its own row.
                    RC_ASSERT(others == othersBefore);
                    RC_ASSERT(after.contains(tag) == (operation.action != Action::Delete));
                    // A value stored as typed is not told otherwise.
                    if (operation.action == Action::Edit && operation.typed && after[tag][operation.column] == *operation.typed && !session.messages.isEmpty())
                        RC_FAIL(("typed as stored, yet told: " + session.messages.join(QLatin1Char('\n'))).toStdString());
                }
                CheckShown(*window, name, table, after);
                RC_ASSERT((GridRow(grid, tagIndex, tag) >= 0) == after.contains(tag));
                before = after;
            }
        },
        // A server costs a round trip a statement: fewer of its cases fit the time.
        {.cases = family == Family::SQLite ? 10 : 6, .maxSize = 20});
    // The cases wrote rows, and had rows refused: the property held over both.
    EXPECT_GT(written, 0);
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Connections, TableWriteProperties,
                         testing::Values(Target::SqliteNative, Target::PostgresNative, Target::PsqlOdbc, Target::SqliteOdbc, Target::MariaDbStrict,
                                         Target::MariaDbLoose),
                         TargetName);

}  // namespace
