// The barcode scanner definition dialog over the user's registry: what it
// shows of a stored definition and what OK and Cancel store.
#include "BarcodeSetup.h"
#include "ManagerFixture.h"

#include "ComPort.h"
#include "Dialogs.h"
#include "Setup.h"
#include "ModalWindow.h"
#include "QtPrinters.h"
#include "RadioGroup.h"
#include "RegistryStore.h"
#include "files/UtilsVCL.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs the scanner definition dialog against a registry kept in a temporary directory, and then
// the step that applies a chosen definition to the port and the engine. SetUp stores the default
// definitions and replaces both the message box and the modal loop, so a call to Display lands in
// the handler here, which shows the dialog and passes it to the test's onShow. A test therefore
// sets onShow before it calls Display, works the controls inside it, and compares the stored
// values afterwards. The second fixture leaves the dialog out: it writes definitions straight to
// the store and selects them in the set-up window.
class BarcodeSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before SetDefaultScanners, so that the defaults and everything the tests
        // store go to the temporary directory and not to the settings of whoever runs the tests.
        qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
        SetDefaultScanners();
        platform::SetDialogHandler([this](platform::DialogRequest& request) {
            messages << request.text;
            return int(platform::mbOK);
        });
        SetModalHandler([this](QDialog& window) {
            // A cast to a reference throws if some other window is opened, so a test cannot go on
            // working the wrong dialog.
            auto& dialog = dynamic_cast<TfBarcodeSetup&>(window);
            dialog.show();  // loads the definition
            // What onShow returns becomes the modal result; a test that sets no onShow gets a
            // dialog that is dismissed at once.
            return onShow ? onShow(dialog) : int(QDialog::Rejected);
        });
    }
    void TearDown() override
    {
        // Both handlers capture this fixture, so they must be gone before it is destroyed.
        SetModalHandler({});
        platform::SetDialogHandler({});
        qunsetenv("XDG_CONFIG_HOME");
    }

    platform::RegistryStore store() const { return platform::RegistryStore(QStringLiteral("Software\\Corvane\\Barcode")); }
    QString stored(int n, const char* value) const
    {
        // The fallback text tells a value that was never written from one stored as an empty
        // string.
        return store().ReadString(TfBarcodeSetup::Section(n), QLatin1String(value), QStringLiteral("(missing)"));
    }
    void put(int n, const char* value, const QString& text) { store().WriteString(TfBarcodeSetup::Section(n), QLatin1String(value), text); }

    // The settings the dialog shows, one text.
    static QString shown(const TfBarcodeSetup& d)
    {
        // A group without a selection has a negative index and no item to ask for; it shows as
        // "-", which keeps it distinct from every real choice.
        const auto item = [](const TRadioGroup* group) { return group->ItemIndex() < 0 ? QStringLiteral("-") : group->Item(group->ItemIndex()); };
        // The first call fills %1 to %4, the two numbers take %5 and %6, and the last call fills
        // %7 to %11. The rate, data bits, stop bits and parity end the text separated by spaces,
        // as in "4800 8 1 None".
        return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8 %9 %10 %11")
            .arg(d.edName->text(), d.radSendCommand->isChecked() ? QStringLiteral("send") : QStringLiteral("wait"), d.edCommand->text(),
                 d.edCommand->isEnabled() ? QStringLiteral("editable") : QStringLiteral("greyed"))
            .arg(d.spAck->value())
            .arg(d.spIgnore->value())
            .arg(d.edIgnoreIf->text(), item(d.Bauds), item(d.Databits), item(d.Stopbits), item(d.Paritys));
    }

    QTemporaryDir settings;
    QStringList messages;
    std::function<int(TfBarcodeSetup&)> onShow;
};

TEST_F(BarcodeSetupTest, ShowsTheStoredDefinitions)
{
    put(2, "Parity", QStringLiteral("even"));  // only an upper-case letter counts
    put(2, "Baud", QStringLiteral("1000"));    // not one of the rates
    // Together with the two values above this leaves three groups without a selection: case 2
    // expects "- - 1 -", where the stop bits alone still come from the default definition.
    put(2, "DataBits", QStringLiteral("9"));
    const struct {
        int n;
        const char* shown;
    } cases[] = {
        {0, "Welch Allyn Fixed Barcode|send|<1>|editable|13|2|1 NR|4800 8 1 None"},
        {1, "Welch Allyn Hand Held 232|wait|<1>|greyed|13|2|1 NR|4800 8 1 None"},
        {2, "Custom Scanner|wait|<1>|greyed|13|0||- - 1 -"},
        {7, "|send||editable|13|0||19200 8 1 None"},  // no such definition: the defaults
    };
    for (const auto& c : cases) {
        QString text;
        onShow = [&](TfBarcodeSetup& dialog) {
            text = shown(dialog);
            return int(QDialog::Rejected);
        };
        TfBarcodeSetup::Display(c.n);
        EXPECT_EQ(text, c.shown) << c.n;
    }
}

