// Opening a project collection on the collection page: the checks, the
// project list, the flash usage and the firmware-update mark.
#include "Fendrel.h"

#include "Dialogs.h"
#include "ModalWindow.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLocale>

void TfFendrel::RefuseCollection(const QString& reason)
{
    labProjError->setText(reason);
    labProjError->show();
    labProjError->raise();
    platform::MessageDlg(reason, platform::DialogType::Error, platform::mbOK);
}

void TfFendrel::OfferCollection(const QString& path, bool named)
{
    if (path.isEmpty())
        return;
    const QString full = QFileInfo(path).absoluteFilePath();
    QString reason;
    if (!QFileInfo::exists(full)) {
        // A collection kept from an earlier run that has gone since is
        // simply not offered; one named for this run is refused.
        if (!named)
            return;
        reason = QStringLiteral("The Project Collection file does not exist.");
    } else if (UploaderCollection scratch; UploaderCollection::Read(full, scratch, reason)) {
        ShowCollectionPath(full);
        return;
    }
    // The field stays empty, so no later step opens the file again.
    RefuseCollection(OpenCollectionFailed(full, reason));
}

QString TfFendrel::OpenCollectionFailed(const QString& collection, const QString& reason)
{
    // The box's tab stops lie 80 pixels apart: each heading with its tabs
    // reaches the second, so the values stand in one column.
    return QStringLiteral("Operation:\t\tOpen Project Collection\nResult:\t\tFAIL\nProject Collection:\t") + collection
        + QStringLiteral("\n\n") + reason;
}

QString TfFendrel::NoCollectionMessage()
{
    return QStringLiteral("There is no Project Collection to upload.\nPlease select one on the collection page.");
}

bool TfFendrel::CollectionReady() const
{
    return !Collection.projects.empty() && (radAllFiles->isChecked() || !SingleImage.bytes.empty());
}

void TfFendrel::ShowCollectionPath(const QString& path)
{
    edCollection->setToolTip(path);
    const QFontMetrics metrics(font());
    edCollection->setText(metrics.elidedText(path, Qt::ElideMiddle, edCollection->width() - 5));
}

void TfFendrel::btnBrowseClick()
{
    QFileDialog diOpen(this, QStringLiteral("Select a Project Collection File to Open"), QString(),
                       QStringLiteral("Project Collections (*.QVC)"));
    diOpen.setObjectName(QStringLiteral("diOpen"));
    diOpen.setFileMode(QFileDialog::ExistingFile);
    diOpen.setDefaultSuffix(QStringLiteral("QVC"));
    diOpen.selectFile(QStringLiteral("*.QVC"));
    if (ShowModal(diOpen) != QDialog::Accepted || diOpen.selectedFiles().isEmpty())
        return;
    const QString path = diOpen.selectedFiles().constFirst();
    if (QFileInfo(path).suffix().compare(QLatin1String("QVC"), Qt::CaseInsensitive) != 0 || !QFileInfo::exists(path)) {
        RefuseCollection(QStringLiteral("Invalid File Type"));
        return;
    }
    ShowCollectionPath(path);
    // A collection the attached programmer cannot take is refused here,
    // with its reason, not only on Next.
    btnNext->setEnabled(OpenCollection(path) && CheckCollectionForProgrammer(0));
}

void TfFendrel::tsFirstShow()
{
    const bool upload = radProjectCollection->isChecked();
    // A refused collection keeps Next off until another one is accepted.
    btnNext->setEnabled(!upload || (!edCollection->text().isEmpty() && labProjError->isHidden()));
    btnBrowse->setEnabled(upload);
}

void TfFendrel::addProjectRow(const CollectionProject& project, int index)
{
    auto* row = new QTreeWidgetItem(lvProjects);
    row->setText(0, QString::number(index));
    row->setText(1, QString::fromLatin1(project.name));
    row->setText(2, project.version);
    row->setText(3, project.BuildDateText(QStringLiteral(" at ")));
    row->setText(4, QString::fromLatin1(project.author));
    row->setData(0, Qt::UserRole, project.image);
    const bool startup = index + 1 == StartupProject;
    // A project whose image marks it, and the project after it, are drawn red.
    const bool marked = project.image == 3 || (index > 0 && Collection.projects[size_t(index) - 1].image == 3);
    QFont font = row->font(0);
    font.setBold(startup);
    for (int column = 0; column < lvProjects->columnCount(); ++column) {
        row->setFont(column, font);
        if (marked)
            row->setForeground(column, Qt::red);
    }
}

