// What becomes of each programmer in an upload or a check: the programmers
// an operation works on, one set aside (left out, failed, or silent) while
// the others go on, a silent one waited for once the others are done and
// caught up alone when it answers again, and a programmer read back good
// finished with its start-up project.
#include "Fendrel.h"

#include "Dialogs.h"
#include "EventLoop.h"

bool TfFendrel::RowSelected(int channel) const
{
    const QTreeWidgetItem* row = lvMachines->topLevelItem(channel);
    return row && row->isSelected();
}

void TfFendrel::BeginOperation()
{
    Outcomes.assign(TQVRScript::MaxChannels, StoreCheck{});
    AloneChannel = -1;
    LineDead = false;
}

bool TfFendrel::Chosen(int channel) const
{
    if (AloneChannel >= 0)
        return channel == AloneChannel;
    return radBroadcast->isChecked() || RowSelected(channel);
}

bool TfFendrel::SetAside(int channel) const
{
    if (size_t(channel) >= Outcomes.size())
        return false;
    const StoreCheck& outcome = Outcomes[size_t(channel)];
    return outcome.silent || outcome.state == StoreCheck::State::LeftOut
        || outcome.state == StoreCheck::State::NotUploaded;
}

bool TfFendrel::Involved(int channel) const
{
    return Script->StatusPanels[channel]->Enabled() && Chosen(channel) && !SetAside(channel);
}

bool TfFendrel::AnyInvolved() const
{
    for (int channel = 0; channel < Script->iNumQVR; ++channel)
        if (Involved(channel))
            return true;
    return false;
}

bool TfFendrel::InCheck(int channel) const
{
    return Involved(channel) && (AloneChannel >= 0 || RowSelected(channel));
}

void TfFendrel::SetAsideProgrammer(int channel, StoreCheck::State state, const QString& why, bool silent)
{
    StoreCheck& outcome = Outcomes[size_t(channel)];
    outcome.state = state;
    outcome.silent = silent;
    if (state == StoreCheck::State::Unchecked)
        outcome.unreadReason = why;
    else
        outcome.failure = why;
}

bool TfFendrel::BroadcastSafe(bool table) const
{
    if (!radBroadcast->isChecked() || AloneChannel >= 0)
        return false;
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!Chosen(channel) || !SetAside(channel))
            continue;
        if (table || !Outcomes[size_t(channel)].tableErased)
            return false;
    }
    return true;
}

bool TfFendrel::FinishProgrammer(int channel)
{
    // The start-up project is what a programmer runs on its own: one that
    // could not be told it has not passed. A single project is the only
    // one its store holds.
    const auto startup = static_cast<uint16_t>(radAllFiles->isChecked() && StartupProject > 0 ? StartupProject - 1 : 0);
    if (!Script->WriteStartupProject(channel, startup)) {
        Outcomes[size_t(channel)].startupFailed = true;
        return false;
    }
    ClearAllocationTable(channel);
    RunLine(channel, "RESETQVR");
    return true;
}

int TfFendrel::WaitForProgrammer(int channel)
{
    const char address = Script->StatusPanels[channel]->AddressChar();
    StoreCheck& outcome = Outcomes[size_t(channel)];
    const bool uploaded = outcome.state != StoreCheck::State::NotUploaded;
    labCurrentAction->setText(QStringLiteral("Current Action:\tWaiting for programmer ") + MachineName(channel)
                              + QStringLiteral(", which stopped answering"));
    labCurrentProg->setText(QStringLiteral("Programmer(s):\t") + MachineName(channel));
    labCurrentProj->clear();
    // Its silence counts from its first unanswered asking, which may lie
    // long before, while the others were at work and it was not asked: so
    // it is given up only once the state wait is over and it has missed the
    // link's attempts of askings here, and a single asking the line spoilt
    // after it came back does not pass for silence.
    for (int asked = 1;; ++asked) {
        if (CancelRequested) {
            CancelRequested = false;
            const QString consequence = uploaded
                ? QStringLiteral("the new projects in programmer ") + MachineName(channel)
                    + QStringLiteral(" stay unchecked: please click 'Upload and Verify' again before using them.")
                : StopUploadConsequence(address, outcome.silentAtTable);
            if (ShowResult(QStringLiteral("You are part way through Uploading new Projects.\nAre you sure you want to stop?"
                                          "\n\nIf you stop now, ")
                               + consequence,
                           platform::DialogType::Confirmation, platform::mbYes | platform::mbNo)
                == platform::mbYes) {
                StoppedNote = (uploaded ? QStringLiteral("Check stopped: ") : QStringLiteral("Upload stopped: ")) + consequence;
                return 3;
            }
        }
        // Each asking of a silent programmer lasts the link's time-out.
        if (Answers(channel))
            return 1;
        const uint32_t silentFor = Script->Coms->UnansweredForMs(address);
        if (Script->StateWaitLimitMs > 0 && silentFor >= Script->StateWaitLimitMs && asked >= Script->Coms->Attempts) {
            const QString waited = QStringLiteral(" Waited %1 s for the programmer; it does not answer.").arg(silentFor / 1000);
            (uploaded ? outcome.unreadReason : outcome.failure) += waited;
            return 2;
        }
        platform::ProcessMessages();
    }
}

int TfFendrel::AwaitSilentProgrammers()
{
    if (LineDead)
        return 1;
    bool awaited = false;
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        StoreCheck& outcome = Outcomes[size_t(channel)];
        // One that keeps coming and going is caught up as often as the
        // link's tries allow.
        for (int catchUps = 0; outcome.silent && catchUps < Script->Coms->Attempts; ++catchUps) {
            awaited = true;
            const int waited = WaitForProgrammer(channel);
            if (waited == 3)
                return 3;
            if (waited == 2)
                break;
            // Silent in the check, its pages are in: it is checked again.
            // Silent in the writes, it takes the whole upload alone.
            const bool uploaded = outcome.state != StoreCheck::State::NotUploaded;
            outcome = StoreCheck{};
            AloneChannel = channel;
            int result = uploaded ? 1 : TransferProjects(true, false, true);
            if (result == 1)
                result = TransferProjects(false, true, true);
            AloneChannel = -1;
            if (result != 1)
                return result;
            if (outcome.state == StoreCheck::State::Good && !outcome.silent)
                FinishProgrammer(channel);
        }
        outcome.silent = false;
    }
    if (awaited)
        RestoreTransferBaud();
    return 1;
}
