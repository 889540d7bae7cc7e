// Batch counting on a scripted run against the simulated programmers: the
// engine's passes and failures count on the channels' panels, a batch
// completes, and the counters come back at the next start.
#include "ManagerFixture.h"

#include "AdoQuery.h"
#include "IniFile.h"
#include "link/QVRCommands.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QList<QByteArray> PassingCycle = {"ResetQVR", "TargetProg", "Wait STATE=AUTO_PROG_FINISH", "SetDB @Status=PASS", "CRC 1"};

class BatchCountingTest : public ManagerTest {
protected:
    // The channel's script from its first line, one pass of the main timer
    // after another as auto-programming runs it, until it ends; false when
    // it did not end within `passes`.
    bool runCycle(int channel, const QList<QByteArray>& script, int passes = 20)
    {
        TQVRScript& engine = *zorq().QVRScript;
        engine.ScriptLines[channel] = script;
        engine.LineIndex[channel] = 0;
        for (int pass = 0; pass < passes; ++pass) {
            if (engine.LineIndex[channel] >= engine.ScriptLines[channel].size())
                return true;
            engine.ProcessScriptFile(channel);
        }
        return false;
    }

    // What the channel's Summary says of its batch: its figures as shown,
    // and how many of the rows it lists hold each status.
    struct Summary {
        QByteArray tested;
        QByteArray passed;
        QMap<QByteArray, int> rowsByStatus;
    };
    Summary summaryOf(int channel)
    {
        documents.clear();
        zorq().BatchPanels[channel]->btnBatch->click();
        Summary summary;
        if (documents.size() != 1) {
            ADD_FAILURE() << "no report shown";
            return summary;
        }
        QFile file(documents[0]);
        if (!file.open(QIODevice::ReadOnly))
            return summary;
        for (QByteArray line : file.readAll().split('\n')) {
            line = line.trimmed();
            if (line.startsWith("Total Tested:"))
                summary.tested = line.mid(13).trimmed();
            else if (line.startsWith("Passed:"))
                summary.passed = line.mid(7).trimmed();
            else if (line.startsWith("Status:"))
                ++summary.rowsByStatus[line.mid(7).trimmed()];
        }
        return summary;
    }

    // A count from the results table, read with plain SQL.
    int count(const QString& sql)
    {
        platform::AdoQuery query(forms.dm->ado);
        query.SetSQL(sql);
        query.Open();
        return query.Fields(0).AsInteger();
    }
};

const QList<QByteArray> RecordedCycle = {"GETUNIQUEID", "SetDB @Status=PASS"};

