// Batch counting: each channel's counters and batch id live in the
// program's INI file between runs, the engine's pass and fail of a
// channel's run count on the channel's batch panel, and the panel's
// "Summary" writes the batch report; the tile pop-up writes the report of
// the channel's last cycle.
#include "ZorqMain.h"

#include "BatchRows.h"
#include "BatchStats.h"
#include "ConfigReader.h"
#include "DatabaseError.h"
#include "Dialogs.h"
#include "DocumentViewer.h"
#include "Tdm.h"
#include "launch/FileVersionText.h"
#include "ZorqTile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

QString moduleSection(int n)
{
    return QStringLiteral("Zorq Module %1").arg(n);
}

// The batch's start as the program's INI file keeps it, in the station's time.
const QString BatchStartKey = QStringLiteral("Batch Start");
const QString BatchStartFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
// The runs whose passes and fails the saved counts hold, as their rows
// name them, separated by commas.
const QString BatchRunsKey = QStringLiteral("Batch Runs");

// A channel name or batch id as part of a file name: a character that
// would name another folder (or is not allowed in a file name) becomes "_".
QString fileNamePart(QString text)
{
    for (QChar& c : text) {
        if (c < QLatin1Char(' ') || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    return text;
}

void showReportNotMade(const QString& name, const QString& reason)
{
    platform::MessageDlg(QStringLiteral("Unable to create the report %1.\n%2").arg(QDir::toNativeSeparators(name), reason),
                         platform::DialogType::Error, platform::mbOK);
}

// A report no viewer shows is still on disk: the operator is told where.
void showReport(const QString& name)
{
    if (!platform::OpenDocument(name))
        platform::MessageDlg(QStringLiteral("No viewer could open the report. It was saved as %1.").arg(QDir::toNativeSeparators(name)),
                             platform::DialogType::Warning, platform::mbOK);
}

}  // namespace

void TfZorq::loadBatchCounters(int n)
{
    const ConfigReader program(*ProgramIni, configProblems_);
    const QString section = moduleSection(n);
    TBatchStats* panel = BatchPanels[n];
    panel->SetBatchSize(program.Integer(section, QStringLiteral("Batch Size"), 500));
    panel->SetPassed(program.Integer(section, QStringLiteral("Batch Pass"), 0));
    panel->SetFailed(program.Integer(section, QStringLiteral("Batch Fail"), 0));
    // Counts kept without their start (an older file) are of runs since
    // some time unknown; no counts yet are of none before now.
    const QDateTime start = QDateTime::fromString(program.Text(section, BatchStartKey, QString()), BatchStartFormat);
    panel->SetBatchStart(start.isValid() || panel->Passed() + panel->Failed() > 0 ? start : QDateTime::currentDateTime());
    // The counts go on with this run's; a run that ended without saving
    // them (a crash, a kill) is not among them, nor are its rows.
    QStringList runs = program.Text(section, BatchRunsKey, QString()).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& run : runs)
        run = run.trimmed();
    if (const QString run = QVRScript->Holds.RunStation(); !run.isEmpty() && !runs.contains(run))
        runs << run;
    panel->SetBatchRuns(runs);
    {
        // The saved id is no new batch: its counts stay.
        const QSignalBlocker loading(panel->edBatch);
        panel->edBatch->setText(program.Text(section, QStringLiteral("Batch Id"), QString()));
    }
    Tiles[n]->Record().Batch_Id = panel->edBatch->text();
    // The handlers find their channel from the sender's tag.
    for (QObject* control : std::initializer_list<QObject*>{panel, panel->edBatch, panel->btnBatch})
        control->setProperty("Tag", n);
    panel->OnBatchChange = [this](QObject* Sender) { BatchStats1BatchChange(Sender); };
    panel->OnBatchSummary = [this](QObject* Sender) { BatchStats1BatchSummary(Sender); };
}

void TfZorq::BatchStats1BatchChange(QObject* Sender)
{
    const int ch = TZorqTile::TagOf(Sender);
    if (ch < 0 || ch >= MaxChannels || !BatchPanels[ch] || !ProgramIni)
        return;
    // Another batch id is another batch: its counts start from nothing, so
    // that its report's figures and rows are of the same runs. Every
    // keystroke is on disk at once.
    TBatchStats& panel = *BatchPanels[ch];
    const QString batch = panel.edBatch->text();
    Tiles[ch]->Record().Batch_Id = batch;
    panel.ResetCount();
    const QString section = moduleSection(ch);
    ProgramIni->WriteString(section, QStringLiteral("Batch Id"), batch);
    ProgramIni->WriteInteger(section, QStringLiteral("Batch Pass"), 0);
    ProgramIni->WriteInteger(section, QStringLiteral("Batch Fail"), 0);
    ProgramIni->WriteString(section, BatchStartKey, panel.BatchStart().toString(BatchStartFormat));
    ProgramIni->WriteString(section, BatchRunsKey, QString());
}

QString TfZorq::BatchReportFileName(int ch, const QDate& day) const
{
    return ExeFolder + fileNamePart(Tiles[ch]->Record().GetMachineName()) + QLatin1Char('_')
        + fileNamePart(BatchPanels[ch]->edBatch->text()) + QLatin1Char('_') + day.toString(QStringLiteral("MMddyy"))
        + QStringLiteral(".TXT");
}

