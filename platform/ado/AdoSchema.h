#pragma once
// What a database holds, per backend: tables, views, system tables,
// procedures, and a table's columns (with their declared types), primary
// key and indexes. Names are the database's own, as the listings give them.
//
// Table and column names that come from outside (scripts, settings) are
// checked against these listings before they go into a statement: matched
// without regard to case (scripts are upper-cased), an exact match first,
// and handed back as the real name quoted by the driver. An unknown or
// ambiguous name throws EDatabaseError.
//
// The listings read the catalog each time. What name checks, column types
// and keys need is read once and kept by the connection (see AdoConnection);
// a name that is not found there is looked up once more in the catalog
// before it counts as unknown, so a table made meanwhile is found.
//
// Listings that a backend does not offer are empty: SQLite has no
// procedures, and through ODBC neither procedures nor indexes are listed.
// Through ODBC the rest is asked of the driver's catalogue functions
// (OdbcCatalog.h).
// Constraints are the exception (see there).
#include "AdoConnection.h"
#include "FieldType.h"
#include "NewRowKey.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

struct ColumnInfo {
    QString name;
    QString typeName;  // the declared type: "VARCHAR(50)", "timestamp without time zone" ...
    FieldType dataType = FieldType::Unknown;
    int length = -1;
    int precision = -1;
    int scale = -1;
    bool nullable = true;
};

struct ConstraintInfo {
    QString type;  // "PRIMARY KEY", "FOREIGN KEY", "UNIQUE", "CHECK", "EXCLUDE" or "TRIGGER"
    QString name;
};

// What a connection keeps of the catalog while it is open.
struct CatalogCache {
    std::optional<QStringList> tablesAndViews;
    QHash<QString, QList<ColumnInfo>> columns;  // by real table name
    QHash<QString, QStringList> primaryKeys;    // by real table name
    QHash<QString, NewRowKey> newRowKeys;       // by real table name
};

struct IndexInfo {
    QString name;
    bool unique = false;
    QStringList columns;  // in key order
};

class AdoSchema {
public:
    explicit AdoSchema(const AdoConnection& connection) : connection_(connection) {}

    QStringList Tables() const;
    QStringList Views() const;
    QStringList SystemTables() const;
    QStringList Procedures() const;
    // For a table or view by its real name; empty when there is none.
    QList<ColumnInfo> Columns(const QString& table) const;
    QStringList PrimaryKey(const QString& table) const;
    QList<IndexInfo> Indexes(const QString& table) const;
    // The named constraints of a table, in the order they were made. Only
    // PostgreSQL keeps a catalog of them: elsewhere this throws EDatabaseError.
    QList<ConstraintInfo> Constraints(const QString& table) const;
    // The columns and the key of a table by its real name, as the
    // connection keeps them.
    QList<ColumnInfo> KnownColumns(const QString& realTable) const;
    QStringList KnownPrimaryKey(const QString& realTable) const;

    // The real name of a table or view, and that name quoted for a statement.
    QString RealTableName(const QString& name) const;
    QString QuotedTableName(const QString& name) const;
    // The real name of a column of a table or view (both given as from outside), quoted.
    QString QuotedColumnName(const QString& table, const QString& column) const;
    // The same for a column a table may lack: empty when it has none.
    QString OptionalColumnName(const QString& table, const QString& column) const;
    // A real name quoted by the driver; throws when the driver's quoting
    // would not keep it one whole name.
    QString QuoteIdentifier(const QString& realName) const;

private:
    QStringList KnownTablesAndViews(bool refresh) const;
    QString MatchColumn(const QString& table, const QString& column, bool required) const;
    QStringList NameList(const char* sqliteSql, const char* postgresSql, const char* odbcTypes) const;

    const AdoConnection& connection_;
};

}  // namespace platform
