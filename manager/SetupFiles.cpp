// The set-up window as a whole: showing and closing it, and the file
// commands that save the working copy, save it under another name or open
// another configuration.
#include "Setup.h"

#include "About.h"
#include "Dialogs.h"
#include "IncValues.h"
#include "ManagerConfig.h"
#include "ModalWindow.h"
#include "RegistryStore.h"
#include "files/UtilsVCL.h"
#include "ZorqMain.h"

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QLayout>
#include <QTimer>
#include <QTreeWidget>

namespace {

void showError(const QString& text)
{
    platform::MessageDlg(text, platform::DialogType::Error, platform::mbOK);
}

}  // namespace

void TfSetup::connectCommands()
{
    for (QObject* command : std::initializer_list<QObject*>{tbOpen, tbSave, tbClose, miOpen, miSave, miSaveAs, miExit, miAbout}) {
        connect(static_cast<QAction*>(command), &QAction::triggered, this, [this, command] { miClick(command); });
    }
    connect(sbtnExit, &QPushButton::clicked, this, [this] { miClick(sbtnExit); });
    for (QAction* repository : {tbInc, miInc})
        connect(repository, &QAction::triggered, this, &TfSetup::miIncClick);
    for (QAction* help : {Contents1, Index1})
        connect(help, &QAction::triggered, &zorq_, &TfZorq::Contents1Click);
}

void TfSetup::miIncClick()
{
    TfIncValues::Display([this](const QString& source) { return zorq_.IssuedInResults(source); });
}

QString TfSetup::configurationBase() const
{
    return zorq_.DataPath + zorq_.UseData;
}

void TfSetup::miClick(QObject* Sender)
{
    if (Sender == miExit || Sender == tbClose || Sender == sbtnExit)
        reject();
    else if (Sender == miAbout)
        TfAbout::Display(this);
    else if (Sender == miSave || Sender == tbSave)
        Save();
    else if (Sender == miSaveAs)
        SaveAs();
    else if (Sender == miOpen || Sender == tbOpen)
        Open();
}

bool TfSetup::Save()
{
    if (!NoDuplicates())
        return false;
    if (cbPort2->isEnabled() && cbPort2->currentText() == coPort->currentText()) {
        showError(QStringLiteral("You can't use the same 232 port for Mirelo and a barcode scanner unless its an Corvane Barcode Multiplexer!"));
        return false;
    }
    const QString base = configurationBase();
    if (!QFileInfo::exists(base + QStringLiteral(".ZQ~"))) {
        showError(QStringLiteral("Failed to find ") + base + QStringLiteral(".ZQ~"));
        return false;
    }
    // A change made to the file outside set-up since it was loaded is not
    // overwritten unseen.
    if (zorq_.ConfigurationChangedOnDisk()
        && platform::MessageDlg(base + QStringLiteral(".ZQC has been changed outside Setup since Setup loaded it.\n"
                                                      "Do you want to overwrite it with the settings shown in Setup?"),
                                platform::DialogType::Warning, platform::mbYes | platform::mbNo)
            != platform::mbYes)
        return false;
    QByteArray content;
    QString reason;
    const QString failed = QStringLiteral("Failed to save ") + base + QStringLiteral(".ZQC");
    // Nothing is reloaded after a failed write: the edits stay on screen and
    // in the working copy, to be saved again or discarded by choice.
    if (!CopyConfiguration(base + QStringLiteral(".ZQ~"), base + QStringLiteral(".ZQC"), content, &reason)) {
        showError(failed + QStringLiteral("\n") + reason);
        return false;
    }
    pc->setCurrentIndex(0);
    zorq_.ReadData();
    if (TfZorq::DataChanged(base)) {
        showError(failed);
        return false;
    }
    return true;
}

bool TfSetup::SaveAs()
{
    if (!NoDuplicates())
        return false;
    const QString chosen = AskFileName(this, {FileDialogRequest::Save, QStringLiteral("Save Configuration File As..."),
                                              zorq_.DataPath, QStringLiteral("Zorq Configuration Files (*.ZQC)")});
    if (chosen.isEmpty())
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto cursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    const QFileInfo file(chosen);
    const QString folder = file.absolutePath() + QLatin1Char('/');
    const QString target = folder + gGetWord(file.fileName(), 1, QStringLiteral(".")) + QStringLiteral(".ZQC");
    // Written before the configuration in use changes: a failed write
    // keeps the old one.
    QByteArray content;
    QString reason;
    if (!CopyConfiguration(configurationBase() + QStringLiteral(".ZQ~"), target, content, &reason)) {
        showError(QStringLiteral("Failed to Save ") + target + QStringLiteral("\n") + reason);
        return false;
    }
    useConfiguration(target);
    return true;
}

