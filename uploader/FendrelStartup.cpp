// Start-up and shut-down of the wizard: the engine and its records, the
// registry settings, the command line, Custom.ini, the programmer list of a
// manager configuration, and the port list.
#include "Fendrel.h"

#include "ComPort.h"
#include "Dialogs.h"
#include "Folders.h"
#include "IniFile.h"
#include "PortNames.h"
#include "RegistryStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPixmap>

namespace {

const QString General = QStringLiteral("General");
constexpr int MaxChannels = TQVRScript::MaxChannels;

// Text that DecimalOf cannot turn into a number gives the fallback, so a damaged registry entry or
// an empty combo box still yields a usable value.
int numberOr(const QString& text, int fallback)
{
    return DecimalOf(text).value_or(fallback);
}

// A port the machine has: listed, or a device that exists (a
// pseudo-terminal is never listed).
bool portPresent(const QStringList& listed, const QString& stored)
{
    const QString device = platform::PortDevice(stored);
    return listed.contains(device) || QFileInfo::exists(device);
}

}  // namespace

QString TfFendrel::programFolder() const
{
    return platform::BaseFolder();
}

void TfFendrel::FormShow()
{
    // The missing engine marks the first show. Later shows skip the block below, so the engine,
    // the tiles and the settings are set up once, while the texts further down are applied again.
    const bool firstShow = !Script;
    if (firstShow) {
        Script = new TQVRScript(application_, application_);
        Script->UploaderHost = true;
        // Every channel gets a tile, however many programmers are attached, so code that indexes
        // StatusPanels below MaxChannels finds a record there. A slot that is already filled is
        // kept.
        for (int QVR = 0; QVR < MaxChannels; ++QVR) {
            if (Script->StatusPanels[QVR])
                continue;
            auto tile = std::make_unique<TZorq>();
            tile->SetIdent(QVR);
            tile->SetAddressNode(QVR);
            // The engine gets a plain pointer and tiles_ keeps the ownership. When tiles_ grows it
            // moves the unique_ptrs and not the tiles, so the pointers handed out here stay valid.
            Script->StatusPanels[QVR] = tile.get();
            tiles_.push_back(std::move(tile));
        }
        Script->ScriptLines[0].clear();
        Script->LineIndex[0] = 0;
        Script->QuitRequested = false;
        // This must follow the loop above: LoadSettings uses StatusPanels[0], and
        // LoadProgrammerList uses a tile for each configured channel.
        LoadSettings();
    }
    // This must come before the download texts, because it sets the same window title and welcome
    // labels and would otherwise overwrite them.
    LoadCustomIni();
    if (DownloadMode) {
        setWindowTitle(QStringLiteral("Corvane Download Wizard"));
        QCoreApplication::setApplicationName(windowTitle());
        labWelcomeHeader->setText(QStringLiteral("Welcome to the Corvane Programmer Preview and Project Download Wizard"));
        labWelcome->setText(QStringLiteral("This utility allows a preview and download of Corvane Programmer flash memory store."));
        for (TTabSheet* page : {tsFirst, tsProject, tsProgram, tsPreview})
            page->setEnabled(false);
        radBroadcast->setEnabled(false);
        radProg->setChecked(true);
        radBroadcast->setText(QStringLiteral("Preview all attached programmers"));
        radProg->setText(QStringLiteral("Preview a selected programmer from the list below"));
        tsProgrammer->Caption = QStringLiteral("Select which programmer to preview and download data from");
        tsProgrammer->Hint = QStringLiteral("Select the programmer and click the 'Preview Selected programmer' button");
        // Nothing is uploaded here, so nothing the programmer holds is erased.
        tsProgramPreview->Hint = QStringLiteral("These projects stay in the programmer. To save them to a file, click the "
                                                "<Backup> button.");
        labFinishHeader->setText(QStringLiteral("Previewed programmer successfully"));
        btnNext->setEnabled(true);
    }
    // The choice depends on the channel count and firmware versions, so it waits until
    // LoadSettings has tried to reach the programmers. With no programmer counted,
    // AllSupportFastTransfer is true and the choice is shown.
    UpdateTransferBaudChoice();
    if (firstShow && CommandLine.showMin && !DownloadMode && Script->iNumQVR > 0)
        GoStraightToUpload();
}

