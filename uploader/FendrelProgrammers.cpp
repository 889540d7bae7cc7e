// The programmers on the port: their detection, their status, version and
// type in their records, and the grid that lists them.
#include "Fendrel.h"

#include "ModalWindow.h"
#include "dialogs/ProgInfo.h"
#include "dialogs/ProgSearch.h"

void TfFendrel::btnDetectClick()
{
    Script->PortChecked = false;
    if (!Script->TestComPort(true))
        return;
    Script->iNumQVR = 0;
    {
        TfProgSearch search(this, Script, true, false);
        ShowModal(search);
        WarnVersionAgain = search.WarnVersion;
    }
    ListProgrammers();
    tsCommsShow();
}

void TfFendrel::btnProgrammerInfoClick()
{
    // The grid has no row of its own for the header: its first row is channel 0.
    const int channel = sgProgrammers->currentRow();
    if (channel < 0 || channel >= Script->iNumQVR)
        return;
    TfProgInfo::Display(Script, channel);
}

void TfFendrel::ListProgrammers()
{
    bool warnAgain = false;
    for (int QVR = 0; QVR < Script->iNumQVR; ++QVR) {
        TZorq& tile = *Script->StatusPanels[QVR];
        tile.SetEnabled(true);
        // A type told before this listing may be another programmer's.
        ReportedType[size_t(QVR)] = ptNotKnown;
        if (!Script->GetSystemStatusRetried(QVR))
            continue;
        btnProgrammerInfo->setEnabled(true);
        TProgTypes type = ptNotKnown;
        // An outdated version still tells the type; none tells none.
        Script->TestVersion(QVR, type, true, warnAgain);
        ReportedType[size_t(QVR)] = type;
        tile.ProgTypeDesc = TypeName(QVR);
        if (type != ptNotKnown)
            tile.SetMachineName(MachineName(QVR));
    }
    const int count = Script->iNumQVR;
    grProgrammers->setTitle(count == 0   ? QStringLiteral("No programmers yet detected!")
                            : count == 1 ? QStringLiteral("Attached programmer details")
                                         : QString::number(count) + QStringLiteral(" attached programmers' details"));
    FillProgrammerGrid();
}

void TfFendrel::FillProgrammerGrid()
{
    const int count = Script ? Script->iNumQVR : 0;
    sgProgrammers->setRowCount(std::max(1, count));
    for (int column = 0; column < 4; ++column)
        sgProgrammers->setItem(0, column, new QTableWidgetItem);
    for (int QVR = 0; QVR < count; ++QVR) {
        const TZorq& tile = *Script->StatusPanels[QVR];
        const QStringList cells{QString::number(tile.AddressNode()), tile.ProgTypeDesc,
                                TQVRScript::StripVersionNumber(tile.GetVersionNumber()),
                                tile.SerialNo == 0 ? QString() : QString::number(tile.SerialNo)};
        for (int column = 0; column < 4; ++column)
            sgProgrammers->setItem(QVR, column, new QTableWidgetItem(cells[column]));
    }
}

QString TfFendrel::MachineName(int channel) const
{
    const TZorq& tile = *Script->StatusPanels[channel];
    const QString name = QStringLiteral("%1-%2 @address:%2");
    if (tile.GetVersionNumber().isEmpty())
        return name.arg(Script->GetProgDescription(ptNotKnown)).arg(tile.AddressNode());
    if (ReportedType[size_t(channel)] != ptNotKnown)
        return name.arg(TypeName(channel)).arg(tile.AddressNode());
    return tile.GetMachineName();
}

QString TfFendrel::TypeName(int channel) const
{
    const TProgTypes type = ReportedType[size_t(channel)];
    // Model 0's B variant shows in the programmer's own firmware letter; the
    // engine's name reads it from the first programmer's, which in a bank of
    // several variants is another programmer's.
    if (type == ptRQ2000A) {
        const QString version = Script->StatusPanels[channel]->GetVersionNumber();
        return version.size() > 12 && version[12] == QLatin1Char('B') ? QStringLiteral("RQ2000B") : GetProgDescription(type);
    }
    return Script->GetProgDescription(type);
}

bool TfFendrel::ReadProgrammerType(int channel, TProgTypes& type)
{
    if (!Script->GetFirmwareVersion(channel, type) && !(BackAtTheLinesRate(channel) && Script->GetFirmwareVersion(channel, type)))
        return false;
    TZorq& tile = *Script->StatusPanels[channel];
    ReportedType[size_t(channel)] = type;
    tile.ProgTypeDesc = TypeName(channel);
    // Named as the engine names a programmer whose version it read.
    tile.SetMachineName(MachineName(channel));
    return true;
}