TEST_F(BarcodeSetupTest, OkStoresTheControls)
{
    onShow = [](TfBarcodeSetup& dialog) {
        dialog.radWait->setChecked(true);
        // Checked straight after the radio button changes, because the greying has to follow the
        // choice while the dialog is open, not just when it loads.
        EXPECT_FALSE(dialog.edCommand->isEnabled());
        dialog.spAck->setValue(10);
        dialog.spIgnore->setValue(3);
        dialog.edIgnoreIf->setText(QStringLiteral("NOREAD"));
        // The groups are set by position, but the store receives the item's text: index 5 is
        // "9600", data bits 1 is "7", stop bits 1 is "2" and parity 3 is "Mark".
        dialog.Bauds->SetItemIndex(5);
        dialog.Databits->SetItemIndex(1);
        dialog.Stopbits->SetItemIndex(1);
        dialog.Paritys->SetItemIndex(3);
        dialog.btnOK->click();
        return dialog.result();
    };
    TfBarcodeSetup::Display(0);

    EXPECT_EQ(stored(0, "Name"), "Welch Allyn Fixed Barcode");
    EXPECT_EQ(stored(0, "Command"), "<1>");  // kept while greyed
    EXPECT_EQ(stored(0, "Send Command"), "0");
    EXPECT_EQ(stored(0, "Ack Char"), "10");
    EXPECT_EQ(stored(0, "Ignore Bytes"), "3");
    EXPECT_EQ(stored(0, "Ignore If"), "NOREAD");
    EXPECT_EQ(stored(0, "Baud"), "9600");
    EXPECT_EQ(stored(0, "DataBits"), "7");
    EXPECT_EQ(stored(0, "StopBits"), "2");
    EXPECT_EQ(stored(0, "Parity"), "Mark");
    // The other definitions are untouched.
    EXPECT_EQ(stored(1, "Ack Char"), "13");
}

// A stored value that matches no button leaves its group unselected. OK must then keep the old
// text, since the user never chose a replacement and would otherwise lose the value by editing an
// unrelated field.
TEST_F(BarcodeSetupTest, ChoicesTheStoreDidNotNameAreNotWritten)
{
    put(2, "Parity", QStringLiteral("even"));
    put(2, "Baud", QStringLiteral("1000"));
    onShow = [](TfBarcodeSetup& dialog) {
        dialog.edIgnoreIf->setText(QStringLiteral("X"));
        dialog.btnOK->click();
        return dialog.result();
    };
    TfBarcodeSetup::Display(2);

    EXPECT_EQ(stored(2, "Parity"), "even");
    EXPECT_EQ(stored(2, "Baud"), "1000");
    // The values after them are stored all the same.
    EXPECT_EQ(stored(2, "Ignore If"), "X");
    // Definition 2 loads as waiting for data, so an OK that leaves the radio buttons alone writes
    // 0.
    EXPECT_EQ(stored(2, "Send Command"), "0");
}

// OK is refused, with the reason, for a scanner that would be sent an
// empty command, and asked about for an ACK character that is no control
// character.
TEST_F(BarcodeSetupTest, OkSaysWhatItCannotTakeUnseen)
{
    const struct {
        const char* name;
        const char* command;
        int ack;
        int answer;
        QStringList messages;
        bool stored;
    } cases[] = {
        {"no command", "", 13, platform::mbOK,
         {"Please enter the Command that makes the scanner read, or choose \"Wait for Data response\"."}, false},
        {"a letter refused", "<1>", 120, platform::mbNo,
         {"ACK Character 120 is not a control character: scanners end a code with one (13 is a carriage return).\nUse it all the same?"},
         false},
        {"a letter kept", "<1>", 120, platform::mbYes,
         {"ACK Character 120 is not a control character: scanners end a code with one (13 is a carriage return).\nUse it all the same?"},
         true},
        {"a carriage return", "<2>", 13, platform::mbOK, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // Takes the place of the fixture's handler, which answers OK to everything, so that each
        // case can give its own Yes or No.
        platform::SetDialogHandler([&](platform::DialogRequest& request) {
            messages << request.text;
            return c.answer;
        });
        // Put back for every case, because an accepted one overwrites both values. No case uses
        // the command "<0>", so finding it afterwards proves that nothing was stored, even where
        // the ACK character is 13 either way.
        put(0, "Ack Char", QStringLiteral("13"));
        put(0, "Command", QStringLiteral("<0>"));
        onShow = [&c](TfBarcodeSetup& dialog) {
            dialog.radSendCommand->setChecked(true);
            dialog.edCommand->setText(QLatin1String(c.command));
            dialog.spAck->setValue(c.ack);
            dialog.btnOK->click();
            // Returned after a single click whether OK was taken or refused, so a refusal ends the
            // case instead of waiting for more input.
            return dialog.result();
        };
        TfBarcodeSetup::Display(0);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(stored(0, "Command"), c.stored ? QLatin1String(c.command) : QLatin1String("<0>"));
        EXPECT_EQ(stored(0, "Ack Char"), QString::number(c.stored ? c.ack : 13));
    }
}

TEST_F(BarcodeSetupTest, CancelStoresNothing)
{
    // The whole file is compared rather than single values, so a change to any definition would
    // show, not just one to the definition being edited.
    const QString before = QString::fromLatin1([this] {
        QFile file(store().fileName());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }());
    onShow = [](TfBarcodeSetup& dialog) {
        // Differs from the stored 13, so there is an edit for Cancel to discard.
        dialog.spAck->setValue(99);
        dialog.btnCancel->click();
        return dialog.result();
    };
    TfBarcodeSetup::Display(1);

    QFile file(store().fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(file.readAll()), before);
}

TEST_F(BarcodeSetupTest, NoScannerChosenOpensNothing)
{
    bool opened = false;
    onShow = [&](TfBarcodeSetup&) {
        opened = true;
        return int(QDialog::Accepted);
    };
    TfBarcodeSetup::Display(-1);

    EXPECT_FALSE(opened);
    EXPECT_EQ(messages, QStringList("Please select a barcode scanner to set up."));
    // Guards against a section being created under the index that stands for no selection.
    EXPECT_FALSE(store().SectionExists(QStringLiteral("Scanner -1")));
}

}  // namespace

