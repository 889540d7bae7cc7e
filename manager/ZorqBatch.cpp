// Batch counting: each channel's counters live in the program's INI file
// between runs, and the engine's pass and fail of a channel's run count on
// the channel's batch panel.
#include "ZorqMain.h"

#include "BatchStats.h"
#include "ConfigReader.h"
#include "ZorqTile.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

QString moduleSection(int n)
{
    return QStringLiteral("Zorq Module %1").arg(n);
}

}  // namespace

void TfZorq::loadBatchCounters(int n)
{
    const ConfigReader program(*ProgramIni);
    const QString section = moduleSection(n);
    TBatchStats* panel = BatchPanels[n];
    panel->SetBatchSize(program.Integer(section, QStringLiteral("Batch Size"), 500));
    panel->SetPassed(program.Integer(section, QStringLiteral("Batch Pass"), 0));
    panel->SetFailed(program.Integer(section, QStringLiteral("Batch Fail"), 0));
    panel->edBatch->setText(program.Text(section, QStringLiteral("Batch Id"), QString()));
    Tiles[n]->Record().Batch_Id = panel->edBatch->text();
    // The handlers find their channel from the sender's tag.
    for (QObject* control : std::initializer_list<QObject*>{panel, panel->edBatch, panel->btnBatch})
        control->setProperty("Tag", n);
}

void TfZorq::SaveBatch()
{
    for (int n = 0; n < ChannelCount; ++n) {
        const TBatchStats* panel = BatchPanels[n];
        const QString section = moduleSection(n);
        ProgramIni->WriteInteger(section, QStringLiteral("Batch Size"), panel->BatchSize());
        ProgramIni->WriteInteger(section, QStringLiteral("Batch Pass"), panel->Passed());
        ProgramIni->WriteInteger(section, QStringLiteral("Batch Fail"), panel->Failed());
    }
}

void TfZorq::QVRScriptScriptPass(QObject*, int QVR)
{
    if (!BatchCounting || !BatchPanels[QVR])
        return;
    BatchPanels[QVR]->SetPassed(BatchPanels[QVR]->Passed() + 1);
}

void TfZorq::QVRScriptScriptFail(QObject*, int QVR)
{
    if (!BatchCounting || !BatchPanels[QVR])
        return;
    // A run fails once: a line of its failure handling that fails again
    // belongs to the same run.
    if (QVRScript->StatusPanels[QVR]->FailDisconnected)
        return;
    BatchPanels[QVR]->SetFailed(BatchPanels[QVR]->Failed() + 1);
}
