// Moving the chosen projects into the chosen programmers' stores and reading
// them back: one pass over the programmers (the pages of an upload, or the
// check), the two operations of the upload page, and the faster transfer
// rate. A programmer that fails or stops answering is set aside and the
// others go on.
#include "Fendrel.h"

#include "CollectionChecks.h"
#include "Dialogs.h"
#include "EventLoop.h"
#include "link/QVRCommands.h"

#include <QScopedValueRollback>
#include <algorithm>
#include <array>
#include <functional>

namespace {

constexpr int RecordSize = PageRecord::Size;
// One run of pages: where it starts in the source, how many, what the
// project line says.
struct PageRun {
    int offset;
    int pages;
    QString project;
};

QString quoted(const QString& text)
{
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

}  // namespace

int TfFendrel::ShowResult(const QString& text, platform::DialogType kind, int buttons)
{
    return platform::MessageDlg(text, kind, buttons);
}

void TfFendrel::FormKeyDown()
{
    CancelRequested = true;
}

QString TfFendrel::CommunicationFailure(int channel) const
{
    const TZorq& tile = *Script->StatusPanels[channel];
    return tile.GetCurrentStatusCaption() + QStringLiteral(" - ") + tile.GetCurrentErrorMessage()
        + QStringLiteral("!\nFailed to Communicate to attached programmer ") + MachineName(channel) + QLatin1Char('.');
}

namespace {

// The runs of pages of a pass: an upload erases the allocation table first
// and writes it last; a check reads it first.
std::vector<PageRun> transferRuns(const TfFendrel& form, bool upload)
{
    std::vector<PageRun> runs;
    if (upload)
        runs.push_back({-1, 1, QStringLiteral("Project:\tErasing File Allocation Table")});
    else
        runs.push_back({0, 1, QStringLiteral("Project:\tFile Allocation Table")});
    for (const int index : form.TransferredProjects()) {
        const CollectionProject& project = form.Collection.projects[index];
        runs.push_back({project.entry.headerPage * RecordSize, static_cast<int>(project.pageCount),
                        QStringLiteral("Project:\t(%1) -").arg(index) + quoted(QString::fromLatin1(project.name))});
    }
    if (upload)
        runs.push_back({0, 1, QStringLiteral("Project:\tFile Allocation Table")});
    return runs;
}

// A page that could not be read (Unread), or the page from which on none
// could (Silent, LineLost), noted with the reason.
void noteUnread(TfFendrel::StoreCheck& check, TfFendrel::PageOutcome outcome, int page, const QString& reason)
{
    if (outcome == TfFendrel::PageOutcome::Unread)
        check.unread << page;
    else
        check.unreadFrom = page;
    check.unreadReason = reason;
}

void showProgress(TfFendrel& form, int counter, int maximum)
{
    form.progReblow->setValue(counter);
    form.labReblowPage->setText(QStringLiteral("%1 of %2").arg(counter).arg(maximum));
    form.labReblowPercent->setText(QString::asprintf("%3.0f%% transfer completed", counter * 100.0 / maximum));
}

}  // namespace

void TfFendrel::StartPassOn(const QString& action, const QString& programmers, int maximum)
{
    labCurrentProg->setText(QStringLiteral("Programmer(s):\t") + programmers);
    labCurrentAction->setText(QStringLiteral("Current Action:\t") + action);
    progReblow->setValue(0);
    progReblow->setMaximum(maximum);
    labBlowEscape->show();
    CancelRequested = false;
}

int TfFendrel::TransferProjects(bool upload, bool verify, bool fromUploadAndVerify)
{
    TQVRComs& link = *Script->Coms;
    uint8_t error = 0;
    link.WaitForAck(cmd::RESET_ERRORS, TQVRComs::BroadcastAddress, {}, error);
    link.DelayTicks(3, true);
    if (const int checked = CheckProgrammersBeforePass(upload, verify, fromUploadAndVerify); checked != 1)
        return checked;
    const int result = upload ? UploadPass() : CheckPass(fromUploadAndVerify);
    link.Timeout = static_cast<uint32_t>(spTimeout->value());
    if (result != 1 || !verify || LineDead || !AnyInvolved())
        return result;
    for (int channel = 0; channel < Script->iNumQVR; ++channel)
        if (Involved(channel) && !RunLine(channel, "REBOOTME"))
            Outcomes[size_t(channel)].rebootUnanswered = true;
    // A programmer still to be caught up keeps the rate it was told.
    if (std::none_of(Outcomes.begin(), Outcomes.end(), [](const StoreCheck& outcome) { return outcome.silent; }))
        RestoreTransferBaud();
    if (FirmwareUpdate) {
        labCurrentAction->setText(QStringLiteral("Current Action:\tProgrammer Firmware update is in progress. Please wait"));
        for (QLabel* label : {labCurrentProg, labCurrentProj, labReblowPercent, labBlowEscape})
            label->clear();
        WaitByTicks(FirmwareRestartMs);
    }
    return 1;
}

int TfFendrel::CheckProgrammersBeforePass(bool upload, bool verify, bool fromUploadAndVerify)
{
    QList<int> silent;
    int involved = 0;
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!Involved(channel))
            continue;
        ++involved;
        if (!(verify && FirmwareUpdate))
            RunLine(channel, "RESETQVR");
        bool answers = CheckProgrammerStatus(channel);
        // One that restarted, or missed the line's move to another rate,
        // listens at the other rate.
        if (!answers && Script->StatusPanels[channel]->GetCommsErrorStatus() == TQVRComs::ErrTimeout
            && BackAtTheLinesRate(channel))
            answers = CheckProgrammerStatus(channel);
        if (!answers)
            silent << channel;
    }
    if (silent.isEmpty())
        return 1;
    const bool freshUpload = verify && fromUploadAndVerify;
    // None answers (and none is caught up alone): nothing to go on with.
    if (silent.size() == involved && AloneChannel < 0) {
        // Before the check of a fresh upload, the new projects are in.
        ShowResult(CommunicationFailure(silent.front()) + (freshUpload ? UncheckedAdvice(silent.front()) : QString()),
                   platform::DialogType::Error);
        return 2;
    }
    // Part way through an upload, one that stopped answering is waited for
    // once the others are done.
    if (freshUpload || AloneChannel >= 0) {
        for (const int channel : silent)
            SetAsideProgrammer(channel, verify ? StoreCheck::State::Unchecked : StoreCheck::State::NotUploaded,
                               CommunicationFailure(channel), true);
        return 1;
    }
    // Before anything is written, the operator says whether the others go on.
    if (ShowResult(GoOnWithoutQuestion(silent, upload), platform::DialogType::Confirmation, platform::mbYes | platform::mbNo)
        != platform::mbYes)
        return 2;
    for (const int channel : silent)
        SetAsideProgrammer(channel, StoreCheck::State::LeftOut, CommunicationFailure(channel), false);
    return 1;
}

