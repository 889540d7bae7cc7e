// The life cycle of a run: the start-up sequence that the one-shot timer
// runs inside the splash window's modal loop, the opening of the programmer
// port, the program's own start and stop of auto-programming, the login
// mode, and the orderly shut-down.
#include "ZorqMain.h"

#include "DatabaseError.h"
#include "Dialogs.h"
#include "EventLoop.h"
#include "link/LinkSettingsGuard.h"
#include "Setup.h"
#include "Splash.h"
#include "ZorqTile.h"
#include "engine/StationIdentity.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QLabel>
#include <QScrollArea>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTimer>

#include <optional>

namespace {

// Ticks of the link's delay between the greeting's broadcasts.
constexpr uint32_t GreetingPauseTicks = 3;
constexpr uint32_t AutoprogramPauseTicks = 10;
// During start-up every exchange makes one short attempt, so that absent
// programmers do not hold the start-up.
constexpr int StartupAttempts = 1;
constexpr uint32_t StartupTimeoutMs = 100;
constexpr uint32_t PortSettleMs = 100;
constexpr uint8_t ResetCode[] = {0xAA, 0x55};
// The row of a cycle that the program's end cut short, in this run or in
// one that ended without closing it.
const QString ProgramEnded = QStringLiteral("Operation Aborted! Mirelo ended during the cycle.");

}  // namespace

void TfZorq::timerStartupTimer()
{
    timerStartup->stop();
    // Asked to end before the sequence began: it does not begin.
    if (ClosingDown)
        return;
    StartingUp = true;
    // The link's configured tries and time-out come back as the very last
    // step, whichever way the sequence ends.
    std::optional<LinkSettingsGuard> restoreLink;
    try {
        ReadData();
        timerFlash->start();
        restoreLink.emplace(*QVRScript->Coms);
        QVRScript->Coms->Attempts = StartupAttempts;
        QVRScript->Coms->Timeout = StartupTimeoutMs;
        if (!Terminated() && !QVRScript->QuitRequested && DatabaseOk && OpenComPort())
            greetProgrammers();
    } catch (const std::exception& error) {
        platform::MessageDlg(platform::ErrorMessage(error), platform::DialogType::Error, platform::mbOK);
    }
    // However the sequence ended, the window starts in production mode.
    Loginout(0);
    startupOver_ = true;
    if (fSplash)
        fSplash->Finish();
    StartingUp = false;
    // Asked to end while it ran: the program ends now that nothing of the
    // sequence goes on behind.
    if (QVRScript->QuitRequested)
        CloseApp();
}

void TfZorq::AttachSplash(TfSplash* splash)
{
    fSplash = splash;
    if ((startupOver_ || terminated_) && fSplash)
        fSplash->Finish();
}

void TfZorq::FinishStartup()
{
    if (programmersGreeted_ || !PortOpen || !DatabaseOk)
        return;
    // As short as during start-up, so that absent programmers do not hold it.
    const LinkSettingsGuard restoreLink(*QVRScript->Coms);
    QVRScript->Coms->Attempts = StartupAttempts;
    QVRScript->Coms->Timeout = StartupTimeoutMs;
    greetProgrammers();
    Loginout(SupervisorMode ? 1 : 0);
}

void TfZorq::greetProgrammers()
{
    programmersGreeted_ = true;
    TQVRComs& link = *QVRScript->Coms;
    if (Settings().ClearAtStartup())
        link.WaitForAck(cmd::RESET_ERRORS, TQVRComs::BroadcastAddress, {}, ErrorByte);
    link.DelayTicks(GreetingPauseTicks);
    link.SendMessageA(TQVRComs::BroadcastAddress, cmd::RESET_QVR, ResetCode);
    link.DelayTicks(GreetingPauseTicks);
    QVRScript->ClearPreview();
    for (int ch = 0; ch < ChannelCount; ++ch) {
        if (!Tiles[ch]->Record().Enabled())
            continue;
        TProgTypes model = ptNotKnown;
        QVRScript->GetFirmwareVersion(ch, model);
    }
    ValidateH8Version();
    timerMain->start();
    PollingEnabled = true;
    if (Settings().AutoprogramAtStartup() && !QVRScript->QuitRequested) {
        link.DelayTicks(AutoprogramPauseTicks);
        sbtnStartClick(application_);
    }
    // Not configured to start, or refused (and told why): stopped.
    if (!QVRScript->AutoProgram())
        sbtnShutdownClick(application_);
}

