/*
 * Edits the serial settings and reading protocol of one barcode scanner, held in a numbered
 * registry section. Display builds the dialog for an index, showEvent loads the stored values
 * through SetUI as the window appears, and SaveUI writes them back once the dialog was accepted.
 * btnOKClick stands between the OK button and accept, so input that fails its checks keeps the
 * dialog open. SetUI and SaveUI must agree on the value names and on how positions in the radio
 * groups map to stored values.
 */
#include "BarcodeSetup.h"

#include "Dialogs.h"
#include "LabelledRow.h"
#include "ModalWindow.h"
#include "RadioGroup.h"
#include "RegistryStore.h"

#include <QApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// SetUI looks the stored rate up as decimal text, so the entries must be plain digits without
// separators.
const QStringList BaudRates = {QStringLiteral("300"),   QStringLiteral("600"),   QStringLiteral("1200"),  QStringLiteral("2400"),
                               QStringLiteral("4800"),  QStringLiteral("9600"),  QStringLiteral("19200"), QStringLiteral("38400"),
                               QStringLiteral("57600"), QStringLiteral("115200")};
// The order must match the letters "NOEMS" in SetUI, which turns a letter's position there into a
// position in this list.
const QStringList Parities = {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even"), QStringLiteral("Mark"),
                              QStringLiteral("Space")};

// Hands back the same pointer with its own type, so a control can be made, named and assigned in
// one expression.
template <typename Control>
Control* named(Control* control, const char* name)
{
    control->setObjectName(QLatin1String(name));
    return control;
}

// The range is set before the value because a new spin box stops at 99. The range also holds for
// values loaded later: a stored 300 would show as 255.
QSpinBox* byteSpin(const char* name, int initial)
{
    auto* spin = named(new QSpinBox, name);
    spin->setRange(0, 255);
    spin->setValue(initial);
    return spin;
}

}  // namespace

void TfBarcodeSetup::Display(int index)
{
    if (index < 0) {
        platform::MessageDlg(QStringLiteral("Please select a barcode scanner to set up."), platform::DialogType::Information,
                             platform::mbOK);
        return;
    }
    TfBarcodeSetup dialog(index, QApplication::activeWindow());
    // The dialog is closed by now but still exists, so SaveUI can read its controls. Any other
    // outcome writes nothing.
    if (ShowModal(dialog) == QDialog::Accepted)
        dialog.SaveUI(index);
}

QString TfBarcodeSetup::Section(int n)
{
    // The index is used without an offset: 0 is a valid one and gives "Scanner 0".
    return QStringLiteral("Scanner %1").arg(n);
}