int TfFendrel::UploadPass()
{
    if (radBroadcast->isChecked() && AloneChannel < 0)
        return UploadPagesTo(-1);
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!Involved(channel))
            continue;
        if (const int result = UploadPagesTo(channel); result != 1)
            return result;
    }
    return 1;
}

int TfFendrel::UploadPagesTo(int only)
{
    const bool all = only < 0;
    const char named = all ? TQVRComs::BroadcastAddress : Script->StatusPanels[only]->AddressChar();
    const std::vector<PageRun> runs = transferRuns(*this, true);
    const int maximum = CountTransferPages();
    const QString programmers =
        all ? QStringLiteral("All (%1 attached programmers)").arg(lvMachines->topLevelItemCount()) : MachineName(only);
    StartPassOn(QStringLiteral("Uploading"), programmers, maximum);
    // Stops part way when the operator says so: the stores now hold no
    // projects, or, once the closing table went out, perhaps the new ones.
    const auto stopped = [&](bool tableSent) {
        if (!CancelRequested)
            return false;
        CancelRequested = false;
        if (ShowResult(QStringLiteral("You are part way through Uploading new Projects.\nAre you sure you want to stop?"
                                      "\n\nIf you stop now, ")
                           + StopUploadConsequence(named, tableSent),
                       platform::DialogType::Confirmation, platform::mbYes | platform::mbNo)
            != platform::mbYes)
            return false;
        StoppedNote = StoppedUploadNote(named, tableSent);
        return true;
    };
    const auto lineLost = [&](const QString& message, bool tableSent) {
        LineDead = true;
        ShowResult(message + FailedUploadAdvice(named, tableSent), platform::DialogType::Error);
        return 2;
    };

    // A reading back from the programmers of the pass before the closing
    // table goes, again after the operator chose not to stop: 0 once it is
    // done, else what the upload ends with.
    const auto untilReadBack = [&](const std::function<PageOutcome()>& readBack) {
        for (;;) {
            const PageOutcome read = readBack();
            if (read == PageOutcome::Done)
                return 0;
            if (read == PageOutcome::LineLost)
                return lineLost(Script->LineLostMessage() + QLatin1Char('!'), false);
            if (stopped(false))
                return 3;
        }
    };

    int counter = 0;
    for (size_t run = 0; run < runs.size(); ++run) {
        const bool table = run + 1 == runs.size();
        if (table) {
            // No programmer tells whether it heard a page sent to all, and
            // one may have refused one sent to it alone: the table goes to
            // a programmer only once its project pages read back as sent.
            std::vector<int> offsets;
            for (size_t project = 1; project + 1 < runs.size(); ++project)
                for (int n = 0; n < runs[project].pages; ++n)
                    offsets.push_back(runs[project].offset + n * RecordSize);
            labCurrentAction->setText(QStringLiteral("Current Action:\tReading back the pages before the project table"));
            if (const int ended = untilReadBack([&] { return ConfirmPagesBeforeTable(only, offsets); }); ended != 0)
                return ended;
            labCurrentAction->setText(QStringLiteral("Current Action:\tUploading"));
            labCurrentProg->setText(QStringLiteral("Programmer(s):\t") + programmers);
            counter = 0;  // the closing table write shows page 1
        }
        labCurrentProj->setText(runs[run].project);
        int offset = runs[run].offset;
        for (int n = 0; n < runs[run].pages; ++n, offset += RecordSize) {
            // Every programmer of the pass has been set aside.
            if (all ? !AnyInvolved() : !Involved(only))
                return 1;
            showProgress(*this, ++counter, maximum);
            PagePayload payload{};
            FillPage(payload, offset);
            // To all at once while that is safe, else to each alone.
            std::vector<char> addresses;
            if (all && BroadcastSafe(table)) {
                addresses.push_back(TQVRComs::BroadcastAddress);
            } else {
                for (int channel = 0; channel < Script->iNumQVR; ++channel)
                    if ((all || channel == only) && Involved(channel))
                        addresses.push_back(Script->StatusPanels[channel]->AddressChar());
            }
            for (const char address : addresses) {
                // A page lost to noise costs less than an upload that
                // fails: it goes again to each programmer that has not
                // taken it, until it is set aside.
                PageSendings sendings;
                sendings.closingTable = table;
                for (;;) {
                    QString lost;
                    const PageOutcome outcome = WritePage(address, payload, sendings, lost);
                    if (outcome == PageOutcome::Done)
                        break;
                    if (outcome == PageOutcome::LineLost)
                        return lineLost(lost, table);
                    if (stopped(table))
                        return 3;
                }
            }
            // No programmer tells whether it heard a broadcast: the
            // erased table is read back from each before any project
            // page goes, so neither a stop nor one set aside ever leaves
            // an old table naming pages the upload overwrote.
            if (offset < 0) {
                if (const int ended = untilReadBack([&] { return ConfirmErasedTable(only, payload); }); ended != 0)
                    return ended;
            }
        }
    }
    return 1;
}

