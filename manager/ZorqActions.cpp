// The operator's actions on the channels: start and stop auto-programming,
// abort every channel, clear errors, the tile pop-up (clear one programmer's
// errors, abort one channel), and connect or disconnect the channels that
// wait for the operator.
#include "ZorqMain.h"

#include "BatchStats.h"
#include "ChannelCycle.h"
#include "Dialogs.h"
#include "EventLoop.h"
#include "RecordedNames.h"
#include "ZorqTile.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// Time for a pass that ends meanwhile to leave the timer off.
constexpr uint32_t SettleMs = 200;
constexpr int FirstProgrammingState = 5;
constexpr int LastProgrammingState = 36;

bool confirmed(const QString& question)
{
    return platform::MessageDlg(question, platform::DialogType::Confirmation, platform::mbYes | platform::mbNo)
        == platform::mbYes;
}

void showError(const QString& text)
{
    platform::MessageDlg(text, platform::DialogType::Error, platform::mbOK);
}

// The hourglass while the channels are reset, taken away however it ends.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// No main pass starts while the channels are reset; a pass that ends
// meanwhile leaves the timer off. Afterwards polling is `resumeWith`, and
// the timer runs again with it (a pass under way restarts it when it ends).
class HeldPasses {
public:
    HeldPasses(TfZorq& zorq, bool resumeWith)
        : zorq_(zorq)
        , resumeWith_(resumeWith)
    {
        zorq_.PollingEnabled = false;
        zorq_.timerMain->stop();
        platform::Sleep(SettleMs);
    }
    ~HeldPasses()
    {
        zorq_.PollingEnabled = resumeWith_;
        if (resumeWith_ && !zorq_.InMainPass)
            zorq_.timerMain->start();
    }
    HeldPasses(const HeldPasses&) = delete;
    HeldPasses& operator=(const HeldPasses&) = delete;

private:
    TfZorq& zorq_;
    bool resumeWith_;
};

const QString AbortAction = QStringLiteral("Abort programming operations on all channels");
const QString ShutdownAction = QStringLiteral("Shut down auto-programming on all channels");

// One box for every channel that refuses a stop.
QString programmingMessage(const QStringList& names)
{
    return TfZorq::ProgrammingSentence(names) + QStringLiteral("\nPlease wait for completion!");
}

}  // namespace

void TfZorq::sbtnStartClick(QObject* Sender)
{
    if (!DatabaseOk) {
        // Every cycle's row would be lost.
        showError(QStringLiteral("Auto Programming cannot start: the results database is not open.\n"
                                 "Please correct the database connection in Setup."));
        return;
    }
    // A configuration from before searched channels were told apart may
    // hold names that record nothing, or one name twice.
    QStringList names;
    for (int ch = 0; ch < ChannelCount; ++ch)
        names << QVRScript->StatusPanels[ch]->GetMachineName();
    if (const RecordedNameFault fault = FindRecordedNameFault(names); fault.channel >= 0) {
        showError(fault.unnamed ? QStringLiteral("Auto Programming cannot start: QVR Module %1 has no name to record in the results.\n"
                                                 "Please give each channel its own name in Setup.")
                                      .arg(fault.channel)
                                : QStringLiteral("Auto Programming cannot start: more than one channel records the name '%1' "
                                                 "in the results.\nPlease give each channel its own name in Setup.")
                                      .arg(fault.recorded));
        return;
    }
    const QString substitution = PortSubstitution();
    if (!substitution.isEmpty() && (Sender == application_ || !SupervisorMode)) {
        platform::MessageDlg(substitution + QStringLiteral("\nAuto Programming does not start until a supervisor confirms this port "
                                                           "(Login, then Start Auto)."),
                             platform::DialogType::Warning, platform::mbOK);
        showAutoProgramState();
        return;
    }
    const QString question = QStringLiteral("Now starting Auto Programming Mode.\nAre you sure you want to continue?");
    if (Sender == application_ || confirmed(substitution.isEmpty() ? question : substitution + QLatin1Char('\n') + question)) {
        // The supervisor has seen the port production runs on.
        portInPlaceOf_.clear();
        QVRScript->SetAutoProgram(true);
        PollingEnabled = true;
        timerMain->start();
        SetStatusText(3, QStringLiteral("Now Auto-programming..."));
        setRunCommands(true);
        if (BatchCounting) {
            for (int ch = 0; ch < ChannelCount; ++ch)
                BatchPanels[ch]->SetShutdown(false);
        }
    }
    showAutoProgramState();
}

