// The set-up window's channels: the grid of names, node addresses, states
// and scripts, the channel count, the programmer search, the script folder
// and files, the script archive and the state pictures.
#include "Setup.h"

#include "Dialogs.h"
#include "ModalWindow.h"
#include "PortNames.h"
#include "RecordedNames.h"
#include "ZorqMain.h"
#include "ZorqTile.h"
#include "dialogs/ProgSearch.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

// Carries out the channel, script and picture edits of the set-up window, putting each into the
// control that shows it and into the working configuration. A grid row, its channel number and its
// "Zorq Module" section share one number, counted from 0. Grid writes made by the program run
// under fillingGrid_, so that the itemChanged handler set up in connectChannels does not take them
// for typing. Typed names and addresses are stored unjudged; NoDuplicates later checks the grid as
// a whole.
constexpr int NameColumn = 1;
// Column 0 is the channel number. These positions must match the order of cells[] in
// SetChannelRow.
constexpr int AddressColumn = 2;
constexpr int StatusColumn = 3;
constexpr int ScriptColumn = 4;
// Applied to typed names only, by cutting; names from the configuration or the programmer search
// are shown at the length they have.
constexpr int MaxNameLength = 20;
// The highest node whose address is a printable character.
constexpr int MaxNode = 71;

// Counted from 0, unlike the default names: channel 0 is kept in "Zorq Module 0" and called QVR1.
QString moduleSection(int ch)
{
    return QStringLiteral("Zorq Module %1").arg(ch);
}

const QString PathWarning =
    QStringLiteral("Warning this file path contains # or @ which will cause Mirelo to fail.\nPlease rename the path!");

// One such character anywhere in the path is enough. Both callers then show PathWarning and leave
// before anything is stored.
bool hasScriptBreakingCharacter(const QString& path)
{
    return path.contains(QLatin1Char('#')) || path.contains(QLatin1Char('@'));
}

}  // namespace

// Fills the row only and writes nothing to the configuration; that is the caller's part. The row
// must already exist, so callers set the row count first. The table owns the new items and deletes
// those they replace.
void TfSetup::SetChannelRow(int ch, const QString& name, int node, const QString& enabled, const QString& script)
{
    // setItem raises itemChanged, which would write each name and address straight back.
    fillingGrid_ = true;
    const QString cells[] = {QString::number(ch), name, QString::number(node), enabled, script};
    for (int column = 0; column < 5; ++column) {
        auto* item = new QTableWidgetItem(cells[column]);
        // Names and addresses are typed; the state and the script are chosen.
        if (column != NameColumn && column != AddressColumn)
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        sgZorq->setItem(ch, column, item);
    }
    // Cleared outright, not put back to an earlier state: a caller that had set the flag itself
    // would lose it after the first row.
    fillingGrid_ = false;
}

// Rebuilds the whole grid from the configuration at the new count. Lowering the count leaves the
// dropped channels' sections in place, so going from 4 to 2 and straight back to 4 shows the old
// names again. Going from 2 to 3 instead gives channel 2 the name QVR3, over any name stored
// there.
void TfSetup::spNumZorqChange()
{
    if (loading())
        return;
    const int count = spNumZorq->value();
    // A channel added by one more gets its name; others keep theirs, as do
    // the channels a count brought back has.
    const bool growsByOne = !restoringChannels_ && count == sgZorq->rowCount() + 1;
    write(QStringLiteral("General"), QStringLiteral("No of Zorq"), QString::number(count));
    // Must follow the growsByOne test, which compares the new count with the old number of rows.
    sgZorq->setRowCount(count);
    zorq_.ChannelCount = count;
    const platform::IniFile& config = *zorq_.ConfigIni;
    // An empty section shows defaults: channel 2 becomes QVR3 at node 2, Enabled, with
    // Default.qsf. These are displayed without being written, save the name given just below.
    for (int ch = 0; ch < count; ++ch) {
        const QString section = moduleSection(ch);
        QString name = config.ReadString(section, QStringLiteral("Name"), QStringLiteral("QVR%1").arg(ch + 1));
        if (growsByOne && ch == count - 1) {
            name = QStringLiteral("QVR%1").arg(ch + 1);
            write(section, QStringLiteral("Name"), name);
        }
        SetChannelRow(ch, name, config.ReadInteger(section, QStringLiteral("Address"), ch),
                      config.ReadString(section, QStringLiteral("Enabled"), QStringLiteral("Enabled")),
                      config.ReadString(section, QStringLiteral("Script File"), QStringLiteral("Default.qsf")));
    }
}

