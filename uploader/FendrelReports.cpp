// What the operator is told when an operation passes: the report of an
// upload or a check, with each programmer by the type it reported, the
// question before a firmware update, and the firmware update's check that
// every programmer restarted into its new firmware.
#include "Fendrel.h"

#include "Dialogs.h"

#include <QDir>
#include <QFileInfo>

// Lists each involved programmer with the version it has now and the collection's firmware
// version, which is the same for all of them. Only an explicit Yes returns true.
bool TfFendrel::ConfirmFirmwareUpdate()
{
    QString rows;
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!Involved(channel))
            continue;
        const TZorq& tile = *Script->StatusPanels[channel];
        // The padding keeps the columns in line: with tab stops every eight characters, a type
        // padded to 15 and one tab end where "Type" and its two tabs do.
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

// Puts words in place of an empty version, so that a report column is never blank.
QString TfFendrel::ReportedVersion(const TZorq& tile)
{
    const QString version = TQVRScript::StripVersionNumber(tile.GetVersionNumber());
    return version.isEmpty() ? QStringLiteral("not read") : version;
}

// Builds the report of a passed transfer, with one row for each chosen programmer that was not
// left out. The heading comes from the caller and has to match `typeWidth`: above 0 pads the type
// and puts one tab before the serial number, while 0 leaves the type as it is and uses two.
QString TfFendrel::TransferReport(const QString& operation, const QString& heading, int typeWidth) const
{
    // Behind a padded type column the serial number is one tab on from the
    // version, as its heading is from "Firmware".
    const QString beforeSerial = typeWidth > 0 ? QStringLiteral("\t") : QStringLiteral("\t\t");
    QString body = QStringLiteral("\n\nUploaded successfully to programmer(s):\n") + heading;
    QString unread;
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!Chosen(channel) || Outcomes[size_t(channel)].state == StoreCheck::State::LeftOut)
            continue;
        const TZorq& tile = *Script->StatusPanels[channel];
        // Each by the type it reported: a bank may hold several.
        const QString typeName = TypeName(channel);
        body += QString::number(tile.AddressNode()) + QLatin1Char('\t') + (typeWidth > 0 ? PadRight(typeName, typeWidth) : typeName)
            + QLatin1Char('\t') + ReportedVersion(tile) + beforeSerial + QString::number(tile.SerialNo)
            + QLatin1Char('\n');
        // Tests the tile's own version, since ReportedVersion would give "not read" here. The
        // sentences are gathered apart and added after the last row, so they do not break up the
        // table.
        if (tile.GetVersionNumber().isEmpty())
            unread += QStringLiteral("\nThe firmware version of programmer ") + MachineName(channel)
                + QStringLiteral(" could not be read.");
    }
    return ReportHead(operation, PassedResult(), QString()) + body + unread;
}

// Gives the lines that open a report, in one of two forms: the whole collection with its project
// count, or the single selected project. `pathTail` goes between the count and the path, and is
// used in the first form only.
QString TfFendrel::ReportHead(const QString& operation, const QString& result, const QString& pathTail) const
{
    // The file name and folder are both taken from the tooltip, so it has to hold the collection's
    // path. A relative one would be resolved against the current directory.
    const QFileInfo collection(edCollection->toolTip());
    const QString folder = QDir::toNativeSeparators(collection.absolutePath()) + QDir::separator();
    if (radAllFiles->isChecked())
        return QStringLiteral("Operation:\t\t") + operation + QStringLiteral("\nResult:\t\t") + result
            + QStringLiteral("\nCollection Name:\t") + collection.fileName() + QStringLiteral("\nNumber of projects:\t")
            + QString::number(lvProjects->topLevelItemCount()) + pathTail + QStringLiteral("\nPath:\t\t") + folder;
    const QList<QTreeWidgetItem*> selected = lvProjects->selectedItems();
    // With nothing selected the project name is left blank, as first() must not be called on an
    // empty list.
    return QStringLiteral("Operation:\t") + operation + QStringLiteral("\nResult:\t\t") + result + QStringLiteral("\nProject Name:\t")
        + (selected.isEmpty() ? QString() : selected.first()->text(1)) + QStringLiteral("\nPath:\t\t") + folder;
}