void TfZorq::BatchStats1BatchSummary(QObject* Sender)
{
    const int ch = TZorqTile::TagOf(Sender);
    if (ch < 0 || ch >= MaxChannels || !BatchPanels[ch])
        return;
    const TBatchStats& panel = *BatchPanels[ch];
    const TZorqTile& tile = *Tiles[ch];
    const QString batch = panel.edBatch->text();
    const QDateTime now = QDateTime::currentDateTime();
    const QString name = BatchReportFileName(ch, now.date());
    QFile::remove(name);
    QFile report(name);
    if (!report.open(QIODevice::WriteOnly)) {
        showReportNotMade(name, report.errorString());
        return;
    }
    const auto line = [&report](const QString& text) { report.write(text.toLatin1() + "\r\n"); };
    const QLocale locale;
    try {
        line(QStringLiteral("Corvane production programming"));
        line(QStringLiteral("%1 - %2").arg(QCoreApplication::applicationName(),
                                           GetFileVersionText(QCoreApplication::applicationFilePath())));
        line(QString());
        line(QStringLiteral("Created:\t\t") + locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
             + locale.toString(now.time(), QLocale::LongFormat));
        line(QStringLiteral("Programmer Firmware:\t") + tile.labVersion()->text());
        line(QString());
        line(QStringLiteral("Batch Information:"));
        line(QStringLiteral("Batch Id:\t\t") + batch);
        line(QStringLiteral("Batch Size:\t\t") + panel.edBatchSize->text());
        line(QStringLiteral("Total Tested:\t\t") + panel.edTotalTested->text());
        line(QStringLiteral("Passed:\t\t\t") + panel.edPass->text());
        line(QStringLiteral("Failed:\t\t\t") + panel.edFail->text());
        line(QString());

        // The rows of the runs the figures count: this station's rows of
        // the channel (by its name up to "@") and the id, since the counts
        // started, by the runs they hold.
        platform::AdoQuery& rows = dm_.sqlMainTable;
        OpenBatchRows(rows, *QVRScript, TQVRScript::ProgrammerNameOf(tile.Record().GetMachineName()), batch, panel.BatchStart(),
                      panel.BatchRuns());
        line(QStringLiteral("Programming Information:"));
        const struct {
            const char* label;
            const char* field;
        } fields[] = {
            {"Database Id:\t\t", "Id"},           {"QVR:\t\t\t", "QVR"},
            {"Status:\t\t\t", "Status"},         {"Script Name:\t\t", "Script_Name"},
            {"AutoProgram1:\t\t", "AutoProgram1"}, {"AutoProgram2:\t\t", "AutoProgram2"},
            {"System Mess.:\t\t", "System_Message"}, {"Error Mess.:\t\t", "Error_Message"},
            {"Updated:\t\t", "Update_date"},
        };
        for (; !rows.Eof(); rows.Next()) {
            for (const auto& field : fields)
                line(QLatin1String(field.label) + rows.FieldByName(QLatin1String(field.field)).AsString());
            line(QString());
        }
    } catch (const std::exception& error) {
        // The report ends where the database failed, and says so: it must
        // not read as a batch without rows.
        line(QStringLiteral("Failed to read the batch's rows from the results database: ") + platform::ErrorMessage(error));
    }
    report.close();
    showReport(name);
}

void TfZorq::SaveBatch()
{
    for (int n = 0; n < ChannelCount; ++n) {
        const TBatchStats* panel = BatchPanels[n];
        const QString section = moduleSection(n);
        ProgramIni->WriteInteger(section, QStringLiteral("Batch Size"), panel->BatchSize());
        ProgramIni->WriteInteger(section, QStringLiteral("Batch Pass"), panel->Passed());
        ProgramIni->WriteInteger(section, QStringLiteral("Batch Fail"), panel->Failed());
        if (panel->BatchStart().isValid())
            ProgramIni->WriteString(section, BatchStartKey, panel->BatchStart().toString(BatchStartFormat));
        ProgramIni->WriteString(section, BatchRunsKey, panel->BatchRuns().join(QLatin1Char(',')));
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
    // The engine tells of a run's failure once.
    if (!BatchCounting || !BatchPanels[QVR])
        return;
    BatchPanels[QVR]->SetFailed(BatchPanels[QVR]->Failed() + 1);
}

QString TfZorq::DiagnosticReportFileName(int ch, const QDate& day) const
{
    const TZorqTile& tile = *Tiles[ch];
    return ExeFolder + fileNamePart(QFileInfo(tile.Record().ScriptName()).completeBaseName())
        + day.toString(QStringLiteral("MMddyy")) + QLatin1Char('_') + QString::number(tile.Record().Id()) + QStringLiteral(".TXT");
}

void TfZorq::GenerateTextfile1Click(int ch)
{
    if (ch < 0 || ch >= ChannelCount)
        return;
    if (Tiles[ch]->Record().Id() <= 0) {
        platform::MessageDlg(QStringLiteral("No database diagnostics have been created yet."), platform::DialogType::Error,
                             platform::mbOK);
        return;
    }
    const QString name = DiagnosticReportFileName(ch, QDate::currentDate());
    QString failure;
    QVRScript->LogInfoToText(ch, name, &failure);
    if (!QFileInfo(name).isFile()) {
        showReportNotMade(name, DatabaseOk ? failure : QStringLiteral("The results database is not open."));
        return;
    }
    showReport(name);
}