// The Summary of a batch lists the runs its figures count: with no batch id
// (the rows then hold none) and after the id changed mid-run, a cycle
// under way at the change included; a cycle cut short or still under way
// is neither counted nor listed.
TEST_F(BatchCountingTest, TheSummaryListsTheRunsItsFiguresCount)
{
    bank.addProgrammer('0');
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\r\nNo of Zorq=1\r\nBatch Counting=1\r\nCOM Port=%PORT%\r\n");
    start();
    ASSERT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    zorq().timerMain->stop();
    TBatchStats& panel = *zorq().BatchPanels[0];

    ASSERT_EQ(panel.edBatch->text(), "");
    for (int board = 0; board < 2; ++board)
        ASSERT_TRUE(runCycle(0, RecordedCycle));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Batch_id IS NULL AND Status = 'PASS'")), 2);
    Summary summary = summaryOf(0);
    EXPECT_EQ(summary.tested, "2 (0.4 %)");
    EXPECT_EQ(summary.passed, "2 (100.0 %)");
    EXPECT_EQ(summary.rowsByStatus, (QMap<QByteArray, int>{{"PASS", 2}}));

    // Three boards of LOT-A; a fourth is under way when the id becomes
    // LOT-B, and its row is finished as LOT-B's, as is a fifth.
    panel.edBatch->setText(QStringLiteral("LOT-A"));
    for (int board = 0; board < 3; ++board)
        ASSERT_TRUE(runCycle(0, RecordedCycle));
    ASSERT_TRUE(runCycle(0, {"GETUNIQUEID"}));
    panel.edBatch->setText(QStringLiteral("LOT-B"));
    ASSERT_TRUE(runCycle(0, {"SetDB @Status=PASS"}));
    ASSERT_TRUE(runCycle(0, RecordedCycle));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Batch_id = 'LOT-A' AND Status = 'PASS'")), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Batch_id = 'LOT-B' AND Status = 'PASS'")), 2);
    EXPECT_EQ(panel.Passed(), 2);
    // A board that failed counts and is listed; one cut short and one still
    // under way are neither.
    TQVRScript& engine = *zorq().QVRScript;
    ASSERT_TRUE(runCycle(0, {"GETUNIQUEID"}));
    engine.CloseCycleRow(0, QStringLiteral("AUTO_ABORTED"), QStringLiteral("Operation Aborted!"));
    engine.ScriptLines[0] = {"GETUNIQUEID", "SetMainTable NoSuchTable"};
    engine.LineIndex[0] = 0;
    engine.ProcessScriptFile(0);
    ASSERT_EQ(panel.Failed(), 1);
    ASSERT_TRUE(runCycle(0, {"GETUNIQUEID"}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Batch_id = 'LOT-B'")), 5);
    summary = summaryOf(0);
    EXPECT_EQ(summary.tested, "3 (0.6 %)");
    EXPECT_EQ(summary.passed, "2 (66.7 %)");
    EXPECT_EQ(summary.rowsByStatus, (QMap<QByteArray, int>{{"PASS", 2}, {"FAIL", 1}}));

    // The new batch's counts are on disk with its id.
    panel.edBatch->setText(QStringLiteral("LOT-C"));
    EXPECT_EQ(platform::IniFile(inHome(QStringLiteral("Mirelo.INI"))).ReadString(QStringLiteral("Zorq Module 0"), QStringLiteral("Batch Pass"), QString()), "0");
}

// A batch without an id: the rows that hold no id either are not all its
// runs. Neither the runs before it started (since the database began),
// nor another station's runs on a channel of the same name, nor the runs
// before the panel's Reset are listed; a restart keeps where it started.
TEST_F(BatchCountingTest, TheSummaryOfABatchWithoutAnIdListsOnlyTheRunsItCounts)
{
    bank.addProgrammer('0');
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\r\nNo of Zorq=1\r\nBatch Counting=1\r\nCOM Port=%PORT%\r\n");
    start();
    ASSERT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    zorq().timerMain->stop();
    const QString name = TQVRScript::ProgrammerNameOf(record(0).GetMachineName());
    const QString station = zorq().QVRScript->Holds.StationId;
    ASSERT_FALSE(station.isEmpty());
    platform::AdoQuery insert(forms.dm->ado);
    const struct {
        QDateTime updated;
        QString station;
    } earlier[] = {{QDateTime::currentDateTime().addDays(-1), station}, {QDateTime::currentDateTime(), QStringLiteral("ELSEWHERE")}};
    for (const auto& row : earlier) {
        insert.SetSQL(QStringLiteral("INSERT INTO ProgStatus (QVR, Status, Update_date, Station) VALUES (:qvr, 'FAIL', :updated, :station)"));
        insert.SetParameter(QStringLiteral("qvr"), name);
        insert.SetParameter(QStringLiteral("updated"), row.updated);
        insert.SetParameter(QStringLiteral("station"), row.station);
        insert.ExecSQL();
    }

    for (int board = 0; board < 2; ++board)
        ASSERT_TRUE(runCycle(0, RecordedCycle));
    Summary summary = summaryOf(0);
    EXPECT_EQ(summary.tested, "2 (0.4 %)");
    EXPECT_EQ(summary.rowsByStatus, (QMap<QByteArray, int>{{"PASS", 2}}));

    // Reset, answered Yes: the figures and the list start from nothing.
    platform::SetDialogHandler([this](platform::DialogRequest& request) {
        messages << request.text;
        return int(platform::mbYes);
    });
    zorq().BatchPanels[0]->btnReset->click();
    ASSERT_EQ(messages, QStringList("Clear Batch Count?"));
    summary = summaryOf(0);
    EXPECT_EQ(summary.tested, "0 (0.0 %)");
    EXPECT_EQ(summary.rowsByStatus, (QMap<QByteArray, int>{}));
    ASSERT_TRUE(runCycle(0, RecordedCycle));

    zorq().CloseApp();
    closeForms();
    start();
    zorq().timerMain->stop();
    summary = summaryOf(0);
    EXPECT_EQ(summary.tested, "1 (0.2 %)");
    EXPECT_EQ(summary.rowsByStatus, (QMap<QByteArray, int>{{"PASS", 1}}));
    // Every run is in the table, each without a batch id.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Batch_id IS NULL")), 5);
}

// A report that cannot be made, or that no viewer shows, is told, with
// the file it is or would have been.
TEST_F(ManagerTest, AReportThatCannotBeMadeOrShownIsTold)
{
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\r\nNo of Zorq=1\r\nBatch Counting=1\r\n");
    load();
    TBatchStats& panel = *zorq().BatchPanels[0];
    panel.edBatch->setText(QStringLiteral("LOT-1"));
    const QString name = zorq().BatchReportFileName(0, QDate::currentDate());
    const QString shownName = QDir::toNativeSeparators(name);

    platform::SetDocumentViewer([](const QString&) { return false; });
    panel.btnBatch->click();
    EXPECT_EQ(messages, QStringList(QStringLiteral("No viewer could open the report. It was saved as ") + shownName + "."));
    EXPECT_TRUE(QFileInfo(name).isFile());

    // A folder where the report would go.
    messages.clear();
    ASSERT_TRUE(QFile::remove(name));
    ASSERT_TRUE(QDir().mkpath(name));
    panel.btnBatch->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Unable to create the report ") + shownName + ".\n")) << messages[0].toStdString();
}

TEST_F(BatchCountingTest, PanelsCountTheRunsOfTheirChannels)
{
    bank.addProgrammer('0');
    bank.addProgrammer('1');
    // The runs are counted in passes: the programmers' work lasts one status
    // poll, not real time.
    for (const char address : {'0', '1'}) {
        bank.setTiming(address, sim::Timing::Instant);
        bank.setBusyPolls(address, 1);
    }
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\r\nNo of Zorq=2\r\nBatch Counting=1\r\nAutoprogram Startup=1\r\n"
                                             "COM Port=%PORT%\r\nTimeout=500\r\nRetry=2\r\n[Zorq Module 1]\r\nAddress=1\r\n");
    writeFile(QStringLiteral("Mirelo.INI"), "[Zorq Module 0]\r\nBatch Size=3\r\nBatch Id=LOT-7\r\n");
    start();
    ASSERT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(zorq().QVRScript->AutoProgram());
    // The test runs the channels' passes itself: a pass of the main timer in
    // between would run channel 1's default script, which is not there.
    zorq().timerMain->stop();
    TBatchStats& first = *zorq().BatchPanels[0];
    TBatchStats& second = *zorq().BatchPanels[1];
    EXPECT_EQ(first.labStatus->text(), "Now Programming");
    EXPECT_EQ(record(0).Batch_Id, "LOT-7");
    EXPECT_EQ(zorq().BatchPanels[2]->isHidden(), true);
    EXPECT_EQ(first.geometry().topLeft(), QPoint(185, 0));
    EXPECT_EQ(zorq().Tiles[1]->geometry().topLeft(), QPoint(370, 0));

    // Channel 0 programs three boards, and its batch of three is complete.
    for (int board = 0; board < 3; ++board)
        ASSERT_TRUE(runCycle(0, PassingCycle)) << board;
    EXPECT_EQ(first.Passed(), 3);
    EXPECT_EQ(first.Failed(), 0);
    EXPECT_FALSE(first.Outstanding());
    EXPECT_EQ(first.labStatus->text(), "Batch Completed");
    EXPECT_EQ(first.edTotalTested->text(), "3 (100.0 %)");

    // Channel 1 fails to program a board; then its programmer refuses every
    // reset, and the failure handling of that run fails again on every
    // pass: two failed runs.
    bank.setCommandError('1', cmd::TARGET_PROG, 47);
    ASSERT_TRUE(runCycle(1, PassingCycle));
    EXPECT_TRUE(record(1).GetCurrentErrorMessage().startsWith("Error 47 - ")) << record(1).GetCurrentErrorMessage().toStdString();
    EXPECT_EQ(second.Failed(), 1);
    bank.setCommandError('1', cmd::TARGET_PROG, 0);
    bank.injectFault('1', {sim::Fault::Refused, 1000, 0, 0, cmd::RESET_QVR});
    EXPECT_FALSE(runCycle(1, PassingCycle, 2));
    EXPECT_TRUE(record(1).FailDisconnected);
    EXPECT_EQ(second.Passed(), 0);
    EXPECT_EQ(second.Failed(), 2);
    EXPECT_TRUE(second.Outstanding());
    EXPECT_EQ(second.edTotalTested->text(), "2 (0.4 %)");
    EXPECT_EQ(second.edFail->text(), "2 (100.0 %)");
    EXPECT_EQ(first.Passed(), 3);

    // Stopped as an Abort stops it: no panel says it programs.
    zorq().sbtnShutdownClick(&application);
    ASSERT_FALSE(zorq().QVRScript->AutoProgram());
    EXPECT_EQ(first.labStatus->text(), "QVR network is Shutdown");
    EXPECT_EQ(second.labStatus->text(), "QVR network is Shutdown");

    // The counters are saved at the end and loaded at the next start.
    zorq().CloseApp();
    closeForms();
    start();
    EXPECT_EQ(zorq().BatchPanels[0]->Passed(), 3);
    EXPECT_EQ(zorq().BatchPanels[0]->BatchSize(), 3);
    EXPECT_EQ(zorq().BatchPanels[1]->Failed(), 2);
    EXPECT_EQ(zorq().BatchPanels[1]->BatchSize(), 500);
    EXPECT_EQ(zorq().BatchPanels[0]->labStatus->text(), "Batch Completed");
}

