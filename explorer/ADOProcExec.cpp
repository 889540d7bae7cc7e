/*
 * Lets the user pick a stored procedure and fill in its parameters, and separately runs a prepared
 * procedure and turns the outcome into text lines. The dialog edits the caller's procedure object
 * directly: choosing a name reloads its parameters, and typing or ticking null changes the
 * selected one at once. Accepting only closes the dialog with true; running is left to
 * ExecuteProcedureReport. List lines hold indexes into the parameter list, so the list must be
 * rebuilt whenever the parameters are refreshed.
 */
#include "ADOProcExec.h"

#include "AdoStoredProc.h"
#include "DatabaseError.h"
#include "FieldDesc.h"
#include "ModalWindow.h"
#include "Tabx.h"
#include "TabxDataModule.h"
#include "TabxShared.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using platform::AdoParameter;
using platform::FieldType;
using platform::ParameterDirection;

namespace {

// The size a text parameter gets, room for any value typed.
constexpr int StringParameterSize = 2048;

// Decides both how a value is printed in the report and whether typed text must parse as a number.
bool IsWholeNumber(FieldType type)
{
    return type == FieldType::SmallInt || type == FieldType::Integer || type == FieldType::LargeInt;
}

QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setBackgroundRole(QPalette::Button);
    return edit;
}

}  // namespace

// Null gets its own mark so that the report tells it apart from an empty text.
QString ParamToString(const AdoParameter& parameter)
{
    if (parameter.Value.isNull())
        return QStringLiteral("<NULL>");
    if (IsWholeNumber(parameter.DataType))
        return QString::number(parameter.Value.toLongLong());
    return parameter.Value.toString();
}

// Runs the procedure and reports name, return code and output values, in that order. A failure
// does not leave the function: its message becomes the first line and the rest follows with
// whatever the parameters then hold.
QStringList ExecuteProcedureReport(platform::AdoStoredProc& procedure)
{
    QStringList lines;
    try {
        procedure.ExecProc();
    } catch (const std::exception& error) {
        lines << QStringLiteral("Stored Procedure: ") + platform::ErrorMessage(error);
    }
    lines << QStringLiteral("Stored Procedure: ") + procedure.ProcedureName();
    for (const AdoParameter& parameter : procedure.Parameters()) {
        if (parameter.Direction == ParameterDirection::ReturnValue)
            lines << QStringLiteral("\tReturn Code = ") + ParamToString(parameter);
    }
    lines << QString() << QStringLiteral("Output Parameter(s):");
    for (const AdoParameter& parameter : procedure.Parameters()) {
        // Parameters that go both ways are listed too, since the procedure may have changed them.
        if (parameter.Direction == ParameterDirection::Output || parameter.Direction == ParameterDirection::InputOutput)
            lines << QLatin1Char('\t') + parameter.Name + QStringLiteral(" = ") + ParamToString(parameter);
    }
    return lines;
}

// True means that the user accepted and owner.dm.sp holds the chosen name and values. False covers
// both cancelling and a failure while loading, which has then already been reported.
bool TfProcExec::Execute(TfTabrix& owner, const QString& procedureName)
{
    TfProcExec dialog(owner, owner.dm.sp);
    try {
        // Only the part before the first semicolon is shown, so "name;1" becomes "name"; the
        // search below compares against that short form.
        for (const QString& name : owner.GetProcedureNames())
            dialog.cbProcedures->addItem(name.section(QLatin1Char(';'), 0, 0));
        int selected = -1;
        for (int i = 0; i < dialog.cbProcedures->count(); ++i) {
            if (dialog.cbProcedures->itemText(i).compare(procedureName, Qt::CaseInsensitive) == 0) {
                selected = i;
                break;
            }
        }
        // Without a match the index stays -1 and no entry is current. Setting it from code does
        // not send `activated`, so the parameters are loaded by the explicit call that follows.
        dialog.cbProcedures->setCurrentIndex(selected);
        dialog.cbProceduresChange();
    } catch (const std::exception& error) {
        ReportError(error);
        return false;
    }
    return ShowModal(dialog) == QDialog::Accepted;
}

