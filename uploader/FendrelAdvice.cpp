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

QString TfFendrel::StopVerifyAdvice(char address) const
{
    return QStringLiteral("\n\nIf you stop now, the new projects in ") + UploadTargets(address)
        + QStringLiteral(" stay unchecked: please click 'Upload and Verify' again before using them.");
}

QString TfFendrel::UncheckedAdvice(int channel) const
{
    return QStringLiteral("\n\nProgrammer ") + Script->StatusPanels[channel]->GetMachineName()
        + QStringLiteral(" holds the new projects, but they could not be read back to check them: do not use it as it "
                         "is.\nPlease check its cable and power supply, then click 'Upload and Verify' again.");
}

QString TfFendrel::FailedVerifyAdvice(int channel, bool afterUpload) const
{
    const QString programmer = QStringLiteral("\n\nProgrammer ") + Script->StatusPanels[channel]->GetMachineName();
    if (afterUpload)
        return programmer
            + QStringLiteral(" holds the new projects, but they did not read back as they were sent: do not use it as "
                             "it is.\nPlease click 'Upload and Verify' again. If this happens again, its FLASH Memory may "
                             "be faulty: please contact Corvane for Technical Support.");
    return programmer
        + QStringLiteral(" does not hold this collection as it is, or could not be read back; nothing in its store was "
                         "changed.\nTo put the collection into it, click 'Upload and Verify'.");
}
