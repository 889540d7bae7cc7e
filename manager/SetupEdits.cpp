// The set-up window's write-through: every change the operator makes is
// written at once into the working copy of the configuration (the trace
// settings into the user's registry); and the tests of the communications,
// barcode and database pages.
#include "Setup.h"

#include "AdoConEd.h"
#include "AdoConnection.h"
#include "BarcodeSetup.h"
#include "DatabaseError.h"
#include "DatabaseInfo.h"
#include "Dialogs.h"
#include "ManagerConfig.h"
#include "ModalWindow.h"
#include "RegistryStore.h"
#include "Tdm.h"
#include "ZorqMain.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

// Ties the set-up controls to the settings behind them and runs the page tests. A change goes from
// a control's signal through write or writeBool into the configuration; the port, the trace file
// and the connection string are also handed to the running link or engine. Signals that the
// program's own changes raise too are checked with loading() before they write, so that filling
// the controls does not write the settings back. The tests work on the program's own link and
// database connection, so what they open or close stays that way afterwards.
const QString General = QStringLiteral("General");
const QString Barcode = QStringLiteral("Barcode");

}  // namespace

// True during start-up and during a later load. Handlers still run then, and some enable or
// disable controls, but they do not write.
bool TfSetup::loading() const
{
    return zorq_.StartingUp || zorq_.Loading;
}

// Without a configuration the change is dropped silently. The value takes part in the secret test
// as well as the key, so the same setting may count as secret with one text and not with another.
void TfSetup::write(const QString& section, const QString& key, const QString& value)
{
    if (!zorq_.ConfigIni)
        return;
    // A secret typed in later narrows the working copy before it is written
    // there, and again after the file was replaced.
    const bool secret = IsSecretSetting(section, key, value);
    if (secret)
        NarrowToOwner(zorq_.ConfigIni->FileName());
    zorq_.ConfigIni->WriteString(section, key, value);
    if (secret)
        NarrowToOwner(zorq_.ConfigIni->FileName());
}

// An on/off value carries no secret, so this skips the narrowing that write does.
void TfSetup::writeBool(const QString& section, const QString& key, bool value)
{
    if (zorq_.ConfigIni)
        zorq_.ConfigIni->WriteBool(section, key, value);
}

