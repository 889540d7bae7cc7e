#pragma once
// Tables and writes generated for the table window's property, from the
// types' own rules (TableWriteProperties.cpp): the column types and how
// each database names and its client prints them, values inside, at and
// beyond a type's edges, tables of every key shape with rows and a trigger,
// and what is done to them in the grid.
#include <QString>
#include <optional>
#include <ostream>
#include <rapidcheck.h>
#include <vector>

namespace generated {

enum class Family { SQLite, PostgreSQL, MariaDB };

// The column types the tables are made of. Beside those every database
// has: a text of any length (Note), and the types whose values a driver
// gives otherwise: PostgreSQL's bit strings (Bits) and composite types (Pair,
// made by MakeTypes), SQLite's BOOLEAN and BLOB columns, which keep texts.
enum class Type { Integer, BigInt, Text, Double, Single, Decimal, Date, Timestamp, Note, Bits, Pair, Boolean, Blob };

QString TypeName(Family family, Type type);
// A type of the family's value columns.
rc::Gen<Type> ValueType(Family family);
// What a database of the family needs before its tables are made.
QString MakeTypes(Family family);
// Whether the client prints a column's values as the hexadecimal of their
// UTF-8 bytes (a blob column's texts after "TEXT:") (a text, whose zero character, leading byte-order mark or
// character beyond the Basic Multilingual Plane a client's text output
// would not carry whole).
bool PrintedAsBytes(Type type);
// Values compared as numbers where they are written as floating-point
// ones: the grid writes such a number in its fewest digits, a client in
// its own way (SQLite's with up to 20). SQLite keeps one in any column
// but a text's (a whole number past its range becomes one).
bool ComparedAsNumbers(Family family, Type type);
// The client's expression that prints a column's value exactly.
QString Printed(Family family, Type type, const QString& column);

// A text typed into the grid; std::nullopt is no value (a null).
using Value = std::optional<QString>;

enum class KeyShape { RowidAlias, Integer, Text, Float, Decimal, DateTime, Composite, NullableUnique, None };
enum class Trigger { None, RefuseUpdate, IgnoreUpdate, MoveKeyOnUpdate, MoveKeyOnInsert };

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
    // SQLite's conflict clause of the key and the unique column ("ON
    // CONFLICT REPLACE"); empty for none, and on the other databases.
    QString conflict;
};

// The column by which the test knows a row: the rows' order, never written.
inline const QString Tag = QStringLiteral("tag");

// Whether a column takes typing in the grid (a blob's does not).
bool Typable(Type type);

QString CreateTable(Family family, const QString& name, const TableCase& table);
QString InsertRows(Family family, const QString& name, const TableCase& table);
// A value as a literal of the family's SQL.
QString Literal(Family family, const Value& value);
// The trigger's statements; empty where the database has no such trigger
// or the key cannot be moved.
QString CreateTrigger(Family family, const QString& name, const TableCase& table);
rc::Gen<TableCase> GenTable(Family family);

enum class Action { Edit, Delete, Add };

// What another session changes in the row an edit or a delete is for,
// between the grid's reading and its write (the row written again whole):
// a value column, never the key's, the tag's or a unique one.
struct Meanwhile {
    int column = 0;
    Value value;
};

struct Operation {
    Action action;
    int row = 0;     // of the rows as the client reads them, by tag order, modulo their count
    int column = 0;  // an edit's, never the tag's
    Value typed;     // an edit's
    std::vector<std::optional<Value>> added;  // an added row's, per column: not typed, or typed
    std::optional<Meanwhile> meanwhile;       // an edit's or a delete's
};

rc::Gen<Operation> GenOperation(const TableCase& table, Family family);

// Whether `column` keeps its rows apart (the key's, or a unique one's).
bool KeepsRowsApart(const TableCase& table, const Column& column);

// As RapidCheck shows a failing case.
void showValue(const TableCase& table, std::ostream& out);
void showValue(const Operation& operation, std::ostream& out);

}  // namespace generated
