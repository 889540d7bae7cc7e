// Moving the chosen projects into the chosen programmers' stores and reading
// them back: the page write and page verify exchanges, one pass over the
// programmers, the two operations of the upload page with their reports,
// the firmware update's check, and the faster transfer rate.
#include "Fendrel.h"

#include "CollectionChecks.h"
#include "Dialogs.h"
#include "EventLoop.h"
#include "link/QVRCommands.h"

#include <QDir>
#include <QFileInfo>
#include <array>

namespace {

constexpr int RecordSize = PageRecord::Size;
constexpr int NoReply = 25;  // the link's time-out: a programmer that did not answer
// The programmer keeps its project table in EEPROM from 0x100 on, in
// blocks 128 bytes apart.
constexpr int ProjectTableAt = 0x100;
constexpr int ProjectTableBlocks = 8;
constexpr int ProjectTableStride = 128;
constexpr int ProjectTableBytes = 16;

// One run of pages: where it starts in the source, how many, what the
// project line says.
struct PageRun {
    int offset;
    int pages;
    QString project;
    bool table;
};

QString quoted(const QString& text)
{
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

}  // namespace

bool TfFendrel::RowSelected(int channel) const
{
    const QTreeWidgetItem* row = lvMachines->topLevelItem(channel);
    return row && row->isSelected();
}

bool TfFendrel::Involved(int channel) const
{
    return Script->StatusPanels[channel]->Enabled() && CheckedAfterWrite(channel);
}

int TfFendrel::ShowResult(const QString& text, platform::DialogType kind, int buttons)
{
    return platform::MessageDlg(text, kind, buttons);
}

void TfFendrel::FormKeyDown()
{
    CancelRequested = true;
}

bool TfFendrel::CheckProgrammerStatus(int channel, int* tries)
{
    Script->Coms->SetOpen(true);
    return Script->GetSystemStatusRetried(channel, tries) && Script->StatusPanels[channel]->GetSystemErrorStatus() == 0;
}

QString TfFendrel::CommunicationFailure(int channel) const
{
    const TZorq& tile = *Script->StatusPanels[channel];
    return tile.GetCurrentStatusCaption() + QStringLiteral(" - ") + tile.GetCurrentErrorMessage()
        + QStringLiteral("!\nFailed to Communicate to attached programmer ") + tile.GetMachineName() + QLatin1Char('.');
}

void TfFendrel::FillPage(std::array<uint8_t, PagePayloadSize>& payload, int offset) const
{
    int page = 0;
    if (offset < 0) {
        payload.fill(0xFF);
    } else {
        // One project reads from its own image, which puts it at page 1;
        // offset 0 is the image's own allocation table.
        const bool single = !radAllFiles->isChecked();
        const int at = single && offset != 0 ? offset - SingleImage.offset : offset;
        const uint8_t* record = (single ? SingleImage.bytes.data() : Collection.body.data()) + at;
        std::copy(record, record + PageRecord::DataSize, payload.begin());
        page = at / RecordSize;
    }
    payload[PageRecord::DataSize] = static_cast<uint8_t>(page >> 8);
    payload[PageRecord::DataSize + 1] = static_cast<uint8_t>(page & 0xFF);
}

bool TfFendrel::TookPage(int channel)
{
    int tries = 0;
    if (!CheckProgrammerStatus(channel, &tries))
        return false;
    // A comms error: the page reached the programmer damaged and it threw
    // the page away. A status that had to be asked again leaves the page in
    // doubt: after a spoilt reply the link clears the programmer's comms
    // error, which may have been the one the page left.
    return tries == 1 && Script->StatusPanels[channel]->GetCommsErrorStatus() == 0;
}

bool TfFendrel::CheckedAfterWrite(int channel) const
{
    return radBroadcast->isChecked() || RowSelected(channel);
}

void TfFendrel::ClearPendingCommsErrors()
{
    // Reading a status clears the comms error it shows; a programmer is
    // clean once a reading shows none.
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!CheckedAfterWrite(channel))
            continue;
        for (int asked = 0; asked < Script->Coms->Attempts; ++asked)
            if (Script->GetSystemStatus(channel, false) && Script->StatusPanels[channel]->GetCommsErrorStatus() == 0)
                break;
    }
}

