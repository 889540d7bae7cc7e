/*
 * Shows the settings of one value source and hands them back through getters; it writes nothing to
 * the store itself. The caller fills it through the setters, calls RememberShown once they are
 * done, runs it modally and, if it was accepted, reads the getters. The controls hold the only
 * copy of the settings, and the preview is worked out from them. OK compares the numbers with the
 * remembered ones to decide whether reissued values need a question.
 */
#include "IncEdit.h"

#include "Dialogs.h"
#include "HexEdit.h"
#include "LabelledRow.h"
#include "files/UtilsVCL.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// setMaxLength also cuts text set by the program: a stored description or format of 45 characters
// shows its first 40.
constexpr int TextLength = 40;
constexpr int ValueDigits = 16;

template <typename Control>
Control* named(Control* control, const char* name)
{
    control->setObjectName(QLatin1String(name));
    return control;
}

THexEdit64* numberEdit(const char* name)
{
    auto* edit = named(new THexEdit64, name);
    edit->SetDigits(ValueDigits);
    edit->SetIntValue(0);
    edit->RefreshView();
    return edit;
}

}  // namespace

TfIncEdit::TfIncEdit(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fIncEdit"));
    setWindowTitle(QStringLiteral("Source Value"));
    auto* form = new QFormLayout;
    edNo = named(new QLineEdit, "edNo");
    edNo->setReadOnly(true);
    form->addRow(QStringLiteral("Number:"), edNo);
    edDescription = named(new QLineEdit, "edDescription");
    edDescription->setMaxLength(TextLength);
    form->addRow(QStringLiteral("&Description:"), edDescription);
    heCurrentValue = numberEdit("heCurrentValue");
    form->addRow(QStringLiteral("&Current Value:"), heCurrentValue);
    spInc = named(new QSpinBox, "spInc");
    spInc->setRange(-1000000, 1000000);
    spInc->setSingleStep(1);
    spInc->setValue(1);
    form->addRow(QStringLiteral("&Increment:"), spInc);
    heMax = numberEdit("heMax");
    chNoLimit = named(new QCheckBox(QStringLiteral("&No limit")), "chNoLimit");
    auto* max = new QHBoxLayout;
    max->addWidget(heMax);
    max->addWidget(chNoLimit);
    AddLabelledRow(form, QStringLiteral("&Maximum Value"), heMax, max);
    edFormat = named(new QLineEdit(QStringLiteral("%u")), "edFormat");
    edFormat->setMaxLength(TextLength);
    auto* format = new QHBoxLayout;
    format->addWidget(edFormat);
    format->addWidget(named(new QLabel(QStringLiteral("e.g %d for decimal")), "labFormatHint"));
    AddLabelledRow(form, QStringLiteral("&Format:"), edFormat, format);
    edPreview = named(new QLineEdit, "edPreview");
    edPreview->setReadOnly(true);
    form->addRow(QStringLiteral("Preview:"), edPreview);

    btnOK = named(new QPushButton(QStringLiteral("&OK")), "btnOK");
    btnOK->setDefault(true);
    btnCancel = named(new QPushButton(QStringLiteral("&Cancel")), "btnCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    // The controls were created without a parent; the layout installed here makes the dialog their
    // owner, so they are deleted with it.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    // The values change when an edit is left; the preview follows then, and
    // with every change of the format.
    for (THexEdit64* edit : {heCurrentValue, heMax}) {
        connect(edit, &QLineEdit::textChanged, this, &TfIncEdit::heCurrentValueChange);
        connect(edit, &THexEditBase::Exit, this, &TfIncEdit::heCurrentValueChange);
    }
    connect(edFormat, &QLineEdit::textChanged, this, &TfIncEdit::heCurrentValueChange);
    // Ticking the box only disables the edit: its number stays and counts again once the box is
    // cleared.
    connect(chNoLimit, &QCheckBox::toggled, heMax, &QWidget::setDisabled);
    // By now the edit holds the value that replaced the typed one, so the message can quote both.
    // Passing them in one arg call keeps a "%2" in the typed text from being taken for a
    // placeholder.
    connect(heMax, &THexEditBase::NotTakenAsTyped, this, [this](const QString& typed) {
        platform::MessageDlg(QStringLiteral("The Maximum Value %1 is out of range; it is %2.").arg(typed, heMax->text()),
                             platform::DialogType::Warning, platform::mbOK);
    });
    connect(btnOK, &QPushButton::clicked, this, &TfIncEdit::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    heCurrentValueChange();
}

QString TfIncEdit::IncNumber() const { return edNo->text(); }
void TfIncEdit::SetIncNumber(const QString& number) { edNo->setText(number); }
QString TfIncEdit::Description() const { return edDescription->text(); }
void TfIncEdit::SetDescription(const QString& description) { edDescription->setText(description); }
int64_t TfIncEdit::CurrentValue() const { return heCurrentValue->IntValue(); }
int64_t TfIncEdit::Increment() const { return spInc->value(); }
// Clamped before the cast, since a 64-bit number may not fit an int. A stored 5000000 shows as
// 1000000; TfIncValues compares with what the editor showed, so that cut alone is not written
// back.
void TfIncEdit::SetIncrement(int64_t increment) { spInc->setValue(int(std::clamp<int64_t>(increment, spInc->minimum(), spInc->maximum()))); }
// A source without a limit is stored with a negative maximum.
int64_t TfIncEdit::MaxValue() const { return chNoLimit->isChecked() ? -1 : heMax->IntValue(); }

// Any negative value means no limit: -5 ticks the box, puts 0 in the edit and reads back as -1. If
// the user then clears the box, the maximum is 0 until a number is typed.
void TfIncEdit::SetMaxValue(int64_t value)
{
    chNoLimit->setChecked(value < 0);
    heMax->SetIntValue(std::max<int64_t>(value, 0));
}
QString TfIncEdit::Format() const { return edFormat->text(); }

void TfIncEdit::SetCurrentValue(int64_t value)
{
    heCurrentValue->SetIntValue(value);
    heCurrentValueChange();
}

void TfIncEdit::SetFormat(const QString& format)
{
    edFormat->setText(format);
    heCurrentValueChange();
}

void TfIncEdit::heCurrentValueChange()
{
    edPreview->setText(Preview(Format(), CurrentValue()));
}

void TfIncEdit::RememberShown()
{
    shown_ = {CurrentValue(), Increment(), MaxValue()};
}

// Compares values, not keystrokes: with 10, 1 and 99 remembered, a current value of 5 counts as
// typed, and 10 put back does not. Ticking "No limit" counts, as the maximum turns into -1;
// description and format play no part.
bool TfIncEdit::numbersTyped() const
{
    return !shown_ || *shown_ != std::array<int64_t, 3>{CurrentValue(), Increment(), MaxValue()};
}

void TfIncEdit::btnOKClick()
{
    // The box is tested first because MaxValue is -1 without a limit, which would refuse every
    // current value from 0 up. With a maximum of 100, 99 passes and 100 is refused.
    if (!chNoLimit->isChecked() && CurrentValue() >= MaxValue()) {
        platform::MessageDlg(QStringLiteral("Error - The current value must be less than the maximum"), platform::DialogType::Error,
                             platform::mbOK);
        return;
    }
    // A serial number issued twice is two boards with one identity: the
    // user decides, knowing which values.
    const auto confirmed = [](const QString& question) {
        return platform::MessageDlg(question + QStringLiteral("\n\nSave these settings all the same?"), platform::DialogType::Confirmation,
                                    platform::mbYes | platform::mbNo)
            == platform::mbYes;
    };
    if (numbersTyped()) {
        // An increment of 0 gets its own question and IssuedAgain is not called. Otherwise an
        // unset IssuedAgain gives an empty result and no question. A question not answered with
        // Yes leaves the dialog open with everything typed.
        if (Increment() == 0) {
            if (!confirmed(QStringLiteral("With the increment 0, %1 would issue the value %2 to every board.")
                               .arg(IncNumber(), QString::number(CurrentValue()))))
                return;
        } else if (const IssuedValues again = IssuedAgain ? IssuedAgain(CurrentValue(), Increment(), MaxValue()) : IssuedValues();
                   !again.isEmpty()
                   && !confirmed(QStringLiteral("%1 has already issued %2.\nWith the current value %3 and the increment %4 it would "
                                                "issue %2 again.")
                                     .arg(IncNumber(), IssuedValuesText(again), QString::number(CurrentValue()),
                                          QString::number(Increment())))) {
            return;
        }
    }
    accept();
}