// Takes each involved programmer in turn: resets it, reads its version and type again, then lists
// its store. It passes when the type was told and the store reads as empty. The first failure is
// shown and returns 2, leaving later programmers unchecked; 1 means that all of them passed.
int TfFendrel::CheckFirmwareUpdate()
{
    QString body = QStringLiteral("\n\nThe firmware of the attached programmer(s) has been upgraded:\n")
        + QStringLiteral("Addr\tType\t\tFrom Version\tTo Version\tSerial No\n");
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!Involved(channel))
            continue;
        TZorq& tile = *Script->StatusPanels[channel];
        RunLine(channel, "RESETQVR");
        // Has to be taken before TestVersion runs, because `to` is read from the same tile
        // afterwards.
        const QString from = ReportedVersion(tile);
        TProgTypes type = ptNotKnown;
        bool warnings = false;
        // A first failure gets one more try. The second result is not looked at, as `type` staying
        // at ptNotKnown tells the same.
        if (!Script->TestVersion(channel, type, false, warnings))
            Script->TestVersion(channel, type, false, warnings);
        // Only a version read now tells which firmware it runs.
        const bool told = type != ptNotKnown;
        // When no type was told the earlier one is kept, so the failure message can still name the
        // programmer by it.
        if (told)
            ReportedType[size_t(channel)] = type;
        const QString to = ReportedVersion(tile);
        int stored = 0;
        // The store is read only if the type was told; otherwise `stored` stays 0 and the
        // programmer falls to the "did not answer" case below. The read also refills lvPreview and
        // replaces StoredPages and StoredProjects with this programmer's.
        const bool listed = told && ReadProgrammerProjects(channel, lvPreview, stored);
        const QString head = QStringLiteral("Operation:\t\tProgrammer Firmware Update\nResult:\t\t\tFAIL\n")
            + QStringLiteral("\nProgrammer:\t\t") + PadRight(TypeName(channel), 15) + QStringLiteral("\nAddress:\t\t\t")
            + QString::number(tile.AddressNode()) + QStringLiteral("\nSerial No:\t\t") + QString::number(tile.SerialNo)
            + QStringLiteral("\nFirmware Version:\t\t") + to;
        const QString rebootUnanswered = Outcomes[size_t(channel)].rebootUnanswered
            ? QStringLiteral("\n\nIt did not answer when it was told to restart into the new firmware.")
            : QString();
        // A count above 0 can come only from a read that succeeded, so this case and the next
        // never overlap. Any project still in the store means the update was not carried out.
        if (stored > 0) {
            ShowResult(head
                           + QStringLiteral("\n\nThe attempt to upgrade the firmware of this programmer has failed.\nThe "
                                            "Firmware Update Project is still resident in the Programmer Memory.\nPlease "
                                            "contact Corvane for further instructions.")
                           + rebootUnanswered,
                       platform::DialogType::Error);
            return 2;
        }
        // Reached both when no type was told and when the store could not be read. In the second
        // case ReadProgrammerProjects has already shown its own message.
        if (!listed) {
            ShowResult(head + rebootUnanswered + QStringLiteral("\n\nProgrammer ") + MachineName(channel)
                           + QStringLiteral(" did not answer after its restart: it may have kept its old firmware "
                                            "(version ")
                           + from + QStringLiteral(").\nPlease check its cable and power supply, then click 'Upload and Verify' again."),
                       platform::DialogType::Error);
            return 2;
        }
        body += QString::number(tile.AddressNode()) + QLatin1Char('\t') + PadRight(TypeName(channel), 15) + QLatin1Char('\t')
            + from + QStringLiteral("\t\t") + to + QStringLiteral("\t\t") + QString::number(tile.SerialNo) + QLatin1Char('\n');
    }
    // The line break passed as the path tail sets the path apart from the project count when the
    // whole collection was used. A note about programmers left out turns the report from
    // information into a warning, though the result is still 1.
    ShowResult(ReportHead(QStringLiteral("Programmer Firmware Update"), PassedResult(), QStringLiteral("\n")) + body
                   + LeftOutNote(),
               LeftOutNote().isEmpty() ? platform::DialogType::Information : platform::DialogType::Warning);
    return 1;
}
