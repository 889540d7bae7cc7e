/*
 * Runs one SQL statement on the native handle borrowed from a Qt connection and reads its rows one
 * step ahead of the caller. The constructor prepares, binds and steps once, so a statement without
 * a result has done its work by the time the object exists, and Record can look at the first row
 * for types. From then on pending_ says whether a row is waiting: Next copies that row out and
 * steps to the following one. The connection is held by reference and has to outlive the object.
 */
#include "SqliteRows.h"

#include "DatabaseError.h"
#include "ValueText.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <sqlite3.h>

// As the driver names the handle of its connection.
Q_DECLARE_OPAQUE_POINTER(sqlite3*)

namespace platform {

sqlite3* SqliteHandle(const AdoConnection& connection)
{
    const QVariant handle = connection.Database().driver()->handle();
    // The cast below is valid only for a variant that holds a sqlite3 pointer. qstrcmp accepts a
    // null name, so a variant without a type is refused as well.
    if (qstrcmp(handle.typeName(), QMetaType::fromType<sqlite3*>().name()) != 0)
        throw EDatabaseError(QStringLiteral("The connection is no SQLite database."));
    // The variant stores the pointer itself, hence the extra level of indirection. The handle
    // still belongs to the Qt driver and must not be closed here.
    return *static_cast<sqlite3* const*>(handle.constData());
}

namespace {

// A column's type by its declared type, as the driver reads it, or else by
// the value the first row holds.
QMetaType ColumnType(sqlite3_stmt* statement, int column, bool hasRow)
{
    // An expression has no declared type: SQLite returns null, which becomes an empty string and
    // leads to the value's own type below.
    const QString declared = QString::fromUtf8(sqlite3_column_decltype(statement, column)).toLower();
    if (!declared.isEmpty()) {
        if (declared == QLatin1String("integer") || declared == QLatin1String("int"))
            return QMetaType::fromType<qlonglong>();
        if (declared == QLatin1String("double") || declared == QLatin1String("float") || declared == QLatin1String("real")
            || declared.startsWith(QLatin1String("numeric")))
            return QMetaType::fromType<double>();
        if (declared == QLatin1String("blob"))
            return QMetaType::fromType<QByteArray>();
        if (declared == QLatin1String("boolean") || declared == QLatin1String("bool"))
            return QMetaType::fromType<bool>();
        // Other declared types count as text, varchar(20) and bigint among them. This settles only
        // what Record reports; Next goes by the stored value.
        return QMetaType::fromType<QString>();
    }
    // Without a row there is no value to ask about, so the column is left untyped: COUNT(*) has a
    // 64-bit integer type while its row is waiting and none afterwards.
    switch (hasRow ? sqlite3_column_type(statement, column) : SQLITE_NULL) {
    case SQLITE_INTEGER: return QMetaType::fromType<qlonglong>();
    case SQLITE_FLOAT: return QMetaType::fromType<double>();
    case SQLITE_BLOB: return QMetaType::fromType<QByteArray>();
    case SQLITE_NULL: return QMetaType();
    default: return QMetaType::fromType<QString>();
    }
}

}  // namespace

SqliteRows::SqliteRows(const AdoConnection& connection, const QString& sql, const Bindings& bindings)
    : connection_(connection)
{
    sqlite3* database = SqliteHandle(connection);
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    sqlite3_stmt* prepared = nullptr;
    const int result = sqlite3_prepare_v2(database, text.constData(), static_cast<int>(text.size()), &prepared, &tail);
    // Owned before the checks, so the statement is finalized even when one of them, or a later
    // step of the constructor, throws.
    statement_.reset(prepared);
    if (result != SQLITE_OK)
        Fail(result, QString::fromUtf8(sqlite3_errmsg(database)));
    // A text that is blank or only a comment prepares without an error but yields no statement.
    if (!statement_)
        throw EDatabaseError(QStringLiteral("The statement is empty."));
    // The tail is what follows the first statement. "SELECT 1; " passes because only a blank is
    // left; "SELECT 1; SELECT 2" is refused before anything has run.
    if (tail && !QByteArray(tail).trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("Unable to execute multiple statements at a time"));
    Bind(bindings);
    Step();
    // Read at once, before another statement on the connection changes the count. INSERT ...
    // RETURNING has columns, so its count stays 0.
    if (!ReturnsRows())
        rowsAffected_ = sqlite3_changes(database);
}

void SqliteRows::Finalize::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

void SqliteRows::Bind(const Bindings& bindings)
{
    sqlite3_stmt* statement = statement_.get();
    for (const auto& [name, value] : bindings) {
        // A name is accepted with or without its colon: table and :table both find :table.
        const QByteArray mark = (name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name).toUtf8();
        // Parameters count from 1, so 0 means the statement has none of that name. One that the
        // bindings leave out gets no error and stays null.
        const int at = sqlite3_bind_parameter_index(statement, mark.constData());
        if (at == 0)
            throw EDatabaseError(QStringLiteral("The statement has no parameter %1.").arg(QString::fromUtf8(mark)));
        int result = SQLITE_OK;
        // Tested before the type, so that a null that carries a type is bound as a null and not as
        // 0 or an empty text.
        if (value.isNull()) {
            result = sqlite3_bind_null(statement, at);
        } else {
            switch (value.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::LongLong:
                result = sqlite3_bind_int64(statement, at, value.toLongLong());
                break;
            case QMetaType::Double:
                result = sqlite3_bind_double(statement, at, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                // SQLITE_TRANSIENT has SQLite make its own copy, which it needs because `bytes` is
                // gone before the statement is stepped.
                result = sqlite3_bind_blob64(statement, at, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QByteArray text = value.toString().toUtf8();
                // The length is given in UTF-8 bytes, so a zero character inside the text does not
                // cut it short.
                result = sqlite3_bind_text64(statement, at, text.constData(), static_cast<sqlite3_uint64>(text.size()), SQLITE_TRANSIENT,
                                             SQLITE_UTF8);
                break;
            }
            }
        }
        if (result != SQLITE_OK)
            throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement))));
    }
}