TEST_F(ManagerTest, TheBatchIdIsKeptAndTheSummaryReportsTheBatch)
{
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\r\nNo of Zorq=1\r\nBatch Counting=1\r\n");
    load();
    TBatchStats& panel = *zorq().BatchPanels[0];
    // Typed by the operator: on disk at every keystroke.
    panel.edBatch->setText(QStringLiteral("LOT-9"));
    EXPECT_EQ(record(0).Batch_Id, "LOT-9");
    EXPECT_EQ(platform::IniFile(inHome(QStringLiteral("Mirelo.INI"))).ReadString(QStringLiteral("Zorq Module 0"),
                                                                                  QStringLiteral("Batch Id"), QString()),
              "LOT-9");
    panel.SetPassed(2);
    panel.SetFailed(1);

    // Two runs of this batch, one of another batch, one of another channel,
    // as this station writes them.
    platform::AdoQuery insert(forms.dm->ado);
    const struct {
        const char* qvr;
        const char* batch;
        const char* status;
    } rows[] = {{"QVR1", "LOT-9", "PASS"}, {"QVR1", "LOT-8", "PASS"}, {"QVR2", "LOT-9", "PASS"}, {"QVR1", "LOT-9", "FAIL"}};
    for (const auto& row : rows) {
        insert.SetSQL(QStringLiteral("INSERT INTO ProgStatus (QVR, Batch_id, Status, Script_Name, Update_date, Station) "
                                     "VALUES (:qvr, :batch, :status, 'A.QSF', :updated, :station)"));
        insert.SetParameter(QStringLiteral("qvr"), QString::fromLatin1(row.qvr));
        insert.SetParameter(QStringLiteral("batch"), QString::fromLatin1(row.batch));
        insert.SetParameter(QStringLiteral("status"), QString::fromLatin1(row.status));
        insert.SetParameter(QStringLiteral("updated"), QDateTime::currentDateTime());
        insert.SetParameter(QStringLiteral("station"), zorq().QVRScript->Holds.StationId);
        insert.ExecSQL();
    }

    panel.btnBatch->click();
    const QString name = zorq().BatchReportFileName(0, QDate::currentDate());
    EXPECT_EQ(name, inHome("QVR1_LOT-9_" + QDate::currentDate().toString(QStringLiteral("MMddyy")) + ".TXT"));
    ASSERT_EQ(documents, QStringList{name});
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GE(lines.size(), 13);
    EXPECT_EQ(lines[6], "Batch Information:\r");
    EXPECT_EQ(lines[7], "Batch Id:\t\tLOT-9\r");
    EXPECT_EQ(lines[8], "Batch Size:\t\t500\r");
    EXPECT_EQ(lines[9], "Total Tested:\t\t3 (0.6 %)\r");
    EXPECT_EQ(lines[10], "Passed:\t\t\t2 (66.7 %)\r");
    EXPECT_EQ(lines[11], "Failed:\t\t\t1 (33.3 %)\r");
    EXPECT_EQ(lines[13], "Programming Information:\r");
    // A block of ten lines per run of this channel's batch, in order.
    ASSERT_EQ(lines.size(), 14 + 2 * 10 + 1);
    EXPECT_EQ(lines[15], "QVR:\t\t\tQVR1\r");
    EXPECT_EQ(lines[16], "Status:\t\t\tPASS\r");
    EXPECT_EQ(lines[26], "Status:\t\t\tFAIL\r");

    // What the operator types is data: it neither names another folder
    // nor changes the statement.
    documents.clear();
    panel.edBatch->setText(QStringLiteral("../x' OR '1'='1"));
    panel.SetPassed(2);
    panel.SetFailed(1);
    panel.btnBatch->click();
    ASSERT_EQ(documents.size(), 1);
    EXPECT_EQ(QFileInfo(documents[0]).absolutePath(), home);
    QFile injected(documents[0]);
    ASSERT_TRUE(injected.open(QIODevice::ReadOnly));
    EXPECT_TRUE(injected.readAll().endsWith("Programming Information:\r\n"));

    // A database that cannot give the rows: the report says so after the
    // figures, rather than reading as a batch without runs.
    documents.clear();
    zorq().QVRScript->MainTable = QStringLiteral("GoneTable");
    panel.btnBatch->click();
    ASSERT_EQ(documents.size(), 1);
    QFile broken(documents[0]);
    ASSERT_TRUE(broken.open(QIODevice::ReadOnly));
    const QList<QByteArray> brokenLines = broken.readAll().split('\n');
    ASSERT_GE(brokenLines.size(), 15);
    EXPECT_EQ(brokenLines[11], "Failed:\t\t\t1 (33.3 %)\r");
    EXPECT_TRUE(brokenLines[13].startsWith("Failed to read the batch's rows from the results database: ")) << brokenLines[13].toStdString();
    EXPECT_GT(brokenLines[13].size(), 62);
    zorq().QVRScript->MainTable = QStringLiteral("ProgStatus");

    // The batch id comes back at the next start.
    load();
    EXPECT_EQ(zorq().BatchPanels[0]->edBatch->text(), "../x' OR '1'='1");
    EXPECT_EQ(record(0).Batch_Id, "../x' OR '1'='1");

    // A load of the configuration (a set-up Save) takes the saved id and
    // its counts as they are: that is no new batch.
    zorq().ProgramIni->WriteString(QStringLiteral("Zorq Module 0"), QStringLiteral("Batch Id"), QStringLiteral("LOT-10"));
    zorq().ProgramIni->WriteInteger(QStringLiteral("Zorq Module 0"), QStringLiteral("Batch Pass"), 4);
    zorq().ReadData();
    EXPECT_EQ(zorq().BatchPanels[0]->edBatch->text(), "LOT-10");
    EXPECT_EQ(record(0).Batch_Id, "LOT-10");
    EXPECT_EQ(zorq().BatchPanels[0]->Passed(), 4);
}

