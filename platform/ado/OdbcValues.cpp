#include "OdbcValues.h"

#include "DatabaseError.h"
#include "OdbcStatement.h"

#include <QRegularExpression>
#include <limits>
#include <optional>
#include <sql.h>
#include <sqlext.h>

namespace platform {

namespace {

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

// A whole number's text as a number: signed where it fits, unsigned past
// that; nothing for any other text.
QVariant WholeNumber(const QString& text)
{
    // Digits alone after a sign: the conversions below would take blanks around them too.
    if (text.isEmpty() || !text.back().isDigit() || !(text.front().isDigit() || text.front() == QLatin1Char('-') || text.front() == QLatin1Char('+')))
        return {};
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok);
    if (ok)
        return number;
    const qulonglong large = text.toULongLong(&ok);
    return ok ? QVariant(large) : QVariant();
}

}  // namespace

// Whether a driver's text is a value of the column's kind, in the form ODBC
// writes one: "yyyy-mm-dd", "hh:mm:ss[.f]", "yyyy-mm-dd hh:mm:ss[.f]" (a
// timestamp before the common era followed by " BC"). A time may be a
// span of more hours than a day has, or a negative one, as some
// databases' times are.
bool OdbcValues::Readable(Kind kind, const QString& text)
{
    static const QRegularExpression date(QStringLiteral("^(\\d{4,})-(\\d\\d)-(\\d\\d)$"));
    static const QRegularExpression time(QStringLiteral("^-?(\\d{2,}):(\\d\\d):(\\d\\d)(\\.\\d+)?$"));
    static const QRegularExpression timestamp(QStringLiteral("^(\\d{4,})-(\\d\\d)-(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d)(\\.\\d+)?( BC)?$"));
    switch (kind) {
    case Kind::Date: {
        const QRegularExpressionMatch match = date.match(text);
        return match.hasMatch() && ValidDate(match.captured(1), match.captured(2), match.captured(3));
    }
    case Kind::Time: {
        const QRegularExpressionMatch match = time.match(text);
        return match.hasMatch() && match.captured(2).toInt() < 60 && match.captured(3).toInt() < 60;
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

OdbcValues::OdbcValues(const AdoConnection& connection, void* statement, Checking checking, const std::vector<int>& wholeOf)
    : dialect_(connection.Dialect())
    , texts_(dialect_.OdbcTexts())
    , wholeOf_(wholeOf)
{
    SQLSMALLINT all = 0;
    SQLNumResultCols(statement, &all);
    if (qsizetype(wholeOf.size()) > all)
        throw EDatabaseError(QStringLiteral("The statement gives fewer columns than it reads whole."));
    const auto count = static_cast<SQLSMALLINT>(all - SQLSMALLINT(wholeOf.size()));
    columns_.resize(count);
    whole_.assign(count, false);
    for (const int column : wholeOf) {
        if (column < 0 || column >= count)
            throw EDatabaseError(QStringLiteral("The statement reads a column whole that it does not give."));
        whole_[column] = true;
    }
    // What the database is asked of the columns' types (OdbcExactness), by column.
    std::vector<std::optional<OdbcExactness::Question>> questions(count);
    for (SQLUSMALLINT i = 1; i <= count; ++i) {
        const OdbcColumnDescription description = DescribeOdbcColumn(statement, i);
        const short type = description.type;
        Column& column = columns_[i - 1];
        column.name = description.name;
        column.table = OdbcColumnAttribute(statement, i, SQL_DESC_BASE_TABLE_NAME);
        column.typeName = OdbcColumnAttribute(statement, i, SQL_DESC_TYPE_NAME);
        switch (type) {
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
            column.kind = Kind::Integer;
            break;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE: {
            column.kind = Kind::Float;
            // ODBC's REAL is single precision; its FLOAT and DOUBLE double
            // (drivers give FLOAT's size in bits or in digits).
            const bool single = type == SQL_REAL;
            questions[i - 1] = OdbcExactness::Question {single ? OdbcExactness::Kind::Single : OdbcExactness::Kind::Double, column.typeName};
            break;
        }
        case SQL_BIT:
            column.kind = Kind::Bit;
            break;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            column.kind = column.typeName.compare(QLatin1String("bit"), Qt::CaseInsensitive) == 0 ? Kind::Bits : Kind::Bytes;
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
            questions[i - 1] = OdbcExactness::Question {OdbcExactness::Kind::Text, column.typeName};
            break;
        }
    }

    if (checking == Checking::None) {
        // As the driver's binary double, where nothing tells which form keeps it.
        for (Column& column : columns_) {
            if (column.kind == Kind::Float)
                column.form = OdbcExactForm::Binary;
        }
        return;
    }
    // A column read whole needs no answer, and is exact.
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (whole_[i])
            questions[i].reset();
    }
    std::vector<OdbcExactness::Question> asked;
    for (const auto& question : questions) {
        if (question)
            asked.push_back(*question);
    }
    OdbcExactness::Ask(connection, asked);
    for (size_t i = 0; i < columns_.size(); ++i) {
        Column& column = columns_[i];
        const OdbcExactForm form = questions[i] ? OdbcExactness::Answer(connection, *questions[i]) : OdbcExactForm::Text;
        if (column.kind == Kind::Float) {
            column.form = form;
            if (form == OdbcExactForm::Rounded)
                column.inexact = QStringLiteral("the ODBC driver gives its values (%1) rounded").arg(column.typeName);
            else if (form == OdbcExactForm::Unchecked)
                column.inexact = QStringLiteral("whether the ODBC driver gives its values (%1) exactly cannot be checked").arg(column.typeName);
        } else if (column.kind == Kind::Text && form == OdbcExactForm::Rounded) {
            column.inexact = QStringLiteral("the ODBC driver gives the numbers it holds (%1) rounded").arg(column.typeName);
        }
        // ODBC's time and timestamp carry no zone: a type that keeps an
        // instant loses its zone on the way, and two instants may read as one.
        if ((column.kind == Kind::Time || column.kind == Kind::Timestamp) && connection.Dialect().KeepsInstant(column.typeName) && !whole_[i])
            column.inexact = QStringLiteral("the ODBC driver gives its values (%1) without their time zone").arg(column.typeName);
    }
}

std::optional<FieldType> OdbcValues::Type(int column) const
{
    if (columns_[column].kind == Kind::Bits)
        return FieldType::LargeInt;
    return std::nullopt;
}

void OdbcValues::Read(void* statement, std::vector<QVariant>& row)
{
    // In column order: a driver need not give an earlier column after a
    // later one. A column read whole is read at its place at the end.
    for (size_t i = 0; i < row.size(); ++i) {
        if (!whole_[i])
            row[i] = ReadColumn(statement, static_cast<int>(i));
    }
    for (size_t k = 0; k < wholeOf_.size(); ++k) {
        const std::optional<QString> whole = ReadOdbcText(statement, Width() + int(k) + 1, texts_);
        row[wholeOf_[k]] = whole ? dialect_.FromWholeValue(*whole) : QVariant();
    }
}

QVariant OdbcValues::ReadColumn(void* statement, int index)
{
    Column& column = columns_[index];
    const int column1 = index + 1;
    if (column.kind == Kind::Bytes) {
        const std::optional<QByteArray> bytes = ReadOdbcBytes(statement, column1);
        return bytes ? QVariant(*bytes) : QVariant();
    }
    if (column.kind == Kind::Bits) {
        // The bytes of a bit field, the highest first: at most 64 bits.
        const std::optional<QByteArray> bytes = ReadOdbcBytes(statement, column1);
        if (!bytes)
            return QVariant();
        quint64 number = 0;
        for (const char byte : *bytes)
            number = (number << 8) | quint8(byte);
        return number <= quint64(std::numeric_limits<qint64>::max()) ? QVariant(qlonglong(number)) : QVariant(qulonglong(number));
    }
    if (column.kind == Kind::Bit) {
        // As the driver's text, which holds what a bit's conversion to a
        // flag would not: a string of several bits (PostgreSQL's bit(5)),
        // a text SQLite keeps in a BOOLEAN column. One bit is the number
        // it is, written as a digit or (MariaDB's BIT(1)) as the byte.
        const std::optional<QString> text = ReadOdbcText(statement, column1, texts_);
        if (!text)
            return QVariant();
        if (text->size() == 1 && (text->front() == QLatin1Char('0') || text->front() == QLatin1Char('1')))
            return qlonglong(text->front() == QLatin1Char('1'));
        if (text->size() == 1 && (text->front() == QChar(0) || text->front() == QChar(1)))
            return qlonglong(text->front().unicode());
        return *text;
    }
    if (column.kind == Kind::Float && column.form == OdbcExactForm::Binary) {
        const std::optional<double> number = ReadOdbcDouble(statement, column1);
        return number ? QVariant(*number) : QVariant();
    }
    const std::optional<QString> value = ReadOdbcText(statement, column1, texts_);
    if (!value)
        return QVariant();
    const QString& text = *value;
    switch (column.kind) {
    case Kind::Integer: {
        const QVariant number = WholeNumber(text);
        if (number.isValid())
            return number;
        // A value of another kind that the database keeps in the column
        // (SQLite does): a number's text may be rounded.
        bool isNumber = false;
        text.toDouble(&isNumber);
        if (isNumber && column.inexact.isEmpty())
            column.inexact = QStringLiteral("it holds numbers that are not whole (such as '%1'), which the ODBC driver may give rounded").arg(text);
        return text;
    }
    case Kind::Date:
    case Kind::Time:
    case Kind::Timestamp:
        // A value that is no date or time (a zero date, an integer kept in
        // a date column) is shown as the driver gives it, its row with it.
        if (!Readable(column.kind, text) && column.inexact.isEmpty()) {
            const char* what = column.kind == Kind::Date ? "date" : column.kind == Kind::Time ? "time" : "timestamp";
            column.inexact = QStringLiteral("it holds values that are no %1 (such as '%2'), shown as the ODBC driver gives them")
                                 .arg(QLatin1String(what), text);
        }
        return text;
    default:
        return text;
    }
}

}  // namespace platform