// Prepares what the operator would otherwise do page by page. The page is switched only at the
// end, after the checks have passed, so an early return here skips the jump to the upload page.
void TfFendrel::GoStraightToUpload()
{
    // The upload page is offered only with a collection read and checked
    // whole; a refusal at start has told its reason already.
    if (edCollection->toolTip().isEmpty()) {
        // A visible labProjError means the reason has been shown already, so the general message
        // is given only when there is none.
        if (labProjError->isHidden())
            RefuseCollection(NoCollectionMessage());
        return;
    }
    RefreshProgrammerStatus();
    // The conditions run from left to right and stop at the first failure. The collection is
    // checked against channel 0 before it is opened and again afterwards, and one that lists no
    // projects also ends the jump.
    if (!CheckCollectionForProgrammer(0) || !OpenCollection(edCollection->toolTip()) || lvProjects->topLevelItemCount() == 0
        || !CheckCollectionForProgrammer(0))
        return;
    PreviewSingleProgrammer();
    if (CommandLine.selected) {
        SelectProjectsOfCommandLine();
    } else {
        // setChecked does not emit Qt's clicked signal, so the click handler is called directly.
        radAllFiles->setChecked(true);
        radAllFilesClick();
    }
    BuildSingleProjectImage();
    if (!SingleProjectSuits())
        return;
    UpdateTransferBaudChoice();
    pcWiz->SetActivePage(tsWiz);
    pcWizardSheets->SetActivePage(tsProgram);
    RefreshSheetHeader();
    btnBack->setEnabled(true);
}

