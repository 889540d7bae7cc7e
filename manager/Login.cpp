/*
 * Asks for the supervisor password to log on, and lets it be changed, in two dialogs that share
 * one layout and one way of refusing input. Both leave checking to SupervisorPassword; a
 * successful login is passed to the main window before the dialog closes, and a change is stored
 * only after the current password and both entries of the new one have passed. Refused input keeps
 * the dialog open for another try.
 */
#include "Login.h"

#include "Dialogs.h"
#include "ModalWindow.h"
#include "SupervisorPassword.h"
#include "ZorqMain.h"
#include "ZorqPictures.h"
#include "record/ZorqState.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit* passwordEdit(const char* name)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(QLatin1String(name));
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// The picture and the request beside the fields, the OK and Cancel
// buttons below; returns OK.
QPushButton* layOut(QDialog& dialog, const QString& request, QFormLayout* fields)
{
    auto* picture = new QLabel;
    picture->setPixmap(QPixmap::fromImage(BuiltInStatePicture(0, false)).scaledToHeight(96));
    auto* text = new QVBoxLayout;
    auto* label = new QLabel(request);
    label->setWordWrap(true);
    text->addWidget(label);
    text->addLayout(fields);
    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    top->addLayout(text, 1);
    auto* buttons = new QDialogButtonBox;
    // ActionRole keeps the button box from emitting accepted, so a click closes nothing by itself:
    // the btnOKClick connected by the caller decides. Cancel has RejectRole and closes through
    // rejected.
    QPushButton* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::ActionRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(top);
    layout->addWidget(buttons);
    return ok;
}

// Clears only the fields at fault, once the message is closed. A mismatch of the new passwords
// leaves the current one in place, and a wrong current one leaves the new ones.
void refuse(const QString& text, QLineEdit* first, QLineEdit* second = nullptr)
{
    platform::MessageDlg(text, platform::DialogType::Error, platform::mbOK);
    first->clear();
    if (second)
        second->clear();
    first->setFocus();
}

const QString InvalidPassword = QStringLiteral("Invalid Password!!\nPlease try again.");

}  // namespace

TfLogin::TfLogin(TfZorq& zorq)
    : QDialog(&zorq)
    , zorq_(zorq)
{
    setObjectName(QStringLiteral("fLogin"));
    setWindowTitle(QStringLiteral("Supervisor Login.."));
    edPassword = passwordEdit("edPassword");
    auto* fields = new QFormLayout;
    auto* label = new QLabel(QStringLiteral("&Password"));
    // addRow sets a buddy only when it makes the label from a text; without this line the mnemonic
    // would not lead to the field.
    label->setBuddy(edPassword);
    fields->addRow(label, edPassword);
    btnOK = layOut(*this, QStringLiteral("Please Enter the required Supervisor password to Logon to the System"), fields);
    connect(btnOK, &QPushButton::clicked, this, &TfLogin::btnOKClick);
}

// Emptied on each show, so a password typed before a cancel is not there when the same dialog
// opens again.
void TfLogin::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    edPassword->clear();
    edPassword->setFocus();
}

void TfLogin::btnOKClick()
{
    if (SupervisorPassword::Check(edPassword->text())) {
        edPassword->clear();
        zorq_.Loginout(1);
        accept();
        return;
    }
    // A wrong password leaves supervisor mode off even if it was on before.
    zorq_.SupervisorMode = false;
    refuse(InvalidPassword, edPassword);
}

TfModPass::TfModPass(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fModPass"));
    setWindowTitle(QStringLiteral("Modify Supervisor Password"));
    edPassword = passwordEdit("edPassword");
    edNewPass = passwordEdit("edNewPass");
    edConfirm = passwordEdit("edConfirm");
    auto* fields = new QFormLayout;
    // Keeps each caption beside its edit. A further password field needs a row here and a place in
    // the list that showEvent clears.
    const struct {
        const char* caption;
        QLineEdit* edit;
    } rows[] = {{"Current &Password", edPassword}, {"&New Password", edNewPass}, {"&Confirm Password", edConfirm}};
    for (const auto& row : rows) {
        auto* label = new QLabel(QLatin1String(row.caption));
        label->setBuddy(row.edit);
        fields->addRow(label, row.edit);
    }
    btnOK = layOut(*this, QStringLiteral("Please enter the current Supervisor password and the new required password"), fields);
    connect(btnOK, &QPushButton::clicked, this, &TfModPass::btnOKClick);
}

// The result of the dialog is not needed, as btnOKClick has stored the new password by the time it
// closes.
void TfModPass::Display(QWidget* parent)
{
    TfModPass dialog(parent);
    ShowModal(dialog);
}

void TfModPass::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    for (QLineEdit* edit : {edPassword, edNewPass, edConfirm})
        edit->clear();
    edPassword->setFocus();
}

void TfModPass::btnOKClick()
{
    if (!SupervisorPassword::Check(edPassword->text())) {
        refuse(InvalidPassword, edPassword);
        return;
    }
    // The comparison is exact, so "Abc" and "abc" do not match. Two empty fields do match, which
    // is why emptiness has a check of its own below.
    if (edNewPass->text() != edConfirm->text()) {
        refuse(QStringLiteral("New Passwords do not match!!\nPlease try again."), edNewPass, edConfirm);
        return;
    }
    // An empty password would let anyone in.
    if (edNewPass->text().isEmpty()) {
        refuse(QStringLiteral("The new password must not be empty.\nPlease try again."), edNewPass, edConfirm);
        return;
    }
    if (!SupervisorPassword::Store(edNewPass->text()))
        platform::MessageDlg(QStringLiteral("Failed to write new password!"), platform::DialogType::Error, platform::mbOK);
    accept();
}
