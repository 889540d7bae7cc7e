/*
 * Converts between the values a dataset holds and the text, integer and date forms its callers
 * use. Nothing is cached: each call asks the query for the current row's value or the column's
 * type, and the setters end in SetValue, which hands the result to the query. Text is written by
 * the column's type, while integers and dates are read by the type of the value actually held,
 * since a date or a number may arrive as text. Null is answered before any conversion is tried.
 */
#include "AdoField.h"

#include "AdoQuery.h"
#include "DatabaseError.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <optional>

namespace platform {

namespace {

// The locale's long time format without its time zone.
QString TimeFormat()
{
    // Takes the blanks around the zone with it: "HH:mm:ss t" becomes "HH:mm:ss".
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    return QLocale().timeFormat(QLocale::LongFormat).remove(zone).trimmed();
}

QString DateTimeText(const QDateTime& value)
{
    return QLocale().toString(value.date(), QLocale::ShortFormat) + QLatin1Char(' ') + QLocale().toString(value.time(), TimeFormat());
}

EDatabaseError ConversionError(const QString& value, const char* what, const QString& field)
{
    return EDatabaseError(QStringLiteral("'%1' is not a valid %2 (field '%3').").arg(value, QLatin1String(what), field));
}

// Ignores case and outer blanks, so the "True" and "False" that AsString writes read back. Other
// text gives no value, which lets the caller tell it from false.
std::optional<bool> ParseBoolean(const QString& text)
{
    const QString lower = text.trimmed().toLower();
    if (lower == QLatin1String("true") || lower == QLatin1String("1") || lower == QLatin1String("yes"))
        return true;
    if (lower == QLatin1String("false") || lower == QLatin1String("0") || lower == QLatin1String("no"))
        return false;
    return std::nullopt;
}

// A date and time written as text: "yyyy-MM-dd HH:mm:ss[.zzz]", with "T" in
// place of the blank, or a date alone, read as the station's local time.
// Invalid when the text is none of these.
QDateTime ParseDateTimeText(const QString& text)
{
    QString iso = text.trimmed();
    // Position 10 is just past "yyyy-MM-dd": "2024-03-05 14:30:00" becomes "2024-03-05T14:30:00".
    // A date alone has 10 characters, is left as it is, and reads as midnight.
    if (iso.size() > 10 && iso[10] == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    const QDateTime value = QDateTime::fromString(iso, Qt::ISODateWithMs);
    // Text without a zone is local already; one ending in "Z" or an offset is converted to local
    // time here.
    return value.isValid() ? value.toLocalTime() : QDateTime();
}

}  // namespace

QString AdoField::FieldName() const
{
    return query_->ColumnAt(index_).name;
}

FieldType AdoField::DataType() const
{
    return query_->ColumnAt(index_).type;
}

bool AdoField::IsNull() const
{
    return query_->CurrentValue(index_).isNull();
}

QVariant AdoField::Value() const
{
    return query_->CurrentValue(index_);
}

QString AdoField::AsString() const
{
    const QVariant& value = query_->CurrentValue(index_);
    if (value.isNull())
        return {};
    switch (DataType()) {
    case FieldType::DateTime: {
        // A date column may hold text; if that cannot be read as a date, the text is shown
        // unchanged instead of raising an error.
        const QDateTime dateTime = value.typeId() == QMetaType::QString ? ParseDateTimeText(value.toString()) : value.toDateTime();
        return dateTime.isValid() ? DateTimeText(dateTime) : value.toString();
    }
    case FieldType::Date: {
        const QDate date = value.typeId() == QMetaType::QString ? ParseDateTimeText(value.toString()).date() : value.toDate();
        return date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : value.toString();
    }
    case FieldType::Time:
        return value.typeId() == QMetaType::QTime ? QLocale().toString(value.toTime(), TimeFormat()) : value.toString();
    case FieldType::Float:
    case FieldType::Numeric:
        // A number held as text is returned digit for digit, as going through a double could round
        // it. Doubles are cut to 15 significant digits, so 0.1 + 0.2 shows as 0.3 in the locale's
        // form.
        return value.typeId() == QMetaType::QString ? value.toString() : QLocale().toString(value.toDouble(), 'g', 15);
    case FieldType::Boolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Blob:
        // Latin-1 maps each byte to one character, so the bytes come back unchanged when
        // SetAsString turns the text into a blob again.
        return QString::fromLatin1(value.toByteArray());
    default:
        return value.toString();
    }
}

int AdoField::AsInteger() const
{
    const QVariant& value = query_->CurrentValue(index_);
    if (value.isNull())
        return 0;
    qlonglong number = 0;
    bool ok = true;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        number = qRound64(value.toDouble());
        break;
    case QMetaType::Bool:
        number = value.toBool() ? 1 : 0;
        break;
    case QMetaType::QString: {
        // An exact number's text (a decimal column's, read through ODBC)
        // as the number, rounded as a double would be.
        const QString text = value.toString().trimmed();
        // Whole numbers are parsed as such first, so long ones keep all their digits. "12.5" fails
        // here, is read as a double and becomes 13; text such as "abc", "inf" or "nan" leaves ok
        // false.
        number = text.toLongLong(&ok);
        if (!ok) {
            const double decimal = text.toDouble(&ok);
            ok = ok && std::isfinite(decimal);
            number = ok ? qRound64(decimal) : 0;
        }
        break;
    }
    default:
        number = value.toLongLong(&ok);
        break;
    }
    if (!ok)
        throw ConversionError(value.toString(), "integer value", FieldName());
    // The work is done in 64 bits so that this can be checked before narrowing: 2147483648 is
    // refused, not wrapped to a negative number.
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        throw EDatabaseError(QStringLiteral("The value %1 of field '%2' does not fit an integer.").arg(QString::number(number), FieldName()));
    return static_cast<int>(number);
}

QDateTime AdoField::AsDateTime() const
{
    const QVariant& value = query_->CurrentValue(index_);
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toLocalTime();
    case QMetaType::QDate:
        // The first moment of that day in local time, which need not be 00:00 where the clocks
        // change at midnight.
        return value.toDate().startOfDay();
    case QMetaType::QString: {
        const QDateTime dateTime = ParseDateTimeText(value.toString());
        if (dateTime.isValid())
            return dateTime;
        // Unreadable text leaves the switch and meets the same error as values of other types.
        break;
    }
    default:
        break;
    }
    throw ConversionError(value.toString(), "date and time", FieldName());
}

