// The collection held against the programmer attached on a channel and
// against the bank's other programmers, each programmer's own type held
// against what goes before an upload, and the programmer pages set up for
// the programmers found.
#include "Fendrel.h"

#include "CollectionChecks.h"
#include "Dialogs.h"

#include <QFileInfo>
#include <QtEndian>

namespace {

// The display names of an attached model and of a project's type field,
// each with its type code when the names alone read alike (a firmware
// update's whole field may differ from the model beyond its low byte).
std::pair<QString, QString> typeNames(const TQVRScript& script, TProgTypes attached, uint32_t projectType)
{
    QString attachedName = script.GetProgDescription(attached);
    QString projectName = script.GetProgDescription(static_cast<TProgTypes>(projectType & 0xFF));
    if (attachedName == projectName) {
        attachedName += QStringLiteral(" (type code 0x%1)").arg(uint32_t(attached), 8, 16, QLatin1Char('0'));
        projectName += QStringLiteral(" (type code 0x%1)").arg(projectType, 8, 16, QLatin1Char('0'));
    }
    return {attachedName, projectName};
}

}  // namespace

bool TfFendrel::ProjectSuits(int index, TProgTypes attached) const
{
    const uint32_t projectType =
        qFromLittleEndian<quint32>(Collection.ProjectHeaderRecord(index).data() + ProjectHeader::ProgrammerTypeAt);
    // Firmware goes only to the model it is for, whatever the settings say.
    if (FirmwareUpdate)
        return projectType == static_cast<uint32_t>(attached);
    return DontCheckProgType || IsCompatibleProgType(static_cast<TProgTypes>(projectType & 0xFF), attached);
}

bool TfFendrel::SingleProjectSuits()
{
    if (radAllFiles->isChecked() || SingleImage.bytes.empty())
        return true;
    const QList<QTreeWidgetItem*> selected = lvProjects->selectedItems();
    if (selected.isEmpty())
        return true;
    const int index = lvProjects->indexOfTopLevelItem(selected.first());
    // In a bank of several types it goes to those it suits.
    if (ProjectSuits(index, ProgrammerModel) || AnotherProgrammerTakes(index, 0))
        return true;
    const uint32_t projectType =
        qFromLittleEndian<quint32>(Collection.ProjectHeaderRecord(index).data() + ProjectHeader::ProgrammerTypeAt);
    const auto [attachedName, projectName] = typeNames(*Script, ProgrammerModel, projectType);
    // The box's tab stops lie 80 pixels apart: each heading with its tabs
    // reaches the second, so the values stand in one column.
    ShowResult(QStringLiteral("Operation:\t\tProject Upload to programmer\nResult:\t\tFAIL\nProject:\t\t")
                   + selected.first()->text(1)
                   + QStringLiteral("\n\nError - the selected project cannot be uploaded to the attached programmer.\n"
                                    "Attached programmer: - ")
                   + attachedName
                   + QStringLiteral("\nThe project you have selected can only be uploaded to the following programmer type: - ")
                   + projectName
                   + QStringLiteral("\nPlease select a project which has been compiled for the attached programmer."),
               platform::DialogType::Error);
    return false;
}

bool TfFendrel::CheckCollectionForProgrammer(int channel)
{
    const WaitCursor busy;
    labProjError->hide();
    if (!Script->TestComPort(true))
        return false;
    // A failed query is told by the engine; its firmware warnings are not.
    TProgTypes attached = ptNotKnown;
    bool firmwareWarnings = false;
    bool versionGood = Script->TestVersion(channel, attached, true, firmwareWarnings);
    ProgrammerModel = attached;
    ReportedType[size_t(channel)] = attached;

    const auto& projects = Collection.projects;
    // A whole collection goes by its first project's type. In a bank of
    // several types it is refused only when it suits none of them: each
    // programmer's own type is held against it before the upload.
    if (!projects.empty() && (!DontCheckProgType || FirmwareUpdate)) {
        if (!ProjectSuits(0, attached) && AnotherProgrammerTakes(0, channel)) {
            AllProjectsAllowed = true;
            return true;
        }
        if (!ProjectSuits(0, attached)) {
            const uint32_t projectType =
                qFromLittleEndian<quint32>(Collection.ProjectHeaderRecord(0).data() + ProjectHeader::ProgrammerTypeAt);
            const auto [attachedName, projectName] = typeNames(*Script, attached, projectType);
            const QString error = QStringLiteral("Error - the selected Project Collection cannot be uploaded to the attached programmer.\n")
                + QStringLiteral("Attached programmer: - ") + attachedName
                + QStringLiteral("\nThe Project Collection you have selected can only be uploaded to the following programmer "
                                 "type: - ")
                + projectName
                + QStringLiteral("\nPlease select a new Project Collection which has been compiled for the attached programmer.");
            labProjError->setText(error);
            labProjError->show();
            labProjError->raise();
            ShowResult(OpenCollectionFailed(QFileInfo(edCollection->toolTip()).fileName(), error), platform::DialogType::Error);
            return false;
        }
    } else {
        SetProgrammerType(attached);
    }

    AllProjectsAllowed = true;
    if (TakesOneProjectOrAChain(attached)
        && (projects.size() > 2 || (projects.size() == 2 && !projects[1].entry.chained))) {
        ShowResult(QStringLiteral("Operation:\tProject Upload to programmer\nProgrammer:\t") + Script->GetProgDescription(attached)
                       + QStringLiteral("\n\nIt is only possible to upload the following Project combinations to this "
                                        "programmer:\n\t1 x Programming Project or\n\t2 x Programming Project (Chained "
                                        "together)\n\nPlease select the required Project to upload to the programmer from "
                                        "the list displayed in the Fendrel."),
                   platform::DialogType::Information);
        AllProjectsAllowed = false;
    }

    const std::optional<double> version =
        VersionValue(TQVRScript::StripVersionNumber(Script->StatusPanels[channel]->GetVersionNumber()));
    versionGood = versionGood && version;
    if (FirmwareUpdate || !versionGood)
        return true;
    for (int index = 0; index < static_cast<int>(projects.size()); ++index) {
        const QStringList warnings =
            FeatureWarnings(Collection.ProjectHeaderRecord(index).first<PageRecord::DataSize>(),
                            Collection.ProjectConfigRecord(index).first<PageRecord::DataSize>(), *version, attached);
        for (const QString& warning : warnings)
            platform::MessageDlg(warning, platform::DialogType::Warning, platform::mbOK);
    }
    return true;
}

