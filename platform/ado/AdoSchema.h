#pragma once
// What a database holds: tables, views, system tables, procedures, and a
// table's columns (with their declared types), primary key and indexes.
// How each is listed is the database's (SqlDialect.h); names are the
// database's own, as the listings give them, a table of another schema
// than the ones a bare name reaches listed with its schema ("sales.orders").
//
// Table and column names that come from outside (scripts, settings) are
// checked against these listings before they go into a statement: matched
// without regard to case (scripts are upper-cased), an exact match first,
// and handed back as the real name quoted as the database quotes names.
// An unknown or ambiguous name throws EDatabaseError.
//
// The listings read the catalog each time. What name checks, column types
// and keys need is read once and kept by the connection (see AdoConnection);
// a name that is not found there is looked up once more in the catalog
// before it counts as unknown, so a table made meanwhile is found.
//
// Each listing and lookup is a step on the connection (AdoConnection::Run).
//
// Listings that a database does not offer are empty: SQLite has no
// procedures, and through ODBC neither procedures nor indexes are listed.
// Constraints are the exception (see there).
#include "AdoConnection.h"
#include "CatalogEntries.h"
#include "FieldType.h"
#include "NewRowKey.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// What a connection keeps of the catalog while it is open.
struct CatalogCache {
    std::optional<QList<TableName>> tables;
    std::optional<QList<TableName>> views;
    QHash<QString, QList<ColumnInfo>> columns;  // by real table name
    QHash<QString, QStringList> primaryKeys;    // by real table name
    QHash<QString, NewRowKey> newRowKeys;       // by real table name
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
    // Whether the table of that real name is a view, as the connection's
    // listing of views has it.
    bool IsKnownView(const QString& realTable) const;
    // What the connection keeps of the database's tables is read again
    // when next asked: of every table, or of the one of that real name.
    void Forget() const;
    void Forget(const QString& realTable) const;

    // The real name of a table or view (as listings give it), and that
    // name quoted for a statement.
    QString RealTableName(const QString& name) const;
    QString QuotedTableName(const QString& name) const;
    // A table by its real name, its schema apart where it has one.
    TableName TableNamed(const QString& realTable) const;
    // The real name of a column of a table or view (both given as from outside), quoted.
    QString QuotedColumnName(const QString& table, const QString& column) const;
    // The same for a column a table may lack: empty when it has none.
    QString OptionalColumnName(const QString& table, const QString& column) const;
    // A real column name quoted as one whole name; throws where the
    // database cannot take it whole.
    QString QuoteIdentifier(const QString& realName) const;

private:
    QList<TableName> KnownTablesAndViews(bool refresh) const;
    QString MatchColumn(const QString& table, const QString& column, bool required) const;
    QStringList Listed(TableKind kind) const;

    const AdoConnection& connection_;
};

}  // namespace platform