// Call it once, after the pages are built: a second call would double every connection, and
// coPort->lineEdit() is null unless the box is editable.
void TfSetup::connectWriteThrough()
{
    // Section and key are the names in the configuration file; changing one here would cut the box
    // off from the value already stored.
    const struct {
        QCheckBox* box;
        const char* section;
        const char* key;
    } boxes[] = {
        {chSupervisorShutdown, "General", "Supervisor Shutdown"},
        {chSupervisorProduction, "General", "Supervisor Production"},
        {chAutoStartup, "General", "Autoprogram Startup"},
        {chClear, "General", "Clear at Startup"},
        {chLogging, "General", "Logging"},
        {chClearAllProg, "General", "Clear Prog Errors"},
        {chBatchCounting, "General", "Batch Counting"},
        {chTray, "General", "Tray"},
        {chStartMinimized, "General", "Start Minimized"},
        {chConfirmShutdown, "General", "Confirm Shutdown"},
        {chGoAutoInit, "General", "GoAutoInit"},
        {chCustomBitmaps, "Bitmaps", "Dynamic Load"},
        {chEmbed, "Zip", "Embedded"},
        {chBarcode, "Barcode", "Enabled"},
    };
    for (const auto& b : boxes) {
        // Copied out of the table because the handler outlives it: the table ends with this
        // function.
        QCheckBox* box = b.box;
        const QString section = QLatin1String(b.section);
        const QString key = QLatin1String(b.key);
        connect(box, &QCheckBox::toggled, this, [this, box, section, key] {
            if (!loading())
                writeBool(section, key, box->isChecked());
        });
    }
    // Not held back by loading(), so the archive's controls follow a tick set by the load as well.
    connect(chEmbed, &QCheckBox::toggled, this, &TfSetup::EnableZip);
    connect(chCustomBitmaps, &QCheckBox::toggled, this, [this](bool on) {
        btnChange->setEnabled(on);
        lvBitmaps->setEnabled(on);
    });
    // textEdited comes from typing alone, so a program that clears or fills the edit does not
    // overwrite the stored password. The whole text so far is written at each key.
    connect(edZipPassword, &QLineEdit::textEdited, this, [this](const QString& text) {
        ZipPassword = text;
        write(QStringLiteral("Zip"), QStringLiteral("Password"), text);
    });

    // Communications.
    const struct {
        QSpinBox* spin;
        const char* section;
        const char* key;
    } spins[] = {
        {spTimeout, "General", "Timeout"},         {spRetry, "General", "Retry"},
        {spInterval, "General", "Process Interval"}, {spScanRetries, "Barcode", "Scan Retries"},
        {spTimeout2, "Barcode", "Timeout 2"},
    };
    for (const auto& s : spins) {
        const QString section = QLatin1String(s.section);
        const QString key = QLatin1String(s.key);
        connect(s.spin, &QSpinBox::valueChanged, this, [this, section, key](int value) {
            if (!loading())
                write(section, key, QString::number(value));
        });
    }
    // Sent even when the operator picks the port already shown, which closes the link and applies
    // the port again.
    connect(coPort, &QComboBox::activated, this, [this] {
        if (!loading())
            applyPort();
    });
    // A path typed in (a new adapter or pseudo-terminal) is used once it is
    // confirmed, when it names another port than the one in use.
    connect(coPort->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        // editingFinished also comes when the edit merely loses focus; without the comparison,
        // tabbing through the box would close the port. A blank text is ignored.
        if (!loading() && zorq_.ConfigIni && !coPort->currentText().trimmed().isEmpty()
            && coPort->currentText() != zorq_.ConfigIni->ReadString(General, QStringLiteral("COM Port"), QString()))
            applyPort();
    });
    connect(btnRefreshPorts, &QPushButton::clicked, this, &TfSetup::btnRefreshPortsClick);
    // clicked, unlike toggled, is not raised by setChecked, so showing the stored state does not
    // write the registry and no loading() test is needed.
    connect(chTrace, &QCheckBox::clicked, this, [this](bool on) {
        ToolsRegistry->WriteBool(QStringLiteral("Mirelo Debug"), QStringLiteral("Enabled"), on);
        EnableDebug(on);
    });
    // The trace file is renamed once the name is confirmed, not at every key.
    connect(edLogFile, &QLineEdit::editingFinished, this, [this] {
        ToolsRegistry->WriteString(QStringLiteral("Mirelo Debug"), QStringLiteral("LogFile"), edLogFile->text());
        zorq_.QVRScript->Coms->SetLogFile(edLogFile->text());
    });

    // Barcode scanning.
    connect(radMulti, &QRadioButton::toggled, this, [this](bool on) {
        // One flag stands for both choices: on for the multiplexer, off for the PC's own scanner.
        if (!loading())
            writeBool(Barcode, QStringLiteral("MultiPlexer"), on);
        // Runs during a load too, because the controls that apply depend on this choice.
        EnableBarcodeScanning(chBarcode->isChecked());
    });
    connect(chBarcode, &QCheckBox::toggled, this, &TfSetup::EnableBarcodeScanning);
    // Both edits share one handler, and the key captured with it keeps their settings apart.
    for (QLineEdit* edit : {edBarcodeAdd1, edBarcodeAdd2}) {
        const QString key = edit == edBarcodeAdd1 ? QStringLiteral("Address1") : QStringLiteral("Address2");
        connect(edit, &QLineEdit::textEdited, this, [this, key](const QString& text) { write(Barcode, key, text); });
    }
    connect(cbScannersSupported, &QComboBox::activated, this, [this] {
        if (!loading())
            write(Barcode, QStringLiteral("232 Scanner"), cbScannersSupported->currentText());
    });
    connect(cbPort2, &QComboBox::activated, this, [this] {
        if (!loading())
            write(Barcode, QStringLiteral("Port 2"), cbPort2->currentText());
    });
    connect(btnTestMultiPlexer, &QPushButton::clicked, this, &TfSetup::btnTestMultiPlexerClick);
    connect(btnTest2, &QPushButton::clicked, this, &TfSetup::TestScanner);
    connect(sbtnEditBarcode, &QPushButton::clicked, this, &TfSetup::sbtnEditBarcodeClick);

    // The results database.
    connect(btnSetup, &QPushButton::clicked, this, &TfSetup::btnSetupClick);
    connect(btnTestConnection, &QPushButton::clicked, this, &TfSetup::btnTestConnectionClick);
    connect(btnDBExplorer, &QPushButton::clicked, this, &TfSetup::btnDBExplorerClick);
}

