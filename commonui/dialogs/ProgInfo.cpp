/*
 * Shows what one programmer reports about itself and can write the same facts to a text file. Each
 * showing runs FormShow, which calls GetProgInfo to query the version, read the configuration page
 * into the channel's page buffer and fill the list from a ProgConfigPage. The text button does not
 * reuse the list: it reopens the port if needed, reads the programmer again and writes the file
 * from that reading. Both paths ask for the version before the page, and both go through the
 * caller's script and link, so neither may be in use elsewhere meanwhile.
 */
#include "dialogs/ProgInfo.h"

#include "dialogs/ProgConfigPage.h"

#include "Dialogs.h"
#include "DocumentViewer.h"
#include "EventLoop.h"
#include "Folders.h"
#include "ModalWindow.h"
#include "RegistryStore.h"
#include "WallClock.h"
#include "files/UtilsVCL.h"
#include "launch/FileVersionText.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString ToolsKey = QStringLiteral("Software\\Corvane\\Tools");
// Shown when the serial number reads as -1. It is a notice and not a stop: the list and the text
// file are still filled, with -1 as the number.
const QString ErasedSerialMessage =
    QStringLiteral("Programmer Configuration Data is invalid (Serial no has been erased). Please contact Corvane.");
// Wait before each version query and around closing and reopening the port.
constexpr uint32_t SettleMs = 100;

// The port as the texts name it: its number, or its device where it has none.
QString portText(const TQVRComs& link)
{
    return link.ComNumber() > 0 ? QString::number(link.ComNumber()) : link.PortName();
}

QByteArray latin1(const QString& text)
{
    return text.toLatin1();
}

}  // namespace

// The dialog lives on the stack for one modal showing, so the script has to outlast this call and
// no longer. It is dereferenced at once and must not be null.
void TfProgInfo::Display(TQVRScript* script, int channel)
{
    TfProgInfo dialog(QApplication::activeWindow(), *script, channel);
    ShowModal(dialog);
}

// Builds the controls and sends nothing to the programmer; the reading waits for the first show
// event. The channel must already have a status panel, because its address is taken here.
TfProgInfo::TfProgInfo(QWidget* parent, TQVRScript& script, int channel)
    : QDialog(parent), script_(script), channel_(channel), address_(script.StatusPanels[channel]->AddressChar())
{
    setObjectName(QStringLiteral("fProgInfo"));
    setWindowTitle(QStringLiteral("Programmer Info..."));
    auto* layout = new QVBoxLayout(this);
    labHeading = new QLabel(QStringLiteral("The Corvane Programmer"));
    labHeading->setObjectName(QStringLiteral("labHeading"));
    layout->addWidget(labHeading);

    lvInfo = new QTreeWidget;
    lvInfo->setObjectName(QStringLiteral("lvInfo"));
    lvInfo->setColumnCount(2);
    lvInfo->setHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Value")});
    lvInfo->setRootIsDecorated(false);
    lvInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvInfo->setColumnWidth(0, 200);
    // The value column takes the rest of the width.
    lvInfo->header()->setStretchLastSection(true);
    lvInfo->setMinimumWidth(200 + 135 + 20);
    layout->addWidget(lvInfo);

    auto* bottom = new QHBoxLayout;
    chAll = new QCheckBox(QStringLiteral("View All info"));
    chAll->setObjectName(QStringLiteral("chAll"));
    // Stays hidden until FormShow finds the stored setting on, or the operator presses the key
    // combination in keyPressEvent.
    chAll->hide();
    btnText = new QPushButton(QStringLiteral("&Text file"));
    btnText->setObjectName(QStringLiteral("btnText"));
    btnOK = new QPushButton(QStringLiteral("&OK"));
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    bottom->addWidget(chAll);
    bottom->addStretch();
    bottom->addWidget(btnText);
    bottom->addWidget(btnOK);
    layout->addLayout(bottom);

    // The toggled signal also fires when code changes the box, which is how the key combination
    // gets its new reading, and why FormShow needs the InShow flag.
    connect(chAll, &QCheckBox::toggled, this, &TfProgInfo::chAllClick);
    connect(btnText, &QPushButton::clicked, this, &TfProgInfo::btnTextClick);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TfProgInfo::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show event comes from the window system, for instance when a minimised window
    // is restored; it must not start another reading.
    if (!event->spontaneous())
        FormShow();
}

void TfProgInfo::FormShow()
{
    // Setting the box below fires chAllClick. With InShow set that call returns at once; otherwise
    // the programmer would be read twice and the setting written straight back.
    InShow = true;
    // Forgets the earlier port test, so the text button closes and reopens the port once in each
    // showing.
    PortOpened = false;
    const bool all = platform::RegistryStore(ToolsKey).ReadBool(QStringLiteral("General"), QStringLiteral("ProgInfo"), false);
    chAll->setChecked(all);
    chAll->setVisible(all);
    GetProgInfo();
    InShow = false;
}