void TfZorq::sbtnShutdownClick(QObject* Sender)
{
    const bool program = Sender == application_;
    if (!program && !confirmed(QStringLiteral("Now Stopping Auto Programming Mode.\nAre you sure you want to continue?"))) {
        showAutoProgramState();
        return;
    }
    if (!program) {
        // A stop refused by a programming channel leaves production as it
        // was: no channel is reset, and the passes go on.
        findLostChannels();
        if (const QStringList programming = ProgrammingChannels(); !programming.isEmpty()) {
            showError(programmingMessage(programming));
            showAutoProgramState();
            return;
        }
    }
    QStringList refused;
    QStringList failedChannels;
    QStringList lostChannels;
    if (!program) {
        const HeldPasses held(*this, PollingEnabled);
        const BusyCursor busy;
        for (int ch = 0; ch < ChannelCount; ++ch) {
            TZorq& record = Tiles[ch]->Record();
            bool failed = false;
            if (!Shutdown(ch, failed)) {
                refused << record.GetMachineName();
                continue;
            }
            // The next pass reloads the script and reads the version again.
            QVRScript->LineIndex[ch] = 0;
            QVRScript->ScriptLines[ch].clear();
            record.SetVersionNumber(QString());
            if (BatchCounting)
                BatchPanels[ch]->SetShutdown(true);
            QVRScript->GetSystemStatus(ch, false);
            record.SetBarcodeValue(QString());
            record.SetOverrideError(oeNone);
            // A reset that did not reach the programmer: it does not answer.
            const bool lost = failed && QVRScript->CheckChannelLost(ch);
            QVRScript->EndCutShortCycle(ch);
            if (failed)
                (lost ? lostChannels : failedChannels) << record.GetMachineName();
        }
    }
    if (!refused.isEmpty())
        showError(programmingMessage(refused));
    reportUnreset(ShutdownAction, QStringLiteral("The following programming channels could not be reset:\n"), failedChannels,
                  lostChannels);
    if (refused.isEmpty()) {
        QVRScript->SetAutoProgram(false);
        SetStatusText(3, QStringLiteral("Auto Programming Stopped!"));
        setRunCommands(false);
    }
    showAutoProgramState();
}

QStringList TfZorq::ProgrammingChannels() const
{
    QStringList names;
    for (int ch = 0; ch < ChannelCount; ++ch) {
        if (channelProgramming(ch))
            names << Tiles[ch]->Record().GetMachineName();
    }
    return names;
}

QString TfZorq::ProgrammingSentence(const QStringList& names)
{
    return names.join(QStringLiteral(", ")) + (names.size() == 1 ? QStringLiteral(" is") : QStringLiteral(" are"))
        + QStringLiteral(" currently Programming a target system.");
}

bool TfZorq::channelProgramming(int ch) const
{
    // Without its programmer, or the line, no cycle can go on, whatever
    // the tile last showed.
    return boardInWork(ch) && !QVRScript->ChannelLost(ch);
}

bool TfZorq::boardInWork(int ch) const
{
    const TZorq& record = Tiles[ch]->Record();
    if (!record.Enabled())
        return false;
    // The programmer's own run shows in its state; a cycle the host drives
    // may show a resting state between its commands.
    const int state = record.GetSystemStatus();
    return (state >= FirstProgrammingState && state <= LastProgrammingState)
        || CycleUnderWay(QVRScript->ScriptLines[ch], QVRScript->LineIndex[ch]);
}

