#pragma once
// How an INSERT through a connection hands back the key of the row it made.
// SQLite and PostgreSQL hand the written row back (RETURNING). Through ODBC
// that depends on the driver and on the database behind it, so the
// connection is asked, once per table and without writing anything: an
// INSERT of no row with RETURNING, which a driver that passes the written
// rows on answers with a result column; else a function of the database
// for the key of the last row the session made, of those that SQLite,
// MariaDB and MySQL know; else the key cannot be had.
#include <QString>

namespace platform {

class AdoConnection;

struct NewRowKey {
    enum class Way {
        ReturnedRow,      // INSERT ... RETURNING <key>
        SessionFunction,  // the statement below, right after the INSERT
        None,
    };
    Way way = Way::None;
    QString statement;
    // Why the key cannot be had, when it cannot.
    QString reason;
};

// For a table by its real name whose primary key is the one column `key`.
// Kept with the connection's catalog while it is open.
NewRowKey NewRowKeyOf(const AdoConnection& connection, const QString& realTable, const QString& key);

// Why the key of a row inserted into `table` (named as from outside)
// cannot be had through the connection; empty when it can, and when the
// table is not there (its own error says so where it is used).
QString WhyNoNewRowKey(const AdoConnection& connection, const QString& table);

}  // namespace platform
