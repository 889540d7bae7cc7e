#include "StoredValues.h"

#include "TabxDataSet.h"

#include <QLocale>
#include <QRegularExpression>
#include <optional>

using platform::FieldType;

namespace {

// A decimal number's text in one form: no sign but a minus, no leading
// zeros, no trailing zeros after the point; nothing for any other text.
std::optional<QString> DecimalForm(const QString& text)
{
    static const QRegularExpression decimal(QStringLiteral("^([+-]?)0*(\\d*)(?:\\.(\\d*?)0*)?$"));
    const QRegularExpressionMatch match = decimal.match(text.trimmed());
    if (!match.hasMatch() || (match.captured(2).isEmpty() && match.captured(3).isEmpty() && !text.contains(QLatin1Char('0'))))
        return std::nullopt;
    const QString whole = match.captured(2).isEmpty() ? QStringLiteral("0") : match.captured(2);
    const QString fraction = match.captured(3);
    const bool zero = whole == QLatin1String("0") && fraction.isEmpty();
    const QString sign = match.captured(1) == QLatin1String("-") && !zero ? QStringLiteral("-") : QString();
    return sign + whole + (fraction.isEmpty() ? QString() : QLatin1Char('.') + fraction);
}

std::optional<bool> BooleanForm(const QString& text)
{
    const QString word = text.trimmed().toLower();
    for (const char* yes : {"true", "t", "1", "yes", "y", "on"}) {
        if (word == QLatin1String(yes))
            return true;
    }
    for (const char* no : {"false", "f", "0", "no", "n", "off"}) {
        if (word == QLatin1String(no))
            return false;
    }
    return std::nullopt;
}

// A date or time's text in one form: "T" as a blank, no trailing zeros of
// a fraction of a second.
QString MomentForm(const QString& text)
{
    static const QRegularExpression fraction(QStringLiteral("(\\d\\d:\\d\\d:\\d\\d)(?:\\.(\\d*?)0*)?(?=$|[^\\d])"));
    QString form = text.trimmed();
    form.replace(QLatin1Char('T'), QLatin1Char(' '));
    return form.replace(fraction, QStringLiteral("\\1.\\2")).replace(QRegularExpression(QStringLiteral("\\.(?=$|[^\\d])")), QString());
}

// The count of significant digits of a number's text: those of its
// mantissa from the first that is not zero to the last that is not.
int SignificantDigits(const QString& text)
{
    QString digits = text.trimmed().section(QRegularExpression(QStringLiteral("[eE]")), 0, 0);
    digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    digits.remove(QRegularExpression(QStringLiteral("^0+")));
    digits.remove(QRegularExpression(QStringLiteral("0+$")));
    return int(digits.size());
}

// Whether a number kept as a floating-point value (SQLite's REAL, in a
// decimal column too; MariaDB's FLOAT) is the number typed: the same
// value, typed with no more digits than the value holds.
bool SameFloatingNumber(const QString& typed, double stored)
{
    bool read = false;
    const double number = typed.trimmed().toDouble(&read);
    if (!read || number != stored)
        return false;
    return SignificantDigits(typed) <= SignificantDigits(QString::number(stored, 'e', QLocale::FloatingPointShortest));
}

// A SET's members (MariaDB's), in any order and each once.
QStringList SetMembers(const QString& text)
{
    QStringList members;
    for (const QString& member : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!members.contains(member, Qt::CaseInsensitive))
            members << member.toLower();
    }
    members.sort();
    return members;
}

}  // namespace

bool StoredAsTyped(const platform::ResultColumn& column, const QString& declaredType, const QVariant& typed, const QVariant& stored)
{
    if (typed.isNull() || stored.isNull())
        return typed.isNull() == stored.isNull();
    if (stored.typeId() == QMetaType::QByteArray)
        return typed.typeId() == QMetaType::QByteArray ? typed.toByteArray() == stored.toByteArray()
                                                       : typed.toString().toUtf8() == stored.toByteArray();
    const QString typedText = FieldText(typed, column.type, true);
    const QString storedText = FieldText(stored, column.type, true);
    if (typedText == storedText)
        return true;
    if (stored.typeId() == QMetaType::Double || stored.typeId() == QMetaType::Float)
        return SameFloatingNumber(typedText, stored.toDouble());
    if (declaredType.compare(QLatin1String("set"), Qt::CaseInsensitive) == 0)
        return SetMembers(typedText) == SetMembers(storedText);
    switch (column.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Numeric: {
        const std::optional<QString> typedForm = DecimalForm(typedText);
        return typedForm && typedForm == DecimalForm(storedText);
    }
    case FieldType::Float: {
        // A floating-point number is the same number however it is written.
        bool typedRead = false;
        bool storedRead = false;
        const double typedNumber = typedText.trimmed().toDouble(&typedRead);
        const double storedNumber = storedText.toDouble(&storedRead);
        return typedRead && storedRead && typedNumber == storedNumber;
    }
    case FieldType::Boolean: {
        const std::optional<bool> typedFlag = BooleanForm(typedText);
        return typedFlag && typedFlag == BooleanForm(storedText);
    }
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        return MomentForm(typedText) == MomentForm(storedText);
    default: {
        // Any other type (a driver's own, or one SQLite keeps a number in
        // by its affinity): a number in the database's own form is the
        // number typed; a text is stored as typed or not at all.
        const std::optional<QString> typedForm = DecimalForm(typedText);
        return typedForm && typedForm == DecimalForm(storedText);
    }
    }
}

QString StoredOtherwiseText(const QString& table, const std::vector<StoredValue>& changed, const QStringList& warnings)
{
    if (changed.empty())
        return {};
    QStringList fields;
    for (const StoredValue& value : changed)
        fields << QStringLiteral("'%1': typed '%2', stored '%3'").arg(value.column, value.typed, value.stored);
    QString text = QStringLiteral("Table '%1' stored the row, but not as typed: the database changed\n").arg(table) + fields.join(QLatin1Char('\n'));
    if (!warnings.isEmpty())
        text += QStringLiteral("\nThe database said:\n") + warnings.join(QLatin1Char('\n'));
    return text + QStringLiteral("\nThe grid shows the row as stored.");
}