// Writes the setting first, so it is stored even if the old port cannot be closed. The test on
// editingFinished reads this same setting, so a repeated signal for the same text does nothing.
void TfSetup::applyPort()
{
    // The port opens again when the window closes, or at the next exchange.
    write(General, QStringLiteral("COM Port"), coPort->currentText());
    TQVRComs& link = *zorq_.QVRScript->Coms;
    try {
        link.SetOpen(false);
    } catch (const std::exception&) {
        // The next opening of the port reports what is wrong with it.
    }
    // Reached even when closing threw, so the link takes the new name in either case.
    link.SetPortName(coPort->currentText());
}

// The second list is copied from the first rather than asked of the machine again, so both offer
// the same ports, including one that coPort kept.
void TfSetup::btnRefreshPortsClick()
{
    RefreshPortList(coPort);
    QStringList listed;
    for (int i = 0; i < coPort->count(); ++i)
        listed << coPort->itemText(i);
    RefreshPortList(cbPort2, listed);
}

// Channels count from 0 and four share an address. Channel 5 goes to the second address as input 5
// % 4 + 1 = 2; channel 3 is input 4 of the first.
void TfSetup::btnTestMultiPlexerClick()
{
    const int channel = spChannel->value();
    const QLineEdit* address = channel < 4 ? edBarcodeAdd1 : edBarcodeAdd2;
    const QByteArray node = address->text().toLatin1();
    QString value;
    QString error;
    // Only the first character of the address is used. With an empty address the && stops before
    // node[0], and nothing is sent.
    const bool read = !node.isEmpty() && zorq_.QVRScript->Coms->ReadBarcode(node[0], channel % 4 + 1, value, error);
    if (node.isEmpty())
        error = QStringLiteral("No multiplexer address.");
    else if (!read)
        // Where it asked: a wrong address or channel reads as a plain time-out.
        error += QStringLiteral("\nMultiplexer address %1, channel %2, port %3.")
                     .arg(QString::fromLatin1(node.left(1)))
                     .arg(channel)
                     .arg(zorq_.QVRScript->Coms->PortDisplayName());
    showScannerTestResult(read, value, error);
}

void TfSetup::showScannerTestResult(bool read, const QString& value, const QString& error)
{
    if (read)
        platform::MessageDlg(QStringLiteral("Read back from Barcode Scanner successfully!\nValue = ") + value,
                             platform::DialogType::Information, platform::mbOK);
    else
        platform::MessageDlg(QStringLiteral("Failed to read back from Barcode Scanner!\n") + error, platform::DialogType::Error,
                             platform::mbOK);
}

