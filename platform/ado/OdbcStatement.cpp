/*
 * Talks to ODBC through the driver manager, partly on the handles that Qt's open connection or
 * query holds, partly on handles allocated here. A statement is allocated on the connection's
 * handle and sent a text, a prepared text with bound values or a catalogue request; Next then
 * steps through its rows, and values are read from the current row column by column. Calls that
 * run something on OdbcStatement go through the connection's round trip, and Check turns a failed
 * result code into an exception carrying the driver's diagnostics. OdbcLogin instead builds a
 * separate environment and connection, and reports failure as false rather than throwing.
 */
#include "OdbcStatement.h"

#include "DatabaseError.h"
#include "PositionalParameters.h"
#include "ValueText.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>
#include <QStringList>
#include <sql.h>
#include <sqlext.h>

namespace platform {

namespace {

// Characters or bytes asked of the driver at a time.
constexpr qsizetype ChunkUnits = 4096;

// A handle of Qt's ODBC driver, as its handle() gives it.
SQLHANDLE QtHandle(const QVariant& handle, const char* what)
{
    // The bytes of the variant are read below as a bare handle, so the type must match first. An
    // empty variant has no type name and ends here too.
    if (qstrcmp(handle.typeName(), QMetaType::fromType<SQLHANDLE>().name()) != 0)
        throw EDatabaseError(QStringLiteral("The %1 is no ODBC %1.").arg(QLatin1String(what)));
    return *static_cast<SQLHANDLE const*>(handle.constData());
}

// A text as the driver manager's wide functions take it, with its length.
const SQLWCHAR* Wide(const QString& text)
{
    // The pointer is into the string's own storage: the string must stay alive and unchanged until
    // the ODBC call has returned. The cast relies on SQLWCHAR being a 16-bit unit.
    return reinterpret_cast<const SQLWCHAR*>(text.utf16());
}

SQLSMALLINT Length(const QString& text)
{
    // For names only: the catalogue functions take 16-bit lengths, counted in units. Statement
    // texts go with a 32-bit length instead.
    return static_cast<SQLSMALLINT>(text.size());
}

QString FromWide(const SQLWCHAR* text, qsizetype length)
{
    return Utf16Value(reinterpret_cast<const char16_t*>(text), length);
}

// A name or a message the driver wrote into `buffer` (`capacity` units):
// up to its terminating zero, which a name never holds. The length a
// driver reports is not taken: MariaDB's is one short for every UTF-16
// unit whose low byte is 0xD8 to 0xDB (Ø, ヘ, 付 ...).
QString WrittenName(const SQLWCHAR* buffer, qsizetype capacity)
{
    // Where no zero is found the scan stops at `capacity`, so callers pass the true size of the
    // buffer, and most of them zero it beforehand.
    qsizetype length = 0;
    while (length < capacity && buffer[length] != 0)
        ++length;
    return FromWide(buffer, length);
}

// What SQLGetData is asked for.
enum class Chunks { Bytes, Utf16, Utf8 };

// A value's bytes, or its text (without its terminating zero), a chunk at
// a time: the driver says, for each chunk but the last, that it had more.
// A text's length as the driver reports it is checked against what it
// wrote (the zero that ends each chunk must stand there), never taken
// alone.
std::optional<QByteArray> ReadChunks(SQLHSTMT statement, int column, Chunks kind)
{
    // Takes UTF-16 as an example: the chunk is 4096 * 2 = 8192 bytes, of which 8190 can hold text.
    // A text of 5000 units (10000 bytes) reports 10000 on the first call, so 8190 bytes are kept
    // and the loop goes on; the second call reports the 1810 that are left, and the value ends
    // with 10000 bytes.
    const auto column1 = static_cast<SQLUSMALLINT>(column);
    const bool text = kind != Chunks::Bytes;
    const qsizetype unit = kind == Chunks::Utf16 ? qsizetype(sizeof(SQLWCHAR)) : 1;
    const SQLSMALLINT type = kind == Chunks::Bytes ? SQL_C_BINARY : kind == Chunks::Utf16 ? SQL_C_WCHAR : SQL_C_CHAR;
    QByteArray value;
    QByteArray chunk(ChunkUnits * unit, Qt::Uninitialized);
    for (;;) {
        // Bytes no driver writes as a text's end, so that a length that
        // points past what it wrote shows.
        if (text)
            chunk.fill(char(0xFF));
        SQLLEN indicator = 0;
        const SQLRETURN result = SQLGetData(statement, column1, type, chunk.data(), chunk.size(), &indicator);
        // ODBC answers this once a column's data has been handed out. A column is therefore to be
        // read once per row: a repeated read would end here at once and return an empty value, not
        // the value again.
        if (result == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(result)) {
            QString state;
            QString reason = OdbcDiagnostics(statement, &state);
            // The data type that the driver cannot convert to: a driver
            // built for 8-bit texts only (an "ANSI" driver) gives none as
            // Unicode.
            if (kind == Chunks::Utf16 && state == QLatin1String("07006"))
                reason += QStringLiteral(" The ODBC driver gives no text as Unicode: use the driver's Unicode version "
                                         "(for PostgreSQL the driver \"PostgreSQL Unicode\", psqlodbcw.so).");
            throw EDatabaseError(reason);
        }
        // Must come before the length is used, as SQL_NULL_DATA is a negative number. Null comes
        // back as nullopt, which keeps it apart from an empty value.
        if (indicator == SQL_NULL_DATA)
            return std::nullopt;
        // A text chunk ends with a terminating zero.
        const qsizetype room = text ? chunk.size() - unit : chunk.size();
        // Success with info alone does not mean a cut value, since a driver may use it for other
        // warnings; the indicator must also say that more was there than fits, or that the total
        // is unknown.
        const bool more = result == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator > room);
        const qsizetype length = more ? room : qsizetype(indicator);
        // The range tests come before the look at the terminator, so that a whole unit is there to
        // compare. A length one unit short lands on the last character instead of the zero, one
        // too long lands on the 0xFF filling, and an odd byte count cannot be UTF-16.
        if (text && (length < 0 || length > room || length % unit != 0
                     || chunk.mid(length, unit) != QByteArray(unit, '\0')))
            throw EDatabaseError(QStringLiteral("The ODBC driver gave the text of column %1 with a length other than the text it wrote, "
                                                "so the value cannot be read exactly.").arg(column));
        value.append(chunk.constData(), length);
        if (!more)
            break;
    }
    return value;
}

}  // namespace

