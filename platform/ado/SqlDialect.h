#pragma once
// What differs between the databases a connection reaches, described once
// per dialect and chosen when the connection opens: SQLite and PostgreSQL
// reached through their own client libraries, and behind ODBC whichever
// database the driver reports (PostgreSQL, SQLite, MariaDB or MySQL; any
// other gets a conservative description that asks the driver what it can).
//
// Every question on which the databases differ is answered here, and
// nowhere else branches on which database it is: how a new row's key comes
// back, how names are quoted, how a write's warnings are read, which types
// keep what, how the catalog is listed, how a write is begun and undone,
// and how a session is held to reading only. A new driver or setting is a
// new description, not a change to the code that uses the answers.
//
// The one thing code outside the descriptions may tell apart is the client
// library a connection's rows travel through (ClientLibrary): reading rows
// and binding values differ between the libraries, not between the
// databases behind them.
#include "CatalogEntries.h"
#include "NewRowKey.h"

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

class QSqlError;

namespace platform {

class AdoConnection;
class StatementCancel;
struct ResultColumn;

// The client library a connection's statements and rows go through.
enum class ClientLibrary {
    Sqlite,    // SQLite's own, in process
    Postgres,  // PostgreSQL's libpq
    Odbc,      // the ODBC driver manager and the source's driver
};

// How texts travel between the layer and an ODBC driver: as UTF-16
// through its wide interface, or as UTF-8 through its narrow one.
enum class OdbcText { Utf16, Utf8 };

// What an ODBC driver said of a failed statement besides its text: the
// SQL state and the driver's own number of the error (Qt's error carries
// the number alone). Empty outside ODBC.
struct OdbcCodes {
    QString state;
    QString native;
};

// The database product behind a connection, for what the programs ship
// per product (the SQL of a schema); never a reason to branch.
enum class DatabaseProduct { SQLite, PostgreSQL, MariaDB, Other };

class SqlDialect {
public:
    virtual ~SqlDialect() = default;

    // The database and the way it is reached, for messages: "SQLite",
    // "PostgreSQL", "MariaDB through ODBC" ...
    virtual QString Name() const = 0;
    virtual ClientLibrary Client() const = 0;
    virtual DatabaseProduct Product() const = 0;
    // A server, with a round trip to each statement; false for a file.
    virtual bool ServedByServer() const = 0;
    // Through ODBC: the form in which values bound and values read travel
    // to and from the driver (SQL text and names go through its wide
    // interface, the only one the driver manager passes on whole).
    virtual OdbcText OdbcTexts() const { return OdbcText::Utf16; }

    // The session: what it needs once it is open (throws with the reason
    // when that fails), how a write is begun, kept and undone, and how it
    // is held to reading only (throws where the database cannot be).
    virtual void SessionOpened(AdoConnection& connection) const;
    virtual void BeginWrite(const AdoConnection& connection) const = 0;
    virtual void CommitWrite(const AdoConnection& connection) const = 0;
    virtual void RollbackWrite(const AdoConnection& connection) const = 0;
    virtual void HoldToReading(AdoConnection& connection, bool readOnly) const;
    // A setting that the driver takes only in the text it connects with
    // ("name=value"), which the session needs and the connection string
    // does not give: the session is opened again with it. Empty where none
    // is needed.
    virtual QString ConnectSetting(const AdoConnection& connection) const;
    // How a statement of the open session is ended from another thread
    // (StatementCancel.h); made once the session is open.
    virtual std::unique_ptr<StatementCancel> StatementCanceller(const AdoConnection& connection) const = 0;

    // Another session's locks. Sets how long the session's statements wait
    // for a lock another session holds before the database ends them: `ms`
    // (0: not at all), or, below 0, as long as the database's own setting
    // says. Gives the wait the session keeps now, in ms (MariaDB keeps whole
    // seconds, rounded down), or -1 where the layer cannot bound it: the
    // time limit then ends such a wait, as it ends a stalled server's.
    virtual int KeepLockWait(const AdoConnection& connection, int ms) const;
    // Whether a failed statement is one the database ended because it
    // waited that long for another session's lock: it changed nothing.
    // `odbc`: the driver's codes of the failure, through ODBC.
    virtual bool WaitedForLock(const QSqlError& error, const OdbcCodes& odbc) const;