// Values are taken in order of precedence: the built-in default, then the registry, then the
// command line. The link is set up before the programmers are looked for at the end, because that
// search already talks over it.
void TfFendrel::LoadSettings()
{
    settings_ = std::make_unique<platform::RegistryStore>(QStringLiteral("Software\\Corvane\\Tools"));
    TQVRComs& link = *Script->Coms;

    QString port = settings_->ReadString(General, QStringLiteral("COM Port"), QStringLiteral("COM1"));
    // A port on the command line replaces the stored one only if PortSettingOf makes something of
    // it; an empty result leaves the registry's port in place.
    if (CommandLine.comPort)
        if (const QString given = PortSettingOf(*CommandLine.comPort); !given.isEmpty())
            port = given;
    DontCheckProgType = settings_->ReadInteger(General, QStringLiteral("DontCheckProgType"), 0) != 0
        || CommandLine.dontCheckProgType;
    const QStringList listed = platform::AvailablePorts();
    // When no port is listed at all, the setting is kept, since there is nothing to replace it
    // with. Otherwise a port that is gone gives way to the first listed one, which is also stored.
    if (!listed.isEmpty() && !portPresent(listed, port)) {
        port = listed.first();
        settings_->WriteString(General, QStringLiteral("COM Port"), port);
    }
    const QString baud = settings_->ReadString(General, QStringLiteral("Baud Rate"), QStringLiteral("38400"));
    // findText gives -1 for a rate the box does not offer. The index is then held at 0, and the
    // next step selects 38400 instead.
    coBaud->setCurrentIndex(std::max(0, coBaud->findText(baud)));
    if (coBaud->findText(baud) < 0)
        coBaud->setCurrentText(QStringLiteral("38400"));
    // The rate is read back from the box and not from the registry, so the link runs at the rate
    // the operator sees.
    link.SetBaud(numberOr(coBaud->currentText(), 38400));
    link.SetPortName(port);
    if (CommandLine.debugFile) {
        link.SetLogFile(*CommandLine.debugFile);
        link.SetDebug(true);
    }
    link.Timeout = static_cast<uint32_t>(
        std::max(1, numberOr(settings_->ReadString(General, QStringLiteral("Timeout"), QStringLiteral("1000")), 1000)));
    // A value from the command line counts only if it is a number above zero; otherwise the
    // registry's timeout stands. The retry count below follows the same rule.
    if (CommandLine.timeout)
        if (const auto value = DecimalOf(*CommandLine.timeout); value && *value > 0)
            link.Timeout = static_cast<uint32_t>(*value);
    link.Attempts = std::max(1, numberOr(settings_->ReadString(General, QStringLiteral("Retry"), QStringLiteral("3")), 3));
    if (CommandLine.retry)
        if (const auto value = DecimalOf(*CommandLine.retry); value && *value > 0)
            link.Attempts = *value;
    // No programmer counts as attached until the list file names it or the one at the given
    // address has answered.
    Script->iNumQVR = 0;

    // An unreadable rate becomes 0. If the box has no such entry, findText gives -1 and nothing is
    // selected; RaiseTransferBaud then falls back to 38400.
    const int transfer = numberOr(settings_->ReadString(General, QStringLiteral("Transfer Baud Rate"), QStringLiteral("115200")), 0);
    coTransferBaud->setCurrentIndex(coTransferBaud->findText(QString::number(transfer)));
    grProgrammers->setTitle(QStringLiteral("Attached Programmer(s)"));
    FillProgrammerGrid();

    {
        // Signals are blocked so that showing these values, which may come from the command line,
        // is not taken for an operator's change and stored by CommsChange. The boxes must show the
        // values in force, because TransferProjects resets the link's timeout from spTimeout after
        // a pass.
        const QSignalBlocker timeout(spTimeout);
        const QSignalBlocker retry(spRetry);
        spTimeout->setValue(static_cast<int>(link.Timeout));
        spRetry->setValue(link.Attempts);
    }
    fillPortList(link.PortName());
    if (coPort->currentIndex() < 0 && coPort->count() > 0)
        coPort->setCurrentIndex(0);

    // A collection named on the command line goes before the one remembered in the registry, and
    // OfferCollection is told which of the two it gets.
    CollectionFileName = CommandLine.collectionFile;
    ProgrammerListFile = CommandLine.programmerListFile;
    if (CollectionFileName.isEmpty())
        CollectionFileName = settings_->ReadString(QStringLiteral("Startup"), QStringLiteral("Collection"), QString());
    OfferCollection(CollectionFileName, !CommandLine.collectionFile.isEmpty());

    // An existing list file takes precedence over a single address. If the named file does not
    // exist, the address option is still tried.
    if (!ProgrammerListFile.isEmpty() && QFileInfo::exists(ProgrammerListFile)) {
        LoadProgrammerList(ProgrammerListFile);
    } else if (CommandLine.address0) {
        try {
            Script->StatusPanels[0]->SetAddressNode(NodeOfAddressOption(*CommandLine.address0));
            // The count becomes 1 only after both the port test and the serial number succeed; a
            // failure returns with the count still 0.
            if (!Script->TestComPort(true) || !Script->GetSerialNumber(0))
                return;
            Script->iNumQVR = 1;
            ListProgrammers();
        } catch (const std::exception&) {
            // A programmer that cannot be reached is simply not listed.
        }
    }
}

void TfFendrel::LoadCustomIni()
{
    platform::IniFile custom(programFolder() + QStringLiteral("/Custom.ini"));
    const QString startup = QStringLiteral("Startup");
    // The designed texts are kept before the first overwrite and serve as defaults on each later
    // show. Without them, a second show would take the custom or download texts for the defaults.
    if (welcomeHeader_.isEmpty()) {
        welcomeHeader_ = labWelcomeHeader->text();
        welcomeText_ = labWelcome->text();
    }
    setWindowTitle(custom.ReadString(startup, QStringLiteral("Title"), QStringLiteral("Corvane Fendrel")));
    QCoreApplication::setApplicationName(windowTitle());
    labWelcomeHeader->setText(custom.ReadString(startup, QStringLiteral("Welcome"), welcomeHeader_));
    labWelcome->setText(custom.ReadString(startup, QStringLiteral("Welcome Detail"), welcomeText_));
    // A missing key or file leaves the label's present picture alone.
    const auto picture = [&](const char* key, QLabel* label) {
        const QString file = custom.ReadString(startup, QLatin1String(key), QString());
        if (!file.isEmpty() && QFileInfo::exists(file))
            label->setPixmap(QPixmap(file));
    };
    picture("Welcome Image", imgWelcomeWaterMark);
    picture("Internal Image", imgInteriorSymbol);
    picture("Connection Image", imCon);
}

