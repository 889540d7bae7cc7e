// The programmer bank going away in the middle of production: every tile
// says the line is lost, the row of the cycle it cut short says so, and no
// board is counted as failed. A cycle that an abort, a stop, the
// operator's Disconnect or the program's end cuts short leaves no row
// WAITING either, also when the line is lost and no programmer can be
// reset.
#include "ManagerFixture.h"

#include "AdoQuery.h"
#include "BankClock.h"

#include <QElapsedTimer>

namespace {

// The line opened, the first-time reads done and production started, with
// the main timer stopped so that the test runs each poll itself.
void startProduction(TfZorq& zorq, QObject& application)
{
    ASSERT_TRUE(zorq.OpenComPort());
    zorq.PollingEnabled = true;
    zorq.timerMainTimer();  // the first-time reads
    zorq.sbtnStartClick(&application);
    zorq.timerMain->stop();
}

// The given columns of every results row in the order the rows were made,
// each row's fields joined by '|'.
QStringList progStatusRows(platform::AdoConnection& ado, const char* columns)
{
    platform::AdoQuery rows(ado);
    rows.SetSQL(QStringLiteral("SELECT %1 FROM ProgStatus ORDER BY Id").arg(QLatin1String(columns)));
    rows.Open();
    QStringList seen;
    for (; !rows.Eof(); rows.Next()) {
        QStringList fields;
        for (int i = 0; i < rows.FieldCount(); ++i)
            fields << rows.Fields(i).AsString();
        seen << fields.join(QLatin1Char('|'));
    }
    return seen;
}

TEST_F(ManagerTest, ALostLineIsToldOnEveryTileAndInTheRowOfTheCycleItCutShort)
{
    for (char address : {'0', '1', '2'})
        bank.addProgrammer(address);
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\r\nNo of Zorq=3\r\nBatch Counting=1\r\nCOM Port=%PORT%\r\nTimeout=200\r\nRetry=1\r\n"
                                             "[Zorq Module 1]\r\nAddress=1\r\n[Zorq Module 2]\r\nAddress=2\r\n");
    load();
    const BankClock clock(bank);
    ASSERT_NO_FATAL_FAILURE(startProduction(zorq(), application));
    TQVRScript& engine = *zorq().QVRScript;

    // Each channel takes its row and waits for its board.
    for (int ch = 0; ch < 3; ++ch) {
        engine.ScriptLines[ch] = {"GETUNIQUEID", "WAIT STATE=CONNECTED", "RESETQVR", "SetDB @Status=PASS"};
        engine.LineIndex[ch] = 0;
    }
    zorq().timerMainTimer();
    for (int ch = 0; ch < 3; ++ch)
        ASSERT_EQ(engine.LineIndex[ch], 1) << record(ch).GetCurrentErrorMessage().toStdString();
    // Channel 0's board is in; the bank goes away while channel 0 programs
    // it. Its line waits for the programmers as long as the state wait
    // allows, then the cycle is cut short.
    engine.StateWaitLimitMs = 1500;
    engine.LineIndex[0] = 2;
    const auto poll = engine.OnScriptProcess;
    bool gone = false;
    engine.OnScriptProcess = [&, poll](QObject* sender, int ch) {
        if (poll)
            poll(sender, ch);
        if (engine.LineText[ch] == "RESETQVR" && !gone) {
            gone = true;
            for (char address : {'0', '1', '2'})
                bank.injectFault(address, {sim::Fault::Silence, 1000000});
        }
    };
    QElapsedTimer waited;
    waited.start();
    while (!record(0).FailDisconnected && waited.elapsed() < 30000)
        zorq().timerMainTimer();
    EXPECT_GE(waited.elapsed(), engine.StateWaitLimitMs);

    EXPECT_TRUE(engine.LineLost);
    const QString lost = QStringLiteral("Line lost - no programmer answers on ") + engine.Coms->PortDisplayName();
    for (int ch = 0; ch < 3; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(record(ch).GetCurrentErrorMessage(), lost);
        EXPECT_EQ(zorq().BatchPanels[ch]->Failed(), 0);
    }
    const QStringList seen = progStatusRows(forms.dm->ado, "Status, Error_Message");
    // The cut-short cycle says what happened; the ones that wait for their
    // boards wait on, up to the same bound.
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0], "LINE_LOST|" + lost);
    for (int ch = 1; ch < 3; ++ch)
        EXPECT_TRUE(seen[ch] == "WAITING|" || seen[ch] == "LINE_LOST|" + lost) << seen[ch].toStdString();

    // The bank answers again: no tile goes on telling of a lost line.
    for (char address : {'0', '1', '2'})
        bank.clearFaults(address);
    zorq().timerMainTimer();
    EXPECT_FALSE(engine.LineLost);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ(record(ch).GetCurrentErrorMessage(), "The programmers answer again on " + engine.Coms->PortDisplayName()) << ch;
}