bool TfFendrel::WritePage(char address, const std::array<uint8_t, PagePayloadSize>& payload, QString& message)
{
    TQVRComs& link = *Script->Coms;
    for (int attempt = 1;; ++attempt) {
        link.SendMessageA(address, cmd::PAGE_WRITE, payload);
        if (address == TQVRComs::BroadcastAddress) {
            link.DelayTicks(1, true);
        } else {
            std::array<uint8_t, TQVRComs::BufferSize> reply{};
            uint8_t error = 0;
            link.GetResponse(address, reply, error);
        }
        int failing = -1;
        for (int channel = 0; channel < Script->iNumQVR && failing < 0; ++channel)
            if (CheckedAfterWrite(channel) && !TookPage(channel))
                failing = channel;
        if (failing < 0)
            return true;
        const TZorq& tile = *Script->StatusPanels[failing];
        const bool last = attempt >= link.Attempts;
        if (last) {
            message = tile.GetCurrentStatusCaption() + QStringLiteral(" - ") + tile.GetCurrentErrorMessage()
                + (tile.GetSystemErrorStatus() != 0 ? QStringLiteral("!\nFailed to Write page to attached programmer ")
                                                    : QStringLiteral("!\nFailed to Communicate to attached programmer "))
                + tile.GetMachineName() + QStringLiteral(".\n") + QStringLiteral("Tried to upload %1 times.").arg(link.Attempts);
        } else if (tile.GetCommsErrorStatus() != NoReply) {
            uint8_t error = 0;
            link.WaitForAck(cmd::RESET_ERRORS, tile.AddressChar(), {}, error);
        }
        // A comms error left by a frame since a programmer's last reading
        // (the reset above, the page at the programmers not yet asked) would
        // fail the next sending of the page as well, though it went in.
        ClearPendingCommsErrors();
        if (last)
            return false;
    }
}

bool TfFendrel::VerifyPage(int channel, char address, QString& message, int page,
                           const std::array<uint8_t, PagePayloadSize>& expected)
{
    std::array<uint8_t, RecordSize> record{};
    if (!Script->Coms->ReadPage(address, record, static_cast<uint16_t>(page))) {
        Script->GetSystemStatusRetried(channel);
        const TZorq& tile = *Script->StatusPanels[channel];
        message = QStringLiteral("Verify Error to attached programmer ") + tile.GetMachineName() + QStringLiteral(".\n")
            + tile.GetCurrentStatusCaption() + QStringLiteral(" - ") + tile.GetCurrentErrorMessage();
        return false;
    }
    for (int j = 0; j < PageRecord::DataSize; ++j) {
        if (record[j] != expected[j]) {
            message = (page == 0 ? QStringLiteral("The project selected to verify cannot be found in the attached programmer.\n")
                                 : QString())
                + QString::asprintf("Data verify error at byte %d of Page %d\n ", j, page);
            return false;
        }
    }
    return true;
}

bool TfFendrel::ClearAllocationTable(int channel)
{
    const char address = Script->StatusPanels[channel]->AddressChar();
    for (int block = 0; block < ProjectTableBlocks; ++block) {
        std::array<uint8_t, 2 + ProjectTableBytes> data;
        data.fill(0xFF);
        const int at = ProjectTableAt + ProjectTableStride * block;
        data[0] = static_cast<uint8_t>(at >> 8);
        data[1] = static_cast<uint8_t>(at & 0xFF);
        uint8_t error = 0;
        if (!Script->Coms->WaitForAck(cmd::EEPROM_WRITE, address, data, error))
            return false;
    }
    return true;
}