void TfFendrel::LoadProgrammerList(const QString& fileName)
{
    platform::IniFile config(fileName);
    // The engine has room for 32 channels; a count outside 0..32 is bounded.
    Script->iNumQVR = std::clamp(config.ReadInteger(General, QStringLiteral("No of Zorq"), 1), 0, MaxChannels);
    const QString port = config.ReadString(General, QStringLiteral("COM Port"), QStringLiteral("COM1"));
    // The file's port is used only if it is a numbered port or a device path and is present on
    // this machine. Otherwise the link keeps the port LoadSettings chose. The registry is not
    // changed here.
    if (platform::PortNumberOf(port) > 0 || port.startsWith(QLatin1Char('/'))) {
        if (portPresent(platform::AvailablePorts(), port))
            Script->Coms->SetPortName(port);
    }
    fillPortList(Script->Coms->PortName());
    // How long a programmer that stopped answering is waited for, as the
    // manager waits for it: seconds, 0 without a bound.
    Script->StateWaitLimitMs = static_cast<uint32_t>(
        std::clamp(config.ReadInteger(General, QStringLiteral("State Wait Limit"), 600), 0, 86400) * 1000);
    for (int QVR = 0; QVR < Script->iNumQVR; ++QVR) {
        const QString section = QStringLiteral("Zorq Module %1").arg(QVR);
        TZorq& tile = *Script->StatusPanels[QVR];
        // Sections and default addresses count from 0 but default names from 1: channel 0 reads
        // section "Zorq Module 0" and is called "QVR1" if the file gives no name.
        tile.SetMachineName(config.ReadString(section, QStringLiteral("Name"), QStringLiteral("QVR%1").arg(QVR + 1)));
        const int node = config.ReadInteger(section, QStringLiteral("Address"), QVR);
        // An address outside 0..31 is bounded first, so 40 becomes 31. If the tile refuses the
        // result, the channel's own number is used.
        if (!tile.SetAddressNode(std::clamp(node, 0, MaxChannels - 1)))
            tile.SetAddressNode(QVR);
        // The result is ignored, so a configured programmer that does not answer keeps its
        // channel, unlike the single address in LoadSettings.
        Script->GetSerialNumber(QVR);
    }
    ListProgrammers();
}

void TfFendrel::SetProgrammerType(TProgTypes type)
{
    // The same type again changes nothing, so an erase range already entered is not reset.
    if (type == AttachedType)
        return;
    AttachedType = type;
    FlashSize = FlashSizeOfType(type);
    // Both ends of the range are inclusive, so the highest address is one below the size: 1024
    // bytes would give 0 to 1023.
    heEraseFlashFrom->SetMaxValue(FlashSize - 1);
    heEraseFlashFrom->SetIntValue(0);
    heEraseFlashTo->SetMaxValue(FlashSize - 1);
    heEraseFlashTo->SetIntValue(FlashSize - 1);
}

void TfFendrel::FormClose()
{
    // The settings exist only between the first show and the first close, so closing before a
    // show, or closing twice, does nothing.
    if (!settings_)
        return;
    // The tool tip holds the collection's file name, the same text GoStraightToUpload opens; an
    // empty one is stored as no collection.
    settings_->WriteString(QStringLiteral("Startup"), QStringLiteral("Collection"), edCollection->toolTip());
    settings_->WriteString(General, QStringLiteral("Transfer Baud Rate"),
                           QString::number(numberOr(coTransferBaud->currentText(), 38400)));
    for (QTreeWidget* list : {lvProjects, lvMachines, lvPrePreview, lvPreview})
        SaveColumnWidths(list);
    // The store is released only after the column widths are written through it. From then on
    // CommsChange ignores changes.
    settings_.reset();
    FreeSingleImage();
}