TfFendrel::PageOutcome TfFendrel::ConfirmErasedTable(int only, const PagePayload& erased)
{
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        StoreCheck& outcome = Outcomes[size_t(channel)];
        if (!Involved(channel) || (only >= 0 && channel != only) || outcome.tableErased)
            continue;
        StoreCheck found;
        const PageOutcome read = CheckPage(channel, 0, erased, true, found);
        switch (read) {
        case PageOutcome::Done:
            outcome.tableErased = true;
            break;
        case PageOutcome::Stopped:
        case PageOutcome::LineLost:
            return read;
        case PageOutcome::Failed:
            // Its table does not take the erase: it may still name its old pages.
            SetAsideProgrammer(channel, StoreCheck::State::NotUploaded, QStringLiteral("bad - ") + found.finding, false);
            outcome.page = 0;
            outcome.flash = found.flash;
            break;
        default:
            SetAsideProgrammer(channel, StoreCheck::State::NotUploaded, found.unreadReason, read == PageOutcome::Silent);
            break;
        }
    }
    return PageOutcome::Done;
}

int TfFendrel::CheckPass(bool afterUpload)
{
    const std::vector<PageRun> runs = transferRuns(*this, false);
    const int maximum = CountTransferPages();
    // A single project is checked at pages 1 on, where its image put it.
    const int base = radAllFiles->isChecked() ? 0 : SingleImage.offset;
    const int tries = Script->Coms->Attempts;
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!InCheck(channel))
            continue;
        StoreCheck& check = Outcomes[size_t(channel)];
        if (LineDead) {
            noteUnread(check, PageOutcome::LineLost, 0, Script->LineLostMessage());
            continue;
        }
        StartPassOn(QStringLiteral("Verifying"), MachineName(channel), maximum);
        int counter = 0;
        // The last pages that could not be read, in a row: after the link's
        // attempts of such pages the rest of the store is not read either.
        QList<int> unreadInRow;
        bool ended = false;
        for (size_t run = 0; run < runs.size() && !ended; ++run) {
            labCurrentProj->setText(runs[run].project);
            int offset = runs[run].offset;
            for (int n = 0; n < runs[run].pages && !ended; ++n, offset += RecordSize) {
                showProgress(*this, ++counter, maximum);
                PagePayload payload{};
                FillPage(payload, offset);
                const int page = offset <= 0 ? 0 : (offset - base) / RecordSize;
                // After an upload, a page read back as sent since it was
                // written is not read again.
                if (afterUpload && check.readBack.contains(page))
                    continue;
                StoreCheck found;
                PageOutcome outcome = PageOutcome::Done;
                for (;;) {
                    outcome = CheckPage(channel, page, payload, afterUpload, found);
                    if (!CancelRequested && outcome != PageOutcome::Stopped)
                        break;
                    CancelRequested = false;
                    const QString consequence = StopCheckConsequence(channel, afterUpload);
                    if (ShowResult(QStringLiteral("You are part way through Verifying the Projects.\nAre you sure you want to "
                                                  "stop?\n\nIf you stop now, ")
                                       + consequence,
                                   platform::DialogType::Confirmation, platform::mbYes | platform::mbNo)
                        == platform::mbYes) {
                        StoppedNote = QStringLiteral("Check stopped: ") + consequence;
                        return 3;
                    }
                    if (outcome != PageOutcome::Stopped)
                        break;
                }
                if (outcome != PageOutcome::Unread)
                    unreadInRow.clear();
                switch (outcome) {
                case PageOutcome::Failed:
                    // The first page that stays different is the one told.
                    if (check.page < 0) {
                        check.page = found.page;
                        check.finding = found.finding;
                        check.flash = found.flash;
                    }
                    // One difference tells that a store is not the
                    // collection's; after an upload the check goes on and
                    // writes again what else differs.
                    ended = !afterUpload;
                    break;
                case PageOutcome::Unread:
                    noteUnread(check, outcome, page, found.unreadReason);
                    unreadInRow << page;
                    if (unreadInRow.size() >= tries) {
                        check.unread.resize(check.unread.size() - unreadInRow.size());
                        check.unreadFrom = unreadInRow.front();
                        ended = true;
                    }
                    break;
                case PageOutcome::Silent:
                    noteUnread(check, outcome, page, found.unreadReason);
                    // The new projects are in it: it is checked again once
                    // the others are done, if it answers by then.
                    check.silent = afterUpload;
                    ended = true;
                    break;
                case PageOutcome::LineLost:
                    LineDead = true;
                    noteUnread(check, outcome, page, Script->LineLostMessage());
                    ended = true;
                    break;
                default:
                    break;
                }
            }
        }
        check.state = check.page >= 0                                      ? StoreCheck::State::Bad
            : check.unread.isEmpty() && check.unreadFrom < 0 ? StoreCheck::State::Good
                                                             : StoreCheck::State::Unchecked;
    }
    return 1;
}