void TfZorq::findLostChannels()
{
    // The programmers of cycles that wait on them are asked by their waits
    // alone, once a pass, and the waits do not look at the line. The
    // programmer of a board in work that did not answer last time is asked
    // now, up to the link's tries (also one already taken for lost: a stop
    // cuts its board short), and the others when it still does not answer;
    // while they answer, nothing is sent in the middle of the exchange this
    // command may have interrupted. No pass runs meanwhile: one would move
    // the cycles on under the stop's feet.
    const bool passesRunning = timerMain->isActive();
    timerMain->stop();
    for (int ch = 0; ch < ChannelCount; ++ch) {
        if (boardInWork(ch) && QVRScript->Coms->UnansweredReceives(Tiles[ch]->Record().AddressChar()) > 0)
            QVRScript->CheckChannelLost(ch);
    }
    if (passesRunning)
        timerMain->start();
}

void TfZorq::reportUnreset(const QString& action, const QString& failedSentence, const QStringList& failed, const QStringList& lost)
{
    if (failed.isEmpty() && lost.isEmpty())
        return;
    const auto lines = [](const QStringList& names) { return names.join(QLatin1Char('\n')) + QLatin1Char('\n'); };
    // The stop or abort was done all the same: only a programmer that
    // answered and still failed its reset makes it fail.
    QString text = QStringLiteral("Action:\t%1\nResult:\t%2\n").arg(action, failed.isEmpty() ? QStringLiteral("Done") : QStringLiteral("Fail"));
    if (!failed.isEmpty())
        text += QLatin1Char('\n') + failedSentence + lines(failed);
    if (!lost.isEmpty()) {
        text += QLatin1Char('\n');
        if (QVRScript->LineLost)
            text += QVRScript->LineLostMessage() + QStringLiteral(".\n");
        text += QStringLiteral("The following programming channels do not answer on %1, so they were not reset; "
                               "the cycles under way on them were ended:\n")
                    .arg(QVRScript->Coms->PortDisplayName())
            + lines(lost);
    }
    platform::MessageDlg(text, failed.isEmpty() ? platform::DialogType::Warning : platform::DialogType::Error, platform::mbOK);
}

bool TfZorq::Shutdown(int ch, bool& failed)
{
    failed = false;
    if (!Tiles[ch]->Record().Enabled())
        return true;
    // The caller tells the operator.
    if (channelProgramming(ch))
        return false;
    failed = !resetChannel(ch);
    return true;
}

bool TfZorq::resetChannel(int ch)
{
    // A reset whose reply the line spoilt is confirmed by the programmer's state.
    return QVRScript->ResetConfirmed(ch);
}

void TfZorq::setRunCommands(bool running)
{
    tbShutdown->setEnabled(running);
    tbStart->setEnabled(!running);
    // The menu's items only while the menu may be used.
    miShutdown->setEnabled(running && miActions->isEnabled());
    miStart->setEnabled(!running && miActions->isEnabled());
}

void TfZorq::showAutoProgramState()
{
    tray->setToolTip(QStringLiteral("Corvane Mirelo - \n") + StatusText(3));
    // However auto-programming stopped, no batch panel says it programs.
    if (BatchCounting && !QVRScript->AutoProgram()) {
        for (int ch = 0; ch < ChannelCount; ++ch)
            BatchPanels[ch]->SetShutdown(true);
    }
    actConnectAll->setEnabled(QVRScript->AutoProgram());
    actDisconnectAll->setEnabled(actConnectAll->isEnabled());
    actSetupUpdate();
}