void TfSetup::Open()
{
    // A failed save keeps the configuration and its changes open.
    if (zorq_.SetupChanged()
        && platform::MessageDlg(QStringLiteral("Setup File has changed.  Do you wish to save these changes?"),
                                platform::DialogType::Confirmation, platform::mbYes | platform::mbNo)
            == platform::mbYes
        && !Save())
        return;
    const QString chosen = AskFileName(this, {FileDialogRequest::Open, QStringLiteral("Select a Configuration File to Open"),
                                              zorq_.DataPath, QStringLiteral("QVR Configuration Files (*.ZQC)")});
    if (chosen.isEmpty())
        return;
    const QFileInfo file(chosen);
    if (file.suffix().compare(QLatin1String("ZQC"), Qt::CaseInsensitive) != 0 || !file.isFile()) {
        showError(QStringLiteral("Invalid File Type"));
        return;
    }
    useConfiguration(file.absoluteFilePath());
}

void TfSetup::useConfiguration(const QString& path)
{
    const QFileInfo file(path);
    zorq_.DataPath = file.absolutePath() + QLatin1Char('/');
    zorq_.UseData = gGetWord(file.fileName(), 1, QStringLiteral("."));
    if (zorq_.ProgramIni) {
        zorq_.ProgramIni->WriteString(QStringLiteral("Startup"), QStringLiteral("DataPath"), zorq_.DataPath);
        zorq_.ProgramIni->WriteString(QStringLiteral("Startup"), QStringLiteral("UseData"), zorq_.UseData);
    }
    zorq_.ReadData();
}

void TfSetup::FormShow()
{
    zorq_.timerMain->stop();
    zorq_.timerFlash->stop();
    pc->setCurrentIndex(0);
    // Adapters come and go: the lists show the ports there are now.
    btnRefreshPortsClick();
    ShownChannelCount = spNumZorq->value();
    ShownPort = coPort->currentText();
    shownAsSupervisor_ = zorq_.SupervisorMode;
    lvBitmaps->setColumnWidth(1, 166 - zorq_.ThumbWidth);
    // As large as the pages need, within the screen and room for the
    // title bar: beyond it they scroll.
    if (const QScreen* shownOn = screen()) {
        const QSize room = shownOn->availableGeometry().size() - QSize(0, style()->pixelMetric(QStyle::PM_TitleBarHeight));
        // Wide enough for every tab, where the screen has the room.
        const QSize wanted = sizeHint().expandedTo(QSize(pc->tabBar()->sizeHint().width() + 2 * layout()->contentsMargins().left() + 4, 0));
        resize(wanted.boundedTo(room));
    }
}

bool TfSetup::FormCloseQuery()
{
    // A file changed by hand alone is no change of set-up's: nothing to ask,
    // and nothing is written over it.
    if (!zorq_.SetupChanged())
        return true;
    const int answer = platform::MessageDlg(QStringLiteral("Setup file has changed!\nDo you want to save before quitting?"),
                                            platform::DialogType::Confirmation,
                                            platform::mbYes | platform::mbNo | platform::mbCancel);
    if (answer == platform::mbCancel)
        return false;
    // A save that fails keeps the window open, the changes with it.
    if (answer == platform::mbYes)
        return Save();
    if (answer == platform::mbNo)
        zorq_.ReadData();
    return true;
}

void TfSetup::FormClose()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto cursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    ToolsRegistry->WriteBool(QStringLiteral("Startup"), QStringLiteral("Splash Screen"), chSplash->isChecked());
    try {
        zorq_.QVRScript->ScannerPort->SetOpen(false);
    } catch (const std::exception&) {
        // Set up again below, which reports a port that cannot be used.
    }
    btnTest2->setEnabled(true);
    labNowWaiting->hide();
    if (coPort->currentText() != ShownPort || !linkOnShownPort()) {
        const bool opened = zorq_.OpenComPort();
        // Supervisor mode only for a supervisor's set-up.
        zorq_.Loginout(shownAsSupervisor_ ? 1 : 0);
        if (!opened)
            return;
    }
    // No pass runs while the results database is not open.
    if (!zorq_.PortOpen || !zorq_.DatabaseOk)
        return;
    zorq_.FinishStartup();
    if (spNumZorq->value() != ShownChannelCount) {
        for (int ch = 0; ch < zorq_.ChannelCount; ++ch) {
            TProgTypes model = ptNotKnown;
            zorq_.QVRScript->GetFirmwareVersion(ch, model);
        }
    }
    // The window's opening held the passes; they go on as before it.
    zorq_.PollingEnabled = true;
    zorq_.timerMain->start();
    zorq_.timerFlash->start();
}

void TfSetup::done(int result)
{
    if (!FormCloseQuery())
        return;
    FormClose();
    QDialog::done(result);
}