// The definition chosen in the set-up window, applied to the engine.
namespace {

// Selects definitions the way the set-up window does and reads the result from the engine and its
// port. The choices within a test build on each other, because the port keeps a setting that the
// next definition does not replace.
class ScannerSetupTest : public ManagerTest {
protected:
    platform::ComPort& port() { return *zorq().QVRScript->ScannerPort; }
    void choose(int scanner)
    {
        // The index is set first because SetupScanner works from the current selection; -1 clears
        // it.
        setup().cbScannersSupported->setCurrentIndex(scanner);
        zorq().SetupScanner();
    }
    void put(int n, const char* value, const QString& text)
    {
        platform::RegistryStore(QStringLiteral("Software\\Corvane\\Barcode")).WriteString(TfBarcodeSetup::Section(n), QLatin1String(value), text);
    }
    // The engine's scanner fields, one text.
    QString engineFields()
    {
        const TQVRScript& engine = *zorq().QVRScript;
        return QStringLiteral("%1|%2|%3|%4|%5")
            .arg(engine.ScannerSendCommand)
            .arg(QString::fromLatin1(engine.ScannerCommand))
            .arg(engine.ScannerAckChar)
            .arg(engine.ScannerIgnoreBytes)
            .arg(QString::fromLatin1(engine.ScannerIgnoreIf));
    }
};

TEST_F(ScannerSetupTest, TheChosenDefinitionGoesToTheScannerPortAndTheEngine)
{
    load();  // the start-up writes the three default definitions
    // The choices below use indexes 0 to 2, so the test stops here if the list is shorter.
    ASSERT_EQ(setup().cbScannersSupported->count(), 3);
    // Changed after the start-up, so the checks below also show that a definition is read when it
    // is chosen.
    put(1, "Baud", QStringLiteral("1000"));
    put(1, "DataBits", QStringLiteral("7"));
    put(1, "StopBits", QStringLiteral("2"));
    put(1, "Parity", QStringLiteral("Odd"));
    put(2, "Parity", QStringLiteral("even"));  // not recognised: the parity stays
    put(2, "Baud", QStringLiteral("9600"));

    // A scan left waiting for the scanner to send is forgotten.
    zorq().QVRScript->DataTriggerArmed = true;
    choose(0);
    EXPECT_FALSE(zorq().QVRScript->DataTriggerArmed);
    EXPECT_EQ(port().Baud(), 4800);
    EXPECT_EQ(port().Parity(), QSerialPort::NoParity);
    EXPECT_EQ(engineFields(), "1|<1>|13|2|1 NR");
    // Applying a definition sets the port up but does not open it.
    EXPECT_FALSE(port().Open());

    choose(1);
    EXPECT_EQ(port().Baud(), 1000);  // any rate the definition holds
    EXPECT_EQ(port().DataBits(), 7);
    EXPECT_EQ(port().StopBits(), 2);
    EXPECT_EQ(port().Parity(), QSerialPort::OddParity);
    // The command is still handed over when the scanner is not to be sent one; the leading 0 is
    // what switches sending off.
    EXPECT_EQ(engineFields(), "0|<1>|13|2|1 NR");

    choose(2);
    EXPECT_EQ(port().Baud(), 9600);
    // Still odd from the previous choice, because "even" is not recognised. Choosing definition 2
    // directly after definition 0 would leave no parity instead, so the order of the choices
    // matters.
    EXPECT_EQ(port().Parity(), QSerialPort::OddParity);
    EXPECT_EQ(engineFields(), "0|<1>|13|0|");

    // No scanner chosen: the port keeps its settings, the engine gets the defaults.
    choose(-1);
    EXPECT_EQ(port().Baud(), 9600);
    // Sending on, no command, ACK 13, no bytes to ignore and no ignore text: the same defaults the
    // dialog shows for a definition that does not exist.
    EXPECT_EQ(engineFields(), "1||13|0|");
}

}  // namespace