namespace {

// Serves statement and connection handles alike. Records count from 1 and are read until the
// driver manager has no further one; their messages are joined with blanks, while `state` takes
// the first record's code and stays untouched when there is none.
QString Diagnostics(SQLSMALLINT type, SQLHANDLE handle, QString* state)
{
    QStringList texts;
    SQLWCHAR code[6];
    SQLWCHAR message[1024] {};
    for (SQLSMALLINT record = 1;; ++record) {
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // A message longer than the buffer comes back cut, with success and info, so its beginning
        // is still kept.
        const SQLRETURN result = SQLGetDiagRecW(type, handle, record, code, &native, message, SQLSMALLINT(std::size(message)), &length);
        if (!SQL_SUCCEEDED(result))
            break;
        if (state && record == 1)
            *state = FromWide(code, 5);
        texts << WrittenName(message, std::size(message));
    }
    return texts.isEmpty() ? QStringLiteral("The ODBC driver failed and gave no reason.") : texts.join(QLatin1Char(' '));
}

}  // namespace

QString OdbcDiagnostics(void* statement, QString* state)
{
    return Diagnostics(SQL_HANDLE_STMT, statement, state);
}

OdbcCodes OdbcFailureCodes(void* statement)
{
    // Five characters of SQL state and the terminating zero. No message buffer is passed, as only
    // the codes are wanted here.
    SQLWCHAR state[6] {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_STMT, statement, 1, state, &native, nullptr, 0, &length)))
        return {};
    return {FromWide(state, 5), QString::number(native)};
}