bool TfFendrel::UploadSuits(TProgTypes type) const
{
    if (Collection.projects.empty())
        return true;
    // A whole collection goes by its first project's type, one alone by its own.
    const QList<int> going = TransferredProjects();
    return ProjectSuits(radAllFiles->isChecked() || going.isEmpty() ? 0 : going.front(), type);
}

bool TfFendrel::AnotherProgrammerTakes(int index, int channel) const
{
    for (int other = 0; other < Script->iNumQVR; ++other)
        if (other != channel && ReportedType[size_t(other)] != ptNotKnown && ProjectSuits(index, ReportedType[size_t(other)]))
            return true;
    return false;
}

int TfFendrel::CheckProgrammerTypes()
{
    QList<int> untold;
    QList<int> other;
    int involved = 0;
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!Involved(channel))
            continue;
        ++involved;
        TProgTypes type = ptNotKnown;
        if (!ReadProgrammerType(channel, type))
            untold << channel;
        else if (!UploadSuits(type))
            other << channel;
    }
    if (untold.isEmpty() && other.isEmpty())
        return 1;
    const QList<int> going = TransferredProjects();
    const int index = radAllFiles->isChecked() || going.isEmpty() ? 0 : going.front();
    const uint32_t projectType =
        qFromLittleEndian<quint32>(Collection.ProjectHeaderRecord(index).data() + ProjectHeader::ProgrammerTypeAt);
    const QString what = radAllFiles->isChecked() ? QStringLiteral("the selected Project Collection") : QStringLiteral("the selected project");
    QStringList reasons;
    QList<int> without;
    std::vector<StoreCheck::LeftOutWhy> why(size_t(Script->iNumQVR), StoreCheck::LeftOutWhy::Silent);
    for (const int channel : untold) {
        without << channel;
        // One that answers its status but not the version query has not
        // said what it is: it is not given what may not suit it.
        if (CheckProgrammerStatus(channel)) {
            why[size_t(channel)] = StoreCheck::LeftOutWhy::TypeUntold;
            reasons << QStringLiteral("Programmer ") + MachineName(channel) + QStringLiteral(" did not tell its type.");
        } else {
            reasons << CommunicationFailure(channel);
        }
    }
    for (const int channel : other) {
        without << channel;
        why[size_t(channel)] = StoreCheck::LeftOutWhy::OtherType;
        reasons << QStringLiteral("Programmer ") + MachineName(channel) + QStringLiteral(" is a ") + TypeName(channel)
                + QStringLiteral(", and ") + what
                + QStringLiteral(" can only be uploaded to the following programmer type: - ")
                + Script->GetProgDescription(static_cast<TProgTypes>(projectType & 0xFF)) + QLatin1Char('.');
    }
    if (without.size() == involved) {
        ShowResult(reasons.join(QLatin1Char('\n')) + QStringLiteral("\n\nNo programmer of this upload can take it: nothing was uploaded."),
                   platform::DialogType::Error);
        return 2;
    }
    const QString others = other.isEmpty() ? QStringLiteral("the programmers that answer") : QStringLiteral("the other programmers");
    if (ShowResult(GoOnWithoutQuestion(reasons, without, others, true), platform::DialogType::Confirmation,
                   platform::mbYes | platform::mbNo)
        != platform::mbYes)
        return 2;
    for (const int channel : without) {
        SetAsideProgrammer(channel, StoreCheck::State::LeftOut, reasons[int(without.indexOf(channel))], false);
        Outcomes[size_t(channel)].leftOutWhy = why[size_t(channel)];
    }
    return 1;
}

void TfFendrel::PreviewSingleProgrammer()
{
    RefreshProgrammerStatus();
    const int count = Script->iNumQVR;
    if (!DownloadMode) {
        tsProgramPreview->setEnabled(count == 1);
        tsProgrammer->setEnabled(radErase->isChecked() ? count > 1 : count > 1 || FirmwareUpdate);
    }
    panTop->setVisible(count > 1);
    if (count != 1) {
        radBroadcastClick();
        return;
    }
    {
        const WaitCursor busy;
        int found = 0;
        ReadProgrammerProjects(0, lvPrePreview, found);
        grPrePreview->setTitle(QStringLiteral("Programmer Preview (%1 projects found)").arg(found));
        lvPrePreview->setVisible(found > 0);
        labStoreEmpty->setVisible(found == 0);
        btnBackup->setVisible(found > 0);
        LoadColumnWidths(lvPrePreview);
    }
    radProg->setChecked(true);
    if (QTreeWidgetItem* first = lvMachines->topLevelItem(0))
        first->setSelected(true);
}
