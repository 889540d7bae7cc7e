#pragma once
// How the key of the row an INSERT makes comes back, as the database made
// it: each database's description (SqlDialect.h) says which way its
// connection can give it for a table, found out once per table without
// writing anything, and the row is then found again by exactly that key
// or not written at all. Each function that reaches the database is a
// step on the connection (AdoConnection::Run).
#include "AdoStatement.h"
#include "CatalogEntries.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

namespace platform {

class AdoConnection;

struct NewRowKey {
    enum class Way {
        // INSERT ... RETURNING <key columns>.
        ReturnedRow,
        // `statement`, right after the INSERT, gives the key itself: the
        // key is one column whose value that session function is (SQLite's
        // row id where the key is its alias, an auto-numbered column's
        // LAST_INSERT_ID()).
        SessionFunction,
        // `statement`, right after the INSERT, gives the new row's row id,
        // by which `rowId` (as a statement names it) finds its key.
        RowId,
        // The values written find the new row, where they find it alone.
        WrittenValues,
        // No new row can be found again: `reason` says why.
        None,
    };
    Way way = Way::None;
    QString statement;
    QString rowId;
    // The session function gives the key only where the INSERT gives it no
    // value (an auto-numbered column's); else the row is found by the
    // values written.
    bool onlyUngivenKey = false;
    QString reason;
    // Why a new row that gives these key columns no value would be left
    // with a null in its key, which finds no row (SQLite keeps nulls in
    // most keys); empty where the database gives every key column a value
    // of its own or refuses such a row.
    QString nullKey;
    QStringList nullKeyColumns;
    // Why a new row must give its key a value, which the database gives it
    // none of its own and refuses the row without (SQLite's table WITHOUT
    // ROWID); empty where it numbers the key or keeps a null.
    QString unnumberedKey;
};

// The way for a table by its real name, kept with the connection's catalog
// while it is open.
NewRowKey NewRowKeyOf(const AdoConnection& connection, const QString& realTable);

// Why the key of a row inserted into `table` (named as from outside)
// without a value for its key cannot be found again exactly: the table has
// no key, the connection cannot give it, the key would stay null, or the
// database gives it no value and refuses the row. Empty
// when it can, and when the table is not there (its own error says so
// where it is used).
QString WhyNoNewRowKey(const AdoConnection& connection, const QString& table);

// A value written into a column of a new row.
struct WrittenValue {
    QString column;  // the real name
    QVariant value;
};

// Throws, saying why, where a new row of the table by its real name that
// writes `written` would be left with a null in its key.
void RefuseNullKey(const NewRowKey& way, const QString& realTable, const std::vector<WrittenValue>& written);

// Right after an INSERT of one row into the table by its real name, on the
// same connection: its key as the database holds it, in key order, where
// `way` finds it by a session function (SessionFunction, RowId).
std::vector<QVariant> KeyOfLastInsert(const AdoConnection& connection, const QString& realTable, const NewRowKey& way);

// Runs `insert` (an INSERT of one row into the table by its real name,
// without RETURNING, with `bindings`; `written` are its columns and
// values) and gives back the new row's key as the database holds it, in
// key order, read exactly (ExactStatement.h); nothing for a table without
// a key. Runs inside the caller's WriteTransaction, begun after the table's
// NewRowKeyOf was asked (finding the way out may run a statement that the
// database refuses): a row that cannot come back alone and whole (its key
// left null, values that find another row too) is refused before it is
// written, and one that does not (none written, several) throws
// EDatabaseError, and the transaction's end undoes it. `afterInsert`, where
// given, runs right after the INSERT, before any other statement: what the
// database said of the write is read there.
std::vector<QVariant> InsertFindingKey(const AdoConnection& connection, const QString& realTable, const QString& insert, const Bindings& bindings,
                                       const std::vector<WrittenValue>& written, const std::function<void()>& afterInsert = {});

}  // namespace platform
