// What the operator is told when a transfer stops short: which programmers
// it leaves without projects or unchecked, and what to do next.
#include "Fendrel.h"

QString TfFendrel::UploadTargets(char address) const
{
    if (address == TQVRComs::BroadcastAddress)
        return QStringLiteral("the programmers of this upload");
    for (int channel = 0; channel < Script->iNumQVR; ++channel)
        if (Script->StatusPanels[channel]->AddressChar() == address)
            return QStringLiteral("programmer ") + Script->StatusPanels[channel]->GetMachineName();
    return QStringLiteral("the programmer");
}

QString TfFendrel::FailedUploadAdvice(char address) const
{
    QString targets = UploadTargets(address);
    targets[0] = targets[0].toUpper();
    return QStringLiteral("\n\n") + targets
        + (address == TQVRComs::BroadcastAddress ? QStringLiteral(" now hold no projects") : QStringLiteral(" now holds no projects"))
        + QStringLiteral(": the upload erased the project table first and stopped before writing it again.\nPlease check "
                         "that programmer's cable and power supply, then click 'Upload and Verify' again.");
}

QString TfFendrel::StopUploadAdvice(char address) const
{
    return QStringLiteral("\n\nIf you stop now, ") + UploadTargets(address)
        + QStringLiteral(" will hold no projects until the collection is uploaded again.");
}

QString TfFendrel::UncheckedAdvice(int channel) const
{
    return QStringLiteral("\n\nProgrammer ") + Script->StatusPanels[channel]->GetMachineName()
        + QStringLiteral(" holds the new projects, but they could not be read back to check them: do not use it as it "
                         "is.\nPlease check its cable and power supply, then click 'Upload and Verify' again.");
}

namespace {

using StoreCheck = TfFendrel::StoreCheck;

// "programmer A", or "programmers A, B and C".
QString programmerNames(const QStringList& names)
{
    if (names.size() == 1)
        return QStringLiteral("programmer ") + names.front();
    return QStringLiteral("programmers ") + names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ")
        + names.back();
}

}  // namespace

QString TfFendrel::StopCheckQuestion(const std::vector<StoreCheck>& checks, int from, bool afterUpload) const
{
    QStringList unchecked;
    QStringList bad;
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!InCheck(channel))
            continue;
        if (channel >= from)
            unchecked << Script->StatusPanels[channel]->GetMachineName();
        else if (checks[size_t(channel)].state != StoreCheck::State::Good)
            bad << Script->StatusPanels[channel]->GetMachineName();
    }
    QString question = QStringLiteral("You are part way through Verifying the Projects.\nAre you sure you want to stop?\n\n")
        + (afterUpload ? QStringLiteral("If you stop now, the new projects in ") + programmerNames(unchecked)
                             + QStringLiteral(" stay unchecked: please click 'Upload and Verify' again before using them.")
                       : QStringLiteral("If you stop now, ") + programmerNames(unchecked) + QStringLiteral(" stay unchecked."));
    if (!bad.isEmpty())
        question += QStringLiteral("\nThe check already found ") + programmerNames(bad)
            + QStringLiteral(" not as the collection.");
    return question;
}

QString TfFendrel::CheckReport(const std::vector<StoreCheck>& checks, bool afterUpload) const
{
    QString rows;
    QString advice;
    QStringList unread;
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!InCheck(channel))
            continue;
        const StoreCheck& check = checks[size_t(channel)];
        const QString name = Script->StatusPanels[channel]->GetMachineName();
        switch (check.state) {
        case StoreCheck::State::Good:
            rows += name + QStringLiteral(":\tchecked and good\n");
            break;
        case StoreCheck::State::Unchecked:
            rows += name + QStringLiteral(":\tunchecked")
                + (check.finding.isEmpty() ? QString() : QStringLiteral(" - ") + check.finding) + QLatin1Char('\n');
            unread << name;
            break;
        case StoreCheck::State::Bad:
            rows += name + QStringLiteral(":\tbad - ")
                + (!afterUpload && check.page == 0
                       ? QStringLiteral("The project selected to verify cannot be found in the attached programmer. ")
                       : QString())
                + check.finding + QLatin1Char('\n');
            if (!afterUpload)
                break;
            // Only a page that went in again to this programmer alone with
            // good replies, and still reads back different, points at its
            // flash; anything else is the line.
            if (check.flash && check.page == 0)
                advice += QStringLiteral("\n\nProgrammer ") + name
                    + QStringLiteral(": Verify Failure - Project Allocation Table (PAT) is corrupt.\nThe programmer FLASH "
                                     "Memory is possibly faulty.\nPlease contact Corvane for Technical Support.");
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
    if (!afterUpload)
        return QStringLiteral("Verify Error - the programmers were read back against the collection:\n\n") + rows
            + QStringLiteral("\nNothing in their stores was changed. To put the collection into a programmer, click "
                             "'Upload and Verify'.");
    if (!unread.isEmpty())
        advice += QStringLiteral("\n\nThe new projects in ") + programmerNames(unread)
            + QStringLiteral(" could not all be read back to check them: do not use them as they are.\nPlease check the "
                             "cable and power supply, then click 'Upload and Verify' again.");
    return QStringLiteral("Verify Error - the new projects were read back from the programmers of this upload:\n\n") + rows
        + advice.mid(1);
}