bool TfZorq::OpenComPort()
{
    TQVRComs& link = *QVRScript->Coms;
    try {
        link.SetOpen(false);
        platform::Sleep(PortSettleMs);
    } catch (const std::exception&) {
        // A port that will not close is opened afresh below, which says why it fails.
    }
    link.SetPortName(usedPortName());
    try {
        link.SetOpen(true);
        platform::Sleep(PortSettleMs);
    } catch (const std::exception& error) {
        scrMain->hide();
        PortOpen = false;
        const QString name = link.PortDisplayName();
        platform::MessageDlg(
            QStringLiteral("Unable to use %1.\nPlease change to another serial port by choosing Setup from the Configure menu.\n").arg(name)
                + platform::ErrorMessage(error),
            platform::DialogType::Error, platform::mbOK);
        panInfo->setText(QStringLiteral("Unable to use %1. Please Re-select").arg(name));
        timerMain->stop();
        PollingEnabled = false;
        // So that another port can be chosen.
        actSetupUpdate();
        return false;
    }
    PortOpen = true;
    showChannels();
    actSetupUpdate();
    return true;
}

QString TfZorq::usedPortName() const
{
    const QString port = Settings().ProgrammerPort();
    return port.trimmed().isEmpty() ? QStringLiteral("COM1") : port;
}

QString TfZorq::PortSubstitution() const
{
    if (portInPlaceOf_.isEmpty() || usedPortName() != portUsedInstead_)
        return {};
    return QStringLiteral("The configured port %1 was not found: %2 is used in its place.").arg(portInPlaceOf_, portUsedInstead_);
}

void TfZorq::showChannels()
{
    // Without a results database a channel would program boards that are
    // never recorded: its tile is not shown as if it could.
    if (PortOpen && DatabaseOk) {
        scrMain->show();
        scrMain->raise();
    } else {
        scrMain->hide();
    }
}

void TfZorq::ValidateH8Version()
{
    QSet<QString> versions;
    for (int ch = 0; ch < ChannelCount; ++ch) {
        const QString version = Tiles[ch]->Record().GetVersionNumber().toUpper();
        if (!version.isEmpty())
            versions.insert(version);
    }
    if (versions.size() > 1)
        platform::MessageDlg(QStringLiteral("Incorrect QVR Firmware Version.\nPlease update all QVR's to the same firmware Version!"),
                             platform::DialogType::Error, platform::mbOK);
}

void TfZorq::Loginout(uint8_t mode)
{
    SupervisorMode = mode == 1;
    SetStatusText(2, SupervisorMode ? QStringLiteral("Supervisor Mode") : QStringLiteral("Production Mode"));
    const QString loginCaption = SupervisorMode ? QStringLiteral("&Logout") : QStringLiteral("&Login");
    miLogin->setText(loginCaption);
    tbLogin->setText(loginCaption);
    tbExit->setEnabled(SupervisorMode || !fSetup_->chSupervisorShutdown->isChecked());
    miFile->setEnabled(tbExit->isEnabled());
    // The operator runs production unless it is a supervisor's; either
    // needs the port open (and gets the commands back once it is).
    const bool commands = PortOpen && (SupervisorMode || !fSetup_->chSupervisorProduction->isChecked());
    const bool running = QVRScript->AutoProgram();
    enableActionsMenu(commands);
    tbStart->setEnabled(commands && !running);
    tbClear->setEnabled(commands);
    tbShutdown->setEnabled(commands && running);
    tbAbort->setEnabled(commands);
    miAbort->setEnabled(commands);
    actSetupUpdate();
}

void TfZorq::enableActionsMenu(bool on)
{
    miActions->setEnabled(on);
    // A disabled menu leaves its items' shortcuts working: they go too.
    const bool running = QVRScript->AutoProgram();
    miStart->setEnabled(on && !running);
    miShutdown->setEnabled(on && running);
    miClear->setEnabled(on);
}

