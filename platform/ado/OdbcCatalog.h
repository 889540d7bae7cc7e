#pragma once
// What an ODBC data source holds, asked of the driver's own catalogue
// functions on the database the connection opened (and the table's
// schema, where it has one): the names of its
// tables, views or system tables, a table's columns with their declared
// types, and its primary key. (Qt's driver asks for every database's
// tables, and hands table names to the driver with a terminating zero
// counted, so some drivers find no column and no key.)
//
// Every failure throws EDatabaseError.
#include "AdoConnection.h"
#include "CatalogEntries.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

// `types`: the driver's table types, "TABLE", "VIEW" or "SYSTEM TABLE".
QStringList OdbcTableNames(const AdoConnection& connection, const QString& types);
QList<ColumnInfo> OdbcColumns(const AdoConnection& connection, const TableName& table);
// In key order; empty for a table without one.
QStringList OdbcPrimaryKey(const AdoConnection& connection, const TableName& table);

}  // namespace platform