TEST_F(ManagerTest, AnAbortThatAProgrammerRefusesLeavesItsCycleToEndInItsOwnRow)
{
    for (char address : {'0', '1'})
        bank.addProgrammer(address);
    writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\r\nNo of Zorq=2\r\nCOM Port=%PORT%\r\nTimeout=200\r\nRetry=1\r\n"
                                             "[Zorq Module 1]\r\nAddress=1\r\n");
    platform::SetDialogHandler([this](platform::DialogRequest& request) {
        messages << request.text;
        return request.buttons == platform::mbOK ? int(platform::mbOK) : int(platform::mbYes);
    });
    load();
    const BankClock clock(bank);
    ASSERT_NO_FATAL_FAILURE(startProduction(zorq(), application));
    TQVRScript& engine = *zorq().QVRScript;
    for (int ch = 0; ch < 2; ++ch) {
        engine.ScriptLines[ch] = {"GETUNIQUEID", "WAIT STATE=CONNECTED", "SetDB @Status=PASS"};
        engine.LineIndex[ch] = 0;
    }
    zorq().timerMainTimer();
    ASSERT_EQ(engine.LineIndex[1], 1);

    // One programmer refuses its reset while the cycles wait for their
    // boards: it answers, so its cycle can go on. The abort fails for
    // it, and its channel keeps its script and place.
    bank.injectFault('0', {sim::Fault::Refused, 1, 0, 0, cmd::RESET_QVR});
    zorq().tbAbortClick();
    zorq().timerMain->stop();
    ASSERT_TRUE(messages.join(QLatin1Char('\n')).contains(QStringLiteral("Result:\tFail\n\nThe following programming channels could "
                                                                         "not be aborted:\nQVR1\n")))
        << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(engine.ChannelLost(0));

    // Production starts again and the board passes.
    zorq().sbtnStartClick(&application);
    zorq().timerMain->stop();
    engine.LineIndex[0] = 2;
    zorq().timerMainTimer();

    const QStringList seen = progStatusRows(forms.dm->ado, "Status");
    // The passed board's result is in the row its cycle began.
    EXPECT_EQ(seen, QStringList({"PASS", "AUTO_ABORTED"}));
}

enum class Cut { Abort, Stop, Disconnect, Close };
// Whether the line is lost, and whether a pass has found it so.
enum class Lost { No, Found, Unfound };

