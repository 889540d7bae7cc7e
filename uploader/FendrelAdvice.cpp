// What the operator is told when a transfer stops short: which programmers
// it leaves without projects or unchecked, and what to do next.
#include "Fendrel.h"

namespace {

using StoreCheck = TfFendrel::StoreCheck;

// "A", "A and B", "A, B and C".
QString joinedWithAnd(const QStringList& items)
{
    if (items.size() < 2)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.back();
}

// "programmer A", or "programmers A, B and C".
QString programmerNames(const QStringList& names)
{
    return (names.size() == 1 ? QStringLiteral("programmer ") : QStringLiteral("programmers ")) + joinedWithAnd(names);
}

QString cableAdvice(const QString& whose)
{
    return QStringLiteral("Please check the cable and power supply of ") + whose
        + QStringLiteral(", then click 'Upload and Verify' again.");
}

const QString CorruptTable = QStringLiteral(
    ": Verify Failure - Project Allocation Table (PAT) is corrupt.\nThe programmer FLASH Memory is possibly faulty.\nPlease "
    "contact Corvane for Technical Support.");

// An unchecked row: the pages never read back and why, on one line.
QString uncheckedRow(const StoreCheck& check)
{
    QStringList pages;
    for (const int page : check.unread)
        pages << QString::number(page);
    if (check.unreadFrom > 0)
        pages << QStringLiteral("from %1 on").arg(check.unreadFrom);
    const QString reason = check.unreadReason.simplified();
    if (pages.isEmpty())
        return QStringLiteral("unchecked - no page could be read: ") + reason;
    return QStringLiteral("unchecked - ")
        + (pages.size() == 1 && check.unreadFrom < 0 ? QStringLiteral("page ") : QStringLiteral("pages ")) + joinedWithAnd(pages)
        + QStringLiteral(" could not be read: ") + reason;
}

}  // namespace

QString TfFendrel::UploadTargets(char address) const
{
    if (address == TQVRComs::BroadcastAddress)
        return QStringLiteral("the programmers of this upload");
    for (int channel = 0; channel < Script->iNumQVR; ++channel)
        if (Script->StatusPanels[channel]->AddressChar() == address)
            return QStringLiteral("programmer ") + MachineName(channel);
    return QStringLiteral("the programmer");
}

QString TfFendrel::HoldNoProjects(char address) const
{
    QString targets = UploadTargets(address);
    targets[0] = targets[0].toUpper();
    return targets
        + (address == TQVRComs::BroadcastAddress ? QStringLiteral(" now hold no projects") : QStringLiteral(" now holds no projects"))
        + QStringLiteral(": the upload erased the project table first and stopped before writing it again.");
}

QString TfFendrel::FailedUploadAdvice(char address, int failing) const
{
    const QString whose = failing >= 0 ? programmerNames({MachineName(failing)})
        : address == TQVRComs::BroadcastAddress ? QStringLiteral("the programmers")
                                                : UploadTargets(address);
    return QStringLiteral("\n\n") + HoldNoProjects(address) + QLatin1Char('\n') + cableAdvice(whose);
}

QString TfFendrel::StopUploadAdvice(char address) const
{
    return QStringLiteral("\n\nIf you stop now, ") + UploadTargets(address)
        + QStringLiteral(" will hold no projects until the collection is uploaded again.");
}

QString TfFendrel::UncheckedAdvice(int channel) const
{
    return QStringLiteral("\n\nProgrammer ") + MachineName(channel)
        + QStringLiteral(" holds the new projects, but they could not be read back to check them: do not use it as it "
                         "is.\nPlease check its cable and power supply, then click 'Upload and Verify' again.");
}

