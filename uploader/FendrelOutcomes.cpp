// What becomes of each programmer in an upload or a check: the programmers
// an operation works on, one set aside (left out, failed, or silent) while
// the others go on, a silent one waited for once the others are done (asked
// at the other of its two line rates too) and caught up alone when it
// answers again, and a programmer read back good finished with its start-up
// project, waited for as well when it falls silent there.
#include "Fendrel.h"

#include "Dialogs.h"
#include "EventLoop.h"
#include "link/QVRCommands.h"

#include <array>
#include <functional>

namespace {

// The rate a programmer listens at once it is switched on, or restarts.
constexpr int PowerOnBaud = 38400;

}  // namespace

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

void TfFendrel::FinishProgrammer(int channel)
{
    StoreCheck& outcome = Outcomes[size_t(channel)];
    // The start-up project is what a programmer runs on its own: one that
    // could not be told it has not passed. A single project is the only
    // one its store holds.
    const auto startup = static_cast<uint16_t>(radAllFiles->isChecked() && StartupProject > 0 ? StartupProject - 1 : 0);
    struct Step {
        QString when;
        QString failed;
        std::function<bool()> run;
    };
    const std::array<Step, 3> steps{{
        {QStringLiteral("it was told its start-up project"), QString(),
         [&] { return Script->WriteStartupProject(channel, startup); }},
        {QStringLiteral("its EEPROM project table was cleared"), QStringLiteral("its EEPROM project table could not be cleared"),
         [&] { return ClearAllocationTable(channel); }},
        {QStringLiteral("it was reset"), QStringLiteral("it could not be reset"), [&] { return RunLine(channel, "RESETQVR"); }},
    }};
    outcome.finished = false;
    outcome.unfinished.clear();
    for (const Step& step : steps) {
        // A step it refused, or the line spoilt, is tried again while it
        // answers; one silent meanwhile is finished when it answers again.
        bool done = false;
        for (int tries = 0; !done && tries < std::max(1, Script->Coms->Attempts); ++tries) {
            done = step.run();
            if (!done && !Answers(channel)) {
                outcome.silent = true;
                outcome.unfinished = QStringLiteral("it stopped answering when ") + step.when + QLatin1Char('.');
                return;
            }
        }
        if (!done) {
            if (step.failed.isEmpty())
                outcome.startupFailed = true;
            else
                outcome.unfinished = step.failed + QLatin1Char('.');
            return;
        }
    }
    outcome.startupFailed = false;
    outcome.finished = true;
}

bool TfFendrel::BackAtTheLinesRate(int channel)
{
    TQVRComs& link = *Script->Coms;
    const int lineRate = link.Baud();
    bool ok = false;
    const int transferRate = coTransferBaud->isHidden() ? PowerOnBaud : coTransferBaud->currentText().toInt(&ok);
    // At the transfer rate the programmer that restarted listens at its
    // power-on rate; back at the power-on rate, one that missed the move
    // back listens at the transfer rate still.
    const int otherRate = lineRate != PowerOnBaud ? PowerOnBaud : ok ? transferRate : PowerOnBaud;
    if (otherRate == lineRate || CancelRequested)
        return false;
    link.SetBaud(otherRate);
    bool back = AskStatus(channel);
    if (back) {
        const std::array<uint8_t, 1> code{static_cast<uint8_t>(TQVRScript::ConvertBaudRate(lineRate))};
        uint8_t error = 0;
        back = link.WaitForAck(cmd::CHANGE_BAUD_RATE, Script->StatusPanels[channel]->AddressChar(), code, error);
    }
    link.SetBaud(lineRate);
    if (!back)
        return false;
    // It changes its rate once its answer is out.
    link.DelayTicks(1, true);
    return AskStatus(channel);
}

int TfFendrel::WaitForProgrammer(int channel)
{
    const char address = Script->StatusPanels[channel]->AddressChar();
    StoreCheck& outcome = Outcomes[size_t(channel)];
    const bool uploaded = outcome.state != StoreCheck::State::NotUploaded;
    // Read back good, it fell silent as it was finished.
    const bool checked = outcome.state == StoreCheck::State::Good;
    labCurrentAction->setText(QStringLiteral("Current Action:\tWaiting for programmer ") + MachineName(channel)
                              + QStringLiteral(", which stopped answering"));
    labCurrentProg->setText(QStringLiteral("Programmer(s):\t") + MachineName(channel));
    ShowFinishedProgrammers();
    // Its silence counts from its first unanswered asking, which may lie
    // long before, while the others were at work and it was not asked: so
    // it is given up only once the state wait is over and it has missed the
    // link's attempts of askings here, and a single asking the line spoilt
    // after it came back does not pass for silence.
    for (int asked = 1;; ++asked) {
        if (CancelRequested) {
            CancelRequested = false;
            const QString consequence = checked
                ? QStringLiteral("programmer ") + MachineName(channel)
                    + QStringLiteral(" holds the new projects, checked, but may not start the right one: please click "
                                     "'Upload and Verify' again before using it.")
                : uploaded ? QStringLiteral("the new projects in programmer ") + MachineName(channel)
                        + QStringLiteral(" stay unchecked: please click 'Upload and Verify' again before using them.")
                           : StopUploadConsequence(address, outcome.silentAtTable);
            if (ShowResult(QStringLiteral("You are part way through Uploading new Projects.\nAre you sure you want to stop?"
                                          "\n\nIf you stop now, ")
                               + consequence,
                           platform::DialogType::Confirmation, platform::mbYes | platform::mbNo)
                == platform::mbYes) {
                StoppedNote = (uploaded && !checked ? QStringLiteral("Check stopped: ") : QStringLiteral("Upload stopped: "))
                    + consequence;
                return 3;
            }
        }
        // Each asking of a silent programmer lasts the link's time-out; one
        // that restarted is asked at its power-on rate too.
        if (Answers(channel) || BackAtTheLinesRate(channel))
            return 1;
        const uint32_t silentFor = Script->Coms->UnansweredForMs(address);
        if (Script->StateWaitLimitMs > 0 && silentFor >= Script->StateWaitLimitMs && asked >= Script->Coms->Attempts) {
            const QString waited = QStringLiteral(" Waited %1 s for the programmer; it does not answer.").arg(silentFor / 1000);
            (checked ? outcome.unfinished : uploaded ? outcome.unreadReason : outcome.failure) += waited;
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
            // Silent as it was finished: it is finished now.
            if (outcome.state == StoreCheck::State::Good) {
                outcome.silent = false;
                FinishProgrammer(channel);
                continue;
            }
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