void TfFendrel::btnRefreshPortsClick()
{
    fillPortList(coPort->currentText());
}

void TfFendrel::fillPortList(const QString& selected)
{
    // Clearing and refilling the box moves its selection. The signals are blocked so that these
    // passing states do not reach CommsChange and get stored as the port.
    const QSignalBlocker quiet(coPort);
    coPort->clear();
    const QStringList listed = platform::AvailablePorts();
    coPort->addItems(listed);
    // A pseudo-terminal (the simulator's) is never listed, but it is a port.
    if (!selected.isEmpty() && !listed.contains(selected) && portPresent(listed, selected))
        coPort->addItem(selected);
    // If the wanted port is not in the box, findText gives -1 and nothing is selected;
    // LoadSettings then picks the first entry.
    coPort->setCurrentIndex(coPort->findText(selected));
}

void TfFendrel::CommsChange(QWidget* changed)
{
    // Changes that arrive before the settings are opened or after FormClose are dropped, since
    // there is nowhere to store them.
    if (!Script || !settings_)
        return;
    TQVRComs& link = *Script->Coms;
    if (changed == spTimeout) {
        settings_->WriteString(General, QStringLiteral("Timeout"), QString::number(spTimeout->value()));
        link.Timeout = static_cast<uint32_t>(spTimeout->value());
    } else if (changed == spRetry) {
        settings_->WriteString(General, QStringLiteral("Retry"), QString::number(spRetry->value()));
        link.Attempts = spRetry->value();
    } else if (changed == coPort) {
        settings_->WriteString(General, QStringLiteral("COM Port"), coPort->currentText());
        link.SetPortName(coPort->currentText());
        // An earlier check held for the old port, so it is withdrawn. A new baud rate does the
        // same, while timeout and retry leave it standing.
        Script->PortChecked = false;
    } else if (changed == coBaud) {
        settings_->WriteString(General, QStringLiteral("Baud Rate"), coBaud->currentText());
        link.SetBaud(numberOr(coBaud->currentText(), 38400));
        Script->PortChecked = false;
    }
}

void TfFendrel::LoadColumnWidths(QTreeWidget* list)
{
    for (int column = 0; column < list->columnCount(); ++column) {
        // Widths are filed under the list's object name, so renaming the widget loses them. The
        // default of -1 means nothing is stored and the column keeps its present width.
        const int width = settings_->ReadInteger(list->objectName(), QStringLiteral("ColWidth%1").arg(column), -1);
        // A kept width never cuts what the column shows now.
        if (width != -1) {
            list->setColumnWidth(column, 0);
            FitColumnToContents(list, column, width);
        }
    }
}

void TfFendrel::SaveColumnWidths(QTreeWidget* list)
{
    for (int column = 0; column < list->columnCount(); ++column)
        settings_->WriteInteger(list->objectName(), QStringLiteral("ColWidth%1").arg(column), list->columnWidth(column));
}

void TfFendrel::ApplicationEvents1Exception(const std::exception& error)
{
    // Only EBadId is treated as trouble with the port. Any other error is shown and the wizard
    // stays where it is.
    if (!dynamic_cast<const platform::EBadId*>(&error)) {
        platform::MessageDlg(QString::fromLocal8Bit(error.what()), platform::DialogType::Error, platform::mbOK);
        return;
    }
    platform::MessageDlg(QStringLiteral("Unable to use ") + Script->Coms->PortDisplayName()
                             + QStringLiteral(".\nPlease change to another serial port.\n") + QString::fromLocal8Bit(error.what()),
                         platform::DialogType::Error, platform::mbOK);
    Script->PortChecked = false;
    // The ports are listed anew before the page is shown, so one that has disappeared is no longer
    // offered.
    btnRefreshPortsClick();
    pcWiz->SetActivePage(tsWiz);
    pcWizardSheets->SetActivePage(tsComms);
    RefreshSheetHeader();
    btnBack->setEnabled(true);
}