OdbcCodes OdbcFailureCodes(const AdoConnection& connection, const QSqlQuery& query)
{
    // Asked first because the handle lookup below throws for a query of another driver, and this
    // function is to answer with empty codes then.
    if (!connection.Connected() || connection.Dialect().Client() != ClientLibrary::Odbc || !query.result())
        return {};
    return OdbcFailureCodes(OdbcStatementHandle(query));
}

OdbcLogin::OdbcLogin(const std::u16string& text, int timeoutSeconds)
{
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    // The order is ODBC's: the version must be set on the environment before a connection can be
    // allocated from it, and the login time-out before connecting. The time-out's result is
    // ignored, so a driver that does not know the attribute can still connect.
    if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))
        && SQL_SUCCEEDED(SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))
        && SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection))) {
        SQLSetConnectAttr(connection, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(timeoutSeconds)), 0);
        // A copy, because the driver manager's function takes a pointer to text that is not const.
        std::u16string connectText = text;
        SQLSMALLINT length = 0;
        connected_ = SQL_SUCCEEDED(SQLDriverConnectW(connection, nullptr, reinterpret_cast<SQLWCHAR*>(connectText.data()),
                                                     SQLSMALLINT(connectText.size()), nullptr, 0, &length, SQL_DRIVER_NOPROMPT));
    }
    // Kept even when a step above failed, so that the destructor frees whatever was allocated.
    environment_ = environment;
    connection_ = connection;
}

OdbcLogin::~OdbcLogin()
{
    // In reverse order of creation: ODBC refuses to free a connection that is still connected, or
    // an environment that still has connections.
    if (connected_)
        SQLDisconnect(connection_);
    if (connection_ != SQL_NULL_HDBC)
        SQLFreeHandle(SQL_HANDLE_DBC, connection_);
    if (environment_ != SQL_NULL_HENV)
        SQLFreeHandle(SQL_HANDLE_ENV, environment_);
}

bool OdbcLogin::Execute(const QString& sql)
{
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (!connected_ || !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement)))
        return false;
    const bool ran = SQL_SUCCEEDED(SQLExecDirectW(statement, const_cast<SQLWCHAR*>(Wide(sql)), static_cast<SQLINTEGER>(sql.size())));
    // Freeing the statement also closes a cursor it opened and drops its results, so the next
    // Execute starts on a clean connection.
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return ran;
}

void* OdbcConnectionHandle(const AdoConnection& connection)
{
    return QtHandle(connection.Database().driver()->handle(), "connection");
}

bool OdbcSessionGone(const QSqlDatabase& database)
{
    if (!database.isOpen())
        return true;
    SQLHDBC handle = QtHandle(database.driver()->handle(), "connection");
    // The diagnostics are read before the attribute is asked for, since that call replaces the
    // records the failed step left on the handle. Every record is looked at, not just the first:
    // "08S01" in second place counts as well.
    SQLWCHAR code[6];
    for (SQLSMALLINT record = 1;; ++record) {
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_DBC, handle, record, code, &native, nullptr, 0, &length)))
            break;
        if (FromWide(code, 5).startsWith(QLatin1String("08")))
            return true;
    }
    // If the driver cannot answer, the session counts as still there.
    SQLUINTEGER dead = SQL_CD_FALSE;
    return SQL_SUCCEEDED(SQLGetConnectAttrW(handle, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) && dead == SQL_CD_TRUE;
}

QString OdbcDatabaseName(const AdoConnection& connection)
{
    SQLHDBC handle = OdbcConnectionHandle(connection);
    // The size passed is in bytes and one unit short (510 of 512), so the last unit stays zero and
    // the scan for the end stops inside the buffer.
    SQLWCHAR name[256] {};
    SQLSMALLINT bytes = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(handle, SQL_DBMS_NAME, name, sizeof(name) - sizeof(SQLWCHAR), &bytes)))
        return {};
    return WrittenName(name, std::size(name));
}