// Values set here are only provisional; showEvent replaces them with the stored ones. The store is
// opened on the parent key, and each read or write names the scanner's section below it.
TfBarcodeSetup::TfBarcodeSetup(int index, QWidget* parent)
    : QDialog(parent), index_(index), store_(std::make_unique<platform::RegistryStore>(QStringLiteral("Software\\Corvane\\Barcode")))
{
    setObjectName(QStringLiteral("fBarcodeSetup"));
    setWindowTitle(QStringLiteral("Barcode Scanner Setup"));
    auto* form = new QFormLayout;
    edName = named(new QLineEdit, "edName");
    // The name is for display only, so the edit is read-only, disabled and takes no focus. SaveUI
    // still writes its text with the other values.
    edName->setReadOnly(true);
    edName->setEnabled(false);
    edName->setFocusPolicy(Qt::NoFocus);
    edName->setMaxLength(40);
    form->addRow(QStringLiteral("&Scanner:"), edName);
    radSendCommand = named(new QRadioButton(QStringLiteral("Send Command")), "radSendCommand");
    radSendCommand->setChecked(true);
    radWait = named(new QRadioButton(QStringLiteral("Wait for Data response")), "radWait");
    form->addRow(radSendCommand);
    form->addRow(radWait);
    edCommand = named(new QLineEdit, "edCommand");
    edCommand->setMaxLength(10);
    form->addRow(QStringLiteral("&Command:"), edCommand);
    spAck = byteSpin("spAck", 13);
    form->addRow(QStringLiteral("&ACK Character"), spAck);
    spIgnore = byteSpin("spIgnore", 2);
    auto* ignore = new QHBoxLayout;
    ignore->addWidget(spIgnore);
    ignore->addWidget(new QLabel(QStringLiteral("bytes")));
    // QFormLayout ties a label to its field only when the field is a widget. Here it is a layout,
    // so the spin box is passed separately.
    AddLabelledRow(form, QStringLiteral("&Ignore first "), spIgnore, ignore);
    edIgnoreIf = named(new QLineEdit, "edIgnoreIf");
    edIgnoreIf->setMaxLength(10);
    form->addRow(QStringLiteral("I&gnore if:"), edIgnoreIf);

    Bauds = named(new TRadioGroup(QStringLiteral("&Baud rates:"), BaudRates, 2), "Bauds");
    // The captions must run down from 8 without a gap, because SetUI and SaveUI convert between
    // bits and position by subtracting from 8.
    Databits = named(new TRadioGroup(QStringLiteral("&Data bits:"), {QStringLiteral("8"), QStringLiteral("7"), QStringLiteral("6"), QStringLiteral("5")}, 2),
                     "Databits");
    Stopbits = named(new TRadioGroup(QStringLiteral("&Stop bits:"), {QStringLiteral("1"), QStringLiteral("2")}, 2), "Stopbits");
    Paritys = named(new TRadioGroup(QStringLiteral("&Parity:"), Parities, 2), "Paritys");
    auto* serial = new QGridLayout;
    serial->addWidget(Bauds, 0, 0, 3, 1);
    serial->addWidget(Databits, 0, 1);
    serial->addWidget(Stopbits, 1, 1);
    serial->addWidget(Paritys, 2, 1);

    btnOK = named(new QPushButton(QStringLiteral("&OK")), "btnOK");
    btnOK->setDefault(true);
    btnCancel = named(new QPushButton(QStringLiteral("&Cancel")), "btnCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto* columns = new QHBoxLayout;
    columns->addLayout(form);
    columns->addLayout(serial);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(buttons);

    // The two radio buttons exclude each other, so choosing radWait also toggles this one and a
    // single connection covers both directions.
    connect(radSendCommand, &QRadioButton::toggled, this, &TfBarcodeSetup::radSendCommandClick);
    connect(btnOK, &QPushButton::clicked, this, &TfBarcodeSetup::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfBarcodeSetup::~TfBarcodeSetup() = default;

void TfBarcodeSetup::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Loading again then would throw away what the user has typed.
    if (!event->spontaneous())
        SetUI(index_);
}

// A value missing from the section falls back to the default given in its read: 13 for the ACK
// character, 8 data bits, no parity, 1 stop bit and 19200 baud.
void TfBarcodeSetup::SetUI(int n)
{
    const QString section = Section(n);
    const platform::RegistryStore& store = *store_;
    edName->setText(store.ReadString(section, QStringLiteral("Name"), QString()));
    edCommand->setText(store.ReadString(section, QStringLiteral("Command"), QString()));
    spAck->setValue(store.ReadInteger(section, QStringLiteral("Ack Char"), 13));
    // 8 bits is position 0, 7 is position 1 and 5 is position 3.
    Databits->SetItemIndex(8 - store.ReadInteger(section, QStringLiteral("DataBits"), 8));
    // Only the first letter counts, in upper case; another leaves the choice.
    const QString parity = store.ReadString(section, QStringLiteral("Parity"), QStringLiteral("N"));
    // An empty text has no first letter to look at, so it leaves the choice as well.
    if (!parity.isEmpty()) {
        // "Even" starts with E, which is at position 2 here and so selects the third entry of
        // Parities.
        const int item = QStringLiteral("NOEMS").indexOf(parity[0]);
        if (item >= 0)
            Paritys->SetItemIndex(item);
    }
    Stopbits->SetItemIndex(store.ReadInteger(section, QStringLiteral("StopBits"), 1) - 1);
    // The default 19200 becomes "19200", which stands at position 6 of BaudRates.
    Bauds->SetItemIndex(Bauds->IndexOf(QString::number(store.ReadInteger(section, QStringLiteral("Baud"), 19200))));
    const bool sendCommand = store.ReadBool(section, QStringLiteral("Send Command"), true);
    radSendCommand->setChecked(sendCommand);
    radWait->setChecked(!sendCommand);
    spIgnore->setValue(store.ReadInteger(section, QStringLiteral("Ignore Bytes"), 0));
    edIgnoreIf->setText(store.ReadString(section, QStringLiteral("Ignore If"), QString()));
    // setChecked raises toggled only when the state changes. A stored value equal to the present
    // state raises nothing, so the command edit is brought into line by this call.
    radSendCommandClick();
}

// Display calls this only after the dialog was accepted, and so after the checks in btnOKClick.
void TfBarcodeSetup::SaveUI(int n)
{
    const QString section = Section(n);
    platform::RegistryStore& store = *store_;
    store.WriteString(section, QStringLiteral("Name"), edName->text());
    store.WriteString(section, QStringLiteral("Command"), edCommand->text());
    store.WriteInteger(section, QStringLiteral("Ack Char"), spAck->value());
    // A choice the stored value did not name writes nothing: the dialog
    // never stores a setting outside its lists.
    if (Databits->ItemIndex() >= 0)
        store.WriteInteger(section, QStringLiteral("DataBits"), 8 - Databits->ItemIndex());
    // The list's text is written here; SetUI needs only its first letter to find the entry again.
    if (Paritys->ItemIndex() >= 0)
        store.WriteString(section, QStringLiteral("Parity"), Paritys->Item(Paritys->ItemIndex()));
    // The reverse of SetUI: position 0 is stored as 1 stop bit, position 1 as 2.
    if (Stopbits->ItemIndex() >= 0)
        store.WriteInteger(section, QStringLiteral("StopBits"), Stopbits->ItemIndex() + 1);
    if (Bauds->ItemIndex() >= 0)
        store.WriteString(section, QStringLiteral("Baud"), Bauds->Item(Bauds->ItemIndex()));
    store.WriteBool(section, QStringLiteral("Send Command"), radSendCommand->isChecked());
    store.WriteInteger(section, QStringLiteral("Ignore Bytes"), spIgnore->value());
    store.WriteString(section, QStringLiteral("Ignore If"), edIgnoreIf->text());
}

void TfBarcodeSetup::btnOKClick()
{
    // An empty command matters only when one is to be sent; while waiting for data it is accepted.
    if (radSendCommand->isChecked() && edCommand->text().isEmpty()) {
        platform::MessageDlg(QStringLiteral("Please enter the Command that makes the scanner read, or choose \"Wait for Data response\"."),
                             platform::DialogType::Error, platform::mbOK);
        edCommand->setFocus();
        return;
    }
    // A scan keeps such characters as its text (or, above 127, never
    // gets them from a 7-bit scanner): one would end scans unseen.
    constexpr int LastControlCharacter = 20;
    // The value is tested first, so the question is put only past the limit, and 13 goes straight
    // to accept. Any answer but Yes returns to the spin box with the dialog still open.
    if (spAck->value() > LastControlCharacter
        && platform::MessageDlg(QStringLiteral("ACK Character %1 is not a control character: scanners end a code with one "
                                               "(13 is a carriage return).\nUse it all the same?")
                                    .arg(spAck->value()),
                                platform::DialogType::Confirmation, platform::mbYes | platform::mbNo)
               != platform::mbYes) {
        spAck->setFocus();
        return;
    }
    accept();
}

void TfBarcodeSetup::radSendCommandClick()
{
    // Disabling keeps the text, so switching to waiting and back loses no command, and SaveUI
    // writes it in either mode.
    edCommand->setEnabled(radSendCommand->isChecked());
}