// Takes any text as the status; the toggling is done by the double-click handler. The range test
// matters because the menu passes currentRow(), which is -1 when no cell is current.
void TfSetup::SetChannelEnabled(int ch, const QString& status)
{
    if (ch < 0 || ch >= sgZorq->rowCount())
        return;
    write(moduleSection(ch), QStringLiteral("Enabled"), status);
    fillingGrid_ = true;
    sgZorq->item(ch, StatusColumn)->setText(status);
    fillingGrid_ = false;
}

// Judges what the grid shows, names before addresses, and stops at the first fault with one
// message. Several faults therefore take several attempts.
bool TfSetup::NoDuplicates()
{
    QStringList names;
    // A missing cell goes in as an empty name, so that an index into the list remains the channel
    // number.
    for (int ch = 0; ch < sgZorq->rowCount(); ++ch)
        names << (sgZorq->item(ch, NameColumn) ? sgZorq->item(ch, NameColumn)->text() : QString());
    // A negative channel means that no name is at fault.
    if (const RecordedNameFault fault = FindRecordedNameFault(names); fault.channel >= 0) {
        platform::MessageDlg(fault.unnamed ? QStringLiteral("QVR Module %1 has no name.\nPlease enter a name for it.").arg(fault.channel)
                                           : QStringLiteral("Duplicate QVR Module names are not allowed.\nPlease re-name - ")
                                                 + names[fault.channel],
                             platform::DialogType::Error, platform::mbOK);
        return false;
    }
    QList<int> nodes;
    for (int ch = 0; ch < sgZorq->rowCount(); ++ch) {
        // As numbers: "1" and "01" are one programmer.
        bool number = false;
        // An empty text, letters or a missing cell leave `number` false; blanks around the digits
        // are accepted.
        const int node = sgZorq->item(ch, AddressColumn) ? sgZorq->item(ch, AddressColumn)->text().trimmed().toInt(&number) : 0;
        // Node 71 can pass, while 72 is refused by the last test whatever AddressCharOf gives for
        // it.
        if (!number || TZorq::AddressCharOf(node) == 0 || node > MaxNode) {
            platform::MessageDlg(QStringLiteral("QVR Module Addresses are numbers from 0 to %1.\nPlease re-enter.").arg(MaxNode),
                                 platform::DialogType::Error, platform::mbOK);
            return false;
        }
        // Holds the nodes of the rows above, so a clash is found at the later row and reported by
        // node, not by channel.
        if (nodes.contains(node)) {
            platform::MessageDlg(QStringLiteral("Duplicate QVR Module Addresses are not allowed.\nPlease re-enter - %1").arg(node),
                                 platform::DialogType::Error, platform::mbOK);
            return false;
        }
        nodes << node;
    }
    return true;
}

// The box holds the text the operator sees, so it goes through PortDevice before it is compared
// with the link's port name. A closed port is never a match.
bool TfSetup::linkOnShownPort() const
{
    return zorq_.PortOpen && zorq_.QVRScript->Coms->PortName() == platform::PortDevice(coPort->currentText());
}

// Replaces the channels with the programmers found. A search that finds none changes neither the
// grid nor the stored channels.
void TfSetup::btnDetectClick()
{
    // The search runs on the port the page shows (another configuration
    // opened, or no port open yet); a port that cannot be used is reported.
    if (!linkOnShownPort() && !zorq_.OpenComPort())
        return;
    TQVRScript& engine = *zorq_.QVRScript;
    // Zeroed first, so that the count read afterwards can only come from this search.
    engine.iNumQVR = 0;
    {
        // The block ends the dialog's life before its results are used; they stay in the engine,
        // as iNumQVR and StatusPanels.
        TfProgSearch search(this, &engine, true, false);
        ShowModal(search);
    }
    if (engine.iNumQVR == 0)
        return;
    const int found = engine.iNumQVR;
    // A changed value runs spNumZorqChange, which refills the rows from the old configuration and
    // may write a default name, so the loop below has to come after it. An unchanged value raises
    // no signal; the row count and the setting are therefore set here as well.
    spNumZorq->setValue(found);
    sgZorq->setRowCount(found);
    write(QStringLiteral("General"), QStringLiteral("No of Zorq"), QString::number(found));
    for (int ch = 0; ch < found; ++ch) {
        const TZorq& record = *engine.StatusPanels[ch];
        const QString section = moduleSection(ch);
        // The script belongs to the channel number, not to the programmer: whichever one is found
        // as channel 1 takes over the script stored for channel 1.
        const QString script = zorq_.ConfigIni->ReadString(section, QStringLiteral("Script File"), QStringLiteral("Default.qsf"));
        SetChannelRow(ch, record.GetMachineName(), record.AddressNode(), QStringLiteral("Enabled"), script);
        // SetChannelRow keeps the change handler quiet, so all four settings are written here.
        write(section, QStringLiteral("Name"), record.GetMachineName());
        write(section, QStringLiteral("Address"), QString::number(record.AddressNode()));
        write(section, QStringLiteral("Enabled"), QStringLiteral("Enabled"));
        write(section, QStringLiteral("Script File"), script);
    }
}

