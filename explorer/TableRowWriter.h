#pragma once
// Writes the rows a table window's grid edits back to their table: a new
// row with the fields that were set, a changed row by its primary key, a
// deleted row by its key.
//
// Values travel as the database's own text both ways. The row is found by
// its key exactly as it was read (on PostgreSQL the server's text, which
// the server reads back as the key's type; through ODBC as OdbcValues read
// it; on SQLite the stored value with its own storage class), never by a
// value rebuilt as a double or a date and time. A key the driver cannot
// read exactly, or a column name the database cannot take whole, makes the
// table read-only before anything is written. Only the fields that were set are written, each as the text
// typed in the grid, bound, for the database to convert to the column's
// type (a text it cannot read as that type is refused with its reason; on
// SQLite, which would keep any text, a number column takes only a number).
// Each write gives back the row as the table now holds it, read as the
// window reads its rows (a new row through ODBC as it was written); a blob
// the edit did not touch is not read again. A write is kept only when it
// changed exactly the one row: one that a rule or a trigger of the table
// made write none or several is undone, and the user is told what
// happened. A database that counts only the rows a write changed counts
// none where the row held the values already: that is no failure.
//
// An edit or a delete applies only where the row still holds what the
// grid read: every value of the row as it was read is in the statement's
// condition, compared by the database as it holds it (SQLite's by storage
// class and bytes, whatever a column's collation folds; elsewhere as a
// value of its column's type; a value the driver gives rounded, or without
// its zone, as the database can reproduce that reading, else left out; a
// blob by its bytes). A row another program changed meanwhile is not
// written: ERowChanged says so and holds the row as the table now holds it.
//
// Every failure throws platform::EDatabaseError.
#include "AdoConnection.h"
#include "AdoCursor.h"
#include "AdoStatement.h"
#include "DatabaseError.h"
#include "ExactStatement.h"
#include "NewRowKey.h"
#include "ResultColumns.h"
#include "TableStatements.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// A write refused because its row no longer holds what the grid read.
class ERowChanged : public platform::EDatabaseError {
public:
    ERowChanged(const QString& message, platform::ResultRow stored) : EDatabaseError(message), stored_(std::move(stored)) {}
    // The row as the table holds it now, in the order of the columns read.
    const platform::ResultRow& Stored() const { return stored_; }

private:
    platform::ResultRow stored_;
};

class TableRowWriter {
public:
    // `table` is a table's or a view's real name, `columns` the columns
    // of its rows as they were read.
    TableRowWriter(platform::AdoConnection& connection, const QString& table, const std::vector<platform::ResultColumn>& columns);

    QString Table() const { return table_; }
    // Why the rows cannot be found again to change or delete them, in a few
    // words: a view, a table without a primary key, one whose key the
    // driver cannot read exactly (an edit might reach another row), or one
    // with a column name the database cannot take whole. Empty when they can.
    QString ReadOnlyReason() const { return readOnly_; }

    // The fields in `set` (by column index) take their `values` (the grid's
    // texts; an empty text is null but in a text column); the row comes back
    // in the order of `columns`.
    platform::ResultRow Insert(const std::vector<platform::ResultColumn>& columns, const platform::ResultRow& values,
                               const std::vector<bool>& set);
    // `original` is the row as it was read: its key finds the row, and its
    // values stand for the fields not read back.
    platform::ResultRow Update(const std::vector<platform::ResultColumn>& columns, const platform::ResultRow& original,
                               const platform::ResultRow& values, const std::vector<bool>& set);
    void Delete(const std::vector<platform::ResultColumn>& columns, const platform::ResultRow& original);

