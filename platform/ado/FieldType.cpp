/*
 * Maps what a backend says of a column to a FieldType, from one of three sources: the words of a
 * declared type, a PostgreSQL oid, or the Qt type of the values. Each mapping answers Unknown for
 * what it does not list. DeclaredSizeOf comes after them, because it needs the FieldType to tell
 * whether the figures in brackets are a length or a precision and scale.
 */
#include "FieldType.h"

#include <QRegularExpression>
#include <QStringList>

namespace platform {

QString FieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::Unknown: return QStringLiteral("Unknown");
    case FieldType::String: return QStringLiteral("String");
    case FieldType::SmallInt: return QStringLiteral("SmallInt");
    case FieldType::Integer: return QStringLiteral("Integer");
    case FieldType::LargeInt: return QStringLiteral("LargeInt");
    case FieldType::Boolean: return QStringLiteral("Boolean");
    case FieldType::Float: return QStringLiteral("Float");
    case FieldType::Numeric: return QStringLiteral("Numeric");
    case FieldType::Date: return QStringLiteral("Date");
    case FieldType::Time: return QStringLiteral("Time");
    case FieldType::DateTime: return QStringLiteral("DateTime");
    case FieldType::Blob: return QStringLiteral("Blob");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn of a new enumerator left out.
    return QStringLiteral("Unknown");
}

// Goes by the first word where that is enough and by the whole text where a type's name varies.
// The order of the tests decides when more than one could match, and an empty declaration ends as
// Unknown.
FieldType FieldTypeFromDeclared(const QString& declared)
{
    // The words of the type without its size: "CHARACTER VARYING(50)" -> "CHARACTER VARYING".
    static const QRegularExpression size(QStringLiteral("\\([^)]*\\)"));
    // "timestamp(3) without time zone" becomes "TIMESTAMP WITHOUT TIME ZONE": simplified closes
    // the gap the size leaves, and upper case lets the lists below compare exactly.
    const QString type = QString(declared).remove(size).simplified().toUpper();
    const QString word = type.section(QLatin1Char(' '), 0, 0);

    if (type.contains(QLatin1String("TIMESTAMP")) || word == QLatin1String("DATETIME"))
        return FieldType::DateTime;
    if (word == QLatin1String("DATE"))
        return FieldType::Date;
    // Only the first word counts, so "time without time zone" is a Time, while "TIMESTAMP" has
    // already been taken as a DateTime.
    if (word == QLatin1String("TIME") || word == QLatin1String("TIMETZ"))
        return FieldType::Time;
    // Found anywhere in the text, so "NVARCHAR", "CHARACTER VARYING" and "TINYTEXT" are all
    // strings.
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("TEXT")) || type.contains(QLatin1String("CLOB")))
        return FieldType::String;

    // Whole words, not parts of them: otherwise "POINT" and "INTERVAL" would pass for an INT.
    static const QStringList smallInts {QStringLiteral("SMALLINT"), QStringLiteral("INT2"), QStringLiteral("TINYINT"), QStringLiteral("SMALLSERIAL")};
    static const QStringList integers {QStringLiteral("INT"), QStringLiteral("INTEGER"), QStringLiteral("INT4"), QStringLiteral("MEDIUMINT"), QStringLiteral("SERIAL")};
    static const QStringList largeInts {QStringLiteral("BIGINT"), QStringLiteral("INT8"), QStringLiteral("BIGSERIAL")};
    // "DOUBLE PRECISION" is found by its first word, DOUBLE.
    static const QStringList floats {QStringLiteral("REAL"), QStringLiteral("FLOAT"), QStringLiteral("FLOAT4"), QStringLiteral("FLOAT8"), QStringLiteral("DOUBLE")};
    static const QStringList numerics {QStringLiteral("NUMERIC"), QStringLiteral("DECIMAL"), QStringLiteral("MONEY")};
    static const QStringList booleans {QStringLiteral("BOOL"), QStringLiteral("BOOLEAN"), QStringLiteral("BIT")};
    static const QStringList blobs {QStringLiteral("BLOB"), QStringLiteral("BYTEA"), QStringLiteral("BINARY"), QStringLiteral("VARBINARY"), QStringLiteral("IMAGE")};

    if (smallInts.contains(word))
        return FieldType::SmallInt;
    if (integers.contains(word))
        return FieldType::Integer;
    // This one is compared whole, as its first word, UNSIGNED, says nothing of the size.
    if (largeInts.contains(word) || type == QLatin1String("UNSIGNED BIG INT"))
        return FieldType::LargeInt;
    if (floats.contains(word))
        return FieldType::Float;
    if (numerics.contains(word))
        return FieldType::Numeric;
    if (booleans.contains(word))
        return FieldType::Boolean;
    if (blobs.contains(word))
        return FieldType::Blob;
    return FieldType::Unknown;
}

FieldType FieldTypeFromPostgresOid(int oid)
{
    switch (oid) {
    case 16: return FieldType::Boolean;                  // bool
    case 17: return FieldType::Blob;                     // bytea
    case 18: case 19: case 25: case 1042: case 1043:     // char, name, text, bpchar, varchar
        return FieldType::String;
    case 20: return FieldType::LargeInt;                 // int8
    case 21: return FieldType::SmallInt;                 // int2
    case 23: return FieldType::Integer;                  // int4
    case 700: case 701: return FieldType::Float;         // float4, float8
    case 790: case 1700: return FieldType::Numeric;      // money, numeric
    case 1082: return FieldType::Date;                   // date
    case 1083: case 1266: return FieldType::Time;        // time, timetz
    case 1114: case 1184: return FieldType::DateTime;    // timestamp, timestamptz
    default: return FieldType::Unknown;
    }
}

FieldType FieldTypeFromValueType(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::QString: return FieldType::String;
    case QMetaType::Short: case QMetaType::UShort: return FieldType::SmallInt;
    case QMetaType::Int: case QMetaType::UInt: return FieldType::Integer;
    case QMetaType::LongLong: case QMetaType::ULongLong: return FieldType::LargeInt;
    case QMetaType::Bool: return FieldType::Boolean;
    case QMetaType::Double: case QMetaType::Float: return FieldType::Float;
    case QMetaType::QDate: return FieldType::Date;
    case QMetaType::QTime: return FieldType::Time;
    case QMetaType::QDateTime: return FieldType::DateTime;
    case QMetaType::QByteArray: return FieldType::Blob;
    default: return FieldType::Unknown;
    }
}

// A figure stays -1 unless the declaration gives it and the type has a use for it: "INT(11)" and
// "timestamp(3)" match the pattern, yet leave all three at -1.
DeclaredSize DeclaredSizeOf(const QString& declared, FieldType type)
{
    // One or two unsigned whole numbers, spaces allowed: "NUMERIC(10, 2)" captures 10 and 2, and
    // "VARCHAR(MAX)" does not match.
    static const QRegularExpression figures(QStringLiteral("\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\)"));
    DeclaredSize size;
    const QRegularExpressionMatch match = figures.match(declared);
    if (!match.hasMatch())
        return size;
    if (type == FieldType::String || type == FieldType::Blob) {
        size.length = match.captured(1).toInt();
    } else if (type == FieldType::Numeric || type == FieldType::Float) {
        size.precision = match.captured(1).toInt();
        // "NUMERIC(10)" has no second figure, so its scale stays -1 rather than turning into 0.
        if (match.hasCaptured(2))
            size.scale = match.captured(2).toInt();
    }
    return size;
}

}  // namespace platform