// Moves the folder alone; the script names stored for the channels stay as they are. Cancelling
// gives an empty name and changes nothing.
void TfSetup::sbtnScriptClick()
{
    const QString folder = AskFileName(this, {FileDialogRequest::Folder, QStringLiteral("Select the Script File Location"),
                                              zorq_.QVRScript->ScriptPath, QString()});
    if (folder.isEmpty())
        return;
    if (hasScriptBreakingCharacter(folder)) {
        platform::MessageDlg(PathWarning, platform::DialogType::Error, platform::mbOK);
        return;
    }
    zorq_.QVRScript->ScriptPath = QDir::cleanPath(folder);
    write(QStringLiteral("General"), QStringLiteral("Script Path"), zorq_.QVRScript->ScriptPath);
    stScript->setText(zorq_.QVRScript->ScriptPath);
}

// Returns the full path, or an empty string when the choice was cancelled or refused. It may also
// move the script path, if the operator agrees.
QString TfSetup::SelectScript()
{
    const QString file = AskFileName(this, {FileDialogRequest::Open, QStringLiteral("Select a Corvane Script File."),
                                            zorq_.QVRScript->ScriptPath, QStringLiteral("Corvane Script Files (*.QSF *.qsf)")});
    if (file.isEmpty())
        return QString();
    const QFileInfo chosen(file);
    if (chosen.suffix().compare(QLatin1String("QSF"), Qt::CaseInsensitive) != 0) {
        platform::MessageDlg(QStringLiteral("Invalid File Type"), platform::DialogType::Error, platform::mbOK);
        return QString();
    }
    if (!chosen.exists()) {
        platform::MessageDlg(QStringLiteral("Failed to find selected file"), platform::DialogType::Error, platform::mbOK);
        return QString();
    }
    const QString folder = chosen.absolutePath();
    if (hasScriptBreakingCharacter(folder)) {
        platform::MessageDlg(PathWarning, platform::DialogType::Error, platform::mbOK);
        return QString();
    }
    // Cleaned and in one letter case, so a trailing slash or other capitals do not raise the
    // question. Answering No keeps the script path but still returns the file.
    if (QDir::cleanPath(folder).toUpper() != QDir::cleanPath(zorq_.QVRScript->ScriptPath).toUpper()
        && platform::MessageDlg(QStringLiteral("Warning this file is not in the current script directory.Would you like to "
                                               "update your script path now?."),
                                platform::DialogType::Warning, platform::mbYes | platform::mbNo)
            == platform::mbYes) {
        zorq_.QVRScript->ScriptPath = folder;
        write(QStringLiteral("General"), QStringLiteral("Script Path"), folder);
        stScript->setText(folder);
    }
    return chosen.absoluteFilePath();
}

// btnBroswAll sets every channel; another sender sets the current row, and with no current row
// nothing is written.
void TfSetup::btnBrowseClick(QObject* Sender)
{
    const QString file = SelectScript();
    if (file.isEmpty())
        return;
    // Only the bare name is stored per channel, as the folder is kept once under "Script Path".
    const QString name = QFileInfo(file).fileName();
    const bool all = Sender == btnBroswAll;
    for (int ch = 0; ch < sgZorq->rowCount(); ++ch) {
        if (!all && ch != sgZorq->currentRow())
            continue;
        write(moduleSection(ch), QStringLiteral("Script File"), name);
        fillingGrid_ = true;
        sgZorq->item(ch, ScriptColumn)->setText(name);
        fillingGrid_ = false;
    }
}