QChar OdbcIdentifierQuote(const AdoConnection& connection)
{
    SQLHDBC handle = OdbcConnectionHandle(connection);
    SQLWCHAR quote[4] {};
    SQLSMALLINT bytes = 0;
    // An empty answer is treated like a failed one. Only the first unit of the driver's answer is
    // used.
    if (!SQL_SUCCEEDED(SQLGetInfoW(handle, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof(quote) - sizeof(SQLWCHAR), &bytes)) || bytes <= 0)
        return QLatin1Char(' ');
    return QChar(char16_t(quote[0]));
}

void* OdbcStatementHandle(const QSqlQuery& query)
{
    return QtHandle(query.result()->handle(), "statement");
}

OdbcColumnDescription DescribeOdbcColumn(void* statement, int column)
{
    SQLWCHAR name[256] {};
    SQLSMALLINT length = 0;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    // This function counts its buffer in units, not in bytes as SQLGetInfoW and SQLColAttributeW
    // do, hence 255 here.
    if (!SQL_SUCCEEDED(SQLDescribeColW(statement, static_cast<SQLUSMALLINT>(column), name, SQLSMALLINT(std::size(name) - 1), &length, &type, &size,
                                       &digits, &nullable)))
        throw EDatabaseError(OdbcDiagnostics(statement));
    return {WrittenName(name, std::size(name)), type};
}

QString OdbcColumnAttribute(void* statement, int column, int attribute)
{
    SQLWCHAR text[256] {};
    SQLSMALLINT bytes = 0;
    // A missing attribute gives an empty text instead of an exception, unlike the column
    // description above.
    if (!SQL_SUCCEEDED(SQLColAttributeW(statement, static_cast<SQLUSMALLINT>(column), static_cast<SQLUSMALLINT>(attribute), text,
                                        sizeof(text) - sizeof(SQLWCHAR), &bytes, nullptr)))
        return {};
    return WrittenName(text, std::size(text));
}

std::optional<QString> ReadOdbcText(void* statement, int column, OdbcText form)
{
    const std::optional<QByteArray> text = ReadChunks(statement, column, form == OdbcText::Utf8 ? Chunks::Utf8 : Chunks::Utf16);
    if (!text)
        return std::nullopt;
    if (form == OdbcText::Utf8)
        return Utf8Value(*text);
    // The chunks are counted in bytes, the text in units: 10000 bytes are 5000 units.
    return FromWide(reinterpret_cast<const SQLWCHAR*>(text->constData()), text->size() / qsizetype(sizeof(SQLWCHAR)));
}

std::optional<QByteArray> ReadOdbcBytes(void* statement, int column)
{
    return ReadChunks(statement, column, Chunks::Bytes);
}

std::optional<double> ReadOdbcDouble(void* statement, int column)
{
    double number = 0;
    SQLLEN indicator = 0;
    // A double has a fixed size, so one call gives it whole and no chunks are needed.
    if (!SQL_SUCCEEDED(SQLGetData(statement, static_cast<SQLUSMALLINT>(column), SQL_C_DOUBLE, &number, sizeof(number), &indicator)))
        throw EDatabaseError(OdbcDiagnostics(statement));
    if (indicator == SQL_NULL_DATA)
        return std::nullopt;
    return number;
}

OdbcStatement::OdbcStatement(const AdoConnection& connection)
    : connection_(connection)
{
    SQLHDBC handle = OdbcConnectionHandle(connection);
    SQLHSTMT statement = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, handle, &statement))) {
        // Mostly a session that is gone: the connection's own diagnostics say so.
        QString state;
        const QString reason = Diagnostics(SQL_HANDLE_DBC, handle, &state);
        connection.ThrowFailure(QSqlError(QString(), QStringLiteral("The ODBC driver gives no statement: ") + reason, QSqlError::ConnectionError, state));
    }
    statement_ = statement;
}

