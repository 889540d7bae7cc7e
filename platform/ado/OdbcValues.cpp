#include "OdbcValues.h"

#include "DatabaseError.h"

#include <QRegularExpression>
#include <QSqlResult>
#include <sql.h>
#include <sqlext.h>

namespace platform {

namespace {

// Characters or bytes asked of the driver at a time.
constexpr qsizetype ChunkUnits = 4096;

// The statement handle of the result `query` gave.
SQLHSTMT StatementHandle(const QSqlQuery& query)
{
    const QVariant handle = query.result()->handle();
    if (qstrcmp(handle.typeName(), QMetaType::fromType<SQLHANDLE>().name()) != 0)
        throw EDatabaseError(QStringLiteral("The statement is no ODBC statement."));
    return *static_cast<SQLHANDLE const*>(handle.constData());
}

// The driver's diagnostics of a statement that failed.
QString Diagnostics(SQLHSTMT statement)
{
    QStringList texts;
    SQLWCHAR state[6];
    SQLWCHAR message[1024];
    for (SQLSMALLINT record = 1;; ++record) {
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        const SQLRETURN result = SQLGetDiagRecW(SQL_HANDLE_STMT, statement, record, state, &native, message, SQLSMALLINT(std::size(message)), &length);
        if (!SQL_SUCCEEDED(result))
            break;
        texts << QString::fromUtf16(reinterpret_cast<const char16_t*>(message), std::min<qsizetype>(length, std::size(message) - 1));
    }
    return texts.isEmpty() ? QStringLiteral("The ODBC driver could not give a value.") : texts.join(QLatin1Char(' '));
}

QString ColumnTypeName(SQLHSTMT statement, SQLUSMALLINT column)
{
    SQLWCHAR name[256] {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLColAttributeW(statement, column, SQL_DESC_TYPE_NAME, name, sizeof(name), &length, nullptr)))
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(name), std::min<qsizetype>(length / sizeof(SQLWCHAR), std::size(name) - 1));
}

bool LeapYear(qint64 year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// A date's year, month and day, of a proleptic Gregorian calendar.
bool ValidDate(const QString& year, const QString& month, const QString& day)
{
    static constexpr int Days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const qint64 y = year.toLongLong();
    const int m = month.toInt();
    const int d = day.toInt();
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > Days[m - 1])
        return false;
    return m != 2 || d < 29 || LeapYear(y);
}

// A time of day; 24:00:00 is the end of a day, a time of its own.
bool ValidTime(const QString& hours, const QString& minutes, const QString& seconds, const QString& fraction)
{
    const int h = hours.toInt();
    const int m = minutes.toInt();
    const int s = seconds.toInt();
    static const QRegularExpression zeros(QStringLiteral("^(\\.0*)?$"));
    if (h == 24)
        return m == 0 && s == 0 && zeros.match(fraction).hasMatch();
    return h < 24 && m < 60 && s < 60;
}

}  // namespace

// Whether a driver's text is a value of the column's kind, in the form ODBC
// writes one: "yyyy-mm-dd", "hh:mm:ss[.f]", "yyyy-mm-dd hh:mm:ss[.f]" (a
// timestamp before the common era followed by " BC").
bool OdbcValues::Readable(Kind kind, const QString& text)
{
    static const QRegularExpression date(QStringLiteral("^(\\d{4,})-(\\d\\d)-(\\d\\d)$"));
    static const QRegularExpression time(QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d)(\\.\\d+)?$"));
    static const QRegularExpression timestamp(QStringLiteral("^(\\d{4,})-(\\d\\d)-(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d)(\\.\\d+)?( BC)?$"));
    switch (kind) {
    case Kind::Date: {
        const QRegularExpressionMatch match = date.match(text);
        return match.hasMatch() && ValidDate(match.captured(1), match.captured(2), match.captured(3));
    }
    case Kind::Time: {
        const QRegularExpressionMatch match = time.match(text);
        return match.hasMatch() && ValidTime(match.captured(1), match.captured(2), match.captured(3), match.captured(4));
    }
    case Kind::Timestamp: {
        const QRegularExpressionMatch match = timestamp.match(text);
        return match.hasMatch() && ValidDate(match.captured(1), match.captured(2), match.captured(3))
            && ValidTime(match.captured(4), match.captured(5), match.captured(6), match.captured(7));
    }
    default:
        return true;
    }
}