TEST_F(ManagerTest, ACycleCutShortLeavesNoRowWaiting)
{
    const struct {
        const char* name;
        Lost lost;
        Cut cut;
        const char* status;
    } cases[] = {
        {"abort", Lost::No, Cut::Abort, "AUTO_ABORTED"},
        {"stop", Lost::No, Cut::Stop, "AUTO_ABORTED"},
        {"operator's disconnect", Lost::No, Cut::Disconnect, "AUTO_ABORTED"},
        {"program end", Lost::No, Cut::Close, "AUTO_ABORTED"},
        // The abort and the stop reach no programmer, and no cycle can go
        // on: each is abandoned all the same.
        {"abort on a lost line", Lost::Found, Cut::Abort, "LINE_LOST"},
        {"stop on a lost line", Lost::Found, Cut::Stop, "LINE_LOST"},
        {"stop on a lost line that no pass has found", Lost::Unfound, Cut::Stop, "LINE_LOST"},
        {"program end on a lost line", Lost::Found, Cut::Close, "LINE_LOST"},
    };
    for (char address : {'0', '1', '2', '3'})
        bank.addProgrammer(address);
    platform::SetDialogHandler([this](platform::DialogRequest& request) {
        messages << request.text;
        return request.buttons == platform::mbOK ? int(platform::mbOK) : int(platform::mbYes);
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useHome(QString::fromLatin1(c.name));  // a results database of the case's own
        // A short time-out: the bank's clock runs only while it is idle, so
        // a slow reply is no silence, and the line is found lost sooner.
        writeFile(QStringLiteral("DEFAULT.ZQC"), "[General]\r\nNo of Zorq=4\r\nCOM Port=%PORT%\r\nTimeout=100\r\nRetry=1\r\n"
                                                 "[Zorq Module 1]\r\nAddress=1\r\n[Zorq Module 2]\r\nAddress=2\r\n"
                                                 "[Zorq Module 3]\r\nAddress=3\r\n");
        load();
        const BankClock clock(bank);
        ASSERT_NO_FATAL_FAILURE(startProduction(zorq(), application));
        TQVRScript& engine = *zorq().QVRScript;
        // Three cycles wait for their boards; the fourth has passed its
        // board and waits for the next.
        for (int ch = 0; ch < 3; ++ch)
            engine.ScriptLines[ch] = {"GETUNIQUEID", "WAIT STATE=CONNECTED", "RESETQVR", "SetDB @Status=PASS"};
        engine.ScriptLines[3] = {"GETUNIQUEID", "SetDB @Status=PASS", "WAIT STATE=CONNECTED"};
        for (int ch = 0; ch < 4; ++ch)
            engine.LineIndex[ch] = 0;
        zorq().timerMainTimer();
        ASSERT_EQ(engine.LineIndex[1], 1);
        ASSERT_EQ(engine.LineIndex[3], 2);
        if (c.lost != Lost::No) {
            // The bank goes away as channel 0's board comes in, while
            // channel 1's programmer last showed that it programs.
            for (char address : {'0', '1', '2', '3'})
                bank.injectFault(address, {sim::Fault::Silence, 1000000});
            record(1).SetSystemStatus(13);
            engine.LineIndex[0] = 2;
            if (c.lost == Lost::Unfound) {
                // Every channel waits on its programmer: only the waits
                // ask, and, their tries unanswered, they find the line lost.
                engine.ScriptLines[0][2] = "Wait State=KELDISP_MODE";
                zorq().timerMainTimer();
            } else {
                zorq().timerMainTimer();
                ASSERT_TRUE(engine.LineLost);
            }
        }
        messages.clear();
        switch (c.cut) {
        case Cut::Abort:
            zorq().tbAbortClick();
            zorq().timerMain->stop();
            break;
        case Cut::Stop:
            zorq().sbtnShutdownClick(zorq().tbShutdown);
            zorq().timerMain->stop();
            break;
        case Cut::Disconnect:
            // Pressed on every tile: the passed board's cycle ends the same way.
            for (int ch = 0; ch < 4; ++ch) {
                record(ch).SetManualConnect(true);
                record(ch).SetConnectCaption(QStringLiteral("Disconnect"));
                record(ch).sbtnConnectClick();
            }
            break;
        case Cut::Close:
            zorq().CloseApp();
            break;
        }
        if (c.cut == Cut::Abort || c.cut == Cut::Stop) {
            EXPECT_FALSE(engine.AutoProgram());
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_TRUE(engine.ScriptLines[ch].isEmpty()) << ch;
            // After the question, a box only when a programmer was not
            // reset: the action was done all the same.
            const QString action = c.cut == Cut::Abort ? QStringLiteral("Abort programming operations on all channels")
                                                       : QStringLiteral("Shut down auto-programming on all channels");
            const QString box = c.lost == Lost::No ? QString()
                : "Action:\t" + action + "\nResult:\tDone\n\n" + engine.LineLostMessage()
                    + ".\nThe following programming channels do not answer on " + engine.Coms->PortDisplayName()
                    + ", so they were not reset; the cycles under way on them were ended:\nQVR1\nQVR2\nQVR3\nQVR4\n";
            EXPECT_EQ(messages.value(1), box);
            EXPECT_EQ(messages.size(), box.isEmpty() ? 1 : 2) << messages.join(QLatin1Char('\n')).toStdString();
        }

        // A row the program's end cut short says that the program ended.
        const QString aborted = c.cut == Cut::Close ? QStringLiteral("Operation Aborted! Mirelo ended during the cycle.")
                                                    : QStringLiteral("Operation Aborted!");
        const QString cutMessage = c.lost != Lost::No ? engine.LineLostMessage() : aborted;
        const QStringList seen = progStatusRows(forms.dm->ado, "Status, Error_Message");
        const QString cut = QLatin1String(c.status) + QLatin1Char('|') + cutMessage;
        // The passed board keeps its result.
        EXPECT_EQ(seen, QStringList({cut, cut, cut, QStringLiteral("PASS|")}));
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(record(ch).Id(), -1) << ch;
        for (char address : {'0', '1', '2', '3'})
            bank.clearFaults(address);
    }
}

}  // namespace
