#pragma once
// A statement on an open ODBC connection through the driver manager's own
// interface, for what Qt's ODBC driver does not offer or does not hand
// over whole: the driver's catalogue functions, statements with their
// values bound, and values read in a form that keeps them. Every text goes
// to the driver with its own length (Qt's driver counts a terminating zero
// into the names it hands to the catalogue functions and into every text
// it binds, which a driver that reads to the length it is given takes as
// part of the name or the value).
//
// Columns count from 1, as ODBC counts them. Every failure throws
// EDatabaseError with the driver's diagnostics.
#include "AdoConnection.h"
#include "AdoStatement.h"
#include "OdbcParameters.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class OdbcStatement {
public:
    // A statement of its own on the connection's ODBC handle.
    explicit OdbcStatement(const AdoConnection& connection);
    ~OdbcStatement();
    OdbcStatement(const OdbcStatement&) = delete;
    OdbcStatement& operator=(const OdbcStatement&) = delete;

    void Execute(const QString& sql);
    // Runs `sql` with its ":name" parameters bound from `bindings`, each
    // with its own length and type: a whole number as one (unsigned past
    // the signed range), a double, a flag, bytes, a text (a date or time as
    // the station's wall-clock text), a null as null.
    void Run(const QString& sql, const Bindings& bindings);
    // Whether what ran gave rows; how many rows it wrote where it gave none.
    bool ReturnsRows() const;
    qlonglong RowsAffected() const;
    // The catalogue functions, on the connection's current catalog (the
    // database it opened): without it some drivers list every database's
    // tables. Names are the real ones, not patterns.
    void Tables(const QString& types);
    // `schema` empty: the driver's own choice.
    void Columns(const QString& schema, const QString& table);
    void PrimaryKeys(const QString& schema, const QString& table);

    // The next row; false after the last.
    bool Next();
    // A value of the current row: null when the database holds null.
    std::optional<QString> Text(int column) const;
    std::optional<double> Double(int column) const;

    void* Handle() const { return statement_; }

private:
    QString Catalog() const;
    // A call that goes to the database, as a round trip of the connection's
    // (AdoConnection::RoundTrip): `sql` and `bindings` are what it runs,
    // none for a catalogue function. The driver's result.
    short RoundTrip(const std::function<short()>& call, const QString& sql = {}, const Bindings& bindings = {}) const;
    // Throws the driver's reason for a step that failed (the connection
    // counts as lost where the reason says it broke).
    void Check(short result) const;

    const AdoConnection& connection_;
    void* statement_ = nullptr;
    OdbcParameters parameters_;
};

// A connection of its own through the driver manager, opened with a whole
// connect text, for what is asked off a connection's thread (whether a
// source takes connections, a cancel): it holds nothing of the program's.
class OdbcLogin {
public:
    // Gives up after `timeoutSeconds` where the driver keeps to a login time-out.
    OdbcLogin(const std::u16string& text, int timeoutSeconds);
    ~OdbcLogin();
    OdbcLogin(const OdbcLogin&) = delete;
    OdbcLogin& operator=(const OdbcLogin&) = delete;

    bool Connected() const { return connected_; }
    // Runs one statement and lets go of what it gave; whether it ran.
    bool Execute(const QString& sql);

private:
    void* environment_ = nullptr;
    void* connection_ = nullptr;
    bool connected_ = false;
};

// The connection's ODBC handle.
void* OdbcConnectionHandle(const AdoConnection& connection);
// Whether the session behind an open ODBC connection is gone, as its driver
// tells after a failed step: a diagnostic of the connection in SQL state
// class 08 (a connection exception), or the driver manager's
// connection-dead attribute. The drivers' messages say it in words of
// their own ("server closed the connection unexpectedly", "Lost connection
// to server during query", "Server has gone away"), and the driver
// manager's states and attribute in one. MariaDB's driver answers the
// attribute with a round trip of its own (a ping); one the session ended
// fails at once.
bool OdbcSessionGone(const QSqlDatabase& database);
// The database management system's name, as the driver gives it ("MariaDB").
QString OdbcDatabaseName(const AdoConnection& connection);
// The character the driver quotes names with; a blank where it has none.
QChar OdbcIdentifierQuote(const AdoConnection& connection);
// The statement handle of Qt's ODBC query.
void* OdbcStatementHandle(const QSqlQuery& query);
// The driver's diagnostics of a statement that failed, the SQL state of
// the first in `state` when given.
QString OdbcDiagnostics(void* statement, QString* state = nullptr);
// The SQL state and the driver's own number of the first diagnostic of a
// statement that failed; read before anything else is asked of the
// statement, which clears them.
OdbcCodes OdbcFailureCodes(void* statement);
// The same of Qt's query on the connection; empty unless it is an ODBC one.
OdbcCodes OdbcFailureCodes(const AdoConnection& connection, const QSqlQuery& query);

// A result column's name (as the driver wrote it: up to its terminating
// zero) and its SQL type, and a text attribute of it (SQL_DESC_...) so.
struct OdbcColumnDescription {
    QString name;
    short type = 0;
};
OdbcColumnDescription DescribeOdbcColumn(void* statement, int column);
QString OdbcColumnAttribute(void* statement, int column, int attribute);

// A value of the statement's current row through the driver manager: the
// driver's text, asked of it in `form` (the connection's dialect says
// which), or its bytes, read whole a chunk at a time; nothing for a null.
// A driver that cannot give a value as Unicode text is named with the
// reason; a text whose length the driver reports otherwise than it wrote
// it is refused, not read wrong.
std::optional<QString> ReadOdbcText(void* statement, int column, OdbcText form);
std::optional<QByteArray> ReadOdbcBytes(void* statement, int column);
// The driver's binary double of a value; nothing for a null.
std::optional<double> ReadOdbcDouble(void* statement, int column);

}  // namespace platform