OdbcValues::OdbcValues(const QSqlQuery& query)
{
    SQLHSTMT statement = StatementHandle(query);
    SQLSMALLINT count = 0;
    SQLNumResultCols(statement, &count);
    columns_.resize(count);
    for (SQLUSMALLINT i = 1; i <= count; ++i) {
        SQLWCHAR name[256] {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        if (!SQL_SUCCEEDED(SQLDescribeColW(statement, i, name, SQLSMALLINT(std::size(name)), &nameLength, &type, &size, &digits, &nullable)))
            throw EDatabaseError(Diagnostics(statement));
        Column& column = columns_[i - 1];
        column.name = QString::fromUtf16(reinterpret_cast<const char16_t*>(name), std::min<qsizetype>(nameLength, std::size(name) - 1));
        switch (type) {
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
            column.kind = Kind::Integer;
            break;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            column.kind = Kind::Bytes;
            break;
        case SQL_TYPE_DATE:
        case SQL_DATE:
            column.kind = Kind::Date;
            break;
        case SQL_TYPE_TIME:
        case SQL_TIME:
            column.kind = Kind::Time;
            break;
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
            column.kind = Kind::Timestamp;
            break;
        default:
            column.kind = Kind::Text;
            break;
        }
        // ODBC's time and timestamp carry no zone: a type that does loses
        // it on the way, and two instants may read as one.
        const QString typeName = ColumnTypeName(statement, i).toLower();
        const bool zoned = typeName.endsWith(QLatin1String("tz")) || typeName.contains(QLatin1String("with time zone")) || typeName.contains(QLatin1String("offset"));
        if ((column.kind == Kind::Time || column.kind == Kind::Timestamp) && zoned)
            column.inexact = QStringLiteral("the ODBC driver gives its values (%1) without their time zone").arg(typeName);
    }
}

void OdbcValues::Read(const QSqlQuery& query, std::vector<QVariant>& row) const
{
    SQLHSTMT statement = StatementHandle(query);
    // In column order: a driver need not give an earlier column after a later one.
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = ReadColumn(statement, static_cast<int>(i));
}

QVariant OdbcValues::ReadColumn(void* handle, int index) const
{
    const Column& column = columns_[index];
    SQLHSTMT statement = handle;
    const auto column1 = static_cast<SQLUSMALLINT>(index + 1);
    SQLLEN indicator = 0;
    if (column.kind == Kind::Integer) {
        SQLBIGINT number = 0;
        if (!SQL_SUCCEEDED(SQLGetData(statement, column1, SQL_C_SBIGINT, &number, sizeof(number), &indicator)))
            throw EDatabaseError(Diagnostics(statement));
        return indicator == SQL_NULL_DATA ? QVariant() : QVariant(qlonglong(number));
    }

    // Bytes and texts come a chunk at a time: the driver says, for each
    // chunk but the last, that it had more.
    const bool bytes = column.kind == Kind::Bytes;
    const qsizetype unit = bytes ? 1 : qsizetype(sizeof(SQLWCHAR));
    QByteArray value;
    QByteArray chunk(ChunkUnits * unit, Qt::Uninitialized);
    for (;;) {
        const SQLRETURN result = SQLGetData(statement, column1, bytes ? SQL_C_BINARY : SQL_C_WCHAR, chunk.data(), chunk.size(), &indicator);
        if (result == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(result))
            throw EDatabaseError(Diagnostics(statement));
        if (indicator == SQL_NULL_DATA)
            return QVariant();
        // A text chunk ends with a terminating zero character.
        const qsizetype room = bytes ? chunk.size() : chunk.size() - unit;
        const bool more = result == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator > room);
        value.append(chunk.constData(), more ? room : qsizetype(indicator));
        if (!more)
            break;
    }
    if (bytes)
        return value;
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(value.constData()), value.size() / unit);
    if (column.kind == Kind::Text)
        return text;

    if (!Readable(column.kind, text)) {
        const char* what = column.kind == Kind::Date ? "date" : column.kind == Kind::Time ? "time" : "timestamp";
        throw EDatabaseError(QStringLiteral("The ODBC driver gives '%1' for a value of column '%2', which is no %3: "
                                            "the value cannot be read exactly through this driver.")
                                 .arg(text, column.name, QLatin1String(what)));
    }
    return text;
}

}  // namespace platform