int TfFendrel::TransferProjects(bool upload, bool verify, bool fromUploadAndVerify)
{
    TQVRComs& link = *Script->Coms;
    const auto restoreTimeout = [&] { link.Timeout = static_cast<uint32_t>(spTimeout->value()); };
    uint8_t error = 0;
    link.WaitForAck(cmd::RESET_ERRORS, TQVRComs::BroadcastAddress, {}, error);
    link.DelayTicks(3, true);
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!Involved(channel))
            continue;
        if (!(verify && FirmwareUpdate))
            RunLine(channel, "RESETQVR");
        if (!CheckProgrammerStatus(channel)) {
            // Before the check of a fresh upload, the new projects are in.
            ShowResult(CommunicationFailure(channel) + (verify && fromUploadAndVerify ? UncheckedAdvice(channel) : QString()),
                       platform::DialogType::Error);
            return 2;
        }
    }

    const bool broadcast = upload && radBroadcast->isChecked();
    const bool single = !radAllFiles->isChecked();
    if (single && SingleImage.bytes.empty())
        BuildSingleProjectImage();
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!Involved(channel))
            continue;
        const TZorq& tile = *Script->StatusPanels[channel];
        char address = TQVRComs::BroadcastAddress;
        if (broadcast) {
            labCurrentProg->setText(QStringLiteral("Programmer(s):\tAll (%1 attached programmers)").arg(lvMachines->topLevelItemCount()));
        } else {
            if (!RowSelected(channel))
                continue;
            address = tile.AddressChar();
            labCurrentProg->setText(QStringLiteral("Programmer(s):\t") + tile.GetMachineName());
        }
        labCurrentAction->setText(upload ? QStringLiteral("Current Action:\tUploading") : QStringLiteral("Current Action:\tVerifying"));
        progReblow->setValue(0);
        labBlowEscape->show();
        CancelRequested = false;
        const int maximum = CountTransferPages();
        progReblow->setMaximum(maximum);
        if (verify)
            link.Timeout = static_cast<uint32_t>(spTimeout->value()) * 3;

        std::vector<PageRun> runs;
        if (upload)
            runs.push_back({-1, 1, QStringLiteral("Project:\tErasing File Allocation Table"), true});
        else
            runs.push_back({0, 1, QStringLiteral("Project:\tFile Allocation Table"), true});
        for (const int index : TransferredProjects()) {
            const CollectionProject& project = Collection.projects[index];
            runs.push_back({project.entry.headerPage * RecordSize, static_cast<int>(project.pageCount),
                            QStringLiteral("Project:\t(%1) -").arg(index) + quoted(QString::fromLatin1(project.name)), false});
        }
        if (upload)
            runs.push_back({0, 1, QStringLiteral("Project:\tFile Allocation Table"), true});
        // Verify reads a single project at pages 1 on, where its image put it.
        const int base = single ? SingleImage.offset : 0;

        int counter = 0;
        for (size_t run = 0; run < runs.size(); ++run) {
            labCurrentProj->setText(runs[run].project);
            if (upload && run + 1 == runs.size())
                counter = 0;  // the closing table write shows page 1
            int offset = runs[run].offset;
            for (int n = 0; n < runs[run].pages; ++n, offset += RecordSize) {
                ++counter;
                progReblow->setValue(counter);
                labReblowPage->setText(QStringLiteral("%1 of %2").arg(counter).arg(maximum));
                labReblowPercent->setText(QString::asprintf("%3.0f%% transfer completed", counter * 100.0 / maximum));
                std::array<uint8_t, PagePayloadSize> payload{};
                FillPage(payload, offset);
                for (int attempt = 1;; ++attempt) {
                    QString message;
                    const int page = offset <= 0 ? 0 : (offset - base) / RecordSize;
                    const bool passed =
                        upload ? WritePage(address, payload, message) : VerifyPage(channel, address, message, page, payload);
                    if (!passed && attempt >= link.Attempts) {
                        if (verify && fromUploadAndVerify && runs[run].table)
                            message = QStringLiteral("Verify Failure - Project Allocation Table (PAT) is corrupt.\nThe "
                                                     "programmer FLASH Memory is possibly faulty.\nPlease contact Corvane "
                                                     "for Technical Support.");
                        ShowResult(message
                                       + (upload ? FailedUploadAdvice(address)
                                                 : FailedVerifyAdvice(channel, fromUploadAndVerify)),
                                   platform::DialogType::Error);
                        restoreTimeout();
                        return 2;
                    }
                    if (CancelRequested) {
                        if (ShowResult(QStringLiteral("You are part way through Uploading new Projects.\nAre you sure "
                                                      "you want to stop?")
                                           + (upload                ? StopUploadAdvice(address)
                                              : fromUploadAndVerify ? StopVerifyAdvice(address)
                                                                    : QString()),
                                       platform::DialogType::Confirmation, platform::mbYes | platform::mbNo)
                            == platform::mbYes) {
                            restoreTimeout();
                            return 3;
                        }
                        CancelRequested = false;
                    }
                    if (passed)
                        break;
                }
            }
        }
        restoreTimeout();
        // A broadcast page reached every programmer at once.
        if (broadcast)
            return 1;
    }

    if (verify) {
        for (int channel = 0; channel < Script->iNumQVR; ++channel)
            if (Involved(channel))
                RunLine(channel, "REBOOTME");
        RestoreTransferBaud();
    }
    if (verify && FirmwareUpdate) {
        labCurrentAction->setText(QStringLiteral("Current Action:\tProgrammer Firmware update is in progress. Please wait"));
        for (QLabel* label : {labCurrentProg, labCurrentProj, labReblowPercent, labBlowEscape})
            label->clear();
        WaitByTicks(FirmwareRestartMs);
    }
    restoreTimeout();
    return 1;
}

