// Numbers printed through a format taken from the settings. The format is
// parsed and applied here, never handed to the C library, so a stored
// format cannot read arguments that are not there.
#include "files/UtilsVCL.h"

#include <optional>

namespace {

// Field widths and precisions beyond this are not a number format.
constexpr int MaxFieldWidth = 64;

struct Conversion {
    QString before;  // literal text, "%%" already made "%"
    QString after;
    bool leftAlign = false;
    bool sign = false;      // "+"
    bool blank = false;     // " "
    bool alternate = false; // "#"
    bool zeroPad = false;   // "0"
    int width = 0;
    int precision = -1;     // -1: none given
    bool wide = false;      // "L" or "ll": all 64 bits
    char type = 0;          // d i u x X o
};

class FormatReader {
public:
    explicit FormatReader(const QString& format) : format_(format) {}

    bool atEnd() const { return pos_ >= format_.size(); }
    QChar peek() const { return atEnd() ? QChar() : format_[pos_]; }
    QChar next() { return format_[pos_++]; }
    bool take(QChar c)
    {
        if (atEnd() || format_[pos_] != c)
            return false;
        ++pos_;
        return true;
    }
    // Decimal digits, 0 when there are none; nothing when too large.
    std::optional<int> number()
    {
        int value = 0;
        while (!atEnd() && peek() >= QLatin1Char('0') && peek() <= QLatin1Char('9')) {
            value = value * 10 + (peek().unicode() - '0');
            if (value > MaxFieldWidth)
                return std::nullopt;
            ++pos_;
        }
        return value;
    }

private:
    const QString& format_;
    qsizetype pos_ = 0;
};

// Reads the conversion after its "%".
bool readConversion(FormatReader& reader, Conversion& c)
{
    for (bool more = true; more;) {
        if (reader.take(QLatin1Char('-')))
            c.leftAlign = true;
        else if (reader.take(QLatin1Char('+')))
            c.sign = true;
        else if (reader.take(QLatin1Char(' ')))
            c.blank = true;
        else if (reader.take(QLatin1Char('#')))
            c.alternate = true;
        else if (reader.take(QLatin1Char('0')))
            c.zeroPad = true;
        else
            more = false;
    }
    const auto width = reader.number();
    if (!width)
        return false;
    c.width = *width;
    if (reader.take(QLatin1Char('.'))) {
        const auto precision = reader.number();
        if (!precision)
            return false;
        c.precision = *precision;
    }
    if (reader.take(QLatin1Char('L')))
        c.wide = true;
    else if (reader.take(QLatin1Char('l'))) {
        if (!reader.take(QLatin1Char('l')))
            return false;
        c.wide = true;
    }
    if (reader.atEnd() || !QStringLiteral("diuxXo").contains(reader.peek()))
        return false;
    c.type = char(reader.next().unicode());
    return true;
}

// Literal text, "%%" and exactly one conversion.
std::optional<Conversion> parseFormat(const QString& format)
{
    Conversion c;
    bool converted = false;
    QString literal;
    FormatReader reader(format);
    while (!reader.atEnd()) {
        if (!reader.take(QLatin1Char('%'))) {
            literal += reader.next();
        } else if (reader.take(QLatin1Char('%'))) {
            literal += QLatin1Char('%');
        } else {
            if (converted || !readConversion(reader, c))
                return std::nullopt;
            converted = true;
            c.before = literal;
            literal.clear();
        }
    }
    if (!converted)
        return std::nullopt;
    c.after = literal;
    return c;
}

// The value as printf prints it with that conversion.
QString apply(const Conversion& c, int64_t value)
{
    const bool isSigned = c.type == 'd' || c.type == 'i';
    // Without "L" the conversion reads the value's low 32 bits.
    const int64_t operand = c.wide ? value : (isSigned ? int64_t(int32_t(uint32_t(value))) : int64_t(uint32_t(value)));
    const bool negative = isSigned && operand < 0;
    const uint64_t magnitude = negative ? 0 - uint64_t(operand) : uint64_t(operand);
    const int base = c.type == 'o' ? 8 : (c.type == 'x' || c.type == 'X') ? 16 : 10;

    QString digits = c.precision == 0 && magnitude == 0 ? QString() : QString::number(magnitude, base);
    if (c.type == 'X')
        digits = digits.toUpper();
    if (digits.size() < c.precision)
        digits = digits.rightJustified(c.precision, QLatin1Char('0'));
    if (c.alternate && c.type == 'o' && !digits.startsWith(QLatin1Char('0')))
        digits.prepend(QLatin1Char('0'));

    QString prefix;
    if (negative)
        prefix = QStringLiteral("-");
    else if (isSigned && c.sign)
        prefix = QStringLiteral("+");
    else if (isSigned && c.blank)
        prefix = QStringLiteral(" ");
    else if (c.alternate && magnitude != 0 && base == 16)
        prefix = c.type == 'X' ? QStringLiteral("0X") : QStringLiteral("0x");

    const qsizetype padding = c.width - (prefix.size() + digits.size());
    if (padding > 0) {
        if (c.leftAlign)
            digits += QString(padding, QLatin1Char(' '));
        else if (c.zeroPad && c.precision < 0)
            digits.prepend(QString(padding, QLatin1Char('0')));
        else
            prefix.prepend(QString(padding, QLatin1Char(' ')));
    }
    return c.before + prefix + digits + c.after;
}

}  // namespace

QString Preview(const QString& format, int64_t value)
{
    const QString decimal = QString::number(value);
    if (value > int64_t(UINT32_MAX))
        return decimal;
    const auto conversion = parseFormat(format);
    if (!conversion)
        return decimal;
    const QString text = apply(*conversion, value);
    return text.isEmpty() ? decimal : text;
}