    // Statements.
    // A name quoted for a statement as one whole name (a dot in it
    // included); throws EDatabaseError where it cannot be.
    virtual QString QuoteIdentifier(const QString& name) const;
    // A table as a statement names it: its schema too, where it has one.
    QString QuoteTable(const TableName& table) const;
    // The words that begin an INSERT ("INSERT INTO") and an UPDATE
    // ("UPDATE"), with the statement's own conflict rule where the
    // database lets a table's declaration resolve a clash otherwise (on
    // SQLite a key or UNIQUE column declared ON CONFLICT REPLACE would
    // delete the other row): every write of the layer, the grid and the
    // engine begins so, and a clash is refused with its reason.
    QString InsertInto() const;
    QString Update() const;
    // Whether INSERT and UPDATE hand the rows they wrote back whole
    // (RETURNING), read as the layer reads rows.
    virtual bool ReturnsWrittenRows() const { return false; }
    // Whether an edited row is read back by its UPDATE's RETURNING rather
    // than by a SELECT after it: where that saves a round trip to a server
    // (SQLite would hold the whole row once more for it).
    virtual bool ReadsUpdatedRowByReturning() const { return false; }
    // Whether a write counts only the rows it changed, not those it found:
    // an UPDATE that finds its row holding the values already (as the
    // database stores them) counts none.
    virtual bool CountsOnlyChangedRows() const { return false; }
    // Whether the database refuses a prepared statement whose table changed
    // since, so that it is prepared again and run once more.
    virtual bool RefusesStaleStatements() const { return false; }
    // A condition that holds where `column` (quoted) holds the value
    // bound as `mark` ("v1"), as a value of the column's type (`declared`
    // as the catalog gives it): the database compares, by its own rules
    // for the type (1.5 is 1.50, ' ' pads a CHAR, a jsonb's keys in any
    // order). `inexact`: the value is the driver's reading of the column,
    // which it gives rounded or without its zone; then the condition holds
    // where the column still reads so, and is empty where the database
    // cannot tell.
    virtual QString HoldsValue(const QString& column, const QString& mark, const ColumnInfo& declared, bool inexact) const;
    // A condition that holds where `column` (quoted) still holds exactly
    // the value `read` from it (not null), bound as `mark`: a value another
    // session wrote since does not pass for it, as the database keeps
    // values (a text's case or trailing blanks that the column's collation
    // would not tell apart, a number of another storage class). `key`: the
    // column is of the table's key, whose condition an index of the column
    // serves. `inexact`: as for HoldsValue; empty where the database cannot
    // tell, and the value is then left out. A `read` that is no value (an
    // invalid QVariant) stands for a value not read from the column (a
    // key as written), compared as a value of its type.
    virtual QString HoldsAsRead(const QString& column, const QString& mark, const ColumnInfo& declared, const QVariant& read, bool key,
                                bool inexact) const;
    // Where the driver gives a column's values otherwise than the database
    // holds them (a day before the common era without its era, an infinity
    // as a far date, a text cut at a zero character, a number rounded, a
    // text in a column of bytes as bytes), an expression that gives each
    // value whole as text; empty where the driver gives them as they are.
    // A table's rows are read with it (TableStatements.h).
    virtual QString WholeValue(const QString& column, const ColumnInfo& declared) const;
    // The value that such an expression gave as `text`, as the column's own
    // value reads where a driver gives it exactly.
    virtual QVariant FromWholeValue(const QString& text) const;
    // The conflict rule a write states for itself ("OR ABORT"); empty
    // where a table's declaration cannot make a write replace rows.
    virtual QString ConflictRule() const { return {}; }
    // Whether a column keeps a value of any type it is given (a word in a
    // number column), so that a typed text is converted to the column's
    // type before it is written.
    virtual bool KeepsAnyValueInAnyColumn() const { return false; }
    // What the database said of the last write on `connection` besides its
    // result: the values it stored other than they were given (cut,
    // clamped, converted). Empty where it says nothing, or fails such a
    // write instead; throws EDatabaseError with the database's words where
    // it refused the write with an error the driver reported as done.
    virtual QStringList WriteWarnings(const AdoConnection& connection) const;

    // How the key of a new row of `table` comes back (NewRowKey.h);
    // `key` is the table's primary key, in key order.
    virtual NewRowKey NewRowKeyOf(const AdoConnection& connection, const TableName& table, const QStringList& key) const = 0;

    // Types.
    // The result's column types where the library's own are not the
    // programs' (`columns` holds those, in order).
    virtual void TypeResultColumns(const AdoConnection& connection, const QSqlRecord& record, std::vector<ResultColumn>& columns) const;
    // Whether a time or timestamp type keeps an instant, which an ODBC
    // driver's text gives without its zone (two instants may read as one).
    virtual bool KeepsInstant(const QString& typeName) const;
    // Whether a text column keeps to its declared length (refusing or
    // cutting a longer text); false where the length is only a word.
    virtual bool KeepsTextLength() const { return true; }

    // The catalog, read each time it is asked.
    virtual QList<TableName> Tables(const AdoConnection& connection, TableKind kind) const = 0;
    virtual QList<ColumnInfo> Columns(const AdoConnection& connection, const TableName& table) const = 0;
    virtual QStringList PrimaryKey(const AdoConnection& connection, const TableName& table) const = 0;
    // Empty where the catalog lists none.
    virtual QStringList Procedures(const AdoConnection& connection) const;
    virtual QList<IndexInfo> Indexes(const AdoConnection& connection, const TableName& table) const;
    // Nothing where the database keeps no catalog of constraints.
    virtual std::optional<QList<ConstraintInfo>> Constraints(const AdoConnection& connection, const TableName& table) const;
    // Whether a procedure's parameters can be listed and it be run with
    // them (AdoStoredProc).
    virtual bool ListsProcedureParameters() const { return false; }
};

// A name in double quotes, each of its double quotes doubled: SQL's own
// quoting, which SQLite and PostgreSQL keep.
QString DoubleQuoted(const QString& name);

}  // namespace platform