void TfFendrel::btnVerifyClick()
{
    Busy = true;
    if (RaiseTransferBaud() && VerifyProjects() == 1) {
        RestoreTransferBaud();
        btnNextClick();
    }
    RestoreTransferBaud();
    Busy = false;
}

int TfFendrel::VerifyProjects()
{
    btnVerify->setEnabled(false);
    grReblow->setTitle(QString());
    SetWizardEnabled(false);
    btnNext->setEnabled(false);
    labBlowEscape->show();
    const int result = TransferProjects(false, true, false);
    if (result == 1) {
        ShowResult(TransferReport(QStringLiteral("Project Verify"), QStringLiteral("Addr\tType\t\tFirmware\tSerial No\n"), 0),
                   platform::DialogType::Information);
        SetWizardEnabled(true);
        btnCancel->setFocus();
    }
    PrepareUploadPage();
    SetWizardEnabled(true);
    btnVerify->setEnabled(true);
    if (result == 1)
        UploadedOK = true;
    btnNext->setEnabled(UploadedOK);
    return result;
}

void TfFendrel::btnBothClick()
{
    if (FirmwareUpdate && !ConfirmFirmwareUpdate())
        return;
    if (!RaiseTransferBaud()) {
        RestoreTransferBaud();
        return;
    }
    Busy = true;
    if (UploadAndVerify() == 1) {
        RestoreTransferBaud();
        btnNextClick();
    }
    Busy = false;
    RestoreTransferBaud();
}

bool TfFendrel::ConfirmFirmwareUpdate()
{
    QString rows;
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!Involved(channel))
            continue;
        const TZorq& tile = *Script->StatusPanels[channel];
        rows += QString::number(tile.AddressNode()) + QLatin1Char('\t') + PadRight(tile.ProgTypeDesc, 15) + QLatin1Char('\t')
            + TQVRScript::StripVersionNumber(tile.GetVersionNumber()) + QStringLiteral("\t\t") + Collection.firmwareVersion
            + QLatin1Char('\n');
    }
    return ShowResult(QStringLiteral("The firmware of these programmers will be replaced, and every project they hold "
                                     "will be erased:\n\nAddr\tType\t\tFrom Version\tTo Version\n")
                          + rows + QStringLiteral("\nDo you want to update the firmware now?"),
                      platform::DialogType::Confirmation, platform::mbYes | platform::mbNo)
        == platform::mbYes;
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
    if (Script->iNumQVR == 1 && lvMachines->topLevelItem(0))
        lvMachines->topLevelItem(0)->setSelected(true);

    int result = TransferProjects(true, false, true);
    if (result == 1)
        result = TransferProjects(false, true, true);
    for (int channel = 0; result == 1 && channel < Script->iNumQVR; ++channel) {
        if (!Involved(channel))
            continue;
        // The start-up project is what a programmer runs on its own: an
        // upload that could not set it has not passed.
        const auto startup = static_cast<uint16_t>(StartupProject > 0 ? StartupProject - 1 : 0);
        if (!Script->WriteStartupProject(channel, startup)) {
            ShowResult(QStringLiteral("Failed to store the start-up project in programmer ")
                           + Script->StatusPanels[channel]->GetMachineName()
                           + QStringLiteral(".\nThe projects were uploaded, but the programmer may start the wrong one.\n"
                                            "Please upload the Project Collection again."),
                       platform::DialogType::Error);
            result = 2;
            break;
        }
        ClearAllocationTable(channel);
        RunLine(channel, "RESETQVR");
    }
    if (result == 1 && FirmwareUpdate) {
        result = CheckFirmwareUpdate();
    } else if (result == 1) {
        ShowResult(TransferReport(QStringLiteral("Project Upload and Verify"),
                                  QStringLiteral("Addr\t") + PadRight(QStringLiteral("Type"), 18) + QStringLiteral("\tFirmware\tSerial No\n"),
                                  18),
                   platform::DialogType::Information);
        btnCancel->setFocus();
    }
    SetWizardEnabled(true);
    btnBoth->setEnabled(true);
    PrepareUploadPage();
    if (result == 1)
        UploadedOK = true;
    btnNext->setEnabled(UploadedOK);
    return result;
}