TEST_F(ManagerTest, ThePopUpWritesTheReportOfTheChannelsLastCycle)
{
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\r\nNo of Zorq=1\r\n[Zorq Module 0]\r\nScript File=LINE.V2.QSF\r\n");
    load();
    const auto generate = [this] {
        zorq().Zorq1MouseDown(zorq().Tiles[0], Qt::LeftButton);
        zorq().popZorqPopup();
        zorq().GenerateTextfile1->trigger();
    };
    // No cycle yet: nothing to report.
    generate();
    EXPECT_EQ(messages.last(), "No database diagnostics have been created yet.");
    EXPECT_TRUE(documents.isEmpty());

    platform::AdoQuery insert(forms.dm->ado);
    insert.SetSQL(QStringLiteral("INSERT INTO ProgStatus (QVR, Status, barcode) VALUES ('QVR1', 'PASS', 'SN-5')"));
    insert.ExecSQL();
    insert.SetSQL(QStringLiteral("SELECT MAX(Id) AS Id FROM ProgStatus"));
    insert.Open();
    record(0).SetId(insert.FieldByName(QStringLiteral("Id")).AsInteger());
    generate();
    const QString name = inHome(QStringLiteral("LINE.V2") + QDate::currentDate().toString(QStringLiteral("MMddyy"))
                                + QStringLiteral("_%1.TXT").arg(record(0).Id()));
    ASSERT_EQ(documents, QStringList{name});
    QFile report(name);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    EXPECT_TRUE(text.contains("Single Iteration Diagnostic Report")) << text.toStdString();
    EXPECT_TRUE(text.contains("SN-5")) << text.toStdString();

    // Without a viewer, or where the file cannot be made, the operator is told.
    messages.clear();
    platform::SetDocumentViewer([](const QString&) { return false; });
    generate();
    EXPECT_EQ(messages, QStringList(QStringLiteral("No viewer could open the report. It was saved as ") + name + "."));
    messages.clear();
    ASSERT_TRUE(QFile::remove(name));
    ASSERT_TRUE(QDir().mkpath(name));
    generate();
    // With the system's reason.
    QFile refused(name);
    ASSERT_FALSE(refused.open(QIODevice::WriteOnly));
    ASSERT_FALSE(refused.errorString().isEmpty());
    EXPECT_EQ(messages, QStringList(QStringLiteral("Unable to create the report ") + name + ".\n" + refused.errorString()));
}

}  // namespace