bool TfFendrel::OpenCollection(const QString& path)
{
    edFirmware->hide();
    labFirmwareVersion->hide();
    labBootLoader->clear();
    labNumProj->clear();
    labFileSize->clear();
    // A failed open leaves no collection behind, nor any field of the one
    // before: nothing goes to the programmers from a file that was not read
    // and checked whole.
    edProgType->clear();
    edFirmware->clear();
    Collection = {};
    FreeSingleImage();
    lvProjects->clear();
    if (!QFileInfo::exists(path)) {
        edCollection->clear();
        edCollection->setToolTip(QString());
        return false;
    }
    labProjError->hide();
    QString message;
    UploaderCollection opened;
    if (!UploaderCollection::Read(path, opened, message)) {
        RefuseCollection(message);
        return false;
    }
    Collection = std::move(opened);
    StartupProject = Collection.startupProject;
    SetProgrammerType(Collection.projects.front().programmerType);
    for (size_t i = 0; i < Collection.projects.size(); ++i)
        addProjectRow(Collection.projects[i], static_cast<int>(i));
    FitColumnToContents(lvProjects, DateColumn);

    chPAT->setEnabled(Collection.pages > 1);
    radAllFiles->setEnabled(AllProjectsAllowed && chPAT->isEnabled());
    if (!radAllFiles->isEnabled())
        radIndividualProject->setChecked(true);
    grDownloadOptions->setEnabled(chPAT->isEnabled());
    if ((!radAllFiles->isEnabled() || lvProjects->topLevelItemCount() == 1) && lvProjects->topLevelItemCount() > 0
        && lvProjects->selectedItems().isEmpty())
        lvProjects->topLevelItem(0)->setSelected(true);

    const int64_t used = Collection.UsedBytes();
    const int64_t free = std::max<int64_t>(0, FlashSize - used);
    const float usedPercent = 100.0f * static_cast<float>(used) / static_cast<float>(FlashSize);
    // Sizes and shares alike in the user's numbers.
    const auto percent = [](float value) { return QLocale().toString(value, 'f', 1).rightJustified(3); };
    labFileSize->setText(QStringLiteral("Total FLASH usage - Used: %1 (%2%), Free: %3 (%4%)")
                             .arg(FormatByteSize(double(used), 1, QStringLiteral("B")), percent(usedPercent),
                                  FormatByteSize(double(free), 1, QStringLiteral("B")), percent(100.0f - usedPercent)));
    const int count = static_cast<int>(Collection.projects.size());
    const QString noun = count > 1 ? QStringLiteral(" projects") : QStringLiteral(" project");
    labNumProj->setText(QStringLiteral("Collection contains ") + QString::number(count) + noun);
    radAllFiles->setText(QStringLiteral("All project files (") + QString::number(count) + noun + QLatin1Char(')'));
    edProgType->setText(Script->GetProgDescription(Collection.projects.front().programmerType));

    if (used > FlashSize) {
        Collection = {};
        lvProjects->clear();
        QString flashSize = FormatByteSize(FlashSize, 1, QStringLiteral("B"));
        QString collectionSize = FormatByteSize(double(used), 1, QStringLiteral("B"));
        // Sizes that read alike tell apart by their pages.
        if (flashSize == collectionSize) {
            flashSize += QStringLiteral(" (%1 pages)").arg(FlashSize / PageRecord::DataSize);
            collectionSize += QStringLiteral(" (%1 pages)").arg(used / PageRecord::DataSize);
        }
        RefuseCollection(QStringLiteral("There is insufficent room in the programmers' internal Flash to upload this project.\n\n")
                 + QStringLiteral("Prgrammer type:\t\t") + Script->GetProgDescription(AttachedType) + QStringLiteral("\n")
                 + QStringLiteral("Internal FLASH size:\t") + flashSize + QStringLiteral("\n")
                 + QStringLiteral("Project Collection size:\t") + collectionSize + QStringLiteral("\n\n")
                 + QStringLiteral("Please select a different project.\n"));
        return false;
    }
    FirmwareUpdate = Collection.firmwareUpdate;
    btnVerify->setVisible(!FirmwareUpdate);
    edFirmware->setText(Collection.firmwareVersion);
    edFirmware->setVisible(FirmwareUpdate);
    labFirmwareVersion->setVisible(FirmwareUpdate);
    labBootLoader->setText(FirmwareUpdate ? QStringLiteral("This collection updates the programmer firmware to version ")
                                                + Collection.firmwareVersion
                                          : QString());
    labBootLoader->setVisible(FirmwareUpdate);
    return true;
}