    // After an insert or an update: what the user is told of values the
    // database stored otherwise than typed, with what it said of them;
    // empty when it stored them as typed.
    QString StoredOtherwise() const { return notice_; }

private:
    // The connection, opened afresh when it was lost: the write after a
    // loss connects again.
    platform::AdoConnection& Connection()
    {
        connection_.OpenAgainWhenLost();
        return connection_;
    }
    // A column's name as quoted when the writer was made.
    QString Quoted(const QString& name) const;
    // The condition on the key of `original`, its values added to
    // `bindings`: `asRead`, as read from the table, compared exactly as
    // the database holds them; else (a key as written) as values of their
    // type.
    QString KeyCondition(const std::vector<platform::ResultColumn>& columns, const platform::ResultRow& original, platform::Bindings& bindings,
                         bool asRead) const;
    // The key's condition, and that every other value is as in `original`.
    QString RowCondition(const std::vector<platform::ResultColumn>& columns, const platform::ResultRow& original,
                         platform::Bindings& bindings) const;
    // The column as the catalog declares it.
    platform::ColumnInfo Declared(const platform::ResultColumn& column) const;
    // What the user is told of a written row: the fields in `set` whose
    // stored value is not the value written (`written`, typed as
    // `typed`), as a value of its type; empty where there is none.
    QString NoticeOf(platform::AdoConnection& connection, const std::vector<platform::ResultColumn>& columns, const platform::ResultRow& typed,
                     const platform::ResultRow& written, const platform::ResultRow& stored, const std::vector<bool>& set) const;
    // A typed text as it is bound for the column.
    QVariant Bindable(const platform::ResultColumn& column, const QVariant& typed) const;
    // The select list of `columns` where `read` is set (TableStatements.h).
    platform::ColumnsRead ColumnList(const std::vector<platform::ResultColumn>& columns, const std::vector<bool>& read) const;
    // The rows of the table that `condition` finds.
    qlonglong CountRows(platform::AdoConnection& connection, const QString& condition, const platform::Bindings& bindings) const;
    // Says why a write of the row `original` wrote none, by what the table
    // holds now: the row is gone (another program deleted it or changed
    // its key), another program changed it (ERowChanged), or the table kept
    // it as it was (a trigger or a rule turned the write down). Returns
    // where an update wrote none because the row held its values already,
    // as a database that counts only changed rows counts it.
    void NoRowWritten(platform::AdoConnection& connection, const std::vector<platform::ResultColumn>& columns,
                      const platform::ResultRow& original, bool update) const;
    // Runs a write of one row, in the transaction the caller holds, and
    // keeps what the database said of its values; throws where it wrote
    // several rows (counted by the rows it returned, or by the rows it
    // affected). Where it wrote none, `noRow` throws why, or returns where
    // nothing is wrong. The rows it returns are read whole as `wholeOf`
    // says (TableStatements.h).
    platform::ExactResult RunOneRowWrite(platform::AdoConnection& connection, const QString& sql, const platform::Bindings& bindings,
                                         bool returnsRows, const std::function<void()>& noRow, const std::vector<int>& wholeOf = {});
    // The same in a transaction of its own, committed once the one row is written.
    platform::ExactResult WriteOneRow(platform::AdoConnection& connection, const QString& sql, const platform::Bindings& bindings,
                                      bool returnsRows, const std::function<void()>& noRow, const std::vector<int>& wholeOf = {});
    // Runs a write of one row without RETURNING (`writeFindingKey`, which
    // gives the row with its key as the write left it: as typed, or as the
    // database made it) and reads the row again, the `read` columns, before
    // the write is kept; where that key finds no row, the write is done
    // again (`write`) and the row found by the one key it brought into the
    // table. A row not found so is undone and the user told. `original` is
    // the row an update changes, null for a new row.
    platform::ResultRow WriteAndFindAgain(platform::AdoConnection& connection, const std::vector<platform::ResultColumn>& columns,
                                          const platform::ResultRow& written, const std::vector<bool>& read,
                                          const std::function<platform::ResultRow(platform::AdoConnection&)>& writeFindingKey,
                                          const std::function<void(platform::AdoConnection&)>& write, const platform::ResultRow* original);
    // Whether a row other than `original` (an update's row; null for a new
    // row) holds the key `written` gives, as the write is about to give it.
    bool KeyHeldByAnotherRow(platform::AdoConnection& connection, const std::vector<platform::ResultColumn>& columns,
                             const platform::ResultRow& written, const platform::ResultRow* original) const;
    // Every key of the table, in key order.
    std::vector<platform::ResultRow> KeyRows(platform::AdoConnection& connection) const;
    static QString KeyText(const platform::ResultRow& key);

    // Through a connection that hands back no written row: inserts the row,
    // finds its key as the database made it (NewRowKey.h), and reads it
    // again by that key.
    platform::ResultRow InsertFoundByKey(platform::AdoConnection& connection, const std::vector<platform::ResultColumn>& columns,
                                         const QString& sql, const platform::Bindings& bindings, const platform::ResultRow& written,
                                         const std::vector<platform::WrittenValue>& writtenValues, const std::function<void()>& noRow);
    // The `read` columns of the row that the key of `row` (`asRead`: as
    // KeyCondition) finds; nothing where it finds none.
    std::optional<platform::ResultRow> ReadByKey(platform::AdoConnection& connection, const std::vector<platform::ResultColumn>& columns,
                                                 const platform::ResultRow& row, const std::vector<bool>& read, bool asRead) const;

    platform::AdoConnection& connection_;
    QString table_;
    QString quotedTable_;
    QHash<QString, QString> quoted_;  // every column's name, quoted
    QList<platform::ColumnInfo> declared_;
    QStringList key_;
    QString readOnly_;
    // Of the last write: what the database said of its values, and what the user is told.
    QStringList warnings_;
    QString notice_;
};
