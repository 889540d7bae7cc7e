#pragma once
// A statement run straight on SQLite's own interface, to read many rows
// fast: Qt's driver turns every text into UTF-16 and copies every value
// twice before handing it on, which costs more than SQLite's own reading.
// Values come as the driver would give them: whole numbers as 64-bit
// integers, floating-point numbers as doubles, texts, byte strings, and a
// null as an untyped null.
//
// Values to bind go with their own storage class (a whole number as an
// integer, a double as a real, a text as text, bytes as a blob), so a
// value read from a row finds that row again exactly.
//
// Only one statement: a text with a second one after it is refused, as the
// driver refuses it. Every failure throws EDatabaseError.
#include "AdoConnection.h"
#include "AdoStatement.h"

#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// The open SQLite connection's own handle; throws for any other connection.
sqlite3* SqliteHandle(const AdoConnection& connection);

class SqliteRows {
public:
    // Runs `sql` on the connection's SQLite database with the parameters
    // ":name" of `bindings`; its first row, if any, is read already.
    SqliteRows(const AdoConnection& connection, const QString& sql, const Bindings& bindings = {});

    bool ReturnsRows() const;
    int RowsAffected() const { return rowsAffected_; }
    // The result's columns: their names, tables and types as the driver gives them.
    QSqlRecord Record() const;

    // The next row's values into `row` (as wide as the result); false after the last.
    bool Next(std::vector<QVariant>& row);

private:
    void Bind(const Bindings& bindings);
    void Step();
    // Throws SQLite's reason for `result`: EStatementLocked where another
    // connection's lock outlasted the session's wait for it.
    [[noreturn]] void Fail(int result, const QString& reason) const;

    const AdoConnection& connection_;

    struct Finalize {
        void operator()(sqlite3_stmt* statement) const;
    };
    std::unique_ptr<sqlite3_stmt, Finalize> statement_;
    // A row has been stepped to and is not read yet.
    bool pending_ = false;
    int rowsAffected_ = 0;
};

}  // namespace platform