bool TfFendrel::RefusedWithoutCollection()
{
    if (!radAllFiles->isChecked() && SingleImage.bytes.empty())
        BuildSingleProjectImage();
    if (!CollectionReady()) {
        ShowResult(NoCollectionMessage(), platform::DialogType::Error);
        return true;
    }
    return !SingleProjectSuits();
}

void TfFendrel::btnVerifyClick()
{
    if (RefusedWithoutCollection())
        return;
    const QScopedValueRollback<bool> running(Busy, true);
    if (RaiseTransferBaud() && VerifyProjects() == 1) {
        RestoreTransferBaud();
        btnNextClick();
    }
    RestoreTransferBaud();
}

int TfFendrel::VerifyProjects()
{
    btnVerify->setEnabled(false);
    grReblow->setTitle(QString());
    SetWizardEnabled(false);
    btnNext->setEnabled(false);
    labBlowEscape->show();
    StoppedNote.clear();
    BeginOperation();
    int result = TransferProjects(false, true, false);
    if (result == 1 && !EveryProgrammerGood(CheckStage::VerifyOnly)) {
        ShowResult(CheckReport(CheckStage::VerifyOnly), platform::DialogType::Error);
        result = 2;
    }
    if (result == 1) {
        ShowResult(TransferReport(QStringLiteral("Project Verify"), QStringLiteral("Addr\tType\t\tFirmware\tSerial No\n"), 0)
                       + LeftOutNote(),
                   LeftOutNote().isEmpty() ? platform::DialogType::Information : platform::DialogType::Warning);
        SetWizardEnabled(true);
        btnCancel->setFocus();
    }
    PrepareUploadPage();
    if (result == 3)
        labCurrentAction->setText(StoppedNote);
    SetWizardEnabled(true);
    btnVerify->setEnabled(true);
    if (result == 1)
        UploadedOK = true;
    btnNext->setEnabled(UploadedOK);
    return result;
}