// The archive is stored with its full path, unlike the scripts. A file that does not exist leaves
// the label and the setting alone.
void TfSetup::sbtnZipClick()
{
    const QString file = AskFileName(this, {FileDialogRequest::Open, QStringLiteral("Select a Zip file"), zorq_.DataPath,
                                            QStringLiteral("Zip files (*.ZIP *.zip)")});
    if (file.isEmpty())
        return;
    if (!QFileInfo::exists(file)) {
        platform::MessageDlg(QStringLiteral("Invalid File Type"), platform::DialogType::Error, platform::mbOK);
        return;
    }
    stZipFile->setText(file);
    write(QStringLiteral("Zip"), QStringLiteral("File"), file);
}

void TfSetup::btnChangeClick()
{
    QTreeWidgetItem* row = lvBitmaps->currentItem();
    if (!row)
        return;
    const QString file = AskFileName(this, {FileDialogRequest::Open,
                                            QStringLiteral("Select the required Bitmap, preferably 175 (W) x 140 (H)"),
                                            zorq_.BitmapsFolder, QStringLiteral("Bitmaps (*.bmp)")});
    if (file.isEmpty())
        return;
    // Only the file name is stored, so the picture must lie directly in this folder; one from a
    // folder below it is refused too.
    if (QDir::cleanPath(QFileInfo(file).absolutePath()).compare(QDir::cleanPath(zorq_.BitmapsFolder), Qt::CaseInsensitive) != 0) {
        platform::MessageDlg(QStringLiteral("Please only Select Bitmaps from the Bitmaps subdirectory\n") + zorq_.BitmapsFolder,
                             platform::DialogType::Error, platform::mbOK);
        return;
    }
    const QString name = QFileInfo(file).fileName();
    row->setText(1, name);
    // The key is the row's position, the third row being "2", so the rows must keep their order.
    write(QStringLiteral("Bitmaps"), QString::number(lvBitmaps->indexOfTopLevelItem(row)), name);
}

// Needs the controls and the entries of popEnabled to exist already: an entry added to the menu
// later would not be connected.
void TfSetup::connectChannels()
{
    connect(spNumZorq, &QSpinBox::valueChanged, this, &TfSetup::spNumZorqChange);
    connect(sgZorq, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (fillingGrid_ || loading())
            return;
        const int ch = item->row();
        if (item->column() == NameColumn) {
            // A name of 23 characters is cut to its first 20, and the cell is corrected under the
            // guard so that setText does not start this handler again.
            const QString name = item->text().left(MaxNameLength);
            if (name != item->text()) {
                fillingGrid_ = true;
                item->setText(name);
                fillingGrid_ = false;
            }
            write(moduleSection(ch), QStringLiteral("Name"), name);
        } else if (item->column() == AddressColumn) {
            // Checked when saved; a text that is no number is kept as 0.
            write(moduleSection(ch), QStringLiteral("Address"), QString::number(item->text().trimmed().toInt()));
        }
    });
    // Any status other than "Enabled" turns into "Enabled". A double click on a name or address is
    // left to the table's own editing.
    connect(sgZorq, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (column == StatusColumn)
            SetChannelEnabled(row, sgZorq->item(row, column)->text() == QLatin1String("Enabled") ? QStringLiteral("Disabled")
                                                                                                 : QStringLiteral("Enabled"));
        else if (column == ScriptColumn)
            btnBrowseClick(btnBrowse);
    });
    connect(sgZorq, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // Goes by the current cell, not by the position of the click.
        if (sgZorq->currentColumn() == StatusColumn)
            popEnabled->popup(sgZorq->viewport()->mapToGlobal(pos));
    });
    // The entry's text becomes the stored status, so the "&" that marks its shortcut key is taken
    // out first.
    for (QAction* choice : popEnabled->actions()) {
        connect(choice, &QAction::triggered, this,
                [this, choice] { SetChannelEnabled(sgZorq->currentRow(), choice->text().remove(QLatin1Char('&'))); });
    }
    connect(btnDetect, &QPushButton::clicked, this, &TfSetup::btnDetectClick);
    // Each button passes itself on, which is how btnBrowseClick tells all channels from one.
    for (QPushButton* browse : {btnBroswAll, btnBrowse})
        connect(browse, &QPushButton::clicked, this, [this, browse] { btnBrowseClick(browse); });
    connect(sbtnScript, &QPushButton::clicked, this, &TfSetup::sbtnScriptClick);
    connect(sbtnZip, &QPushButton::clicked, this, &TfSetup::sbtnZipClick);
    connect(btnChange, &QPushButton::clicked, this, &TfSetup::btnChangeClick);
    connect(lvBitmaps, &QTreeWidget::itemDoubleClicked, this, &TfSetup::btnChangeClick);
}