TfProcExec::TfProcExec(TfTabrix& owner, platform::AdoStoredProc& procedure)
    : QDialog(&owner)
    , sp_(procedure)
{
    setObjectName(QStringLiteral("fProcExec"));
    setWindowTitle(QStringLiteral("Execute Procedure"));
    setFixedSize(406, 301);

    labProcedures = new QLabel(QStringLiteral("&Procedures:"), this);
    cbProcedures = new QComboBox(this);
    cbProcedures->setObjectName(QStringLiteral("cbProcedures"));
    labProcedures->setBuddy(cbProcedures);
    labParams = new QLabel(QStringLiteral("P&arameters:"), this);
    lbParams = new QListWidget(this);
    lbParams->setObjectName(QStringLiteral("lbParams"));
    labParams->setBuddy(lbParams);
    panValues = new QWidget(this);
    panValues->setObjectName(QStringLiteral("panValues"));
    edDataType = ReadOnlyEdit(panValues, "edDataType");
    edDirection = ReadOnlyEdit(panValues, "edDirection");
    edValue = new QLineEdit(panValues);
    edValue->setObjectName(QStringLiteral("edValue"));
    chNull = new QCheckBox(QStringLiteral("Set to null"), panValues);
    chNull->setObjectName(QStringLiteral("chNull"));
    auto* values = new QGridLayout(panValues);
    values->addWidget(new QLabel(QStringLiteral("Data Type:"), panValues), 0, 0);
    values->addWidget(edDataType, 1, 0);
    values->addWidget(new QLabel(QStringLiteral("Direction:"), panValues), 2, 0);
    values->addWidget(edDirection, 3, 0);
    auto* labValue = new QLabel(QStringLiteral("&Value:"), panValues);
    labValue->setBuddy(edValue);
    values->addWidget(labValue, 4, 0);
    values->addWidget(edValue, 5, 0);
    values->addWidget(chNull, 6, 0);
    values->setRowStretch(7, 1);
    btnExecute = new QPushButton(QStringLiteral("&Execute"), this);
    btnExecute->setObjectName(QStringLiteral("btnExecute"));
    btnExecute->setDefault(true);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));

    auto* layout = new QGridLayout(this);
    layout->addWidget(labProcedures, 0, 0, 1, 2);
    layout->addWidget(cbProcedures, 1, 0, 1, 2);
    layout->addWidget(labParams, 2, 0);
    layout->addWidget(lbParams, 3, 0);
    layout->addWidget(panValues, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnExecute);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons, 4, 0, 1, 2);

    // The button runs nothing itself; it ends the modal run with Accepted, which Execute turns
    // into true.
    connect(btnExecute, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // `activated` comes only from the user's choice. Errors are caught here because an exception
    // must not pass through Qt's event handling.
    connect(cbProcedures, &QComboBox::activated, this, [this] {
        try {
            cbProceduresChange();
        } catch (const std::exception& error) {
            ReportError(error);
        }
    });
    connect(lbParams, &QListWidget::currentRowChanged, this, &TfProcExec::lbParamsClick);
    // textEdited and clicked are sent for user actions only, so filling the fields in
    // lbParamsClick does not write back to the parameter.
    connect(edValue, &QLineEdit::textEdited, this, &TfProcExec::edValueChange);
    connect(chNull, &QCheckBox::clicked, this, &TfProcExec::chNullClick);
}

// Loads the parameters of the current procedure and rebuilds the list from them. Can throw; both
// callers catch and report.
void TfProcExec::cbProceduresChange()
{
    sp_.SetProcedureName(cbProcedures->currentText());
    // Emptied before the refresh, so that no line keeps an index into the previous parameters even
    // if the refresh throws.
    lbParams->clear();
    sp_.RefreshParameters();
    QList<AdoParameter>& parameters = sp_.Parameters();
    for (int i = 0; i < parameters.size(); ++i) {
        AdoParameter& parameter = parameters[i];
        // Parameters that only come back get a starting 0 and no line, as there is nothing to
        // enter for them.
        if (parameter.Direction == ParameterDirection::ReturnValue || parameter.Direction == ParameterDirection::Output) {
            parameter.Value = 0;
            continue;
        }
        auto* line = new QListWidgetItem(parameter.Name, lbParams);
        // Rows and parameter indexes differ once something is skipped: with a return value at 0
        // and inputs at 1 and 2, row 0 carries index 1.
        line->setData(Qt::UserRole, i);
        if (parameter.DataType == FieldType::String)
            parameter.Size = StringParameterSize;
        // These are listed for editing but start at 0, whereas pure inputs keep the value the
        // refresh gave them.
        if (parameter.Direction == ParameterDirection::InputOutput)
            parameter.Value = 0;
    }
    const bool listed = lbParams->count() > 0;
    panValues->setVisible(listed);
    lbParams->setEnabled(listed);
    if (listed) {
        lbParams->setCurrentRow(0);
        // Fills the fields even when row 0 was already current and setCurrentRow therefore sends
        // no signal.
        lbParamsClick();
    }
}

// The parameter behind the current line, or null without a line or with an index past the end. The
// pointer leads into the procedure's own list, so use it at once and do not keep it across a
// refresh.
AdoParameter* TfProcExec::Selected()
{
    const QListWidgetItem* line = lbParams->currentItem();
    if (!line)
        return nullptr;
    const int index = line->data(Qt::UserRole).toInt();
    return index < sp_.Parameters().size() ? &sp_.Parameters()[index] : nullptr;
}

void TfProcExec::lbParamsClick()
{
    const AdoParameter* parameter = Selected();
    if (!parameter)
        return;
    // While this is set, edValueChange and EnableNull leave the parameter alone, so showing a
    // value cannot alter it.
    bSetting = true;
    edDataType->setText(GetFieldDesc(FieldTypeToADOType(parameter->DataType), parameter->Size, parameter->NumericScale));
    edDirection->setText(DirectionText(parameter->Direction));
    const bool null = parameter->Value.isNull();
    chNull->setChecked(null);
    EnableNull(null);
    edValue->setText(null ? QString() : parameter->Value.toString());
    bSetting = false;
}

// Stores the text in the selected parameter after each edit.
void TfProcExec::edValueChange()
{
    AdoParameter* parameter = Selected();
    if (bSetting || !parameter)
        return;
    const QString text = edValue->text();
    if (IsWholeNumber(parameter->DataType)) {
        bool whole = false;
        // Surrounding blanks are accepted. Text such as "12a", an empty field or a number beyond
        // 64 bits is reported, and the parameter keeps its previous value.
        const qlonglong number = text.trimmed().toLongLong(&whole);
        if (!whole) {
            ReportError(platform::EDatabaseError(QStringLiteral("'%1' is not a valid integer value.").arg(text)));
            return;
        }
        parameter->Value = number;
    } else {
        parameter->Value = text;
    }
    if (parameter->DataType == FieldType::String)
        parameter->Size = 2 * static_cast<int>(text.size()) + 1;
}

void TfProcExec::chNullClick()
{
    EnableNull(chNull->isChecked());
}

// Switching on stores null, unless the fields are just being filled, and locks the edit. Switching
// off only unlocks it; the next edit supplies the value.
void TfProcExec::EnableNull(bool on)
{
    AdoParameter* parameter = Selected();
    if (on && parameter && !bSetting)
        parameter->Value = QVariant();
    edValue->setEnabled(!on);
}
