#pragma once
// The descriptions of the dialects (SqlDialect.h), one a file, and the
// choice among them when a connection opens.
#include "SqlDialect.h"

#include <memory>

namespace platform {

// The description for the open connection, whose statements go through
// `client`: through ODBC as the driver names its database.
std::unique_ptr<SqlDialect> ChooseDialect(const AdoConnection& connection, ClientLibrary client);

std::unique_ptr<SqlDialect> SqliteDialect();
std::unique_ptr<SqlDialect> PostgresDialect();
std::unique_ptr<SqlDialect> SqliteOdbcDialect();
std::unique_ptr<SqlDialect> PostgresOdbcDialect();
std::unique_ptr<SqlDialect> MariaDbOdbcDialect(const QString& databaseName);
// What both PostgreSQL descriptions compare a column with (see
// SqlDialect::HoldsValue): a value of a type without an equality (json,
// xml, the geometric ones) by its text, any other by the type's own
// equality, which reads a time given without its zone in the session's.
QString PostgresHoldsValue(const QString& column, const QString& mark, const ColumnInfo& declared);
// What both SQLite descriptions compare a column with to find it still
// holding the value `read` from it (see SqlDialect::HoldsAsRead): the same
// storage class and the same bytes, whatever the column's collation.
QString SqliteHoldsAsRead(const QString& column, const QString& mark, const QVariant& read);

// How both PostgreSQL descriptions bound a statement's wait for another
// session's lock (SqlDialect::KeepLockWait), and the SQL state by which
// the server says it ended a statement for it.
int PostgresKeepLockWait(const AdoConnection& connection, int ms);
inline constexpr const char* PostgresLockNotAvailable = "55P03";

// Why a PostgreSQL table's new row cannot be made without a value of its
// key (`key`, one column): the server gives the column none of its own.
// Empty where it does, and for a key of several columns.
QString PostgresUnnumberedKey(const AdoConnection& connection, const TableName& table, const QStringList& key);

// Any other database behind an ODBC driver, named as the driver names it.
std::unique_ptr<SqlDialect> OtherOdbcDialect(const AdoConnection& connection, const QString& databaseName);

}  // namespace platform