void SqliteRows::Step()
{
    const int result = sqlite3_step(statement_.get());
    // Set before a failure is thrown, so a Next after a failed step returns false.
    pending_ = result == SQLITE_ROW;
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
        // Copied before the reset, as a further call on the connection may replace SQLite's
        // message.
        const QString reason = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement_.get())));
        sqlite3_reset(statement_.get());
        Fail(result, reason);
    }
}

void SqliteRows::Fail(int result, const QString& reason) const
{
    // The result code goes along as the native error code, the field by which the SQLite dialect
    // recognizes a wait for a lock that ran out.
    if (result == SQLITE_BUSY)
        connection_.ThrowFailure(QSqlError(QString(), reason, QSqlError::StatementError, QString::number(result)));
    throw EDatabaseError(reason);
}

bool SqliteRows::ReturnsRows() const
{
    // Known from the prepared statement, so a SELECT that finds no row still counts as returning
    // rows.
    return sqlite3_column_count(statement_.get()) > 0;
}

QSqlRecord SqliteRows::Record() const
{
    QSqlRecord record;
    // Expression columns take their type from the waiting row, so the record is fullest before the
    // first Next. Such columns also have an empty table name.
    for (int column = 0; column < sqlite3_column_count(statement_.get()); ++column) {
        record.append(QSqlField(QString::fromUtf8(sqlite3_column_name(statement_.get(), column)),
                                ColumnType(statement_.get(), column, pending_),
                                QString::fromUtf8(sqlite3_column_table_name(statement_.get(), column))));
    }
    return record;
}

bool SqliteRows::Next(std::vector<QVariant>& row)
{
    // Stepping a finished statement again would start it over, so Step is not reached once no row
    // is waiting.
    if (!pending_)
        return false;
    for (size_t i = 0; i < row.size(); ++i) {
        const int column = static_cast<int>(i);
        // Chosen for each value, since a SQLite column may hold an integer in one row and a text
        // in the next.
        switch (sqlite3_column_type(statement_.get(), column)) {
        case SQLITE_INTEGER:
            row[i] = static_cast<qlonglong>(sqlite3_column_int64(statement_.get(), column));
            break;
        case SQLITE_FLOAT:
            row[i] = sqlite3_column_double(statement_.get(), column);
            break;
        case SQLITE_BLOB: {
            const void* bytes = sqlite3_column_blob(statement_.get(), column);
            row[i] = QByteArray(static_cast<const char*>(bytes), sqlite3_column_bytes(statement_.get(), column));
            break;
        }
        case SQLITE_NULL:
            row[i] = QVariant();
            break;
        default: {
            // The text is asked for before its length, so that the length is that of the UTF-8
            // form just returned.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
            row[i] = Utf8Value(text, sqlite3_column_bytes(statement_.get(), column));
            break;
        }
        }
    }
    // Comes after the copying, because the step invalidates SQLite's pointers into the current
    // row. A failure to reach the following row is thrown from this call, with `row` already
    // filled.
    Step();
    return true;
}

}  // namespace platform