void TfZorq::CloseApp()
{
    if (ClosingDown)
        return;
    ClosingDown = true;
    PollingEnabled = false;
    timerFlash->stop();
    timerMain->stop();
    if (PortOpen) {
        // A port that fails now must not keep the program from ending.
        try {
            QVRScript->Coms->SendMessageA(TQVRComs::BroadcastAddress, cmd::RESET_QVR, ResetCode);
        } catch (const std::exception&) {
        }
    }
    for (int ch = 0; ch < ChannelCount; ++ch) {
        if (Tiles[ch])
            QVRScript->EndCycleAtProgramEnd(ch, ProgramEnded);
    }
    // The rows an earlier run of this machine left are settled now too,
    // had no pass come to them: no program might start here again.
    if (DatabaseOk)
        closeEarlierCycles();
    if (BatchCounting)
        SaveBatch();
    ProgramIni.reset();
    ConfigIni.reset();
    BarcodeRegistry.reset();
    for (int ch = 0; ch < MaxChannels; ++ch) {
        QVRScript->ProjectList[ch].clear();
        QVRScript->ScriptLines[ch].clear();
    }
    Terminate();
}

void TfZorq::SystemQuit()
{
    if (ClosingDown)
        return;
    // The start-up sequence and a configuration load fill what the orderly
    // shut-down frees: they end first. A box they show goes at once, and
    // the sequence carries the shut-down out as its last step; after a
    // load, the message loop ends and the program's entry carries it out.
    if (StartingUp || Loading) {
        QVRScript->QuitRequested = true;
        if (!StartingUp)
            Terminate();
        return;
    }
    requestQuit();
}

void TfZorq::requestQuit()
{
    QVRScript->QuitRequested = true;
    // A pass under way switched the timer off: the program ends now, and
    // the pass stops at its next look at the flag. Otherwise the next pass
    // ends it.
    if (!timerMain->isActive() || !PortOpen)
        CloseApp();
}

void TfZorq::closeEarlierCycles()
{
    try {
        QVRScript->CloseLeftRows(QStringLiteral("AUTO_ABORTED"), ProgramEnded);
    } catch (const std::exception& error) {
        // Tried again on a later pass (once the database is back); the
        // debug file has each reason once.
        const QString reason = platform::ErrorMessage(error);
        if (!QVRScript->ResultsLost() && reason != leftRowsFailure_)
            QVRScript->LogDebugInfo(QStringLiteral("Rows left in work by an earlier run not ended: ") + reason);
        leftRowsFailure_ = reason;
    }
}

void TfZorq::lookForAnotherStation()
{
    if (!DatabaseOk || ClosingDown)
        return;
    if (!anotherMachineTold_ && QVRScript->Holds.LeftFromAnotherMachine()) {
        anotherMachineTold_ = true;
        const QString text = QStringLiteral("This station's record of rows in work (%1) names rows that a run on another computer "
                                            "took: this station's folder was copied from that computer. Its rows are left to it "
                                            "for as long as it renews its hold on them, and ended here once nobody has renewed "
                                            "them for %2 s. Give each station an identity of its own: end Mirelo, remove the "
                                            "value \"Identity\" from %3 and start Mirelo again.")
                                 .arg(QDir::toNativeSeparators(QVRScript->Holds.Record.File()))
                                 .arg(QVRScript->Holds.LeftExpiryMs() / 1000.0)
                                 .arg(QDir::toNativeSeparators(StationIdentityFile()));
        QVRScript->LogDebugInfo(text);
        platform::MessageDlg(text, platform::DialogType::Warning, platform::mbOK);
    }
    if (anotherStationTold_)
        return;
    const std::optional<TQVRScript::ForeignRow> row = QVRScript->LookForAnotherStation();
    if (!row)
        return;
    anotherStationTold_ = true;
    const QString text = QStringLiteral("Another station works on the results database under this station's identity \"%1\": "
                                        "row %2 of %3 was made or claimed by it, not by this station.\nThe rows of the two stations cannot "
                                        "be told apart by their identity. Give each station an identity of its own: on one of them, "
                                        "end Mirelo, remove the value \"Identity\" from %4 and start Mirelo again.")
                             .arg(QVRScript->Holds.StationId, QString::number(row->id), row->programmer,
                                  QDir::toNativeSeparators(StationIdentityFile()));
    QVRScript->LogDebugInfo(text);
    platform::MessageDlg(text, platform::DialogType::Warning, platform::mbOK);
}