QString TfFendrel::ReportedVersion(const TZorq& tile)
{
    const QString version = TQVRScript::StripVersionNumber(tile.GetVersionNumber());
    return version.isEmpty() ? QStringLiteral("not read") : version;
}

QString TfFendrel::TransferReport(const QString& operation, const QString& heading, int typeWidth) const
{
    const QString typeName = Script->GetProgDescription(AttachedType);
    QString body = QStringLiteral("\n\nUploaded successfully to programmer(s):\n") + heading;
    QString unread;
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!CheckedAfterWrite(channel))
            continue;
        const TZorq& tile = *Script->StatusPanels[channel];
        body += QString::number(tile.AddressNode()) + QLatin1Char('\t') + (typeWidth > 0 ? PadRight(typeName, typeWidth) : typeName)
            + QLatin1Char('\t') + ReportedVersion(tile) + QStringLiteral("\t\t") + QString::number(tile.SerialNo)
            + QLatin1Char('\n');
        if (tile.GetVersionNumber().isEmpty())
            unread += QStringLiteral("\nThe firmware version of programmer ") + tile.GetMachineName()
                + QStringLiteral(" could not be read.");
    }
    return ReportHead(operation, QStringLiteral("PASS"), QString()) + body + unread;
}

QString TfFendrel::ReportHead(const QString& operation, const QString& result, const QString& pathTail) const
{
    const QFileInfo collection(edCollection->toolTip());
    const QString folder = QDir::toNativeSeparators(collection.absolutePath()) + QDir::separator();
    if (radAllFiles->isChecked())
        return QStringLiteral("Operation:\t\t") + operation + QStringLiteral("\nResult:\t\t\t") + result
            + QStringLiteral("\nCollection Name:\t") + collection.fileName() + QStringLiteral("\nNumber of projects:\t")
            + QString::number(lvProjects->topLevelItemCount()) + pathTail + QStringLiteral("\nPath:\t\t\t") + folder;
    const QList<QTreeWidgetItem*> selected = lvProjects->selectedItems();
    return QStringLiteral("Operation:\t") + operation + QStringLiteral("\nResult:\t\t") + result + QStringLiteral("\nProject Name:\t")
        + (selected.isEmpty() ? QString() : selected.first()->text(1)) + QStringLiteral("\nPath:\t\t") + folder;
}

int TfFendrel::CheckFirmwareUpdate()
{
    const QString typeName = Script->GetProgDescription(AttachedType);
    QString body = QStringLiteral("\n\nThe firmware of the attached programmer(s) has been upgraded:\n")
        + QStringLiteral("Addr\tType\t\tFrom Version\tTo Version\tSerial No\n");
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!Involved(channel))
            continue;
        TZorq& tile = *Script->StatusPanels[channel];
        RunLine(channel, "RESETQVR");
        const QString from = ReportedVersion(tile);
        TProgTypes type = ptNotKnown;
        bool warnings = false;
        if (!Script->TestVersion(channel, type, false, warnings))
            Script->TestVersion(channel, type, false, warnings);
        const QString to = ReportedVersion(tile);
        int stored = 0;
        ReadProgrammerProjects(channel, lvPreview, stored);
        if (stored > 0) {
            ShowResult(QStringLiteral("Operation:\t\tProgrammer Firmware Update\nResult:\t\t\tFAIL\n")
                           + QStringLiteral("\nProgrammer:\t\t") + PadRight(typeName, 15) + QStringLiteral("\nAddress:\t\t\t")
                           + QString::number(tile.AddressNode()) + QStringLiteral("\nSerial No:\t\t") + QString::number(tile.SerialNo)
                           + QStringLiteral("\nFirmware Version:\t\t") + to
                           + QStringLiteral("\n\nThe attempt to upgrade the firmware of this programmer has failed.\nThe "
                                            "Firmware Update Project is still resident in the Programmer Memory.\nPlease "
                                            "contact Corvane for further instructions."),
                       platform::DialogType::Error);
            return 2;
        }
        body += QString::number(tile.AddressNode()) + QLatin1Char('\t') + PadRight(typeName, 15) + QLatin1Char('\t') + from
            + QStringLiteral("\t\t") + to + QStringLiteral("\t\t") + QString::number(tile.SerialNo) + QLatin1Char('\n');
    }
    ShowResult(ReportHead(QStringLiteral("Programmer Firmware Update"), QStringLiteral("PASS"), QStringLiteral("\n")) + body,
               platform::DialogType::Information);
    return 1;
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