// Closes the programmer link, sets the scanner up and asks for one code. It ends with a code, with
// a failure, or waiting for a scanner that sends by itself; only the first two show a message.
void TfSetup::TestScanner()
{
    try {
        zorq_.QVRScript->Coms->SetOpen(false);
    } catch (const std::exception&) {
        // The scanner's set-up below reports a port that cannot be used.
    }
    zorq_.SetupScanner();
    QString value;
    QString error;
    bool waiting = false;
    bool read = false;
    // Only a port error becomes a test result here; other exceptions pass on to the caller.
    try {
        read = zorq_.QVRScript->ScanSingleBarcode(value, error, waiting);
    } catch (const platform::EComPortError& failure) {
        error = QString::fromLocal8Bit(failure.what());
    }
    // A scan says nothing of its own: the operator learns where it looked
    // and whether anything answered.
    const bool gotCode = read && !value.isEmpty();
    // A text from the scan or from the port error is kept. Otherwise a failed read with no value
    // counts as no reply, and a successful read with an empty value as a scanner that read no
    // code.
    if (!gotCode && error.isEmpty()) {
        error = !read && value.isEmpty()
            ? QStringLiteral("No reply from a scanner on %1 within %2 ms.").arg(cbPort2->currentText()).arg(zorq_.QVRScript->ScannerTimeout)
            : QStringLiteral("The scanner on %1 read no code.").arg(cbPort2->currentText());
    }
    // A scanner that sends on its own: its reading arrives later, on the
    // first channel. The test stays off until the window closes the port.
    if (waiting) {
        // Waiting ends the click without a message, even if an error text was made up just above.
        btnTest2->setEnabled(false);
        labNowWaiting->show();
        return;
    }
    showScannerTestResult(gotCode, value, error);
}

void TfSetup::sbtnEditBarcodeClick()
{
    // Passes the position in the list, which is -1 when nothing is selected.
    TfBarcodeSetup::Display(cbScannersSupported->currentIndex());
}

// The page is cleared before the editor opens and refilled by DecodeConnection. If the editor is
// cancelled, DBConnection keeps its value, which is then written and shown again.
void TfSetup::btnSetupClick()
{
    platform::AdoConnection& connection = zorq_.QVRScript->dm->ado;
    connection.Close();
    for (QLineEdit* edit : {edProvider, edSource, edCatalog, edUserName, edPassword})
        edit->clear();
    radSSPI->setChecked(false);
    radUserName->setChecked(true);
    if (EditConnectionString(connection))
        DBConnection = connection.ConnectionString();
    write(QStringLiteral("DB"), QStringLiteral("Connection"), DBConnection);
    // The engine keeps its own copy of the setting, so it is updated together with the stored one.
    zorq_.QVRScript->ConnectionString = DBConnection;
    DecodeConnection();
}

// An empty DBConnection first takes over the string the connection already has. If the string
// cannot be taken apart, the controls stay as they were, which after btnSetupClick means cleared.
void TfSetup::DecodeConnection()
{
    platform::AdoConnection& connection = zorq_.QVRScript->dm->ado;
    if (DBConnection.isEmpty())
        DBConnection = connection.ConnectionString();
    platform::TDBInfo info;
    try {
        platform::GetDatabaseInfo(DBConnection, info);
    } catch (const std::exception&) {
        return;
    }
    edSource->setText(info.DataSource);
    edCatalog->setText(info.Catalogue);
    // A connection that names no catalogue leaves this edit disabled.
    edCatalog->setEnabled(!info.Catalogue.isEmpty());
    radSSPI->setChecked(info.SSPI);
    radUserName->setChecked(!info.SSPI);
    edUserName->setText(info.UserName);
    // The password is never shown back: only that there is one.
    edPassword->clear();
    edPassword->setPlaceholderText(info.Password.isEmpty() ? QString() : QStringLiteral("(hidden)"));
    edProvider->setText(info.ProviderDescription.isEmpty() ? info.ProviderName : info.ProviderDescription);
}

// Closes the connection first, so that the test really opens it with DBConnection. After a success
// it stays open.
void TfSetup::btnTestConnectionClick()
{
    platform::AdoConnection& connection = zorq_.QVRScript->dm->ado;
    connection.Close();
    try {
        // Inside the try, so that a string refused here is reported like a failed opening.
        connection.SetConnectionString(DBConnection);
        connection.Open();
    } catch (const std::exception& error) {
        platform::MessageDlg(QStringLiteral("Unable to open database connection.\n\n") + platform::ErrorMessage(error),
                             platform::DialogType::Error, platform::mbOK);
        return;
    }
    platform::MessageDlg(QStringLiteral("Opened Connection Sucessfully"), platform::DialogType::Information, platform::mbOK);
}

// Uses the main window's own command, so the explorer opens the same way from both places.
void TfSetup::btnDBExplorerClick()
{
    zorq_.tbExplorerClick();
}
