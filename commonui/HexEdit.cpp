#include "HexEdit.h"

#include "IntConvert.h"
#include "files/UtilsVCL.h"

#include <QKeyEvent>
#include <algorithm>
#include <cctype>
#include <optional>

THexEditBase::THexEditBase(QWidget* parent, const Bounds& bounds)
    : QLineEdit(parent),
      min_(bounds.min),
      max_(bounds.max),
      maxZeroIsUnbounded_(bounds.maxZeroIsUnbounded),
      negativeBoundsIgnored_(bounds.negativeBoundsIgnored)
{
}

void THexEditBase::SetIntValue(int64_t value)
{
    if (value == intValue_)
        return;
    if (value > max_ && !Unbounded())
        value = max_;
    if (value < min_)
        value = min_;
    if (pageAlign_ > 1)
        value = AlignValue(value);
    intValue_ = value;
    // -1 stands for no value yet: the text stays as it is.
    if (value != -1)
        RefreshView();
}

void THexEditBase::SetMinValue(int64_t value)
{
    if (value == min_ || (negativeBoundsIgnored_ && value < 0))
        return;
    min_ = value;
    if (intValue_ < min_)
        SetIntValue(value);
    RefreshView();
}

void THexEditBase::SetMaxValue(int64_t value)
{
    if (value == max_ || (negativeBoundsIgnored_ && value < 0))
        return;
    max_ = value;
    // Lowered also when the new Max is 0 and so, for THexEdit64, no bound.
    if (intValue_ > max_)
        SetIntValue(value);
    RefreshView();
}

void THexEditBase::SetDigits(int digits)
{
    if (digits == digits_)
        return;
    digits_ = digits;
    RefreshView();
}

void THexEditBase::SetViewAsHex(bool hex)
{
    if (hex == viewAsHex_)
        return;
    viewAsHex_ = hex;
    RefreshView();
}

void THexEditBase::SetPageAlign(int pageAlign)
{
    if (pageAlign == pageAlign_)
        return;
    pageAlign_ = pageAlign;
    RefreshView();
}

int64_t THexEditBase::AlignValue(int64_t value) const
{
    // In 64-bit arithmetic, wrapping as unsigned numbers do: every value
    // keeps its high bits.
    const uint64_t mask = ~(uint64_t(pageAlign_) - 1);
    if (startValue_)
        return int64_t(uint64_t(value) & mask);
    return int64_t(((uint64_t(value) + uint64_t(pageAlign_)) & mask) - 1);
}

void THexEditBase::RefreshView()
{
    // A negative value shows as the 16 digits of its two's complement.
    setText(viewAsHex_ ? gIntToHex(QStringLiteral("0x"), std::max(digits_, 0), intValue_) : QString::number(intValue_));
    UpdateHint();
}

void THexEditBase::ValidateText()
{
    QByteArray typed = text().toUpper().trimmed().toLatin1();
    if (typed.startsWith("0X"))
        typed.replace(0, 2, "$");
    std::optional<int64_t> value = platform::TryStrToInt64(typed);
    // A field that shows hexadecimal takes bare hexadecimal digits that are
    // no decimal number ("5A" typed over "0xFF") as hexadecimal, rather
    // than dropping them.
    const auto hexDigit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (!value && viewAsHex_ && !typed.isEmpty() && std::all_of(typed.begin(), typed.end(), hexDigit))
        value = platform::TryStrToInt64("$" + typed);
    const QString shown = text().trimmed();
    if (value)
        SetIntValue(*value);
    else
        RefreshView();
    if (!shown.isEmpty() && (!value || intValue_ != *value))
        emit NotTakenAsTyped(shown);
}

void THexEditBase::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    ValidateText();
    emit Exit();
}

void THexEditBase::keyPressEvent(QKeyEvent* event)
{
    // Printable characters other than digits, hex letters and X are
    // dropped; "0", blanks, signs, "$" and control keys pass.
    static const QString allowed = QStringLiteral("0123456789ABCDEFXabcdefx");
    const QString typed = event->text();
    if (typed.size() == 1 && typed[0].unicode() > 0x30 && typed[0].unicode() < 0x7E && !allowed.contains(typed[0])) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

THexEdit::THexEdit(QWidget* parent) : THexEditBase(parent, {-1, 10000, false, false}) {}

void THexEdit::UpdateHint()
{
    if (ShowIntegerHint && IntValue() > 0)
        setToolTip(QString::number(IntValue()));
}

THexEdit64::THexEdit64(QWidget* parent) : THexEditBase(parent, {0, 0, true, true}) {}

void THexEdit64::UpdateHint()
{
    setToolTip(QString::number(IntValue()));
}
