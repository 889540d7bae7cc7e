#pragma once
// What a database's catalog lists: tables, their columns, keys, indexes
// and constraints, as the layer hands them on.
#include "FieldType.h"

#include <QString>
#include <QStringList>

namespace platform {

// A table or view as the catalog lists it.
struct TableName {
    // Where the database keeps tables apart by schema, the table's schema;
    // empty where it lists them without one.
    QString schema;
    QString name;
    // How listings show the table and the programs name it: the bare name,
    // or "schema.name" for a table a bare name does not reach.
    QString listed;
};

enum class TableKind { Table, View, SystemTable };

struct ColumnInfo {
    QString name;
    QString typeName;  // the declared type: "VARCHAR(50)", "timestamp without time zone" ...
    FieldType dataType = FieldType::Unknown;
    int length = -1;
    int precision = -1;
    int scale = -1;
    bool nullable = true;
    // A row of fields of its own (PostgreSQL's composite types), which the
    // database reads from a text only where the type is named.
    bool composite = false;
};

struct ConstraintInfo {
    QString type;  // "PRIMARY KEY", "FOREIGN KEY", "UNIQUE", "CHECK", "EXCLUDE" or "TRIGGER"
    QString name;
};

struct IndexInfo {
    QString name;
    bool unique = false;
    QStringList columns;  // in key order
};

}  // namespace platform
