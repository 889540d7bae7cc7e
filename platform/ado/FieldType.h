#pragma once
// The type of a column as the programs see it, whatever the backend calls
// it. SQLite hands dates back as text, so its columns are typed by their
// declared type, not by the values they happen to hold.
#include <QMetaType>
#include <QString>

namespace platform {

enum class FieldType {
    Unknown,
    String,
    SmallInt,
    Integer,
    LargeInt,
    Boolean,
    Float,
    Numeric,
    Date,
    Time,
    DateTime,
    Blob,
};

QString FieldTypeName(FieldType type);

// From a declared type as SQLite keeps it or PostgreSQL formats it:
// "VARCHAR(50)", "DATETIME", "timestamp without time zone", "smallint" ...
FieldType FieldTypeFromDeclared(const QString& declared);
// From a PostgreSQL type oid (the driver's type id of a result column).
FieldType FieldTypeFromPostgresOid(int oid);
// From the type of the values a driver hands back, where nothing better is known.
FieldType FieldTypeFromValueType(QMetaType type);

// The size figures of a declared type: "VARCHAR(50)" has length 50,
// "NUMERIC(10,2)" precision 10 and scale 2; -1 where the type gives none.
struct DeclaredSize {
    int length = -1;
    int precision = -1;
    int scale = -1;
};
DeclaredSize DeclaredSizeOf(const QString& declared, FieldType type);

}  // namespace platform