void AdoField::SetValue(const QVariant& value)
{
    query_->SetCurrentValue(index_, value);
}

void AdoField::SetAsString(const QString& value)
{
    const FieldType type = DataType();
    // Must come before the test for empty text: in a text column "" is a value of its own and is
    // stored as given, outer blanks included.
    if (type == FieldType::String || type == FieldType::Unknown) {
        SetValue(value);
        return;
    }
    if (value.trimmed().isEmpty()) {
        Clear();
        return;
    }
    bool ok = true;
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt: {
        // Strict, unlike AsInteger: "12.5" is refused here rather than rounded.
        const qlonglong number = value.trimmed().toLongLong(&ok);
        if (!ok)
            throw ConversionError(value, "integer value", FieldName());
        SetValue(number);
        return;
    }
    case FieldType::Float:
    case FieldType::Numeric: {
        // The form with a decimal point is tried first, so "1.5" means the same under every
        // locale. "1,5" fails that and is then read by the user's locale, where a decimal comma
        // makes it 1.5.
        double number = value.trimmed().toDouble(&ok);
        if (!ok)
            number = QLocale().toDouble(value.trimmed(), &ok);
        if (!ok)
            throw ConversionError(value, "number", FieldName());
        SetValue(number);
        return;
    }
    case FieldType::Boolean: {
        const std::optional<bool> flag = ParseBoolean(value);
        if (!flag)
            throw ConversionError(value, "boolean value", FieldName());
        SetValue(*flag);
        return;
    }
    case FieldType::Date:
    case FieldType::DateTime: {
        const QDateTime dateTime = ParseDateTimeText(value);
        if (!dateTime.isValid())
            throw ConversionError(value, "date and time", FieldName());
        // A date column drops the time: "2024-03-05 14:30:00" is stored as 5 March 2024 alone.
        SetValue(type == FieldType::Date ? QVariant(dateTime.date()) : QVariant(dateTime));
        return;
    }
    case FieldType::Blob:
        SetValue(value.toLatin1());
        return;
    default:
        SetValue(value);
        return;
    }
}

void AdoField::SetAsInteger(int value)
{
    // A String column gets the digits as text, so 42 is stored as "42"; other columns get the
    // integer itself, whatever their type.
    SetValue(DataType() == FieldType::String ? QVariant(QString::number(value)) : QVariant(value));
}

void AdoField::SetAsDateTime(const QDateTime& value)
{
    SetValue(value);
}

void AdoField::Clear()
{
    // An invalid QVariant counts as null, which is how the readers above recognise an empty field.
    SetValue(QVariant());
}

}  // namespace platform