OdbcStatement::~OdbcStatement()
{
    // The body runs before the members are destroyed, so the bound buffers in `parameters_`
    // outlive the statement that points at them.
    SQLFreeHandle(SQL_HANDLE_STMT, statement_);
}

QString OdbcStatement::Catalog() const
{
    SQLHDBC handle = OdbcConnectionHandle(connection_);
    SQLWCHAR name[256] {};
    SQLINTEGER bytes = 0;
    if (!SQL_SUCCEEDED(SQLGetConnectAttrW(handle, SQL_ATTR_CURRENT_CATALOG, name, sizeof(name) - sizeof(SQLWCHAR), &bytes)))
        return {};
    return WrittenName(name, std::size(name));
}

void OdbcStatement::Check(short result) const
{
    // SQL_NO_DATA is no failure: it is the end of the rows for a fetch, and an update or delete
    // that touched no row for an execution.
    if (SQL_SUCCEEDED(result) || result == SQL_NO_DATA)
        return;
    const OdbcCodes codes = OdbcFailureCodes(statement_);
    const QString reason = OdbcDiagnostics(statement_);
    connection_.ThrowFailure(QSqlError(QString(), reason, QSqlError::StatementError, codes.state), codes);
}

short OdbcStatement::RoundTrip(const std::function<short()>& call, const QString& sql, const Bindings& bindings) const
{
    // A call the connection's network seam holds never reaches the driver.
    short result = SQL_ERROR;
    connection_.RoundTrip(
        [&] {
            // The connection learns only whether the call succeeded, by the same reading as in
            // Check; the exact code leaves through `result`, which the caller still has to pass to
            // Check.
            result = call();
            return SQL_SUCCEEDED(result) || result == SQL_NO_DATA;
        },
        sql, bindings);
    return result;
}

void OdbcStatement::Execute(const QString& sql)
{
    Check(RoundTrip([&] { return SQLExecDirectW(statement_, const_cast<SQLWCHAR*>(Wide(sql)), static_cast<SQLINTEGER>(sql.size())); }, sql));
}

void OdbcStatement::Run(const QString& sql, const Bindings& bindings)
{
    const PositionalStatement positional = ToPositional(sql, bindings, [](int) { return QStringLiteral("?"); });
    // A statement may be run again: its open cursor must be closed before a new prepare, and the
    // old bindings dropped before Bind replaces the buffers they point at.
    SQLFreeStmt(statement_, SQL_CLOSE);
    SQLFreeStmt(statement_, SQL_RESET_PARAMS);
    Check(SQLPrepareW(statement_, const_cast<SQLWCHAR*>(Wide(positional.sql)), static_cast<SQLINTEGER>(positional.sql.size())));
    // ODBC reads bound values only when the statement executes, so `parameters_` must keep them
    // unchanged until then. The round trip below is given the text with its named parameters, not
    // the one with question marks.
    parameters_.Bind(statement_, positional.values, connection_.Dialect().OdbcTexts());
    Check(RoundTrip([&] { return SQLExecute(statement_); }, sql, bindings));
}

bool OdbcStatement::ReturnsRows() const
{
    SQLSMALLINT columns = 0;
    return SQL_SUCCEEDED(SQLNumResultCols(statement_, &columns)) && columns > 0;
}

qlonglong OdbcStatement::RowsAffected() const
{
    // -1 is also what ODBC gives where the number of rows is not known.
    SQLLEN rows = -1;
    Check(SQLRowCount(statement_, &rows));
    return rows;
}

void OdbcStatement::Tables(const QString& types)
{
    const QString catalog = Catalog();
    Check(RoundTrip([&] {
        // A null catalog, schema or table name sets no limit, so without a current catalog the
        // driver chooses what it lists.
        return SQLTablesW(statement_, catalog.isEmpty() ? nullptr : const_cast<SQLWCHAR*>(Wide(catalog)), Length(catalog), nullptr, 0, nullptr, 0,
                          const_cast<SQLWCHAR*>(Wide(types)), Length(types));
    }));
}