void TfProgInfo::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+Shift+I brings the hidden "View All info" box.
    if (event->key() == Qt::Key_I && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
        chAll->setVisible(true);
        // Each press flips the box, and through its signal chAllClick reads the programmer again
        // and stores the choice. After a second press the box stays visible but unticked.
        chAll->toggle();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfProgInfo::chAllClick()
{
    if (InShow)
        return;
    GetProgInfo();
    platform::RegistryStore(ToolsKey).WriteBool(QStringLiteral("General"), QStringLiteral("ProgInfo"), chAll->isChecked());
}

void TfProgInfo::addRow(const QString& caption, const QString& value)
{
    // Creating the item with the list as parent already appends it, so the count below includes
    // this row: the first row counts 1, is odd and gets white.
    auto* item = new QTreeWidgetItem(lvInfo, {caption, value});
    // Rows alternate white and light grey; the keypad state stands out.
    const QColor background = lvInfo->topLevelItemCount() % 2 == 1 ? QColor(Qt::white) : QColor(235, 235, 235);
    item->setBackground(0, background);
    item->setBackground(1, background);
    QColor colour = Qt::black;
    // The colour depends on the words in the value, whatever the row's caption; an empty value
    // stays black and plain.
    if (value.contains(QLatin1String("Disabled")))
        colour = Qt::red;
    else if (value.contains(QLatin1String("Enabled")))
        colour = Qt::darkGreen;
    if (colour != Qt::black) {
        QFont bold = item->font(1);
        bold.setBold(true);
        item->setFont(1, bold);
    }
    item->setForeground(0, QColor(Qt::black));
    item->setForeground(1, colour);
}

bool TfProgInfo::readConfigPage()
{
    // Clears the page first, so that bytes of an earlier reading cannot pass for new ones if the
    // line fails or fills only part of it.
    script_.PageBuffer[channel_].fill(0);
    QString message;
    bool stay = false;
    // The message and the stay flag are required by the call but not used; callers go by the
    // returned result.
    return script_.ProcessLine(channel_, "READTOPFLASH", message, stay);
}

bool TfProgInfo::GetProgInfo()
{
    const TZorq& tile = *script_.StatusPanels[channel_];
    labHeading->setText(QStringLiteral("Programmer details for attached device using:\nCOM Port:\t") + portText(*script_.Coms)
                        + QStringLiteral("\nBaud rate:\t") + QString::number(script_.Coms->Baud())
                        + QStringLiteral("\nNode address:\t") + QString::number(tile.AddressNode()));
    address_ = tile.AddressChar();

    lvInfo->setUpdatesEnabled(false);
    // Turns repainting back on at every exit, including the early return after a failed read.
    const auto unfreeze = qScopeGuard([this] { lvInfo->setUpdatesEnabled(true); });
    lvInfo->clear();

    TProgTypes type = ptNotKnown;
    // The result is not checked: whether the reading counts as good is decided by the page read
    // below. The query must come first, since it brings a programmer out of the text protocol.
    GetVersion(channel_, type, true);
    if (!readConfigPage()) {
        addRow(QStringLiteral("Failed to read back any data,"));
        addRow(QStringLiteral("please check communication settings."));
        return false;
    }
    const ProgConfigPage page(script_.PageBuffer[channel_]);
    if (page.SerialNumber == -1)
        platform::MessageDlg(ErasedSerialMessage, platform::DialogType::Error, platform::mbOK);

    const QString version = tile.GetVersionNumber();
    const QString typeText = QString::number(page.HardwareCode) + QStringLiteral(" - ") + ProgConfigPage::HardwareTypeName(page.HardwareCode);
    addRow(QStringLiteral("Serial Number"), QString::number(page.SerialNumber));
    // Such a unit gets two rows, because its hardware code alone would hide which firmware it
    // runs.
    if (page.IsRQ2003B(version)) {
        addRow(QStringLiteral("Programmer Type (Hardware)"), typeText);
        addRow(QStringLiteral("Programmer Type (Firmware)"), QStringLiteral("RQ2000B"));
    } else {
        addRow(QStringLiteral("Programmer Type"), typeText);
    }
    // Leaves off the last character of the version text: of 13 characters the first 12 are shown.
    // The text file writes the text whole.
    addRow(QStringLiteral("Firmware"), version.left(version.size() - 1));
    addRow(QStringLiteral("Micro Revision"), QString(QChar::fromLatin1(page.MicroRevision)));
    addRow(QStringLiteral("Hardware Version"), page.HardwareVersion());
    addRow(QStringLiteral("Update Date"), page.UpdateDate);
    addRow(QStringLiteral("Test Date"), page.TestDate);
    addRow(QStringLiteral("Number of Updates"), QString::number(page.Updates));
    addRow(QString());
    addRow(QStringLiteral("Programmer Options:"));
    bool locked = false;
    // When the lock state cannot be read, the row stays with an empty value, so it is not mistaken
    // for "Disabled". The text file drops the line instead.
    const bool lockRead = script_.GetLockKeyPad(channel_, locked);
    addRow(QStringLiteral("Lock keypad (TTL Control mode)"),
           lockRead ? (locked ? QStringLiteral("Enabled") : QStringLiteral("Disabled")) : QString());
    if (chAll->isChecked()) {
        addRow(QStringLiteral("Checksum"), gIntToHex(QStringLiteral("0x"), 4, page.Checksum));
        addRow(QStringLiteral("Reserved Info 1"), QString::number(page.Reserved1));
        addRow(QStringLiteral("Reserved Info 2"), QString::number(page.Reserved2));
    }
    return true;
}

bool TfProgInfo::GetVersion(int channel, TProgTypes& type, bool showMessages)
{
    platform::Sleep(SettleMs);
    // The engine's version query brings a programmer left in the text
    // protocol back and names the tile after the model.
    return script_.GetVersion(channel, type, showMessages, true);
}

bool TfProgInfo::TestComPort()
{
    if (PortOpened)
        return true;
    TQVRComs& link = *script_.Coms;
    try {
        // Closes the port first, so that a successful test means it could be opened now and was
        // not merely left open.
        link.SetOpen(false);
    } catch (const std::exception&) {
        // Closing cannot fail in a way that matters here.
    }
    platform::Sleep(SettleMs);
    try {
        // If closing failed and the port is still open, it is used as it stands.
        if (!link.Open())
            link.SetOpen(true);
    } catch (const std::exception& error) {
        platform::MessageDlg(QStringLiteral("Unable to use %1.\nPlease change to another serial port.\n").arg(link.PortDisplayName())
                                 + QString::fromLocal8Bit(error.what()),
                             platform::DialogType::Error, platform::mbOK);
        PortOpened = false;
        return false;
    }
    platform::Sleep(SettleMs);
    PortOpened = true;
    return true;
}

QString TfProgInfo::TextFileName(int32_t serial)
{
    // The number is signed, so a programmer with an erased serial number gets "Library info for SN
    // -1.LOG", and each such programmer replaces the file of the one before.
    return QDir(platform::BaseFolder()).filePath(QStringLiteral("Library info for SN %1.LOG").arg(serial));
}

// Each early return below leaves the dialog open after a message; reaching the end closes it.
void TfProgInfo::btnTextClick()
{
    if (!TestComPort())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });

    TProgTypes type = ptNotKnown;
    GetVersion(channel_, type, true);
    if (!readConfigPage()) {
        platform::MessageDlg(script_.GetCommsErrorMessage(channel_), platform::DialogType::Error, platform::mbOK);
        return;
    }
    // Taken before the lock query further down, which talks to the programmer again; the page
    // keeps its own copies of the values.
    const ProgConfigPage page(script_.PageBuffer[channel_]);
    const QString name = TextFileName(page.SerialNumber);
    QFile::remove(name);
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly)) {
        platform::MessageDlg(QStringLiteral("Error Creating Library Info file."), platform::DialogType::Error, platform::mbOK);
        return;
    }
    const QString version = script_.StatusPanels[channel_]->GetVersionNumber();
    // The file is built as Latin-1 bytes, so characters outside that set do not survive.
    QByteArray text = "Corvane\n";
    text += "Quistor Development Suite -  " + latin1(GetFileVersionText(QCoreApplication::applicationFilePath())) + "\n";
    text += "Created\t\t" + latin1(platform::DateTimeToStr(platform::Now())) + "\n";
    text += "\n";
    if (page.SerialNumber == -1)
        platform::MessageDlg(ErasedSerialMessage, platform::DialogType::Error, platform::mbOK);
    text += "Serial Number\t\t" + QByteArray::number(page.SerialNumber) + "\n";
    text += "Firmware \t\t" + latin1(version) + "\n";
    text += "Programmer Type\t" + QByteArray::number(page.HardwareCode) + " - "
        + (page.IsRQ2003B(version) ? QByteArray("RQ2003B") : latin1(ProgConfigPage::HardwareTypeName(page.HardwareCode))) + "\n";
    // The QByteArray around the literal is needed: a bare literal plus a char would move the
    // pointer instead of appending the character. The next line does the same.
    text += QByteArray("Micro Revision\t\t") + page.MicroRevision + "\n";
    text += QByteArray("Hardware Version\t") + page.Hardware1 + '.' + page.Hardware2;
    if (page.HasHardwareDigit())
        text += page.Hardware3;
    text += "\n";
    text += "Update Date\t\t" + latin1(page.UpdateDate) + "\n";
    text += "Test Date\t\t" + latin1(page.TestDate) + "\n";
    text += "Number of Updates\t" + QByteArray::number(page.Updates) + "\n";
    bool locked = false;
    if (script_.GetLockKeyPad(channel_, locked))
        text += locked ? "Lock keypad (TTL Control mode)\tEnabled\n" : "Lock keypad (TTL Control mode)\t\tDisabled\n";
    text += "\n";
    file.write(text);
    // Closing flushes the text to disk before another program is asked to open the file.
    file.close();

    if (QFile::exists(name))
        platform::OpenDocument(name);
    else
        platform::MessageDlg(QStringLiteral("Specified log file does not exist"), platform::DialogType::Error, platform::mbOK);
    accept();
}