void TfZorq::tbAbortClick()
{
    if (confirmed(QStringLiteral("Do you want to abort all programming actions on every selected programming channel?"))) {
        sbtnShutdownClick(application_);
        QStringList failedChannels;
        QStringList lostChannels;
        {
            // Polling comes back whatever happens to the channels.
            const HeldPasses held(*this, true);
            const BusyCursor busy;
            for (int ch = 0; ch < ChannelCount; ++ch) {
                TZorq& record = Tiles[ch]->Record();
                const bool reset = !record.Enabled() || resetChannel(ch);
                const bool lost = !reset && QVRScript->CheckChannelLost(ch);
                if (!reset)
                    (lost ? lostChannels : failedChannels) << record.GetMachineName();
                // A channel whose programmer answers but could not be reset
                // keeps its script and its place in it, and so its row: the
                // cycle goes on and writes its own end. Without its
                // programmer, or the line, it cannot go on: it ends here.
                if (reset || lost) {
                    QVRScript->LineIndex[ch] = 0;
                    QVRScript->ScriptLines[ch].clear();
                    QVRScript->EndCutShortCycle(ch);
                }
                record.SetBarcodeValue(QString());
                record.SetOverrideError(oeNone);
            }
        }
        reportUnreset(AbortAction, QStringLiteral("The following programming channels could not be aborted:\n"), failedChannels,
                      lostChannels);
    }
    actConnectAll->setEnabled(QVRScript->AutoProgram());
}

void TfZorq::tbClearClick()
{
    // A broadcast gets no answer, so there is nothing to report.
    if (confirmed(QStringLiteral("Clear all QVR Module Errors??")))
        QVRScript->Coms->WaitForAck(cmd::RESET_ERRORS, TQVRComs::BroadcastAddress, {}, ErrorByte);
}

void TfZorq::AbortOperation(int ch)
{
    if (!resetChannel(ch))
        showError(QStringLiteral("Failed to abort QVR Module ") + Tiles[ch]->Record().GetMachineName());
}

void TfZorq::Zorq1MouseDown(QObject* Sender, Qt::MouseButton Button)
{
    const int channel = TZorqTile::TagOf(Sender);
    if (channel < 0 || channel >= MaxChannels)
        return;
    popChannel_ = channel;
    if (Button == Qt::RightButton) {
        popZorqPopup();
        popZorq->popup(QCursor::pos());
    }
}

void TfZorq::popZorqPopup()
{
    const QString name = Tiles[popChannel_]->Record().GetMachineName();
    miClearErrors->setText(QStringLiteral("&Clear All Errors on ") + name);
    miAbortOp->setText(QStringLiteral("&Abort Operation of ") + name);
}

void TfZorq::miClearErrorsClick()
{
    if (!QVRScript->Coms->WaitForAck(cmd::RESET_ERRORS, Tiles[popChannel_]->Record().AddressChar(), {}, ErrorByte))
        showError(QStringLiteral("Failed to Reset Errors"));
}

void TfZorq::actConnectAllExecute()
{
    pressConnectButtons(QStringLiteral("Connect"));
}

void TfZorq::actDisconnectAllExecute()
{
    pressConnectButtons(QStringLiteral("Disconnect"));
}

void TfZorq::pressConnectButtons(const QString& caption)
{
    for (int ch = 0; ch < ChannelCount; ++ch) {
        TZorq& record = Tiles[ch]->Record();
        // The button shows only in operator connect mode.
        if (record.Enabled() && record.ManualConnect() && record.ConnectEnabled() && record.ConnectCaption() == caption)
            record.sbtnConnectClick();
    }
}

void TfZorq::ZorqConnectClick(int QVR)
{
    // The operator has just pressed Disconnect: the channel starts its
    // script again from the top on the next pass.
    TZorq& record = Tiles[QVR]->Record();
    if (record.ConnectCaption() != QLatin1String("Disconnecting"))
        return;
    record.SetOverrideError(oeNone);
    QVRScript->ScriptLines[QVR].clear();
    // A cycle that had not ended yet ends here.
    QVRScript->EndCutShortCycle(QVR);
}
