#pragma once
// One statement whose rows are read as they come, a chunk at a time, so a
// result of any size shows its first rows at once and can be written out
// without holding it all (AdoQuery, by contrast, reads every row at Open).
//
// The statement text goes to the database as it is: no parameters, no
// placeholder scanning (a colon in the text stays a colon). While rows are
// left to read, the statement holds its connection: on PostgreSQL any other
// statement on that connection would end it, so a cursor gets a connection
// of its own (a session) when anything else may run meanwhile.
//
// Values come as exactly as the database keeps them (see ExactValues).
//
// Execute, each Fetch, Skip and Close are a step each on the connection
// (AdoConnection::Run). The cursor is not used from the events that run
// while one of its own steps waits.
//
// Every failure throws EDatabaseError.
#include "AdoConnection.h"
#include "ExactValues.h"
#include "ResultColumns.h"
#include "SqliteRows.h"

#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

using ResultRow = std::vector<QVariant>;

// A statement for a cursor, whose last result columns may give earlier
// ones' values whole where the driver would give them otherwise
// (TableStatements.h): `wholeOf` names, for each of those last columns,
// the column whose value it gives, which is read from there; the rows and
// the columns are those before them.
struct CursorStatement {
    QString sql;
    std::vector<int> wholeOf;
};

class AdoCursor {
public:
    explicit AdoCursor(const AdoConnection& connection) : connection_(connection) {}
    ~AdoCursor() { Close(); }
    AdoCursor(const AdoCursor&) = delete;
    AdoCursor& operator=(const AdoCursor&) = delete;

    // Runs the statement; its first rows are not read yet. PostgreSQL
    // takes several statements in one text and runs them in one go: those
    // before the first that gives rows are run through here, and a failure
    // of any throws (the database then undoes the batch, unless the batch
    // committed its work itself).
    void Execute(const QString& sql) { Execute(CursorStatement {sql, {}}); }
    void Execute(const CursorStatement& statement);
    QString SQL() const { return statement_.sql; }
    const CursorStatement& Statement() const { return statement_; }
    // Whether the statement gave rows (a SELECT) rather than a count.
    bool ReturnsRows() const { return returnsRows_; }
    // The rows each statement without rows changed, in order (what the
    // database reports): one count for a single statement.
    const std::vector<int>& RowsAffected() const { return rowsAffected_; }
    // A column's mark of inexact values may come with a row read (see OdbcValues).
    const std::vector<ResultColumn>& Columns() const { return columns_; }

    // Appends up to `count` more rows to `rows`; false once the last row
    // has been read, when the statement lets go of its connection. The
    // statements after those rows run then; a failure of any throws.
    bool Fetch(int count, std::vector<ResultRow>& rows);
    // Reads the rest without keeping it (the statements after the rows run
    // too), adding every row it read to `count`, also when it throws.
    void Skip(int& count);
    bool AtEnd() const { return !query_ && !sqlite_; }
    // Lets go of the statement and any rows left. Never throws.
    void Close();

private:
    // The steps, on the connection's thread.
    void Start();
    bool Read(int count, std::vector<ResultRow>& rows);
    void SkipRest(int& count);
    void LetGo();
    // Once the rows are read: the statements after them run to their end,
    // the statement lets go, and the failure of any is thrown.
    void FinishStatements();

    const AdoConnection& connection_;
    CursorStatement statement_;
    // The statement while rows are left: SQLite's are read straight from
    // SQLite (see SqliteRows), the others through the driver.
    std::unique_ptr<SqliteRows> sqlite_;
    std::optional<QSqlQuery> query_;
    std::optional<ExactValues> values_;
    std::vector<ResultColumn> columns_;
    bool returnsRows_ = false;
    std::vector<int> rowsAffected_;
};

}  // namespace platform