QString TfFendrel::StopCheckConsequence(const std::vector<StoreCheck>& checks, int from, bool afterUpload) const
{
    QStringList unchecked;
    QStringList bad;
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!InCheck(channel))
            continue;
        const StoreCheck::State state = checks[size_t(channel)].state;
        if (channel >= from || state == StoreCheck::State::Unchecked)
            unchecked << MachineName(channel);
        else if (state == StoreCheck::State::Bad)
            bad << MachineName(channel);
    }
    QString consequence = afterUpload ? QStringLiteral("the new projects in ") + programmerNames(unchecked)
            + QStringLiteral(" stay unchecked: please click 'Upload and Verify' again before using them.")
                                      : programmerNames(unchecked) + QStringLiteral(" stay unchecked.");
    if (!bad.isEmpty())
        consequence += QStringLiteral("\nThe check already found ") + programmerNames(bad)
            + QStringLiteral(" not as the collection.");
    return consequence;
}

bool TfFendrel::InReport(int channel, CheckStage stage, char address) const
{
    if (stage != CheckStage::ErasedTable)
        return InCheck(channel);
    return Involved(channel)
        && (address == TQVRComs::BroadcastAddress || Script->StatusPanels[channel]->AddressChar() == address);
}

QString TfFendrel::CheckReport(const std::vector<StoreCheck>& checks, CheckStage stage, char address) const
{
    QString rows;
    QString advice;
    QStringList unread;
    QStringList cable;
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!InReport(channel, stage, address))
            continue;
        const StoreCheck& check = checks[size_t(channel)];
        const QString name = MachineName(channel);
        switch (check.state) {
        case StoreCheck::State::Good:
            rows += name + QStringLiteral(":\tchecked and good\n");
            break;
        case StoreCheck::State::Unchecked:
            rows += name + QStringLiteral(":\t") + uncheckedRow(check) + QLatin1Char('\n');
            unread << name;
            break;
        case StoreCheck::State::Bad:
            rows += name + QStringLiteral(":\tbad - ")
                + (stage == CheckStage::VerifyOnly && check.page == 0
                       ? QStringLiteral("The project selected to verify cannot be found in the attached programmer. ")
                       : QString())
                + check.finding + QLatin1Char('\n');
            if (stage == CheckStage::VerifyOnly)
                break;
            // Only a page that went in again to this programmer alone with
            // good replies, and still read back different, points at its
            // flash; anything else is the line.
            if (check.flash && check.page == 0)
                advice += QStringLiteral("\n\nProgrammer ") + name + CorruptTable;
            else if (stage == CheckStage::ErasedTable)
                cable << name;
            else
                advice += QStringLiteral("\n\nProgrammer ") + name
                    + QStringLiteral(" holds the new projects, but they did not read back as they were sent: do not use it "
                                     "as it is.\n")
                    + (check.flash ? QStringLiteral("Please click 'Upload and Verify' again. If this happens again, its FLASH "
                                                    "Memory may be faulty: please contact Corvane for Technical Support.")
                                   : QStringLiteral("Please check its cable and power supply, then click 'Upload and Verify' "
                                                    "again."));
            break;
        }
    }
    switch (stage) {
    case CheckStage::VerifyOnly:
        return QStringLiteral("Verify Error - the programmers were read back against the collection:\n\n") + rows
            + QStringLiteral("\nNothing in their stores was changed. To put the collection into a programmer, click "
                             "'Upload and Verify'.");
    case CheckStage::AfterUpload:
        if (!unread.isEmpty())
            advice += QStringLiteral("\n\nThe new projects in ") + programmerNames(unread)
                + QStringLiteral(" could not all be read back to check them: do not use them as they are.\n")
                + cableAdvice(unread.size() == 1 ? QStringLiteral("that programmer") : QStringLiteral("those programmers"));
        return QStringLiteral("Verify Error - the new projects were read back from the programmers of this upload:\n\n") + rows
            + advice.mid(1);
    case CheckStage::ErasedTable:
        cable << unread;
        advice += QStringLiteral("\n\n") + HoldNoProjects(address);
        if (!cable.isEmpty())
            advice += QLatin1Char('\n') + cableAdvice(programmerNames(cable));
        return QStringLiteral("Failed to erase the File Allocation Table - the erased table was read back from the "
                              "programmers of this upload:\n\n")
            + rows + advice.mid(1);
    }
    return rows;
}