void TfFendrel::btnBothClick()
{
    if (RefusedWithoutCollection())
        return;
    BeginOperation();
    if (FirmwareUpdate && !ConfirmFirmwareUpdate())
        return;
    if (!RaiseTransferBaud()) {
        RestoreTransferBaud();
        return;
    }
    const QScopedValueRollback<bool> running(Busy, true);
    if (UploadAndVerify() == 1) {
        RestoreTransferBaud();
        btnNextClick();
    }
    RestoreTransferBaud();
}

int TfFendrel::UploadAndVerify()
{
    btnBoth->setEnabled(false);
    grReblow->setTitle(QString());
    labBootErase->hide();
    SetWizardEnabled(false);
    labBlowEscape->show();
    btnNext->setEnabled(false);
    UploadedOK = false;
    StoppedNote.clear();
    if (Script->iNumQVR == 1 && lvMachines->topLevelItem(0))
        lvMachines->topLevelItem(0)->setSelected(true);

    BeginOperation();
    int result = CheckProgrammerTypes();
    if (result == 1)
        result = TransferProjects(true, false, true);
    if (result == 1)
        result = TransferProjects(false, true, true);
    // Each programmer read back good is finished at once, whatever became
    // of the others; one that stopped answering is waited for afterwards.
    for (int channel = 0; result != 3 && channel < Script->iNumQVR; ++channel) {
        if (!Involved(channel) || Outcomes[size_t(channel)].state != StoreCheck::State::Good)
            continue;
        if (LineDead)
            Outcomes[size_t(channel)].unfinished = QStringLiteral("the line was lost before it was told its start-up project.");
        else
            FinishProgrammer(channel);
    }
    if (result == 1)
        result = AwaitSilentProgrammers();
    if (result == 1 && !EveryProgrammerGood(CheckStage::AfterUpload)) {
        ShowResult(CheckReport(CheckStage::AfterUpload), platform::DialogType::Error);
        result = 2;
    }
    if (result == 1 && FirmwareUpdate) {
        result = CheckFirmwareUpdate();
    } else if (result == 1) {
        ShowResult(TransferReport(QStringLiteral("Project Upload and Verify"),
                                  QStringLiteral("Addr\t") + PadRight(QStringLiteral("Type"), 18) + QStringLiteral("\tFirmware\tSerial No\n"),
                                  18)
                       + LeftOutNote(),
                   LeftOutNote().isEmpty() ? platform::DialogType::Information : platform::DialogType::Warning);
        btnCancel->setFocus();
    }
    SetWizardEnabled(true);
    btnBoth->setEnabled(true);
    PrepareUploadPage();
    if (result == 3)
        labCurrentAction->setText(StoppedNote);
    if (result == 1)
        UploadedOK = true;
    btnNext->setEnabled(UploadedOK);
    return result;
}

bool TfFendrel::AllSupportFastTransfer() const
{
    for (int channel = 0; channel < Script->iNumQVR; ++channel)
        if (VersionValue(TQVRScript::StripVersionNumber(Script->StatusPanels[channel]->GetVersionNumber())).value_or(0) < 4.02)
            return false;
    return true;
}

void TfFendrel::UpdateTransferBaudChoice()
{
    const bool fast = AllSupportFastTransfer();
    labTransferBaudRate->setVisible(fast);
    coTransferBaud->setVisible(fast);
}

bool TfFendrel::RaiseTransferBaud()
{
    if (coTransferBaud->isHidden())
        return true;
    bool ok = false;
    int rate = coTransferBaud->currentText().toInt(&ok);
    if (!ok)
        rate = 38400;
    return rate == Script->Coms->Baud() || Script->IncreaseBaudRate(rate);
}

void TfFendrel::RestoreTransferBaud()
{
    Script->RestoreBaudRate();
}

void TfFendrel::WaitByTicks(uint32_t ms)
{
    const uint32_t start = platform::GetTickCount();
    while (platform::TicksSince(start) < ms) {
        platform::ProcessMessages();
        platform::WaitWithEvents(std::min<uint32_t>(200, ms - platform::TicksSince(start)));
    }
}