void OdbcStatement::Columns(const QString& schema, const QString& table)
{
    // The names are patterns here: their own "_" and "%" are escaped as the
    // driver says, and its rows are checked by name (see OdbcCatalog).
    SQLWCHAR escape[4] {};
    SQLSMALLINT bytes = 0;
    SQLHDBC handle = OdbcConnectionHandle(connection_);
    QString mark;
    if (SQL_SUCCEEDED(SQLGetInfoW(handle, SQL_SEARCH_PATTERN_ESCAPE, escape, sizeof(escape), &bytes)) && bytes > 0)
        mark = FromWide(escape, 1);
    // A character whose UTF-16 unit's low byte is 0xD8 to 0xDB goes as
    // the pattern's "_": MariaDB's wide interface would take it for the
    // first of a pair and read the name wrong.
    const auto pattern = [&](QString name) {
        // The escape mark itself is doubled first; done last, it would double the marks just
        // added. With a backslash as the mark, "a_b" becomes "a\_b". Without a mark the name goes
        // unescaped, and "_" and "%" match as wildcards.
        if (!mark.isEmpty())
            name.replace(mark, mark + mark).replace(QLatin1Char('_'), mark + QLatin1Char('_')).replace(QLatin1Char('%'), mark + QLatin1Char('%'));
        QString carried;
        for (qsizetype i = 0; i < name.size(); ++i) {
            // Looks at the low byte alone: 0xD8 to 0xDB all give 0xD8 under the mask, 0xDC does
            // not. So "Ønr" (Ø is U+00D8) is asked for as "_nr", which can match other names too.
            if ((name[i].unicode() & 0xFC) != 0xD8) {
                carried += name[i];
                continue;
            }
            carried += QLatin1Char('_');
            if (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate())
                ++i;  // one character, one "_"
        }
        return carried;
    };
    // Held in variables of their own, since the call receives pointers into them.
    const QString schemaPattern = pattern(schema);
    const QString tablePattern = pattern(table);
    const QString catalog = Catalog();
    Check(RoundTrip([&] {
        return SQLColumnsW(statement_, catalog.isEmpty() ? nullptr : const_cast<SQLWCHAR*>(Wide(catalog)), Length(catalog),
                           schema.isEmpty() ? nullptr : const_cast<SQLWCHAR*>(Wide(schemaPattern)), Length(schemaPattern),
                           const_cast<SQLWCHAR*>(Wide(tablePattern)), Length(tablePattern), nullptr, 0);
    }));
}

void OdbcStatement::PrimaryKeys(const QString& schema, const QString& table)
{
    const QString catalog = Catalog();
    Check(RoundTrip([&] {
        // These arguments are plain names in ODBC, not patterns, so nothing is escaped here.
        return SQLPrimaryKeysW(statement_, catalog.isEmpty() ? nullptr : const_cast<SQLWCHAR*>(Wide(catalog)), Length(catalog),
                               schema.isEmpty() ? nullptr : const_cast<SQLWCHAR*>(Wide(schema)), Length(schema),
                               const_cast<SQLWCHAR*>(Wide(table)), Length(table));
    }));
}

bool OdbcStatement::Next()
{
    const SQLRETURN result = SQLFetch(statement_);
    // Any failure other than the end of the rows throws, so false means the last row has been
    // passed.
    Check(result);
    return result != SQL_NO_DATA;
}

std::optional<QString> OdbcStatement::Text(int column) const
{
    return ReadOdbcText(statement_, column, connection_.Dialect().OdbcTexts());
}

std::optional<double> OdbcStatement::Double(int column) const
{
    return ReadOdbcDouble(statement_, column);
}

}  // namespace platform
